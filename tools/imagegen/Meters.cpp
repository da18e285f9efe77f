// The input/output meter (face, needles, scale labels, peak bars), the compressor's gain-reduction
// ring and the two lamps.

#include "ImageGen.h"

namespace ImageGen::Draw
{
    using juce::Colour;
    using R = juce::Rectangle<float>;
    using P = juce::Point<float>;

    namespace
    {
        // The needles are drawn into the meter's needle rectangle (0.14 W, 0.2 H, 0.769 W, 0.48 H); the face
        // is 482 x 405. The pivot sits on the face's centre line, not on the needle rectangle's.
        const R faceBounds { 0.0f, 0.0f, 482.0f, 405.0f };
        // In face units this is x 67.48, y 81, 370.66 wide and 194.4 high. A needle frame of 370 x
        // 196 is stretched into it, so one frame unit is about 1.002 face units across and 0.992
        // down.
        const R needleRect { 482.0f * 0.14f, 405.0f * 0.2f, 482.0f * 0.769f, 405.0f * 0.48f };
        const float needleFrameWidth = 370.0f, needleFrameHeight = 196.0f;
        // Half the face's width, 241, less the rectangle's left edge gives x 173.52, left of the
        // frame's own middle at 185. Both needle() and meterFace() take the pivot from here, so
        // needles and scales move together when it changes.
        const P pivotInFrame { 241.0f - 482.0f * 0.14f, 186.0f };
        // Half of the dial's opening in degrees: both scales run from 47 left of the vertical to
        // 47 right of it.
        const float sweep = 47.0f;

        // Puts a point of the needle frame where the stretched frame shows it on the face. The
        // pivot (173.52, 186) lands at about (241.3, 265.5), and the printed scales must be
        // centred there for the needle tips to follow them.
        P frameToFace (P p)
        {
            return { needleRect.getX() + p.x * needleRect.getWidth() / needleFrameWidth,
                     needleRect.getY() + p.y * needleRect.getHeight() / needleFrameHeight };
        }

        // Frame 0 stands at -47 degrees, frame 64 upright and frame 128 at +47. The needle images
        // and the printed ticks both go through this function, which is what keeps them in step.
        float vuAngleForFrame (float k)        { return degrees (-sweep + 2.0f * sweep * k / 128.0f); }
        // Runs the other way: frame 0 rests at +47 degrees on the right and frame 140 reaches -47
        // on the left, so more reduction swings the needle leftwards.
        float reductionAngleForFrame (float k) { return degrees (sweep - 2.0f * sweep * k / 140.0f); }

        // The needle frame index the meter shows for a level or a reduction (its own mapping).
        float vuFrameForDb (float db)          { return 128.0f * std::pow (juce::jlimit (0.0f, 1.0f, (db + 60.0f) / 60.0f), 3.1f); }
        // The square root spreads out small reductions: 1 dB gives 140 * sqrt(0.04) = 28 frames, a
        // fifth of the sweep for a twenty-fifth of the range. Anything above 25 dB stays at frame
        // 140, anything below 0 at frame 0.
        float reductionFrameForDb (float db)   { return 140.0f * std::sqrt (juce::jlimit (0.0f, 1.0f, db / 25.0f)); }

        // Both ends lie on one ray from the centre, so a tick points along a needle that stands at
        // the same angle.
        void radialTick (juce::Graphics& g, P centre, float angle, float r0, float r1, float width, Colour c)
        {
            juce::Path tick;
            tick.startNewSubPath (polar (centre, r0, angle));
            tick.lineTo (polar (centre, r1, angle));
            g.setColour (c);
            g.strokePath (tick, juce::PathStrokeType (width));
        }

        // Rounds to whole dB and swaps the hyphen for a longer dash. The dash takes several UTF-8
        // bytes, hence CharPointer_UTF8: a plain char literal given to juce::String is expected to
        // be ASCII.
        juce::String dbText (float v)
        {
            return v > 0.0f ? juce::String (juce::roundToInt (v)) : juce::String (juce::roundToInt (v)).replace ("-", juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93")));
        }
    }

    //==================================================================================================
    void meterFace (juce::Graphics& g, R area, const Palette& pal)
    {
        // Everything below is laid out in 482 x 405 face units. The scaling comes first and the
        // move to the area's corner second, so that the corner itself is not scaled. The saved
        // state is given back at the end of the function.
        g.saveState();
        g.addTransform (juce::AffineTransform::scale (area.getWidth() / faceBounds.getWidth(), area.getHeight() / faceBounds.getHeight())
                                              .translated (area.getX(), area.getY()));

        // instrument body: dark in both themes, because the meter prints its numbers in white
        g.setColour (Colour (0x66000000));
        // A translucent copy of the body, 2 units lower; once the body covers it, only a thin
        // shadow along the bottom edge is left.
        g.fillRoundedRectangle (faceBounds.reduced (1.0f).translated (0.0f, 2.0f), 16.0f);
        g.setColour (Colour (pal.bright ? 0xff24272c : 0xff121417));
        g.fillRoundedRectangle (faceBounds.reduced (1.0f), 16.0f);
        g.setColour (Colour (pal.bright ? 0xff3a3f46 : 0xff2b3036));
        g.drawRoundedRectangle (faceBounds.reduced (2.0f), 15.0f, 2.0f);

        // number windows at the top: input level at the left, output level at the right
        for (auto window : { R (40.0f, 27.0f, 64.0f, 26.0f), R (373.0f, 27.0f, 66.0f, 26.0f) })
        {
            g.setColour (Shared::display.darker (0.4f));
            g.fillRoundedRectangle (window, 4.0f);
            g.setColour (Shared::displayEdge);
            g.drawRoundedRectangle (window.reduced (0.5f), 4.0f, 1.0f);
        }

        drawCaption (g, "IN", { 104.0f, 30.0f, 40.0f, 20.0f }, Shared::displayText, 13.0f);
        drawCaption (g, "OUT", { 333.0f, 30.0f, 40.0f, 20.0f }, Shared::displayText, 13.0f);
        drawCaption (g, "PEAK", { 191.0f, 30.0f, 100.0f, 20.0f }, Shared::displayText.withAlpha (0.7f), 12.0f);

        // the dial
        const R dial { 60.0f, 86.0f, 362.0f, 191.0f };
        g.setColour (pal.dialFace);
        g.fillRoundedRectangle (dial, 8.0f);
        g.setColour (Colour (0x40000000));
        g.drawRoundedRectangle (dial.reduced (0.75f), 8.0f, 1.5f);

        // A second, inner state holds the clip to the dial. It has to end before the peak bar
        // grooves are drawn, since they lie outside the dial's x range of 60 to 422 and would be
        // clipped away.
        g.saveState();
        g.reduceClipRegion (dial.toNearestInt());
        const auto pivot = frameToFace (pivotInFrame);

        // level scale (outer), -3 dB and above in red
        strokeArc (g, pivot, 150.0f, vuAngleForFrame (0.0f), vuAngleForFrame (128.0f), 2.0f, pal.dialTick, false);
        // With -3 dB at (57 / 60) ^ 3.1 = 0.853 of the travel, the red part begins near frame 109,
        // or about 33 degrees, and runs to the end of the scale.
        strokeArc (g, pivot, 153.0f, vuAngleForFrame (vuFrameForDb (-3.0f)), vuAngleForFrame (128.0f), 6.0f, pal.dialRed, false);

        // Steps of 1.0 from -60 are exact in a float, so the equality tests and fmod below hit the
        // whole dB values reliably. A fractional step such as 0.1 would break them.
        for (float db = -60.0f; db <= 0.0f; db += 1.0f)
        {
            const bool major = db == -60.0f || db == -30.0f || db == -20.0f || db == -10.0f || db == -6.0f || db == -3.0f || db == 0.0f;

            // Below -20 dB just the tens remain, which adds plain ticks at -50 and -40. The power
            // curve squeezes this part: -40 dB is only about 4 frames from the left end.
            if (! major && db < -20.0f && std::fmod (db, 10.0f) != 0.0f)
                continue;

            // Between -20 and -10 dB the even values remain: -18, -16, -14 and -12. From -10 dB
            // upwards each whole dB gets its tick.
            if (! major && db < -10.0f && std::fmod (db, 2.0f) != 0.0f)
                continue;

            const auto a = vuAngleForFrame (vuFrameForDb (db));
            // Ticks start on the arc's radius of 150 and point outwards; a major one ends at 162,
            // which leaves room for its number centred at 175.
            radialTick (g, pivot, a, 150.0f, major ? 162.0f : 157.0f, major ? 2.5f : 1.5f, db >= -3.0f ? pal.dialRed : pal.dialTick);

            if (major)
            {
                const auto at = polar (pivot, 175.0f, a);
                drawText (g, dbText (db), R (0, 0, 34.0f, 16.0f).withCentre (at), Fonts::bold (14.0f),
                          db >= -3.0f ? pal.dialRed : pal.dialText);
            }
        }

        // gain-reduction scale (inner)
        strokeArc (g, pivot, 116.0f, reductionAngleForFrame (140.0f), reductionAngleForFrame (0.0f), 1.5f, pal.dialTick, false);

        // The values get closer together towards the left because of the square root: 1 dB sits at
        // 28.2 degrees, 10 dB at about -12.4 and 25 dB at -47. They must stay within 0 to 25, as
        // larger ones would pile up on the last tick.
        for (float db : { 0.0f, 1.0f, 2.0f, 3.0f, 5.0f, 7.0f, 10.0f, 15.0f, 20.0f, 25.0f })
        {
            const auto a = reductionAngleForFrame (reductionFrameForDb (db));
            // 2 and 7 dB get a shorter tick and no number, which keeps the labels at radius 97
            // apart. These ticks point inwards from the arc at 116, away from the level scale.
            const bool labelled = db != 2.0f && db != 7.0f;
            radialTick (g, pivot, a, labelled ? 108.0f : 111.0f, 116.0f, labelled ? 2.0f : 1.5f, pal.dialTick);

            if (labelled)
                drawText (g, juce::String ((int) db), R (0, 0, 26.0f, 14.0f).withCentre (polar (pivot, 97.0f, a)),
                          Fonts::regular (12.5f), pal.dialText.withMultipliedAlpha (0.85f));
        }

        // Radius 130 is the free band between the reduction arc at 116 and the level arc at 150.
        drawCaption (g, "dB", R (0, 0, 40.0f, 16.0f).withCentre (polar (pivot, 130.0f, 0.0f)), pal.dialText.withMultipliedAlpha (0.8f), 13.0f);
        drawCaption (g, "LEVEL", R (dial.getX() + 12.0f, dial.getBottom() - 30.0f, 70.0f, 16.0f), pal.dialText.withMultipliedAlpha (0.7f),
                     12.0f, juce::Justification::centredLeft);
        drawCaption (g, "GR", R (dial.getRight() - 82.0f, dial.getBottom() - 30.0f, 70.0f, 16.0f), pal.dialText.withMultipliedAlpha (0.7f),
                     12.0f, juce::Justification::centredRight);
        g.restoreState();

        // grooves for the two peak bars
        for (auto groove : { R (23.0f, 47.0f, 16.5f, 201.0f), R (439.0f, 47.0f, 16.5f, 201.0f) })
        {
            g.setColour (Colour (0xff08090a));
            g.fillRoundedRectangle (groove, 3.0f);
        }

        // Gives the caller back its own transform, which the scaling at the top replaced.
        g.restoreState();
    }

    // Draws one needle image in frame units, so the pivot is used as it is, without frameToFace().
    // Nothing is painted behind the needle; the scales come from meterFace().
    void needle (juce::Graphics& g, const FrameContext& f, const Palette& pal, Needle kind)
    {
        // Input and output share the level sweep; just the reduction needle uses the mirrored one.
        // The same index therefore means a different angle for each: frame 0 is far left for a
        // level and far right for a reduction.
        const auto angle = kind == Needle::reduction ? reductionAngleForFrame ((float) f.index) : vuAngleForFrame ((float) f.index);
        const auto colour = kind == Needle::input ? pal.needleIn : kind == Needle::output ? pal.needleOut : pal.needleReduction;
        const auto width = kind == Needle::input ? 2.5f : 3.0f;
        // The input needle is thinner and 6 units shorter, so it can be told from the output
        // needle when both stand at the same angle.
        const auto length = kind == Needle::input ? 156.0f : 162.0f;

        juce::Path shaft;
        // The negative radius starts the shaft 16 units behind the pivot, giving the needle a
        // short tail on the far side of the hub.
        shaft.startNewSubPath (polar (pivotInFrame, -16.0f, angle));
        shaft.lineTo (polar (pivotInFrame, length, angle));
        g.setColour (colour);
        g.strokePath (shaft, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        // the hub
        g.setColour (Colour (0xff2b2f35));
        // Painted after the shaft to cover its passage through the pivot. With radius 10 around y
        // 186 the hub ends exactly at the frame's lower edge, 196.
        g.fillEllipse (R (0, 0, 20.0f, 20.0f).withCentre (pivotInFrame));
        g.setColour (colour);
        g.fillEllipse (R (0, 0, 7.0f, 7.0f).withCentre (pivotInFrame));
    }

    void meterLabel (juce::Graphics& g, const FrameContext& f, const Palette& pal, bool stereo)
    {
        // The meter prints its numbers over this strip: the first at x 47..132, the second at 214..299
        // (mono reduction: 110..195), so the captions go into the gaps.
        const R strip { 0.0f, 0.0f, f.width, f.height };
        g.setColour (Shared::display);
        g.fillRoundedRectangle (strip.reduced (1.0f), 6.0f);
        g.setColour (pal.bright ? Colour (0xff3d434a) : Shared::displayEdge);
        g.drawRoundedRectangle (strip.reduced (1.75f), 6.0f, 1.5f);

        const auto slot = [&] (float x0, float x1)
        {
            // The dark field is inset by 3 units at each side: 46.6 to 131.8 becomes 49.6 to
            // 128.8. It also stays 6 units clear of the strip's top and bottom.
            g.setColour (Colour (0xff0a0b0d));
            g.fillRoundedRectangle (R (x0 + 3.0f, 6.0f, x1 - x0 - 6.0f, f.height - 12.0f), 4.0f);
        };

        const auto caption = [&] (const juce::String& text, float x0, float x1)
        {
            drawCaption (g, text, R (x0, 0.0f, x1 - x0, f.height), Shared::displayText, 14.0f);
        };

        // Frame 0 is the level display; any other frame is the reduction display, and only there
        // does the stereo flag matter.
        if (f.index == 0)
        {
            slot (46.6f, 131.8f);
            slot (213.9f, 298.0f);
            caption ("IN", 4.0f, 46.0f);
            caption ("OUT", 134.0f, 212.0f);
        }
        else if (stereo)
        {
            slot (46.6f, 131.8f);
            slot (213.9f, 298.0f);
            caption ("GR L", 4.0f, 46.0f);
            caption ("R", 134.0f, 212.0f);
        }
        else
        {
            // Mono has a single reduction value, so one field moves to the middle and the captions
            // stand on both sides of it.
            slot (110.2f, 195.4f);
            caption ("GR", 50.0f, 108.0f);
            caption ("MONO", 200.0f, 290.0f);
        }
    }

    void levelBar (juce::Graphics& g, const FrameContext& f, bool output)
    {
        // 31 segments of 6 units; the lit height follows the frame, so every frame differs
        const R bounds { 0.0f, 0.0f, f.width, f.height };
        g.setColour (Shared::display);
        g.fillRoundedRectangle (bounds, 2.5f);

        const int segments = 31;
        // Derived from the frame height, so the segments always fill the bar: a height of 186
        // gives 6 units each.
        const float pitch = f.height / (float) segments;
        const float lit = f.height * f.proportion();
        const auto base = output ? Shared::amber : Shared::teal;

        for (int i = 0; i < segments; ++i)
        {
            // Segment 0 is at the bottom, while y grows downwards. One unit is left free above and
            // below each cell, which makes a gap of 2 between neighbours.
            const auto top = f.height - pitch * (float) (i + 1);
            const auto cell = R (2.0f, top + 1.0f, f.width - 4.0f, pitch - 2.0f);
            // Counted from the top: segments 28 to 30 are red, 23 to 27 the warning colour, and 0
            // to 22 the base colour. The output bar's base is already amber, so its warning colour
            // is a mix of red and amber.
            const auto colour = i >= segments - 3 ? Shared::red : i >= segments - 8 ? (output ? Shared::red.interpolatedWith (Shared::amber, 0.5f) : Shared::amber) : base;
            // The share of this segment below the lit height. At height 186 and proportion 0.5,
            // lit is 93: segment 15 spans 90 to 96 and gets 0.5, the ones below it 1, the ones
            // above it 0.
            const auto coverage = juce::jlimit (0.0f, 1.0f, (lit - pitch * (float) i) / pitch);

            g.setColour (Shared::ledOff.darker (0.3f));
            g.fillRect (cell);

            if (coverage > 0.0f)
            {
                // Trimming from the top makes a partly lit cell fill from its bottom edge, over
                // the unlit colour painted just before.
                g.setColour (colour);
                g.fillRect (cell.withTrimmedTop (cell.getHeight() * (1.0f - coverage)));
            }
        }
    }

    //==================================================================================================
    void compressorMeter (juce::Graphics& g, const FrameContext& f, const Palette& pal)
    {
        // A ring around the threshold knob, which lies over this meter; the scale numbers are printed
        // on the panel. The last stretch, from 24 dB, is red.
        const P centre { 290.5f - 162.0f, 303.5f - 177.0f };
        const float start = -125.0f, end = 125.0f, radius = 116.5f, thickness = 10.0f;
        // -125 + 250 * sqrt(0.48) is about 48.2 degrees. reductionScale() in Panel.cpp places its
        // printed numbers with the same square root over 50 dB and the same 250 degree sweep;
        // change both together or the ring and its numbers drift apart.
        const auto hotFrom = start + (end - start) * std::sqrt (24.0f / 50.0f);
        // Linear in the frame, as the square root belongs to the scale. A half-way frame ends at 0
        // degrees, which reads 50 * 0.5 * 0.5 = 12.5 dB against the printed numbers.
        const auto litAngle = start + (end - start) * f.proportion();
        const auto unlit = pal.track;
        const auto warm = pal.accent;
        const auto hot = Shared::red;

        strokeArc (g, centre, radius, degrees (start), degrees (end), thickness, unlit, false);
        // Stops at the hot boundary, so the red stretch is drawn next to this arc and not on top
        // of it.
        strokeArc (g, centre, radius, degrees (start), degrees (juce::jmin (litAngle, hotFrom)), thickness, warm, false);

        if (litAngle > hotFrom)
            strokeArc (g, centre, radius, degrees (hotFrom), degrees (litAngle), thickness, hot, false);
    }

    //==================================================================================================
    namespace
    {
        // The unlit lamp, painted from the outside in, since each smaller disc covers the middle
        // of the one before: shadow 62, rim 60, dark well 46, lens 40, then a faint reflection.
        void lampBezel (juce::Graphics& g, P c, const Palette& pal, Colour lensOff)
        {
            g.setColour (pal.shadow);
            g.fillEllipse (R (0, 0, 62.0f, 62.0f).withCentre (c.translated (0.0f, 2.0f)));
            g.setColour (pal.bright ? Colour (0xffd6d3cc) : Colour (0xff2a2e33));
            g.fillEllipse (R (0, 0, 60.0f, 60.0f).withCentre (c));
            g.setColour (pal.bright ? Colour (0xffaaa69e) : Colour (0xff3c424a));
            g.drawEllipse (R (0, 0, 60.0f, 60.0f).withCentre (c).reduced (0.75f), 1.5f);
            g.setColour (Colour (0xff0d0e10));
            g.fillEllipse (R (0, 0, 46.0f, 46.0f).withCentre (c));
            g.setColour (lensOff);
            g.fillEllipse (R (0, 0, 40.0f, 40.0f).withCentre (c));
            g.setColour (juce::Colours::white.withAlpha (0.08f));
            g.fillEllipse (R (0, 0, 22.0f, 14.0f).withCentre (c.translated (-4.0f, -9.0f)));
        }

        // Paints just the glow and the lit lens, with no bezel. The lens has the same 40 unit
        // diameter as the one in lampBezel(), so the two line up when laid over each other.
        void litLens (juce::Graphics& g, P c, Colour colour)
        {
            // The radial gradient reaches zero alpha 40 units from the centre, exactly at the rim
            // of the 80 unit disc it fills, so the glow ends without a visible edge.
            juce::ColourGradient glow (colour.withAlpha (0.55f), c, colour.withAlpha (0.0f), c.translated (0.0f, 40.0f), true);
            g.setGradientFill (glow);
            g.fillEllipse (R (0, 0, 80.0f, 80.0f).withCentre (c));
            g.setColour (colour);
            g.fillEllipse (R (0, 0, 40.0f, 40.0f).withCentre (c));
            // The bright spot sits up and to the left. The gradient's radius is about 23 units,
            // just enough for the 34 unit disc to fade into the plain lens colour at its far rim.
            juce::ColourGradient core (colour.brighter (0.8f), c.translated (-3.0f, -5.0f), colour, c.translated (0.0f, 18.0f), true);
            g.setGradientFill (core);
            g.fillEllipse (R (0, 0, 34.0f, 34.0f).withCentre (c));
            g.setColour (juce::Colours::white.withAlpha (0.35f));
            g.fillEllipse (R (0, 0, 18.0f, 11.0f).withCentre (c.translated (-4.0f, -9.0f)));
        }
    }

    void modeLamp (juce::Graphics& g, const FrameContext& f, const Palette& pal)
    {
        const P c { f.width * 0.5f, f.height * 0.5f };

        // Frame 0 is the complete unlit lamp, frame 1 the amber lens and any later frame the red
        // one.
        if (f.index == 0)
            lampBezel (g, c, pal, Colour (0xff2a211d));
        else
            litLens (g, c, f.index == 1 ? Shared::amber : Shared::red);
    }

    void gainLamp (juce::Graphics& g, const FrameContext& f, const Palette& pal)
    {
        const P c { f.width * 0.5f, f.height * 0.5f };

        // Two states: each index other than 0 gives the same green lens.
        if (f.index == 0)
            lampBezel (g, c, pal, Colour (0xff1d2720));
        else
            litLens (g, c, Shared::green);
    }
}
