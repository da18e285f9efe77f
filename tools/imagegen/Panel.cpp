// The panel backgrounds (captions, printed scales and value labels at the controls' places), the mono
// overlay, the animation strip and the logo.

#include "ImageGen.h"

#include "engine/Constants.h"

namespace ImageGen::Draw
{
    using juce::Colour;
    using R = juce::Rectangle<float>;
    using P = juce::Point<float>;
    namespace L = Layout;

    namespace
    {
        // The panel's width in both layouts; just the height depends on the compact flag.
        const float width = 1924.0f;
        // The row starts 14 units below the header, whose line ends at y 52. It is the default top
        // edge in caption().
        const float captionRowY = 66.0f, captionHeight = 22.0f;

        // Replaces each hyphen, not just a leading one, so text with a real hyphen would change
        // too. scaleText() sends its text through here, which lets callers write "-18" plainly.
        juce::String minus (const juce::String& s)
        {
            return s.replace ("-", juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93")));
        }

        // Proportional position of a value on a skewed range, as the framework's normalisable range
        // computes it.
        float proportionOf (float value, float start, float end, float skew)
        {
            // Attack 7 on 1.5 to 135 with skew 0.5 gives sqrt(5.5 / 133.5), about 0.20 of the
            // track. The value must not lie below start: a negative base with a fractional
            // exponent is not a number.
            return std::pow ((value - start) / (end - start), skew);
        }

        // The text is centred on the given point, in a box 56 wide that grows with the font
        // height.
        void scaleText (juce::Graphics& g, const Palette& pal, const juce::String& text, P at, float height = 16.0f)
        {
            drawText (g, minus (text), R (0, 0, 56.0f, height + 4.0f).withCentre (at), Fonts::bold (height), pal.scaleText);
        }

        // centreX is the middle of the 180 unit box, but y is its top edge, not its middle.
        void caption (juce::Graphics& g, const Palette& pal, const juce::String& text, float centreX, float y = captionRowY)
        {
            drawCaption (g, text, { centreX - 90.0f, y, 180.0f, captionHeight }, pal.caption, 19.0f);
        }

        // Dots and numbers beside an arc fader's track, on the side given by the sign of the normal.
        struct ArcMark { float fraction; juce::String text; };

        // For each mark, finds the point on the track and steps away from it along the normal: 21
        // for the dot, distance for the number. The origin is the control image's top left corner,
        // as the track's points are relative to it.
        void arcScale (juce::Graphics& g, const Palette& pal, Arc arc, P origin, const std::vector<ArcMark>& marks,
                       P side, float distance = 34.0f)
        {
            const auto track = arcTrack (arc);

            for (const auto& m : marks)
            {
                const auto t = track.tangentAt (m.fraction);
                // Turning the tangent by 90 degrees gives one of two normals. The sign of the dot
                // product with side decides: for side (-1, 0), a tangent of (0, -1) yields (1, 0),
                // which is flipped to (-1, 0). All marks thus stay on one side, whichever way the
                // track runs.
                auto n = P (-t.y, t.x);

                if (n.x * side.x + n.y * side.y < 0.0f)
                    n = -n;

                const auto c = origin + track.pointAt (m.fraction);
                g.setColour (pal.tick);
                g.fillEllipse (R (0, 0, 4.0f, 4.0f).withCentre (c + n * 21.0f));

                // A mark without text is a dot alone, which kneeTrackDots() relies on.
                if (m.text.isNotEmpty())
                    scaleText (g, pal, m.text, c + n * distance);
            }
        }

        // Dots around a knob and numbers at its ends (and its middle for a bipolar range).
        void knobScale (juce::Graphics& g, const Palette& pal, P centre, float radius, const juce::StringArray& texts,
                        int dots = 11)
        {
            // The dots cover 270 degrees with one on each end: 11 dots stand 27 degrees apart, 5
            // dots 67.5. At least two are needed, because the step divides by dots - 1.
            const float start = degrees (-135.0f), end = degrees (135.0f);
            g.setColour (pal.tick);

            for (int i = 0; i < dots; ++i)
                g.fillEllipse (R (0, 0, 4.0f, 4.0f).withCentre (polar (centre, radius + 5.0f, start + (end - start) * (float) i / (float) (dots - 1))));

            // Only the first and the last text are printed, and entries between them are ignored.
            // An empty list, as for the output trim, leaves just the dots.
            if (texts.size() >= 2)
            {
                // The extra shift moves the end numbers outwards and down, clear of the first and
                // last dot.
                scaleText (g, pal, texts[0], polar (centre, radius + 14.0f, start).translated (-10.0f, 8.0f));
                scaleText (g, pal, texts[texts.size() - 1], polar (centre, radius + 14.0f, end).translated (10.0f, 8.0f));
            }

        }

        // Finds where a knob's pivot lands on the panel. The point is given in the knob image's
        // own frame units and scaled by the width ratio for both axes, so the placed image has to
        // keep the frame's proportions. A 225 frame shown 112.5 wide puts (112.5, 112.5) at 56.25
        // from the corner.
        P knobCentre (const L::Place& place, bool compact, float frameWidth, float frameHeight, P centreInFrame)
        {
            const auto r = L::knobImage (place, compact, frameWidth, frameHeight);
            return r.getPosition() + centreInFrame * (r.getWidth() / frameWidth);
        }

        // x is the middle of the 2 unit line, so 530 covers 529 to 531.
        void divider (juce::Graphics& g, const Palette& pal, float x, float y0, float y1)
        {
            g.setColour (pal.panelLine);
            g.fillRect (R (x - 1.0f, y0, 2.0f, y1 - y0));
        }

        void wordmark (juce::Graphics& g, const Palette& pal, R area)
        {
            auto font = Fonts::bold (34.0f);
            font.setExtraKerningFactor (0.12f);
            g.setFont (font);
            g.setColour (pal.caption);
            // Measured after the extra kerning is set, because the accent bar is placed 14 units
            // behind the text's end. With the plain font's width the bar would run into the
            // letters.
            const auto w = font.getStringWidthFloat ("W37 TAVIK");
            g.drawText ("W37 TAVIK", area.withHeight (36.0f), juce::Justification::centredLeft, false);

            g.setColour (pal.accent);
            g.fillRect (R (area.getX() + w + 14.0f, area.getY() + 15.0f, 28.0f, 4.0f));

            drawText (g, juce::String (juce::CharPointer_UTF8 ("ZELVAR QUENNET  \xc2\xb7  DUAL-STAGE DYNAMICS")), area.withTrimmedTop (38.0f).withHeight (16.0f),
                      Fonts::bold (13.0f), pal.captionDim, juce::Justification::centredLeft, 0.12f);
        }

        void header (juce::Graphics& g, const Palette& pal)
        {
            g.setColour (pal.header);
            g.fillRect (R (0, 0, width, 50.0f));
            g.setColour (pal.headerLine);
            g.fillRect (R (0, 50.0f, width, 2.0f));
            g.setColour (Colour (0xff24282d));

            // Short separators inside the 50 unit header, from y 9 to 41.
            for (auto x : { 540.0f, 1189.0f, 1377.5f, 1840.0f })
                g.fillRect (R (x - 1.0f, 9.0f, 2.0f, 32.0f));
        }

        //----------------------------------------------------------------------------------------------
        void ratioLabels (juce::Graphics& g, const Palette& pal, bool compact)
        {
            const auto boxes = L::ratioLabelBoxes (compact);
            const auto texts = L::ratioLabelTexts();

            // Boxes and texts are matched by index alone, so both lists in Layout need the same
            // order and length.
            for (size_t i = 0; i < boxes.size(); ++i)
                drawText (g, texts[(int) i], boxes[i], Fonts::bold (19.0f), pal.caption);
        }

        void kneeLabels (juce::Graphics& g, const Palette& pal, bool compact)
        {
            const auto boxes = L::kneeLabelBoxes (compact);
            const auto texts = L::kneeLabelTexts();

            // The same pairing as for the ratio. The dots for these steps come from
            // kneeTrackDots().
            for (size_t i = 0; i < boxes.size(); ++i)
                drawText (g, texts[(int) i], boxes[i], Fonts::bold (19.0f), pal.caption);
        }

        void reductionScale (juce::Graphics& g, const Palette& pal, bool compact)
        {
            // numbers around the compressor's gain-reduction ring, which circles the threshold knob
            const auto centre = knobCentre (L::threshold, compact, 225.0f, 225.0f, { 112.5f, 112.5f });

            for (float db : { 1.0f, 3.0f, 6.0f, 12.0f, 24.0f })
            {
                // Has to match the sweep and the square root in compressorMeter(). 12 dB lands at
                // -125 + 250 * 0.49, about -2.5 degrees, and 24 dB at about 48.2, where the ring
                // turns red. Radius 135 clears the ring's outer edge at 121.5.
                const auto a = degrees (-125.0f + 250.0f * std::sqrt (db / 50.0f));
                scaleText (g, pal, juce::String ((int) db), polar (centre, 135.0f, a), 14.0f);
            }

            drawCaption (g, "GR dB", R (0, 0, 80.0f, 18.0f).withCentre (centre.translated (0.0f, -168.0f)), pal.captionDim, 14.0f);
        }

        void attackScale (juce::Graphics& g, const Palette& pal, P origin)
        {
            std::vector<ArcMark> marks;

            // 1.5 and 135 are the range's ends and give fractions 0 and 1. Just the first value
            // needs a decimal place; the others are whole numbers.
            for (float v : { 1.5f, 3.0f, 7.0f, 15.0f, 30.0f, 60.0f, 135.0f })
                marks.push_back ({ proportionOf (v, 1.5f, 135.0f, 0.5f), juce::String (v, v < 2.0f ? 1 : 0) });

            arcScale (g, pal, Arc::attack, origin, marks, { -1.0f, 0.0f });
        }

        void releaseScale (juce::Graphics& g, const Palette& pal, P origin)
        {
            std::vector<ArcMark> marks;
            // The texts are written out because the large values are shortened to "1k" and "2.5k",
            // which a number format would not produce.
            const std::pair<float, const char*> values[] = { { 1.5f, "1.5" }, { 10.0f, "10" }, { 50.0f, "50" }, { 100.0f, "100" },
                                                             { 250.0f, "250" }, { 500.0f, "500" }, { 1000.0f, "1k" }, { 2500.0f, "2.5k" } };

            // The skew of 0.25 opens up the short times: 10 lands at about 0.24 of the track, 100
            // at 0.45 and 500 at 0.67. Range and skew must agree with the fader's own, or the dots
            // point at wrong values.
            for (auto& v : values)
                marks.push_back ({ proportionOf (v.first, 1.5f, 2500.0f, 0.25f), v.second });

            arcScale (g, pal, Arc::release, origin, marks, { 1.0f, 0.0f });
        }

        void psiScale (juce::Graphics& g, const Palette& pal, P origin)
        {
            std::vector<ArcMark> marks;

            // A linear scale, so the fraction is simply v / 10, and 4 sits at 0.4. The marks go to
            // the left of the track.
            for (int v = 0; v <= 10; v += 2)
                marks.push_back ({ (float) v / 10.0f, juce::String (v) });

            arcScale (g, pal, Arc::psi, origin, marks, { -1.0f, 0.0f });
        }

        void kneeTrackDots (juce::Graphics& g, const Palette& pal, P origin)
        {
            std::vector<ArcMark> marks;

            // Five steps, each placed by arcFractionForStep() so that the dot is where the fader's
            // step is. The empty text leaves the wording to kneeLabels().
            for (int i = 0; i < 5; ++i)
                marks.push_back ({ arcFractionForStep (Arc::knee, i), {} });

            arcScale (g, pal, Arc::knee, origin, marks, { 1.0f, 0.0f });
        }

        void linkScale (juce::Graphics& g, const Palette& pal, P origin)
        {
            std::vector<ArcMark> marks;

            for (int v = 0; v <= 100; v += 20)
                marks.push_back ({ (float) v / 100.0f, juce::String (v) });

            // Side (0, 1) means below the track, since y grows downwards. The numbers sit a little
            // closer than the default distance of 34.
            arcScale (g, pal, Arc::link, origin, marks, { 0.0f, 1.0f }, 30.0f);
        }

        void dynamicsScale (juce::Graphics& g, const Palette& pal, P origin)
        {
            std::vector<ArcMark> marks;

            for (int v = 0; v <= 100; v += 25)
                marks.push_back ({ (float) v / 100.0f, juce::String (v) });

            arcScale (g, pal, Arc::dynamics, origin, marks, { 0.0f, 1.0f }, 33.0f);
        }

        // The printed steps come from the engine's table, so the panel follows when its values
        // change. Zero reads "OFF". The arc in the full layout and the knob in the compact one
        // share this list.
        juce::StringArray hpfTexts()
        {
            juce::StringArray texts;

            for (auto v : StepTables::scHpfLabels)
                texts.add (v == 0 ? juce::String ("OFF") : juce::String (v));

            return texts;
        }

        void scHpfScale (juce::Graphics& g, const Palette& pal, P origin)
        {
            std::vector<ArcMark> marks;
            const auto texts = hpfTexts();

            // The steps are spaced by index and not by frequency, as the control moves in steps.
            // The marks go above the track.
            for (int i = 0; i < texts.size(); ++i)
                marks.push_back ({ arcFractionForStep (Arc::scHpf, i), texts[i] });

            arcScale (g, pal, Arc::scHpf, origin, marks, { 0.0f, -1.0f }, 32.0f);
        }

        void scHpfKnobScale (juce::Graphics& g, const Palette& pal, P centre)
        {
            const auto texts = hpfTexts();

            for (int i = 0; i < texts.size(); ++i)
            {
                // Dividing by 9 spreads ten positions over 270 degrees, 30 degrees each: step 0 at
                // -135, step 9 at 135. A table with another number of steps needs another divisor
                // here.
                const auto a = degrees (-135.0f + 270.0f * (float) i / 9.0f);
                g.setColour (pal.tick);
                g.fillEllipse (R (0, 0, 4.0f, 4.0f).withCentre (polar (centre, 74.0f, a)));
                scaleText (g, pal, texts[i], polar (centre, 90.0f, a), 13.5f);
            }
        }
    }

    //==================================================================================================
    void background (juce::Graphics& g, const Palette& pal, bool compact, bool withStereoArt)
    {
        // The base colour covers the whole panel, so it has to come before all the other parts.
        // withStereoArt is read in the full layout only.
        const auto height = L::panelHeight (compact);
        g.setColour (pal.panel);
        g.fillRect (R (0, 0, width, height));
        header (g, pal);

        const auto bottom = height - 12.0f;
        // The control's top left corner in the chosen layout, which is what the arc scales expect
        // as their origin.
        const auto origin = [compact] (const L::Place& p) { return L::pick (p, compact).getPosition(); };

        // the sections
        for (auto x : compact ? std::vector<float> { 537.0f, 714.0f, 1214.0f } : std::vector<float> { 530.0f, 850.0f, 1336.0f })
            divider (g, pal, x, 64.0f, bottom);

        // detector section: attack, threshold with its reduction ring, release
        caption (g, pal, "ATTACK", L::pick (L::attack, compact).getCentreX());
        // Centred on the knob's pivot, the same point reductionScale() uses, so caption, ring
        // numbers and knob share one axis.
        caption (g, pal, "THRESHOLD", knobCentre (L::threshold, compact, 225.0f, 225.0f, { 112.5f, 112.5f }).x);
        caption (g, pal, "RELEASE", L::pick (L::release, compact).getCentreX());
        attackScale (g, pal, origin (L::attack));
        releaseScale (g, pal, origin (L::release));
        reductionScale (g, pal, compact);

        // ratio section; in the compact layout its captions sit lower, clear of the view toggles
        const auto ratioRowY = compact ? 98.0f : captionRowY;
        caption (g, pal, "PSI", L::pick (L::psi, compact).getCentreX() - 20.0f, ratioRowY);
        caption (g, pal, "RATIO", knobCentre (L::ratio, compact, 225.0f, 225.0f, { 112.5f, 112.5f }).x, ratioRowY);
        // The shifts move only the caption; the track dots and step names keep their own
        // positions.
        caption (g, pal, "KNEE", L::pick (L::knee, compact).getCentreX() + (compact ? -44.0f : 10.0f), ratioRowY);
        psiScale (g, pal, origin (L::psi));
        kneeTrackDots (g, pal, origin (L::knee));
        ratioLabels (g, pal, compact);
        kneeLabels (g, pal, compact);

        // Caption and end scale for the knobs with a 138 unit frame, both derived from the pivot
        // so they follow the layout. captionShift moves the caption sideways without moving the
        // dots.
        const auto bottomKnob = [&] (const L::Place& place, const char* name, const juce::StringArray& scale, float captionShift = 0.0f)
        {
            const auto c = knobCentre (place, compact, 138.0f, 138.0f, { 69.0f, 69.0f });
            caption (g, pal, name, c.x + captionShift, c.y - 100.0f);
            knobScale (g, pal, c, 62.0f, scale);
        };

        if (! compact)
        {
            // centre section: stereo link, the second stage, side-chain filter, Soul and look-ahead
            if (withStereoArt)
            {
                caption (g, pal, "STEREO LINK", 738.0f);
                linkScale (g, pal, origin (L::link));
            }
            else
            {
                // Takes the place of the stereo link's caption and scale. It lies inside the area
                // monoOverlay() redraws, and must stay there to be seen in that image.
                drawCaption (g, "MONO", { 600.0f, 160.0f, 144.0f, 24.0f }, pal.captionDim, 17.0f);
            }

            // The pivot is not the middle of this frame: y is 88 of 164, where the middle would be
            // 82. Using the middle would put the dots 6 frame units too high.
            const auto drive = knobCentre (L::overDrive, false, 190.0f, 164.0f, { 95.0f, 88.0f });
            caption (g, pal, "OVERDRIVE", drive.x, drive.y - 112.0f);
            knobScale (g, pal, drive, 76.0f, { "OFF", "100" });

            caption (g, pal, "SC HPF", 604.0f, 652.0f);
            scHpfScale (g, pal, origin (L::scHpf));

            bottomKnob (L::txIn, "TX IN", { "-9", "+9" });
            bottomKnob (L::bias, "BIAS", { "-18", "+18" });
            bottomKnob (L::makeup, "MAKEUP", { "-18", "+18" }, -22.0f);
            bottomKnob (L::mix, "MIX", { "WET", "DRY" }, -20.0f);

            // the output trim: a small knob, hence the dots and caption beside it
            const auto out = L::out.full;
            // The pivot is 30 percent down the control's area and not at its middle.
            const P outCentre { out.getX() + out.getWidth() * 0.5f, out.getY() + out.getHeight() * 0.3f };
            // No texts and five dots: with a radius of 21 there is little room around the knob.
            knobScale (g, pal, outCentre, 21.0f, {}, 5);
            drawCaption (g, "OUT", { outCentre.x + 30.0f, outCentre.y - 11.0f, 60.0f, 22.0f }, pal.caption, 17.0f,
                         juce::Justification::centredLeft);

            drawCaption (g, juce::String (juce::CharPointer_UTF8 ("LIMIT \xc2\xb7 CLIP")), { 960.0f, 521.0f, 135.0f, 20.0f }, pal.captionDim, 14.0f);

            // meter section
            wordmark (g, pal, { 1364.0f, 60.0f, 380.0f, 56.0f });
            dynamicsScale (g, pal, origin (L::dynamics));
            caption (g, pal, "DYNAMICS", L::dynamics.full.getCentreX(), 708.0f);
            drawCaption (g, "DYN", { 1706.0f, 560.0f, 52.0f, 20.0f }, pal.captionDim, 14.0f);
        }
        else
        {
            // The compact layout prints fewer controls: no stereo link, overdrive, bias, output
            // trim or dynamics.
            bottomKnob (L::txIn, "TX IN", { "-9", "+9" });
            // beside the final-stage lamp, which the compact layout puts over this knob's corner
            const auto makeup = knobCentre (L::makeup, true, 138.0f, 138.0f, { 69.0f, 69.0f });
            // Starts at a fixed x of 541, just right of the divider at 537, and is aligned left,
            // so it does not follow the knob sideways, only up and down.
            drawCaption (g, "MAKEUP", { 541.0f, makeup.y - 100.0f, 64.0f, captionHeight }, pal.caption, 19.0f,
                         juce::Justification::centredLeft);
            knobScale (g, pal, makeup, 62.0f, { "-18", "+18" });
            bottomKnob (L::mix, "MIX", { "WET", "DRY" });

            const auto hpf = knobCentre (L::scHpf, true, 138.0f, 138.0f, { 69.0f, 69.0f });
            // Raised by 120 instead of the usual 100. The topmost numbers of the ring at radius 90
            // reach about 96 above the pivot, and the caption's lower edge at 98 just clears them.
            caption (g, pal, "SC HPF", hpf.x, hpf.y - 120.0f);
            scHpfKnobScale (g, pal, hpf);

            wordmark (g, pal, { 726.0f, 58.0f, 480.0f, 56.0f });
        }

        // in the bright theme the panel carries the meter's face; the dark theme draws its own
        if (pal.bright)
            meterFace (g, L::pick (L::ioMeter, compact), pal);
    }

    // Draws the whole full-size background again with the clip limiting what is kept. Coordinates
    // remain those of the panel, so the result lies at the area's place and not at 0, 0. Stereo
    // artwork moved outside the area would not be covered.
    void monoOverlay (juce::Graphics& g, const Palette& pal)
    {
        // the background without the stereo-only artwork, over the stereo link's area only
        const R area { 529.0f, 60.0f, 317.0f, 198.0f };
        g.saveState();
        g.reduceClipRegion (area.toNearestInt());
        background (g, pal, false, false);
        g.restoreState();
    }

    //==================================================================================================
    void animation (juce::Graphics& g, const FrameContext& f)
    {
        // Two soft glows travel along the line under the header; frame 59 leads back into frame 0.
        const auto phase = (float) f.index / (float) f.count;
        const float lineY = 1.0f, lineHeight = 3.0f, glowWidth = 150.0f;
        const auto span = f.width;

        for (int i = 0; i < 2; ++i)
        {
            // The second glow runs half a width ahead, and fmod brings it back in at the left. At
            // frame 45 of 60 the phase is 0.75, so the glows stand at 0.75 and 1.25 - 1 = 0.25 of
            // the width.
            const auto centreX = std::fmod (phase + 0.5f * (float) i, 1.0f) * span;

            // Each glow is drawn with a copy one width to either side. As it leaves at the right
            // edge, the left copy is already coming in, so there is no jump when the position
            // wraps.
            for (float offset : { -span, 0.0f, span })
            {
                const auto cx = centreX + offset;

                // The glow reaches 300 units to each side of its centre; copies wholly outside the
                // strip are skipped.
                if (cx + glowWidth * 2.0f < 0.0f || cx - glowWidth * 2.0f > span)
                    continue;

                juce::ColourGradient glow (Shared::amber.withAlpha (0.0f), cx - glowWidth * 2.0f, 0.0f,
                                           Shared::amber.withAlpha (0.0f), cx + glowWidth * 2.0f, 0.0f, false);
                // Both ends are the same amber at zero alpha, so only the opacity changes. The
                // stops at 0.35 and 0.65 lie 90 units from the centre and keep the bright core
                // narrow, with long faint tails.
                glow.addColour (0.5, Shared::amber.withAlpha (0.85f));
                glow.addColour (0.35, Shared::amber.withAlpha (0.18f));
                glow.addColour (0.65, Shared::amber.withAlpha (0.18f));
                g.setGradientFill (glow);
                g.fillRect (R (cx - glowWidth * 2.0f, lineY, glowWidth * 4.0f, lineHeight));
            }
        }
    }

    void logo (juce::Graphics& g, float size)
    {
        // The logo is laid out on a 512 unit square, so a size of 256 scales it by 0.5. The
        // transform stays on g after the return, and later drawing would be scaled too.
        const auto s = size / 512.0f;
        g.addTransform (juce::AffineTransform::scale (s));
        const R badge { 24.0f, 24.0f, 464.0f, 464.0f };

        g.setColour (Colour (0xff1b1e22));
        g.fillRoundedRectangle (badge, 92.0f);
        g.setColour (Colour (0xff3a4047));
        // A 6 unit stroke reaches 3 to each side of its path. Reducing the badge by 3, and its
        // corner radius from 92 to 89, keeps the outline's outer edge on the badge's edge.
        g.drawRoundedRectangle (badge.reduced (3.0f), 89.0f, 6.0f);

        // a compressor's transfer curve: unity up to the knee, then a flat ratio
        const R plot { 112.0f, 84.0f, 288.0f, 230.0f };
        g.setColour (Colour (0xff3a4047));
        // The two axes, each 6 thick and centred on the plot's bottom and left edge.
        g.fillRect (R (plot.getX(), plot.getBottom() - 3.0f, plot.getWidth(), 6.0f));
        g.fillRect (R (plot.getX() - 3.0f, plot.getY(), 6.0f, plot.getHeight()));

        juce::Path curve;
        // The knee, at (282, 154), is only the control point of the quadratic: the line bends
        // towards it between (256, 180) and (320, 142) without passing through it.
        const P knee { plot.getX() + 170.0f, plot.getBottom() - 160.0f };
        curve.startNewSubPath (plot.getX() + 8.0f, plot.getBottom() - 8.0f);
        curve.lineTo (knee.translated (-26.0f, 26.0f));
        curve.quadraticTo (knee, knee.translated (38.0f, -12.0f));
        curve.lineTo (plot.getRight(), plot.getY() + 42.0f);
        g.setColour (Shared::amber);
        // Rounded joints and ends suit the 22 unit stroke, and they reach 11 units past the
        // curve's end points.
        g.strokePath (curve, juce::PathStrokeType (22.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

        auto font = Fonts::bold (104.0f);
        font.setExtraKerningFactor (0.04f);
        g.setFont (font);
        g.setColour (Colour (0xfff4f6f8));
        // Text goes through the same scaling, so font heights and boxes are in the 512 unit grid
        // as well.
        g.drawText ("W37", R (badge.getX(), 318.0f, badge.getWidth(), 104.0f), juce::Justification::centred, false);
        drawText (g, "TAVIK", R (badge.getX(), 412.0f, badge.getWidth(), 40.0f), Fonts::bold (36.0f), Colour (0xff9aa4ae),
                  juce::Justification::centred, 0.5f);
    }
}
