// Keys, switches, knobs, arc faders and value fields.

#include "ImageGen.h"

namespace ImageGen::Draw
{
    using juce::Colour;
    using R = juce::Rectangle<float>;
    using P = juce::Point<float>;

    namespace
    {
        R frameBounds (const FrameContext& f) { return { 0.0f, 0.0f, f.width, f.height }; }

        // Painted as shadow, face, then edge. The shadow reaches 1.5 pixels below the body, so
        // callers leave room under it; the usual inset of 2 plus 1 leaves 3. The outline is pulled
        // in by half its own width to stay inside the body.
        void keyBody (juce::Graphics& g, R body, bool on, float corner = 5.0f)
        {
            g.setColour (Colour (0x59000000));
            g.fillRoundedRectangle (body.translated (0.0f, 1.5f), corner);
            g.setColour (on ? Shared::keyFaceOn : Shared::keyFace);
            g.fillRoundedRectangle (body, corner);
            g.setColour (on ? Shared::keyEdgeOn : Shared::keyEdge);
            g.drawRoundedRectangle (body.reduced (0.75f), corner, 1.5f);
        }

        // The unlit bar uses one common colour whatever lit is. A lit bar gets a faint halo: 3
        // pixels high becomes 6, and the corner radius of 3 keeps the ends round.
        void ledBar (juce::Graphics& g, R bar, juce::Colour lit, bool on)
        {
            g.setColour (on ? lit : Shared::ledOff);
            g.fillRoundedRectangle (bar, bar.getHeight() * 0.5f);

            if (on)
            {
                g.setColour (lit.withAlpha (0.25f));
                g.fillRoundedRectangle (bar.expanded (2.0f, 1.5f), bar.getHeight());
            }
        }

        // A key of the dark header row: label above a short indicator bar.
        void labelledKey (juce::Graphics& g, const FrameContext& f, const juce::String& label, bool on,
                          juce::Colour led, float textHeight = 16.0f)
        {
            const auto body = frameBounds (f).reduced (1.5f, 2.0f).withTrimmedBottom (1.0f);
            keyBody (g, body, on);
            // Taking 10 pixels off the bottom keeps the label clear of the bar, whose top is 8.5
            // above the body's lower edge.
            drawText (g, label, body.reduced (4.0f, 0.0f).withTrimmedBottom (10.0f).withTrimmedTop (2.0f),
                      Fonts::bold (textHeight), on ? Shared::keyTextOn : Shared::keyText, juce::Justification::centred, 0.04f);
            // The bar is 26 wide where there is room and otherwise leaves 9 pixels on each side: a
            // body 40 wide gets a bar of 22.
            const auto barWidth = juce::jmin (26.0f, body.getWidth() - 18.0f);
            ledBar (g, { body.getCentreX() - barWidth * 0.5f, body.getBottom() - 8.5f, barWidth, 3.0f }, led, on);
        }

        // Indicator of a selector: one short segment per position, the chosen one lit.
        void positionBars (juce::Graphics& g, R body, int positions, int chosen, juce::Colour lit)
        {
            const float segment = 9.0f, gap = 3.0f;
            // Three positions take 3 * 9 + 2 * 3 = 33 pixels, so the row starts 16.5 left of the
            // centre. A chosen value outside the range lights no segment.
            const auto total = (float) positions * segment + (float) (positions - 1) * gap;
            auto x = body.getCentreX() - total * 0.5f;

            for (int i = 0; i < positions; ++i, x += segment + gap)
                ledBar (g, { x, body.getBottom() - 8.5f, segment, 3.0f }, lit, i == chosen);
        }
    }

    //==================================================================================================
    void headerKey (juce::Graphics& g, const FrameContext& f, const juce::String& label, juce::Colour led)
    {
        // Odd frames are on and even frames off, so the same drawing serves a strip of two frames
        // or a longer one that repeats the pair.
        labelledKey (g, f, label, f.index % 2 == 1, led);
    }

    // Three states on one key: index 0 looks off with no bar lit, 1 looks on with one bar, and 2
    // looks on with both.
    void hammerKey (juce::Graphics& g, const FrameContext& f)
    {
        const auto body = frameBounds (f).reduced (1.5f, 2.0f).withTrimmedBottom (1.0f);
        keyBody (g, body, f.index > 0);
        drawText (g, "HAMMER", body.reduced (4.0f, 0.0f).withTrimmedBottom (10.0f).withTrimmedTop (2.0f),
                  Fonts::bold (14.0f), f.index > 0 ? Shared::keyTextOn : Shared::keyText);

        // one lit bar per step of sub-block splitting
        const float segment = 9.0f, gap = 3.0f;
        // Two segments and a gap make 21 pixels, so the row starts 10.5 left of the centre.
        auto x = body.getCentreX() - (2 * segment + gap) * 0.5f;

        // Bars fill up from the left as the index grows, unlike positionBars, which lights just
        // the chosen one.
        for (int i = 0; i < 2; ++i, x += segment + gap)
            ledBar (g, { x, body.getBottom() - 8.5f, segment, 3.0f }, Shared::amber, i < f.index);
    }

    void osTypeKey (juce::Graphics& g, const FrameContext& f)
    {
        static const char* names[] = { "2x LITE", "2x HQ", "AUTO" };
        const auto body = frameBounds (f).reduced (1.5f, 2.0f).withTrimmedBottom (1.0f);
        // The face is always the lit one, because each of the three choices is an active mode and
        // there is no off state to show.
        keyBody (g, body, true);
        // Limiting the index keeps the lookup inside the three names.
        drawText (g, names[juce::jlimit (0, 2, f.index)], body.reduced (4.0f, 0.0f).withTrimmedBottom (10.0f).withTrimmedTop (2.0f),
                  Fonts::bold (14.0f), Shared::keyTextOn);
        positionBars (g, body, 3, f.index, Shared::teal);
    }

    void finalModeKey (juce::Graphics& g, const FrameContext& f)
    {
        static const char* names[] = { "OFF", "LIMIT", "CLIP" };
        // The first entry is just a filler to keep the indices aligned: at index 0 the key is off
        // and ledBar uses the unlit colour anyway.
        const Colour leds[] = { Shared::ledOff, Shared::amber, Shared::red };
        labelledKey (g, f, names[juce::jlimit (0, 2, f.index)], f.index > 0, leds[juce::jlimit (0, 2, f.index)]);
    }

    void compareKey (juce::Graphics& g, const FrameContext& f)
    {
        // Frame 0 means A is active and frame 1 means B. The key face changes with it, and the
        // letter not in use is faded to 55 %.
        const bool on = f.index == 1;
        const auto body = frameBounds (f).reduced (1.5f, 2.0f).withTrimmedBottom (1.0f);
        keyBody (g, body, on);

        const auto text = body.withTrimmedBottom (10.0f).withTrimmedTop (2.0f);
        const auto left = text.withWidth (text.getWidth() * 0.5f), right = text.withTrimmedLeft (text.getWidth() * 0.5f);
        drawText (g, "A", left, Fonts::bold (17.0f), on ? Shared::keyText.withAlpha (0.55f) : Shared::keyTextOn);
        drawText (g, "B", right, Fonts::bold (17.0f), on ? Shared::keyTextOn : Shared::keyText.withAlpha (0.55f));
        g.setColour (Shared::keyEdge);
        g.fillRect (R (body.getCentreX() - 0.75f, text.getY() + 5.0f, 1.5f, text.getHeight() - 8.0f));

        const auto lit = on ? right : left;
        // The bar is lit in both states and only changes sides, so one half is always marked.
        ledBar (g, { lit.getCentreX() - 11.0f, body.getBottom() - 8.5f, 22.0f, 3.0f }, Shared::amber, true);
    }

    void copyKey (juce::Graphics& g, const FrameContext& f)
    {
        const bool toA = f.index >= 2;   // frames 2/3 belong to the compare toggle's "B" side
        // The four frames are A to B off and on, then B to A off and on. The string literals are
        // split after the arrow's bytes because a hex escape takes in every hex digit that
        // follows, and A and B are hex digits.
        labelledKey (g, f, juce::String (juce::CharPointer_UTF8 (toA ? "B\xe2\x86\x92" "A" : "A\xe2\x86\x92" "B")),
                     f.index % 2 == 1, Shared::amber, 16.0f);
    }

    void menuKey (juce::Graphics& g, const FrameContext& f)
    {
        const bool on = f.index == 1;
        const auto body = frameBounds (f).reduced (1.5f, 2.0f).withTrimmedBottom (1.0f);
        keyBody (g, body, on);
        g.setColour (on ? Shared::amber : Shared::keyText);

        // The three bars start 8 above, 1 above and 6 below the centre, so the stack covers 17
        // pixels almost evenly around it.
        for (int i = 0; i < 3; ++i)
            g.fillRoundedRectangle (R (body.getCentreX() - 11.0f, body.getCentreY() - 8.0f + 7.0f * (float) i, 22.0f, 3.0f), 1.5f);
    }

    void arrowKey (juce::Graphics& g, const FrameContext& f, bool next)
    {
        const bool on = f.index == 1;
        const auto body = frameBounds (f).reduced (1.0f, 2.0f).withTrimmedBottom (1.0f);
        keyBody (g, body, on, 4.0f);

        juce::Path arrow;
        const auto c = body.getCentre();
        // The sign mirrors the triangle: the tip lies 5 pixels from the centre on the pointing
        // side and the base 4 pixels on the other, so one set of numbers serves both arrows.
        const float s = next ? 1.0f : -1.0f;
        arrow.addTriangle (c.x - 4.0f * s, c.y - 7.0f, c.x + 5.0f * s, c.y, c.x - 4.0f * s, c.y + 7.0f);
        g.setColour (on ? Shared::amber : Shared::keyText);
        g.fillPath (arrow);
    }

    // bright matters only together with themed. Without themed the picture is the same for both
    // themes, so a single strip can serve them.
    void panelKey (juce::Graphics& g, const FrameContext& f, const juce::String& label, bool bright, bool themed)
    {
        const bool on = f.index == 1;
        auto body = frameBounds (f).reduced (2.0f, 2.5f).withTrimmedBottom (1.0f);

        // This extra shadow goes down before the key and reaches half a pixel lower than the key's
        // own, which deepens the edge on the bright panel.
        if (themed && bright)
        {
            g.setColour (Colour (0x26000000));
            g.fillRoundedRectangle (body.translated (0.0f, 2.0f), 6.0f);
        }

        keyBody (g, body, on, 6.0f);
        // The insets take 6 pixels from the frame height, so a frame 44 high counts as tall with a
        // body of 38, while one 40 high does not with 34.
        const bool tall = body.getHeight() > 36.0f;
        drawText (g, label, body.reduced (4.0f, 0.0f).withTrimmedBottom (tall ? 12.0f : 10.0f).withTrimmedTop (3.0f),
                  Fonts::bold (tall ? 16.0f : 15.0f), on ? Shared::keyTextOn : Shared::keyText, juce::Justification::centred, 0.04f);
        const auto barWidth = juce::jmin (26.0f, body.getWidth() - 18.0f);
        ledBar (g, { body.getCentreX() - barWidth * 0.5f, body.getBottom() - 9.5f, barWidth, 3.5f }, Shared::amber, on);
    }

    // Soul and look-ahead: the key fills the upper 60 % (the part that takes clicks); the rest stays clear,
    // because the two buttons overlap.
    void wideSwitch (juce::Graphics& g, const FrameContext& f, const juce::String& label, bool bright)
    {
        const bool on = f.index == 1;
        // In a frame 100 high the body runs from 2 to 58, and its shadow, shifted down by 2, ends
        // at 60, exactly on the 60 % line. A deeper shadow would spill into the part that has to
        // stay clear.
        const auto body = R (3.0f, 2.0f, f.width - 6.0f, f.height * 0.6f - 4.0f);

        g.setColour (Colour (bright ? 0x30000000 : 0x66000000));
        g.fillRoundedRectangle (body.translated (0.0f, 2.0f), 7.0f);
        keyBody (g, body, on, 7.0f);

        const auto led = R (0, 0, 9.0f, 9.0f).withCentre ({ body.getX() + 13.0f, body.getCentreY() });
        g.setColour (on ? Shared::amber : Shared::ledOff);
        g.fillEllipse (led);

        if (on)
        {
            g.setColour (Shared::amber.withAlpha (0.25f));
            g.fillEllipse (led.expanded (3.5f));
        }

        // The lamp's halo ends 21 pixels from the left edge (centre at 13, radius 4.5 + 3.5), so
        // starting the text at 23 keeps it clear.
        drawText (g, label, body.withTrimmedLeft (23.0f).withTrimmedRight (5.0f), Fonts::bold (16.0f),
                  on ? Shared::keyTextOn : Shared::keyText, juce::Justification::centred, 0.05f);
    }

    void sizeStore (juce::Graphics& g, const FrameContext& f, bool bright)
    {
        const bool on = f.index == 1;
        const auto& pal = palette (bright);
        const auto body = frameBounds (f).reduced (2.0f, 2.0f);
        // Colour (0) is fully transparent, so in the off state only the outline and the symbol
        // cover the panel.
        g.setColour (on ? pal.accent.withAlpha (0.22f) : Colour (0));
        g.fillRoundedRectangle (body, 4.0f);
        g.setColour (on ? pal.accent : pal.captionDim);
        g.drawRoundedRectangle (body.reduced (0.75f), 4.0f, 1.5f);

        // a window outline with an arrow into its corner: "keep this size"
        const auto icon = R (0, 0, 14.0f, 11.0f).withCentre (body.getCentre().translated (-9.0f, 0.0f));
        g.drawRect (icon, 1.5f);
        juce::Path arrow;
        arrow.startNewSubPath (icon.getX() + 3.0f, icon.getY() + 3.0f);
        arrow.lineTo (icon.getRight() - 3.5f, icon.getBottom() - 3.5f);
        g.strokePath (arrow, juce::PathStrokeType (1.5f));
        drawText (g, "SIZE", body.withTrimmedLeft (22.0f).withTrimmedRight (2.0f), Fonts::bold (9.5f),
                  on ? pal.accent : pal.captionDim, juce::Justification::centred);
    }

    void compactToggle (juce::Graphics& g, const FrameContext& f, bool bright)
    {
        const bool on = f.index == 1;
        const auto& pal = palette (bright);
        const auto body = frameBounds (f).reduced (2.0f, 2.0f);
        // Only one of the two steps has an effect, since an amount of 0 leaves the colour
        // unchanged: the bright theme gets a slightly darker plate and the dark theme a slightly
        // lighter one.
        g.setColour (pal.plate.darker (bright ? 0.04f : 0.0f).brighter (bright ? 0.0f : 0.08f));
        g.fillRoundedRectangle (body, 5.0f);
        g.setColour (on ? pal.accent : (bright ? pal.plateEdge.darker (0.15f) : pal.plateEdge.brighter (0.5f)));
        g.drawRoundedRectangle (body.reduced (0.75f), 5.0f, 1.5f);

        // a small panel glyph: two rows of controls (full) or one (compact)
        const auto glyph = R (0, 0, 22.0f, on ? 10.0f : 16.0f).withCentre ({ body.getX() + 16.0f, body.getCentreY() });
        g.setColour (on ? pal.accent : pal.captionDim);
        g.drawRoundedRectangle (glyph, 2.0f, 1.5f);

        if (! on)
            g.fillRect (R (glyph.getX() + 3.0f, glyph.getCentreY() - 0.75f, glyph.getWidth() - 6.0f, 1.5f));

        // The word names the layout in use, not the one a click would lead to: the sheet's panel
        // code picks frame 1 when the layout is compact.
        drawText (g, on ? "MINI" : "FULL", body.withTrimmedLeft (28.0f).withTrimmedRight (3.0f), Fonts::bold (12.0f),
                  on ? pal.accent : pal.captionDim);
    }

    void themeToggle (juce::Graphics& g, const FrameContext& f)
    {
        // The symbol likewise shows the current theme, with frame 1 for bright, which is the frame
        // the sheet picks for its bright panel.
        const bool brightTheme = f.index == 1;
        const auto body = frameBounds (f).reduced (4.0f);
        g.setColour (Colour (0x40000000));
        g.fillEllipse (body.translated (0.0f, 1.5f));
        g.setColour (Shared::keyFace);
        g.fillEllipse (body);
        g.setColour (Shared::keyEdge);
        g.drawEllipse (body.reduced (0.75f), 1.5f);

        const auto c = body.getCentre();

        if (brightTheme)
        {
            // sun
            g.setColour (Shared::amber);
            g.fillEllipse (R (0, 0, 13.0f, 13.0f).withCentre (c));

            for (int i = 0; i < 8; ++i)
            {
                // Eight rays, 45 degrees apart, run from 10 to 14.5 pixels out. The disc has a
                // radius of 6.5, so a gap remains between it and the rounded ray ends.
                const auto a = degrees (45.0f * (float) i);
                juce::Path ray;
                ray.startNewSubPath (polar (c, 10.0f, a));
                ray.lineTo (polar (c, 14.5f, a));
                g.strokePath (ray, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            }
        }
        else
        {
            // moon: a disc with a bite taken out of it
            juce::Path moon;
            moon.addEllipse (R (0, 0, 24.0f, 24.0f).withCentre (c));
            juce::Path bite;
            bite.addEllipse (R (0, 0, 20.0f, 20.0f).withCentre (c.translated (7.0f, -5.0f)));
            // With the even-odd rule, the area where disc and bite overlap counts as outside the
            // path. The part of the bite beyond the disc then counts as inside, which is why the
            // path is not filled directly.
            moon.setUsingNonZeroWinding (false);
            moon.addPath (bite);
            g.saveState();
            // Used as a clip, the path lets the disc fill below colour only the crescent: the
            // overlap is cut out, and the stray part of the bite is never reached by the disc.
            g.reduceClipRegion (moon);
            g.setColour (Colour (0xffc9d0d8));
            g.fillEllipse (R (0, 0, 24.0f, 24.0f).withCentre (c));
            // Drops the clip again, so that later drawing in the same context is not confined to
            // the moon.
            g.restoreState();
        }
    }

    void rawInputToggle (juce::Graphics& g, const FrameContext& f)
    {
        const bool on = f.index == 1;
        const auto body = frameBounds (f).reduced (1.0f, 0.5f);
        g.setColour (on ? Shared::amber : Shared::keyFace);
        // A radius of half the height turns both ends into half circles, giving a pill at any
        // frame size.
        g.fillRoundedRectangle (body, body.getHeight() * 0.5f);
        g.setColour (on ? Shared::amber.brighter (0.3f) : Shared::keyEdgeOn);
        g.drawRoundedRectangle (body.reduced (0.5f), body.getHeight() * 0.5f, 1.0f);
        drawText (g, "RAW IN", body.reduced (4.0f, 0.0f), Fonts::bold (9.5f),
                  on ? Shared::display : Shared::keyText, juce::Justification::centred, 0.08f);
    }

    void meterModeSwitch (juce::Graphics& g, const FrameContext& f, bool bright)
    {
        const auto body = frameBounds (f).reduced (2.0f, 4.0f);
        g.setColour (Shared::display);
        g.fillRoundedRectangle (body, 5.0f);
        g.setColour (bright ? Colour (0xff3d434a) : Shared::displayEdge);
        g.drawRoundedRectangle (body.reduced (0.75f), 5.0f, 1.5f);

        // The inner area loses 3 pixels on each side and is split in two: a frame 75 wide has a
        // body of 71 and two cells of 32.5. The second cell is the first moved by its own width.
        const auto half = body.reduced (3.0f).withWidth ((body.getWidth() - 6.0f) * 0.5f);

        for (int i = 0; i < 2; ++i)
        {
            const auto cell = half.translated ((float) i * half.getWidth(), 0.0f);
            // Frame 0 lights VU in amber and frame 1 lights GR in red. The dark display shows
            // behind the cell that is not chosen.
            const bool lit = f.index == i;

            if (lit)
            {
                g.setColour (Shared::keyFaceOn);
                g.fillRoundedRectangle (cell, 3.5f);
            }

            drawText (g, i == 0 ? "VU" : "GR", cell, Fonts::bold (14.0f),
                      lit ? (i == 0 ? Shared::amber : Shared::red) : Shared::displayText);
        }
    }

    //==================================================================================================
    void knob (juce::Graphics& g, const FrameContext& f, const Palette& pal, KnobKind kind, P centre, float radius)
    {
        // The travel is 270 degrees with zero in the middle, so a proportion of 0.25 gives -67.5
        // degrees and 0.5 gives 0. knobOverlay repeats these limits, and the two must stay equal
        // or its lamp will miss the track.
        const float start = degrees (-135.0f), end = degrees (135.0f);
        const auto p = f.proportion();
        const auto angle = start + p * (end - start);

        // The measures are shares of the radius, so the knob scales as a whole. At radius 100 the
        // track is 7.5 wide around 86 and the cap ends at 66, leaving a clear ring between them.
        // The lower limit keeps the track visible on small knobs.
        const auto trackRadius = radius * 0.86f;
        const auto trackWidth = juce::jmax (3.0f, radius * 0.075f);
        const auto capRadius = radius * 0.66f;
        const auto valueColour = kind == KnobKind::drive ? pal.drive : pal.accent;

        strokeArc (g, centre, trackRadius, start, end, trackWidth, pal.track);

        if (kind == KnobKind::stepped)
        {
            // Each frame is one step here, so the strip needs at least two frames, because the
            // spacing divides by steps - 1. Five steps lie 67.5 degrees apart.
            const int steps = f.count;

            for (int i = 0; i < steps; ++i)
            {
                const auto a = start + (end - start) * (float) i / (float) (steps - 1);
                // Dots up to the current step take the value colour, and the arc drawn after the
                // loop joins them.
                g.setColour (i <= f.index ? valueColour : pal.tick);
                g.fillEllipse (R (0, 0, trackWidth * 1.9f, trackWidth * 1.9f).withCentre (polar (centre, trackRadius, a)));
            }

            strokeArc (g, centre, trackRadius, start, angle, trackWidth, valueColour);
        }
        else
        {
            // A bipolar knob fills from the middle of its travel towards the pointer, so 0.25
            // colours the stretch between 0 and -67.5 degrees. The other kinds fill from the
            // minimum.
            const auto from = kind == KnobKind::bipolar ? 0.0f : start;
            strokeArc (g, centre, trackRadius, from, angle, trackWidth, valueColour, kind != KnobKind::bipolar);

            // The notch lights only when the proportion is exactly one half, so the strip needs a
            // frame at the exact middle for it ever to light.
            if (kind == KnobKind::bipolar)
            {
                // the centre notch, so that the neutral setting reads at a glance
                g.setColour (p == 0.5f ? valueColour : pal.tick);
                g.fillEllipse (R (0, 0, trackWidth * 0.9f, trackWidth * 0.9f).withCentre (polar (centre, trackRadius, 0.0f)));
            }
        }

        // cap with a soft shadow, a rim and a pointer
        g.setColour (pal.shadow);
        // The shadow is 6 % larger than the cap and sits a little lower. The cap face goes on top
        // next, so only a thin rim of shadow remains, thicker at the bottom.
        g.fillEllipse (R (0, 0, capRadius * 2.12f, capRadius * 2.12f).withCentre (centre.translated (0.0f, radius * 0.035f)));
        g.setColour (pal.capFace);
        g.fillEllipse (R (0, 0, capRadius * 2.0f, capRadius * 2.0f).withCentre (centre));
        g.setColour (pal.capRim);
        g.drawEllipse (R (0, 0, capRadius * 2.0f, capRadius * 2.0f).withCentre (centre).reduced (0.75f),
                       juce::jmax (1.5f, radius * 0.02f));

        // light falling on the cap's upper edge
        strokeArc (g, centre, capRadius - juce::jmax (3.0f, radius * 0.045f), degrees (-58.0f), degrees (58.0f),
                   juce::jmax (1.5f, radius * 0.022f), juce::Colours::white.withAlpha (0.13f));

        // The pointer uses the same angle as the end of the value arc, so the two agree in each
        // frame. At radius 100 it runs from about 20 to 55, and even its rounded end stays inside
        // the cap edge at 66.
        juce::Path pointer;
        pointer.startNewSubPath (polar (centre, capRadius * 0.30f, angle));
        pointer.lineTo (polar (centre, capRadius * 0.84f, angle));
        g.setColour (pal.pointer);
        g.strokePath (pointer, juce::PathStrokeType (juce::jmax (3.0f, radius * 0.085f), juce::PathStrokeType::curved,
                                                     juce::PathStrokeType::rounded));
    }

    // The lamp on the track at the knob's resting value: drawn over the frame when the value rests there.
    void knobOverlay (juce::Graphics& g, P centre, float radius, float proportion)
    {
        const float start = degrees (-135.0f), end = degrees (135.0f);
        // The factor 0.86 is the track radius used in knob(), which puts the lamp in the middle of
        // the track. A proportion of 0.5 places it at the centre notch.
        const auto at = polar (centre, radius * 0.86f, start + proportion * (end - start));
        // Small knobs keep a readable lamp: radius 20 would give 3.2 and gets 7, while radius 100
        // gives 16.
        const auto size = juce::jmax (7.0f, radius * 0.16f);
        g.setColour (Shared::amber.withAlpha (0.28f));
        g.fillEllipse (R (0, 0, size * 1.9f, size * 1.9f).withCentre (at));
        g.setColour (Colour (0xff1b1e22));
        // The dark disc is 3 pixels wider than the lamp, which leaves a ring of 1.5 between lamp
        // and glow.
        g.fillEllipse (R (0, 0, size + 3.0f, size + 3.0f).withCentre (at));
        g.setColour (Shared::amber.brighter (0.25f));
        g.fillEllipse (R (0, 0, size, size).withCentre (at));
    }

    //==================================================================================================
    namespace
    {
        struct ArcShape
        {
            juce::Path curve;       // from the minimum to the maximum
            float trackWidth;
            float thumbRadius;
        };

        // The points are fixed frame pixels and do not scale with the frame, so a new frame size
        // needs new points. The direction of each curve matters: arcFader fills from its first
        // point, so reversing one would turn its fader round.
        ArcShape arcShape (Arc arc)
        {
            switch (arc)
            {
                // tall faders: the minimum at the bottom
                case Arc::attack:
                case Arc::psi:      return { cubic ({ 132, 352 }, { 26, 262 }, { 26, 104 }, { 132, 26 }), 11.0f, 16.0f };
                // The attack curve mirrored about x = 76: each x becomes 152 - x, so 132 turns
                // into 20 and 26 into 126, with the heights unchanged.
                case Arc::release:  return { cubic ({ 20, 352 }, { 126, 262 }, { 126, 104 }, { 20, 26 }), 11.0f, 16.0f };
                case Arc::knee:     return { cubic ({ 32, 364 }, { 120, 286 }, { 120, 110 }, { 30, 20 }), 11.0f, 16.0f };
                // horizontal arcs: the minimum at the left
                case Arc::link:     return { cubic ({ 22, 26 }, { 96, 104 }, { 208, 104 }, { 282, 26 }), 10.0f, 15.0f };
                case Arc::dynamics: return { cubic ({ 26, 26 }, { 150, 128 }, { 333, 128 }, { 457, 26 }), 11.0f, 16.0f };
                case Arc::scHpf:    return { cubic ({ 28, 106 }, { 84, 22 }, { 214, 12 }, { 278, 94 }), 10.0f, 15.0f };
            }

            // Reached only for a value outside the enum, and gives an empty curve.
            return {};
        }

        // Number of marked steps, where 0 means a fader that moves without marks.
        int arcSteps (Arc arc)
        {
            return arc == Arc::knee ? 5 : arc == Arc::scHpf ? 10 : 0;
        }
    }

    Polyline arcTrack (Arc arc) { return Polyline (arcShape (arc).curve); }

    float arcFractionForStep (Arc arc, int step)
    {
        if (arc == Arc::knee)
        {
            // rest beside the printed knee label of this step
            const auto labels = Layout::kneeLabelBoxes (false);
            const auto& knee = Layout::knee.full;
            // A step outside 0 to 4 is limited to the nearest label, which keeps the lookup in
            // range.
            const auto label = labels[(size_t) juce::jlimit (0, 4, step)];
            const auto track = arcTrack (arc);
            // The label is placed on the panel but the track in its own frame, so the fader's top
            // is subtracted. This track runs upwards, so its last point has the smaller y and must
            // be the lower limit. A label centred 10 pixels above the fader gives -10 and is
            // raised to the top of the track, at 20.
            const auto y = juce::jlimit (track.points.back().y, track.points.front().y, label.getCentreY() - knee.getY());
            return track.fractionNearestY (y);
        }

        const auto steps = arcSteps (arc);
        // The other stepped arc is spaced evenly: step 3 of 10 gives 3 / 9, about 0.33. The test
        // avoids dividing by zero and gives 0 for faders without steps.
        return steps > 1 ? (float) step / (float) (steps - 1) : 0.0f;
    }

    void arcFader (juce::Graphics& g, const FrameContext& f, const Palette& pal, Arc arc, bool flash)
    {
        const auto shape = arcShape (arc);
        const Polyline track (shape.curve);
        const auto steps = arcSteps (arc);
        // The knee's labels need not be evenly spaced, so its thumb uses the same label lookup as
        // its dots. The other arcs take their position straight from the frame's proportion.
        const auto at = (arc == Arc::knee) ? arcFractionForStep (arc, f.index) : f.proportion();

        const auto stroke = [&] (const juce::Path& p, float width, Colour c)
        {
            g.setColour (c);
            g.strokePath (p, juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        };

        stroke (shape.curve, shape.trackWidth, pal.track);

        if (steps > 0)
        {
            for (int i = 0; i < steps; ++i)
            {
                const auto stepAt = arcFractionForStep (arc, i);
                // The small margin keeps the dot at the current step lit when the two fractions
                // differ only by rounding.
                g.setColour (stepAt <= at + 1.0e-4f ? pal.accent : pal.tick);
                g.fillEllipse (R (0, 0, 6.0f, 6.0f).withCentre (track.pointAt (stepAt)));
            }
        }

        // At the minimum there is no stretch to fill, and the thumb alone marks the position. The
        // fill goes over the dots already reached, so those ahead of the thumb are the ones left
        // standing out.
        if (at > 0.0f)
            stroke (track.sub (0.0f, at), shape.trackWidth, flash ? pal.accent.brighter (0.35f) : pal.accent);

        // the thumb: a round cap with a line across the track
        const auto c = track.pointAt (at);
        const auto tangent = track.tangentAt (at);
        // A quarter turn of the tangent, so the line on the thumb crosses the track at right
        // angles wherever the thumb stands. With a radius of 16 the line is 17.6 long.
        const auto normal = P (-tangent.y, tangent.x);
        const auto r = shape.thumbRadius;

        g.setColour (pal.capFace);
        g.fillEllipse (R (0, 0, r * 2.0f, r * 2.0f).withCentre (c));
        g.setColour (flash ? pal.accent : pal.capRim);
        // The inset is half the line width in both cases, 1.25 for 2.5 and 0.75 for 1.5, so the
        // thumb keeps its outer size when it flashes.
        g.drawEllipse (R (0, 0, r * 2.0f, r * 2.0f).withCentre (c).reduced (flash ? 1.25f : 0.75f), flash ? 2.5f : 1.5f);

        juce::Path line;
        line.startNewSubPath (c - normal * (r * 0.55f));
        line.lineTo (c + normal * (r * 0.55f));
        stroke (line, 3.5f, flash ? pal.accent : pal.pointer);
    }

    //==================================================================================================
    void valueField (juce::Graphics& g, const FrameContext& f, Field field)
    {
        // The frame holds only a tag and a bar; no number is painted here, so whoever shows the
        // field must write the value over it.
        const auto body = frameBounds (f).reduced (1.0f);
        g.setColour (Shared::display);
        g.fillRoundedRectangle (body, 4.0f);
        g.setColour (Shared::displayEdge);
        g.drawRoundedRectangle (body.reduced (0.75f), 4.0f, 1.5f);

        const auto tag = field == Field::limiterThreshold ? "THR" : field == Field::limiterRelease ? "REL" : "KNEE";
        // The four-letter tag needs more room than the three-letter ones.
        const auto tagWidth = field == Field::clipKnee ? 40.0f : 30.0f;
        // In a frame 34 high the tag ends at y = 26 and the bar begins at 27.5, so they do not
        // touch.
        drawText (g, tag, R (5.0f, 3.0f, tagWidth, body.getHeight() - 9.0f), Fonts::bold (11.5f), Shared::displayText,
                  juce::Justification::centredLeft, 0.05f);

        // how far the setting is from its end, as a thin bar along the bottom
        const auto bar = R (6.0f, body.getBottom() - 5.5f, body.getWidth() - 12.0f, 2.5f);
        g.setColour (Shared::ledOff);
        g.fillRoundedRectangle (bar, 1.25f);
        g.setColour (Shared::amber);
        g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * f.proportion()), 1.25f);
    }

    void limiterMeter (juce::Graphics& g, const FrameContext& f)
    {
        const auto body = frameBounds (f).reduced (1.0f);
        g.setColour (Shared::display);
        g.fillRoundedRectangle (body, 4.0f);
        g.setColour (Shared::displayEdge);
        g.drawRoundedRectangle (body.reduced (0.75f), 4.0f, 1.5f);

        // gain reduction grows from the left; the last quarter of the scale is red
        const auto bar = R (6.0f, body.getBottom() - 6.0f, body.getWidth() - 12.0f, 3.0f);
        g.setColour (Shared::ledOff);
        g.fillRect (bar);
        // For a bar 100 wide and a proportion of 0.9, lit is 90: amber covers the first 75 and red
        // the 15 after it. Up to 0.75 the amber part equals lit and the red step is skipped.
        const auto lit = bar.getWidth() * f.proportion();
        const auto amberPart = juce::jmin (lit, bar.getWidth() * 0.75f);
        g.setColour (Shared::amber);
        g.fillRect (bar.withWidth (amberPart));

        if (lit > amberPart)
        {
            g.setColour (Shared::red);
            g.fillRect (bar.withX (bar.getX() + amberPart).withWidth (lit - amberPart));
        }

        g.setColour (Shared::displayText.withAlpha (0.6f));

        // Five ticks stand at the ends and quarters of the bar, each moved left by half its width
        // to centre it. The fourth one marks the point where red begins.
        for (int i = 0; i <= 4; ++i)
            g.fillRect (R (bar.getX() + bar.getWidth() * (float) i / 4.0f - 0.75f, bar.getY() - 3.0f, 1.5f, 2.0f));
    }
}
