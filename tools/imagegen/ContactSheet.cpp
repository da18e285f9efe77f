/*
 * Builds one tall picture per theme from the PNG strips in a folder and saves both. A shared
 * loader reads a strip on first use, remembers it and cuts frames out of it; the drawing helpers
 * place those frames on a 1924 pixel wide panel, and the sheet then combines the full panel, the
 * compact panel and a grid of single frames. The frame counts have to be filled in before any
 * drawing, because a strip without a count is treated as a single frame. A strip that cannot be
 * read leaves a gap and clears a flag while drawing goes on, so one run reports the unreadable
 * strips of both themes, and the flag then prevents either file from being written.
 */
#include "ContactSheet.h"
#include "ImageGen.h"

#include <cstdio>
#include <map>

namespace ImageGen
{
    using R = juce::Rectangle<float>;
    namespace L = Layout;

    namespace
    {
        // One instance serves both themes, so strips without a theme suffix are read from disk
        // once and reused for the second sheet.
        struct Library
        {
            juce::File folder;
            std::map<juce::String, juce::Image> images;
            // Frames per strip, keyed by file name without the extension. A name that is absent
            // here counts as one frame.
            std::map<juce::String, int> frameCounts;
            // Goes false at the first strip that fails to load and is not set back, so it speaks
            // for the whole run.
            bool complete = true;

            // The returned reference stays valid while more strips are loaded, because std::map
            // does not move its elements on insertion.
            const juce::Image& image (const juce::String& name)
            {
                auto it = images.find (name);

                if (it == images.end())
                {
                    auto img = juce::ImageFileFormat::loadFrom (folder.getChildFile (name + ".png"));

                    if (! img.isValid())
                    {
                        std::fprintf (stderr, "w37_imagegen: cannot read %s.png\n", name.toRawUTF8());
                        complete = false;
                    }

                    // An invalid image is stored as well, so a missing file is tried and reported
                    // once, not at each place that draws it.
                    it = images.emplace (name, img).first;
                }

                return it->second;
            }

            // Frames are stacked top to bottom with equal height. A strip 300 pixels high with 3
            // frames gives h = 100, and index 5 is limited to 2, so the cut starts at row 200. The
            // count must be at least 1 because it divides the height.
            juce::Image frame (const juce::String& name, int index)
            {
                const auto& strip = image (name);
                // The count() test comes first because operator[] would insert a zero for an
                // unknown name, and that zero would then be the divisor below.
                const auto count = frameCounts.count (name) != 0 ? frameCounts[name] : 1;

                if (! strip.isValid())
                    return {};

                const auto h = strip.getHeight() / count;
                return strip.getClippedImage ({ 0, juce::jlimit (0, count - 1, index) * h, strip.getWidth(), h });
            }

            // Stretches the frame to the whole of dest without keeping its proportions, so dest
            // must already have the right shape. If the strip is missing, nothing is drawn.
            void draw (juce::Graphics& g, const juce::String& name, int index, R dest, float alpha = 1.0f)
            {
                const auto f = frame (name, index);

                if (f.isValid())
                {
                    g.setOpacity (alpha);
                    g.drawImage (f, dest, juce::RectanglePlacement::stretchToFit);
                    // The opacity belongs to the graphics context, so a faded lamp would otherwise
                    // fade the next image too.
                    g.setOpacity (1.0f);
                }
            }

            // a slider frame at its slider's top-left corner, as wide as the slider
            void slider (juce::Graphics& g, const juce::String& name, int index, const R& bounds)
            {
                const auto f = frame (name, index);

                // The height of bounds is ignored and worked out from the frame: a 50 x 60 frame
                // in bounds 100 wide is drawn 100 x 120.
                if (f.isValid())
                    g.drawImage (f, bounds.withHeight (bounds.getWidth() * (float) f.getHeight() / (float) f.getWidth()),
                                 juce::RectanglePlacement::stretchToFit);
            }
        };

        // Only strips that differ between the themes carry this suffix; the others are named
        // without it at the call.
        juce::String themed (const juce::String& base, bool bright) { return base + (bright ? "_b" : "_d"); }

        void meterNumber (juce::Graphics& g, const juce::String& text, R box, float meterHeight, juce::Colour colour)
        {
            // The text height follows the meter, not the box: a meter 411 high gives about 28.8.
            // The lower limit keeps the font height above zero for a very small meter.
            auto font = Fonts::regular (juce::jlimit (0.1f, 10000.0f, 0.07f * meterHeight));
            font.setHorizontalScale (0.8f);
            g.setFont (font);
            g.setColour (colour);
            g.drawFittedText (text, box.toNearestInt(), juce::Justification::centred, 1);
        }

        void ioMeter (juce::Graphics& g, Library& lib, bool bright, R m)
        {
            // Converts positions on a 962 x 411 grid into the actual meter rectangle, with each
            // axis scaled on its own. In a meter 481 wide, x = 180 lands 90 pixels from the left
            // edge.
            const auto grid = [m] (float x, float y, float w, float h)
            { return R (m.getX() + x * m.getWidth() / 962.0f, m.getY() + y * m.getHeight() / 411.0f, w * m.getWidth() / 962.0f, h * m.getHeight() / 411.0f); };

            // The bright theme draws no face here, so its needles lie straight on the panel
            // background.
            if (! bright)
                lib.draw (g, "io_face_d", 0, m);

            // Both needles use the same rectangle, so their frames line up on one scale. The input
            // needle is drawn second and covers the output needle where they cross.
            const R needles { m.getX() + 0.14f * m.getWidth(), m.getY() + 0.2f * m.getHeight(), 0.769f * m.getWidth(), 0.48f * m.getHeight() };
            lib.draw (g, themed ("io_needle_out", bright), 100, needles);
            lib.draw (g, themed ("io_needle_in", bright), 88, needles);
            lib.draw (g, themed ("io_label_stereo", bright), 0, grid (180, 287, 600, 46));
            meterNumber (g, "-12.40", grid (273, 287, 170, 46), m.getHeight(), juce::Colours::white);
            meterNumber (g, "-2.85", grid (607, 287, 170, 46), m.getHeight(), juce::Colour (0xffff0000));
            meterNumber (g, "-14.2", grid (50, 30, 150, 22), m.getHeight(), juce::Colours::white);
            meterNumber (g, "-6.1", grid (750, 30, 150, 22), m.getHeight(), juce::Colours::white);
            lib.draw (g, "io_bar_in", 36, grid (50, 50, 25, 200));
            lib.draw (g, "io_bar_out", 44, grid (880, 50, 25, 200));

            // The last two controls are measured on a different grid, 482 units wide, and the
            // width sets the scale for both axes. With a meter 962 wide the scale is about 2, so x
            // = 57 becomes roughly 114 pixels.
            const auto scale = m.getWidth() / 482.0f;
            lib.draw (g, "btn24_rawin", 0, R (m.getX() + (40 + 17) * scale, m.getY() + (60 + 11) * scale, 66 * scale, 11 * scale));
            lib.slider (g, themed ("sl32_metermode", bright), 0, R (m.getX() + 205 * scale, m.getY() + 340 * scale, 75 * scale, 39 * scale));
        }

        // Only the bar's top-left corner is used; the parts sit at fixed pixel offsets from it.
        // They run 0 to 70, 76 to 98, 102 to 526 for the list box, 531 to 553 and 558 to 628, so
        // widening one means moving those to its right.
        void presetBar (juce::Graphics& g, Library& lib, bool bright)
        {
            const auto bar = L::presetBar;
            lib.draw (g, "btn12_store", 0, { bar.getX(), bar.getY(), 70, 38 });
            lib.draw (g, "btn14_prev", 0, { bar.getX() + 76, bar.getY(), 22, 38 });
            lib.draw (g, "btn15_next", 0, { bar.getX() + 531, bar.getY(), 22, 38 });
            lib.draw (g, "btn13_saveas", 0, { bar.getX() + 558, bar.getY(), 70, 38 });

            // the list box is drawn by code with these colours
            const R box { bar.getX() + 102, bar.getY(), 424, 38 };
            g.setColour (juce::Colour (bright ? 0xffc9c9c9 : 0xff797979));
            g.fillRoundedRectangle (box.reduced (0, 2), 3.0f);
            g.setColour (juce::Colours::black);
            g.setFont (Fonts::regular (22.0f));
            // The leading spaces act as a left margin, since the text is aligned to the edge of
            // the box itself.
            g.drawText ("    Default", box, juce::Justification::centredLeft, false);
        }

        void yellowField (juce::Graphics& g, R field, const juce::String& text)
        {
            // Sizes derive from the field height: 34 gives b = 30 and a font height of 25.5. The
            // text box keeps the full width but starts 4 % further right, so the centred number
            // sits slightly right of the middle.
            const auto w = field.getWidth(), h = field.getHeight();
            const auto b = std::floor (h * 0.9f);
            auto font = Fonts::regular (b * 0.85f);
            font.setHorizontalScale (0.7f);
            g.setFont (font);
            g.setColour (juce::Colour (0xffffff00).withAlpha (0.8f));
            g.drawText (text, R (field.getX() + std::floor (w * 0.04f), field.getY() + std::floor (h * 0.02f), w, b),
                        juce::Justification::centred, true);
        }

        // Paints from back to front on one canvas, so the order of the calls decides what covers
        // what. Places passed without at() are the same in both layouts, while those taken from
        // .full are drawn in the full layout only.
        juce::Image panel (Library& lib, bool bright, bool compact)
        {
            const auto height = (int) L::panelHeight (compact);
            // The canvas starts out cleared to transparent, and the software type keeps it as a
            // plain bitmap in memory.
            juce::Image canvas (juce::Image::ARGB, 1924, height, true, juce::SoftwareImageType());
            juce::Graphics g (canvas);
            const auto at = [compact] (const L::Place& p) { return L::pick (p, compact); };

            lib.draw (g, themed (compact ? "bg_compact" : "bg_full", bright), 0, { 0, 0, 1924, (float) height });

            // the lamps, painted by the panel beneath its children
            if (! compact)
            {
                lib.draw (g, themed ("led_gain", bright), 0, L::gainLamp);
                // Frame 1 is blended over frame 0 at 85 %, so a little of the first frame still
                // shows through.
                lib.draw (g, themed ("led_gain", bright), 1, L::gainLamp, 0.85f);
            }

            lib.draw (g, themed ("led_mode", bright), 0, at (L::modeLamp));
            lib.draw (g, themed ("led_mode", bright), 1, at (L::modeLamp));

            if (! bright)
                lib.draw (g, "extra_anim", 14, L::animation);

            // children, bottom to top
            lib.draw (g, "btn27_theme", bright ? 1 : 0, L::themeToggle);
            lib.draw (g, themed ("btn26_compact", bright), compact ? 1 : 0, L::compactToggle);
            // The frame numbers from here on are sample settings. One beyond the end of its strip
            // shows the last frame, because frame() limits it.
            lib.draw (g, "gr_comp", 62, at (L::compMeter));
            lib.draw (g, "btn02_bypass", 0, L::bypass);
            lib.draw (g, "btn03_phaseflip", 1, L::phaseFlip);
            lib.draw (g, "btn04_os", 1, L::os);
            lib.slider (g, "sl10_ostype", 1, L::osType);
            presetBar (g, lib, bright);
            lib.draw (g, "btn07_compare", 0, L::compare);
            lib.draw (g, "btn08_copy", 0, L::copy);

            // The image keeps its 48 x 44 size and takes only the centre from the layout place, so
            // resizing the place does not stretch it.
            if (! compact)
                lib.draw (g, "btn23_step", 1, R (0, 0, 48, 44).withCentre (L::stepSwitch.full.getCentre()));

            lib.draw (g, "btn06_sc", 0, L::sc);
            lib.slider (g, "arc_left", 30, at (L::psi));

            if (! compact)
            {
                lib.draw (g, themed ("btn22_lookahead", bright), 0, at (L::lookAhead));
                lib.slider (g, "arc_dynamics", 40, at (L::dynamics));
            }

            lib.slider (g, "arc_left", 20, at (L::attack));
            lib.slider (g, "arc_knee", 1, at (L::knee));
            lib.slider (g, "arc_right", 26, at (L::release));
            lib.slider (g, "knob_threshold", 112, at (L::threshold));
            lib.slider (g, "knob_ratio", 2, at (L::ratio));

            if (! compact)
                lib.draw (g, "btn20_feel", 1, L::ratioFeel.full);

            lib.slider (g, "knob_unipolar", 24, at (L::mix));
            // The compact layout uses the round knob's strip in place of the arc, so the frame
            // number has to change along with the name.
            lib.slider (g, compact ? "knob_unipolar" : "arc_schpf", compact ? 40 : 3, at (L::scHpf));

            if (! compact)
                lib.draw (g, "btn20_feel", 1, L::scHpfFeel.full);

            lib.slider (g, "knob_bipolar", 60, at (L::txIn));
            // This lies over the knob just drawn, at the same place and width, and would be hidden
            // if it were drawn first.
            lib.slider (g, "ov_knob_centre", 0, at (L::txIn));

            if (! compact)
            {
                const auto out = L::out.full;
                // A 41.4 pixel square, centred across the place but only 30 % of the way down: in
                // a place 60 x 100 its centre is at (30, 30).
                const auto outImage = R (0, 0, 41.4f, 41.4f).withCentre ({ out.getX() + out.getWidth() * 0.5f, out.getY() + out.getHeight() * 0.3f });
                lib.draw (g, "knob_trim", 40, outImage);
                lib.draw (g, "ov_trim_centre", 0, outImage);
                lib.slider (g, "knob_bipolar", 78, at (L::bias));
            }

            lib.slider (g, "knob_bipolar", 74, at (L::makeup));

            if (! compact)
            {
                lib.slider (g, "knob_drive", 48, at (L::overDrive));
                lib.slider (g, "arc_link", 60, at (L::link));
                lib.draw (g, "btn23_step", 1, R (0, 0, 48, 44).withCentre (L::linkStep.full.getCentre()));
                lib.draw (g, themed ("btn21_soul", bright), 1, at (L::soul));
            }

            lib.draw (g, themed ("btn16_sizestore", bright), 0, L::sizeStore (compact));
            ioMeter (g, lib, bright, at (L::ioMeter));

            lib.draw (g, "gr_limiter", 30, L::limiterMeter);
            {
                auto font = Fonts::regular (0.86f * 34.0f);
                font.setHorizontalScale (0.65f);
                g.setFont (font);
                g.setColour (juce::Colour (0xff32cd32));
                g.drawText ("3.1", L::limiterMeter, juce::Justification::centred, false);
            }

            lib.slider (g, "sl14_limthr", 7, L::limiterThreshold);
            lib.slider (g, "sl15_limrls", 17, L::limiterRelease);
            // The numbers follow the two slider frames, which would otherwise paint over them.
            yellowField (g, L::limiterThreshold, "-1.0");
            yellowField (g, L::limiterRelease, "4.0");

            lib.slider (g, "sl33_lmtmode", 1, L::finalMode);
            lib.draw (g, "btn17_hiss", 1, L::hiss);
            lib.slider (g, "sl31_hammer", 1, L::hammer);
            lib.draw (g, "btn25_sub", 0, L::sub);
            lib.draw (g, "btn09_options", 0, L::options);
            return canvas;
        }

        // Picks a frame that shows the control in use: a single frame gives 0, a pair gives its
        // second, and longer strips give about two thirds of the way, so 5 frames give 3 and 128
        // give 85. From 3 frames upwards the result stays below the count.
        int representativeFrame (int frames)
        {
            return frames <= 1 ? 0 : frames == 2 ? 1 : (frames * 2) / 3;
        }

        juce::Image sheet (Library& lib, const std::vector<ImageSpec>& specs, bool bright)
        {
            const int cellW = 240, cellH = 262, columns = 8;
            // These point into specs, which must outlive the list and stay unchanged while it is
            // used.
            std::vector<const ImageSpec*> shown;

            // Leaves out names with the other theme's suffix; names with no suffix pass for both
            // themes.
            for (const auto& s : specs)
                if (! s.name.endsWith (bright ? "_d" : "_b"))
                    shown.push_back (&s);

            // Division rounded up: 17 images give (17 + 7) / 8 = 3 rows, and none give 0.
            const int rows = ((int) shown.size() + columns - 1) / columns;
            // The tops come to 70, 922, 1363 and 1965. The numbers 822 and 562 repeat the two
            // panel heights, and 411 and 281 are their halves, so a change of panel height must be
            // carried over here or the parts will overlap or drift apart.
            const int panelsTop = 70, halfTop = panelsTop + 822 + 30, compactTop = halfTop + 411 + 30, gridTop = compactTop + 562 + 40;
            juce::Image canvas (juce::Image::ARGB, 1924, gridTop + rows * cellH + 20, true, juce::SoftwareImageType());
            juce::Graphics g (canvas);

            const auto ground = juce::Colour (bright ? 0xffa7a9ad : 0xff3d4046);
            const auto text = juce::Colour (bright ? 0xff15171a : 0xffe6e9ec);
            g.fillAll (ground);
            g.setColour (text);
            g.setFont (Fonts::bold (30.0f));
            g.drawText (juce::String ("W37 Tavik images, ") + (bright ? "bright" : "dark") + " theme: panels at full and at half size, then one frame of every image",
                        R (20, 15, 1880, 40), juce::Justification::centredLeft, true);

            const auto full = panel (lib, bright, false), compact = panel (lib, bright, true);
            g.drawImageAt (full, 0, panelsTop);
            g.drawImage (full, R (0, (float) halfTop, 962, 411), juce::RectanglePlacement::stretchToFit);
            g.drawImage (compact, R (962, (float) halfTop, 962, 281), juce::RectanglePlacement::stretchToFit);
            g.drawImageAt (compact, 0, compactTop);

            for (size_t i = 0; i < shown.size(); ++i)
            {
                const auto& s = *shown[i];
                // Item 10 falls in column 2 and row 1, so its cell starts at x = 480 and 262
                // pixels below the top of the grid. Taking 6 pixels off each side leaves a gap of
                // 12 between neighbours.
                const auto cell = R ((float) ((int) i % columns * cellW), (float) (gridTop + (int) i / columns * cellH), (float) cellW, (float) cellH).reduced (6.0f);
                g.setColour (ground.darker (0.15f));
                g.fillRoundedRectangle (cell, 6.0f);

                const auto f = lib.frame (s.name, representativeFrame (s.frames));

                if (f.isValid())
                {
                    const auto area = cell.reduced (8.0f).withTrimmedBottom (34.0f);
                    // The area is 212 x 200. A small 48 x 44 frame stops at the limit of 2 and
                    // becomes 96 x 88, while one 424 wide shrinks by half to fit.
                    const auto scale = juce::jmin (2.0f, area.getWidth() / (float) f.getWidth(), area.getHeight() / (float) f.getHeight());
                    g.drawImage (f, R (0, 0, (float) f.getWidth() * scale, (float) f.getHeight() * scale).withCentre (area.getCentre()),
                                 juce::RectanglePlacement::stretchToFit);
                }

                g.setColour (text);
                g.setFont (Fonts::bold (15.0f));
                g.drawText (s.name, cell.withTop (cell.getBottom() - 36.0f).withHeight (18.0f), juce::Justification::centred, true);
                g.setFont (Fonts::regular (13.0f));
                // The size comes from the inventory, not from the loaded image, so the caption
                // appears even when the picture is missing.
                g.drawText (juce::String (s.width) + " x " + juce::String (s.height) + ", " + juce::String (s.frames) + " frames",
                            cell.withTop (cell.getBottom() - 18.0f), juce::Justification::centred, true);
            }

            return canvas;
        }

        bool writePng (const juce::Image& image, const juce::File& file)
        {
            // FileOutputStream continues at the end of an existing file, so without this the new
            // PNG would be appended to the old one.
            file.deleteFile();
            juce::FileOutputStream out (file);
            return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }

    bool writeContactSheets (const juce::File& folder, const juce::File& brightSheet, const juce::File& darkSheet)
    {
        const auto specs = inventory();
        Library lib;
        lib.folder = folder;

        // This must come before the first sheet is drawn; otherwise whole strips would be squeezed
        // into the place of one frame.
        for (const auto& s : specs)
            lib.frameCounts[s.name] = s.frames;

        const auto bright = sheet (lib, specs, true);
        const auto dark = sheet (lib, specs, false);
        // Both sheets are composed before the flag is tested, so problems in either theme are
        // already known. The chain stops at the first failure: if the bright sheet cannot be
        // written, the dark one is not attempted.
        return lib.complete && writePng (bright, brightSheet) && writePng (dark, darkSheet);
    }
}
