#include "ImageGen.h"

#include "engine/Constants.h"

namespace ImageGen
{
    using juce::Colour;

    // Both palettes are function-local statics, so C++ builds them once even if several threads
    // arrive together, and the returned reference stays valid until the program's statics are
    // destroyed.
    const Palette& palette (bool bright)
    {
        static const Palette dark = []
        {
            Palette p;
            p.bright = false;
            p.panel = Colour (0xff1b1e22);      p.panelLine = Colour (0xff2a2e34);
            p.plate = Colour (0xff212429);      p.plateEdge = Colour (0xff2e3238);   p.plateShadow = Colour (0xff141619);
            p.header = Shared::headerBar;       p.headerLine = Colour (0xff2c3036);
            p.caption = Colour (0xffc9d0d8);    p.captionDim = Colour (0xff8c96a0);
            p.scaleText = Colour (0xff87919c);  p.tick = Colour (0xff59616a);
            p.track = Colour (0xff3a4047);      p.accent = Shared::amber;             p.accentSoft = Colour (0xff6b5431);
            p.drive = Colour (0xffef6a3a);      p.input = Shared::teal;
            p.capOuter = Colour (0xff141619);   p.capFace = Colour (0xff30353b);     p.capRim = Colour (0xff4a5058);
            // Colours are ARGB, so the first byte is opacity: 0x73 is 115 of 255, about 45
            // percent, against 0x40 or about 25 percent in the light palette.
            p.pointer = Colour (0xfff4f6f8);    p.shadow = Colour (0x73000000);
            p.lampBezel = Colour (0xff2c3036);  p.lampOff = Colour (0xff3b2a26);
            p.dialFace = Colour (0xff17191c);   p.dialText = Colour (0xffc9d0d8);    p.dialTick = Colour (0xff8c96a0);
            p.dialRed = Shared::red;
            p.needleIn = Shared::teal;          p.needleOut = Shared::amber;          p.needleReduction = Shared::red;
            return p;
        }();

        static const Palette light = []
        {
            Palette p;
            p.bright = true;
            p.panel = Colour (0xffe2e0db);      p.panelLine = Colour (0xffcdcac3);
            p.plate = Colour (0xffebe9e5);      p.plateEdge = Colour (0xffd0cdc6);   p.plateShadow = Colour (0xffc8c5be);
            // header, headerLine, capFace and pointer hold the same values as in the dark palette,
            // so a change meant for both has to be made twice.
            p.header = Shared::headerBar;       p.headerLine = Colour (0xff2c3036);
            p.caption = Colour (0xff262a2f);    p.captionDim = Colour (0xff5c636b);
            p.scaleText = Colour (0xff5c636b);  p.tick = Colour (0xff9ca1a7);
            p.track = Colour (0xffc7c4bd);      p.accent = Colour (0xffdd7f22);      p.accentSoft = Colour (0xffe8c49a);
            p.drive = Colour (0xffd24f2a);      p.input = Colour (0xff1c8799);
            p.capOuter = Colour (0xffb9b5ad);   p.capFace = Colour (0xff30353b);     p.capRim = Colour (0xff4d535b);
            p.pointer = Colour (0xfff4f6f8);    p.shadow = Colour (0x40000000);
            p.lampBezel = Colour (0xffcfccc5);  p.lampOff = Colour (0xff4a3a35);
            p.dialFace = Colour (0xffeee7d6);   p.dialText = Colour (0xff2a2e33);    p.dialTick = Colour (0xff545b63);
            p.dialRed = Colour (0xffcf3f2b);
            p.needleIn = Colour (0xff1a6d7c);   p.needleOut = Colour (0xffc2481b);   p.needleReduction = Colour (0xffc22f1e);
            return p;
        }();

        return bright ? light : dark;
    }

    // Starts from a copy of the dark palette and replaces five colours, so later edits to the dark
    // palette carry over to every other field, and bright stays false.
    const Palette& controlPalette()
    {
        static const Palette controls = []
        {
            auto p = palette (false);
            // Black at 0x4d, about 30 percent opacity, darkens whatever lies beneath instead of
            // covering it as the opaque tracks of the other palettes do.
            p.track = Colour (0x4d000000);
            p.tick = Colour (0xff737a83);
            p.accent = Colour (0xfff0a03c);
            p.drive = Colour (0xffec6238);
            p.shadow = Colour (0x59000000);
            return p;
        }();

        return controls;
    }

    //==================================================================================================
    namespace Fonts
    {
        namespace
        {
            // Reference-counted and shared by every font made below. They are written only by load
            // and unload, without a lock, so neither may run while other threads draw.
            juce::Typeface::Ptr regularFace, boldFace;

            juce::Typeface::Ptr loadFace (const juce::File& file)
            {
                juce::MemoryBlock data;

                // A file that can't be read and an empty one both end as a null face, which load
                // reports as failure.
                if (! file.loadFileAsData (data) || data.getSize() == 0)
                    return nullptr;

                return juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
            }

            // Glyphs are loaded into a typeface on first use, without a lock; loading every glyph the
            // pictures use up front makes the typefaces read-only while the drawing threads run.
            void preloadGlyphs (juce::Typeface& face)
            {
                juce::String all;

                for (juce::juce_wchar c = 32; c < 127; ++c)
                    all << juce::String::charToString (c);

                // The escapes are UTF-8 bytes and need CharPointer_UTF8, since a plain char
                // pointer is taken as ASCII. A picture that uses a character outside this set and
                // the range above would load its glyph during drawing, so add it here first.
                all << juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92\xc3\x98\xc2\xb7\xe2\x80\x93\xc3\x97\xe2\x88\x9e"));

                juce::Font font (&face);

                for (auto height : { 10.0f, 40.0f })
                {
                    juce::GlyphArrangement glyphs;
                    glyphs.addLineOfText (font.withHeight (height), all, 0.0f, 0.0f);
                    juce::Path path;
                    // The path is thrown away; building it is what makes the typeface produce the
                    // glyph outlines, which laying out the line alone does not ask for.
                    glyphs.createPath (path);
                }
            }
        }

        // Returns true only when both faces loaded, and preloads neither otherwise. After a
        // failure the face that did load stays held until unload or another load.
        bool load (const juce::File& regular, const juce::File& bold)
        {
            regularFace = loadFace (regular);
            boldFace = loadFace (bold);

            if (regularFace == nullptr || boldFace == nullptr)
                return false;

            preloadGlyphs (*regularFace);
            preloadGlyphs (*boldFace);
            return true;
        }

        void unload()
        {
            regularFace = nullptr;
            boldFace = nullptr;
        }

        juce::Font regular (float height) { return juce::Font (regularFace).withHeight (height); }
        juce::Font bold (float height)    { return juce::Font (boldFace).withHeight (height); }
    }

    //==================================================================================================
    juce::Point<float> polar (juce::Point<float> centre, float radius, float angle)
    {
        // Angles are in radians clockwise from twelve o'clock, the convention addCentredArc uses
        // too, and y is subtracted because it grows downwards. Centre (100, 100), radius 50 and a
        // quarter turn give (150, 100).
        return { centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle) };
    }

    void strokeArc (juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to,
                    float width, juce::Colour colour, bool roundEnds)
    {
        // An arc with practically no sweep draws nothing, not even its round ends.
        if (std::abs (to - from) < 1.0e-4f)
            return;

        juce::Path arc;
        // Sorting the angles lets callers pass them in either order, as when a value arc runs
        // backwards from its origin.
        arc.addCentredArc (centre.x, centre.y, radius, radius, 0.0f, juce::jmin (from, to), juce::jmax (from, to), true);
        g.setColour (colour);
        g.strokePath (arc, juce::PathStrokeType (width, juce::PathStrokeType::curved,
                                                 roundEnds ? juce::PathStrokeType::rounded : juce::PathStrokeType::butt));
    }

    // Fits text to the box in two steps: it is squeezed horizontally to no less than 70 percent,
    // then made smaller if that wasn't enough. For a box 100 wide, text measuring 120 is squeezed
    // to about 83 percent. Text measuring 200 stops at 70 percent, still 140 wide, so its height
    // is multiplied by 100/140. The font is passed by value, so the caller's copy keeps its size.
    void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Font font,
                   juce::Colour colour, juce::Justification justification, float tracking)
    {
        // Tracking has to be set before measuring, or the width would leave out the extra spacing.
        font.setExtraKerningFactor (tracking);
        auto width = font.getStringWidthFloat (text);

        if (width > box.getWidth() && width > 0.0f)
        {
            const auto scale = juce::jmax (0.7f, box.getWidth() / width);
            font.setHorizontalScale (scale);
            width = font.getStringWidthFloat (text);

            if (width > box.getWidth())
                font.setHeight (font.getHeight() * box.getWidth() / width);
        }

        g.setColour (colour);
        g.setFont (font);
        g.drawText (text, box, justification, false);
    }

    void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> box, juce::Colour colour,
                      float height, juce::Justification justification)
    {
        drawText (g, text, box, Fonts::bold (height), colour, justification, 0.06f);
    }

    //==================================================================================================
    juce::Path cubic (juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> p2, juce::Point<float> p3)
    {
        juce::Path p;
        p.startNewSubPath (p0);
        p.cubicTo (p1, p2, p3);
        return p;
    }

    // Flattens the path and stores, for each point, the distance travelled from the start: (0,0),
    // (3,4), (3,10) give lengths 0, 5, 11. Only the very first segment adds its start point, so
    // separate sub-paths would be joined by straight lines.
    Polyline::Polyline (const juce::Path& path, float tolerance)
    {
        juce::PathFlatteningIterator it (path, {}, tolerance);
        bool first = true;

        while (it.next())
        {
            if (first)
            {
                points.push_back ({ it.x1, it.y1 });
                first = false;
            }

            points.push_back ({ it.x2, it.y2 });
        }

        float total = 0.0f;
        // Added even for an empty path, so lengths is never empty although points may be.
        lengths.push_back (0.0f);

        for (size_t i = 1; i < points.size(); ++i)
        {
            total += points[i].getDistanceFrom (points[i - 1]);
            lengths.push_back (total);
        }
    }

    // Returns the index of the point that ends the segment containing target, always from 1 to the
    // last. It needs at least two entries, which callers check through points. With lengths 0, 5,
    // 11 a target of 8 gives 2.
    static size_t segmentAt (const std::vector<float>& lengths, float target)
    {
        size_t i = 1;

        while (i + 1 < lengths.size() && lengths[i] < target)
            ++i;

        return i;
    }

    // Interpolates by distance, with fractions outside 0 to 1 clamped to the ends. On the points
    // (0,0), (3,4), (3,10), a target of 8 lies halfway through the second segment and gives (3,7).
    juce::Point<float> Polyline::pointAt (float fraction) const
    {
        if (points.size() < 2)
            return points.empty() ? juce::Point<float>() : points.front();

        const auto target = juce::jlimit (0.0f, 1.0f, fraction) * length();
        const auto i = segmentAt (lengths, target);
        const auto span = lengths[i] - lengths[i - 1];
        // Repeated points make a segment of zero length; t is then 0 instead of a division by
        // zero.
        const auto t = span > 0.0f ? (target - lengths[i - 1]) / span : 0.0f;
        return points[i - 1] + (points[i] - points[i - 1]) * t;
    }

    // Takes the direction between two points one percent either side. At the ends pointAt clamps
    // one of them, so the difference becomes one-sided; if both coincide, the result points right.
    juce::Point<float> Polyline::tangentAt (float fraction) const
    {
        const auto a = pointAt (fraction - 0.01f), b = pointAt (fraction + 0.01f);
        const auto d = b - a;
        const auto len = d.getDistanceFromOrigin();
        return len > 0.0f ? d / len : juce::Point<float> (1.0f, 0.0f);
    }

    juce::Path Polyline::sub (float fromFraction, float toFraction) const
    {
        juce::Path p;

        if (points.size() < 2 || toFraction <= fromFraction)
            return p;

        const auto from = fromFraction * length(), to = toFraction * length();
        p.startNewSubPath (pointAt (fromFraction));

        // The ends are interpolated separately, so only inner points strictly between them are
        // copied and no corner is doubled. For lengths 0, 5, 11 and fractions 0.2 to 0.8, the
        // range is 2.2 to 8.8 and just the point at 5 is kept.
        for (size_t i = 1; i + 1 < points.size(); ++i)
            if (lengths[i] > from && lengths[i] < to)
                p.lineTo (points[i]);

        p.lineTo (pointAt (toFraction));
        return p;
    }

    // Looks only at the stored points, not between them, so the answer is as fine as the
    // flattening; a straight line offers just its two ends. On a tie the earlier point wins, and
    // an empty curve gives 0.
    float Polyline::fractionNearestY (float y) const
    {
        float best = 0.0f, bestDistance = 1.0e9f;

        for (size_t i = 0; i < points.size(); ++i)
        {
            const auto d = std::abs (points[i].y - y);

            if (d < bestDistance)
            {
                bestDistance = d;
                best = length() > 0.0f ? lengths[i] / length() : 0.0f;
            }
        }

        return best;
    }

    //==================================================================================================
    juce::Image render (const ImageSpec& spec)
    {
        juce::Image image (juce::Image::ARGB, spec.width, spec.height, true, juce::SoftwareImageType());
        // Frames are stacked from top to bottom, so spec.frames must be at least 1. The division
        // drops any remainder, leaving those rows at the bottom transparent.
        const int frameHeight = spec.height / spec.frames;

        for (int i = 0; i < spec.frames; ++i)
        {
            juce::Graphics g (image);
            // The clip is set while coordinates are still those of the whole image; after
            // setOrigin the offset would count twice. It keeps a frame's shadows or strokes from
            // spilling into its neighbours.
            g.reduceClipRegion (0, i * frameHeight, spec.width, frameHeight);
            g.setOrigin (0, i * frameHeight);

            FrameContext frame;
            frame.index = i;
            frame.count = spec.frames;
            frame.width = (float) spec.width;
            frame.height = (float) frameHeight;
            spec.draw (g, frame);
        }

        return image;
    }

    //==================================================================================================
    namespace Layout
    {
        // The value buttons sit at fixed fractions of their knob's rectangle (top-left corners),
        // 20 x 20 (knee) or 25 x 20 (ratio) units of the 962-wide editor, that is twice that here.
        template <size_t n>
        static std::vector<R> labelBoxes (const R& knob, const PanelLayout::Offset (&offsets)[n], const PanelLayout::Rect& size)
        {
            std::vector<R> boxes;

            for (auto o : offsets)
                boxes.push_back ({ std::floor (knob.getX() + o.x * knob.getWidth()),
                                   std::floor (knob.getY() + o.y * knob.getHeight()), 2.0f * size.w, 2.0f * size.h });

            return boxes;
        }

        std::vector<R> ratioLabelBoxes (bool compact)
        {
            return labelBoxes (pick (ratio, compact), PanelLayout::ratioButtonOffsets, PanelLayout::ratioButtonSize);
        }

        std::vector<R> kneeLabelBoxes (bool compact)
        {
            return labelBoxes (pick (knee, compact), PanelLayout::kneeButtonOffsets, PanelLayout::kneeButtonSize);
        }

        juce::StringArray ratioLabelTexts() { return StepTables::ratioLabels; }

        juce::StringArray kneeLabelTexts()
        {
            juce::StringArray texts;

            for (auto v : StepTables::kneeLabels)
                texts.add (juce::String (v));

            return texts;
        }

        R knobImage (const Place& place, bool compact, float frameWidth, float frameHeight)
        {
            const auto& r = pick (place, compact);
            // Takes the width from the layout and the height from the frame's proportions,
            // ignoring the place's own height. A place 120 wide with a 128 by 160 frame becomes
            // 150 high.
            return { r.getX(), r.getY(), r.getWidth(), r.getWidth() * frameHeight / frameWidth };
        }
    }
}
