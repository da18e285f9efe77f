// Every embedded image: file name, strip size, frame count and how each frame is drawn.
// Suffixes: _b bright theme, _d dark theme, _alt the set a knob flashes while it steps.

#include "ImageGen.h"

namespace ImageGen
{
    using namespace Draw;
    using P = juce::Point<float>;

    namespace
    {
        // Collects the list of image specs that the generator draws. inventory() passes one
        // Builder through four functions, for buttons, sliders, meters and panels, and each
        // appends entries that pair a strip's size with a callback. Nothing is drawn at this
        // point: the callbacks run later, when a spec is rendered, so they hold their settings by
        // value. Names become file names that generate writes from several threads, so two entries
        // must not share one.
        struct Builder
        {
            std::vector<ImageSpec> specs;

            // Takes the height of one frame and stores the height of the whole strip: btn02_bypass
            // with 2 frames of 38 becomes 60 x 76. The arguments run width, frames, frame height,
            // while ImageSpec holds width, height, frames, so the numbers cannot be copied across
            // in the same order.
            void add (juce::String name, int width, int frames, int frameHeight, FrameDrawer draw)
            {
                specs.push_back ({ std::move (name), width, frameHeight * frames, frames, std::move (draw) });
            }

            // a bright and a dark variant of the same geometry
            void themed (const juce::String& name, int width, int frames, int frameHeight,
                         std::function<void (juce::Graphics&, const FrameContext&, const Palette&)> draw)
            {
                // Each round copies draw into its own callback, because the parameter is gone by
                // the time frames are drawn. btn21_soul, for instance, yields btn21_soul_b and
                // then btn21_soul_d.
                for (bool bright : { true, false })
                    add (name + (bright ? "_b" : "_d"), width, frames, frameHeight,
                         [draw, bright] (juce::Graphics& g, const FrameContext& f) { draw (g, f, palette (bright)); });
            }
        };

        // The label is kept as a bare pointer, so it has to outlive the specs; the string literals
        // passed below do.
        FrameDrawer key (const char* label, juce::Colour led = Shared::amber)
        {
            return [label, led] (juce::Graphics& g, const FrameContext& f) { headerKey (g, f, label, led); };
        }

        void addButtons (Builder& b)
        {
            b.add ("btn02_bypass", 60, 2, 38, key ("BYPASS", Shared::red));
            // This label has bytes outside ASCII, so it is marked as UTF-8 here instead of going
            // through key, which hands on a plain const char*.
            b.add ("btn03_phaseflip", 58, 2, 38, [] (juce::Graphics& g, const FrameContext& f)
                   { headerKey (g, f, juce::String (juce::CharPointer_UTF8 ("\xc3\x98")), Shared::amber); });
            b.add ("btn04_os", 60, 2, 38, key ("OS"));
            b.add ("btn06_sc", 58, 2, 38, key ("EXT SC", Shared::teal));
            b.add ("btn07_compare", 96, 2, 38, compareKey);
            b.add ("btn08_copy", 64, 4, 38, copyKey);
            b.add ("btn09_options", 62, 2, 38, menuKey);
            b.add ("btn12_store", 70, 2, 38, key ("STORE"));
            b.add ("btn13_saveas", 70, 2, 38, key ("SAVE AS"));
            b.add ("btn14_prev", 22, 2, 38, [] (juce::Graphics& g, const FrameContext& f) { arrowKey (g, f, false); });
            b.add ("btn15_next", 22, 2, 38, [] (juce::Graphics& g, const FrameContext& f) { arrowKey (g, f, true); });
            // themed supplies a Palette, but sizeStore wants only the theme flag, so the lambda
            // takes bright out of it.
            b.themed ("btn16_sizestore", 50, 2, 24, [] (juce::Graphics& g, const FrameContext& f, const Palette& p) { sizeStore (g, f, p.bright); });
            b.add ("btn17_hiss", 65, 2, 38, key ("HISS"));
            b.add ("btn20_feel", 75, 2, 44, [] (juce::Graphics& g, const FrameContext& f) { panelKey (g, f, "FEEL", false, false); });
            b.themed ("btn21_soul", 111, 2, 66, [] (juce::Graphics& g, const FrameContext& f, const Palette& p) { wideSwitch (g, f, "SOUL", p.bright); });
            b.themed ("btn22_lookahead", 111, 2, 66, [] (juce::Graphics& g, const FrameContext& f, const Palette& p) { wideSwitch (g, f, "LOOKAHEAD", p.bright); });
            b.add ("btn23_step", 48, 2, 44, [] (juce::Graphics& g, const FrameContext& f) { panelKey (g, f, "STEP", false, false); });
            b.add ("btn24_rawin", 66, 2, 11, rawInputToggle);
            b.add ("btn25_sub", 65, 2, 38, key ("SUB"));
            b.themed ("btn26_compact", 65, 2, 32, [] (juce::Graphics& g, const FrameContext& f, const Palette& p) { compactToggle (g, f, p.bright); });
            b.add ("btn27_theme", 50, 2, 50, themeToggle);
        }

        // Captures by value, since the parameters are gone once this returns. Centre and radius
        // are in frame units and have to suit the width and frame height given to add.
        FrameDrawer knobDrawer (KnobKind kind, P centre, float radius)
        {
            return [=] (juce::Graphics& g, const FrameContext& f) { knob (g, f, controlPalette(), kind, centre, radius); };
        }

        // The frame context is ignored: with a single frame its proportion() is 0, so a lamp at
        // the middle or the maximum needs its position passed in.
        FrameDrawer overlayDrawer (P centre, float radius, float proportion)
        {
            return [=] (juce::Graphics& g, const FrameContext&) { knobOverlay (g, centre, radius, proportion); };
        }

        FrameDrawer arcDrawer (Arc arc, bool flash)
        {
            return [=] (juce::Graphics& g, const FrameContext& f) { arcFader (g, f, controlPalette(), arc, flash); };
        }

        void addSliders (Builder& b)
        {
            // Controls that look alike share one picture, and knobs and faders serve both themes (see
            // controlPalette): the registry maps each slider style and theme to its picture.
            const P small { 69.0f, 69.0f };

            b.add ("sl10_ostype", 77, 3, 38, osTypeKey);
            // 121 frames give 120 equal steps of proportion(): frame 0 is 0, frame 60 is 0.5 and
            // frame 120 is 1.
            b.add ("sl14_limthr", 120, 121, 34, [] (juce::Graphics& g, const FrameContext& f) { valueField (g, f, Field::limiterThreshold); });
            b.add ("sl15_limrls", 120, 121, 34, [] (juce::Graphics& g, const FrameContext& f) { valueField (g, f, Field::limiterRelease); });
            b.add ("sl34_clpknee", 120, 121, 34, [] (juce::Graphics& g, const FrameContext& f) { valueField (g, f, Field::clipKnee); });
            b.add ("sl31_hammer", 58, 3, 38, hammerKey);
            b.add ("sl33_lmtmode", 75, 3, 38, finalModeKey);
            b.themed ("sl32_metermode", 75, 2, 39, [] (juce::Graphics& g, const FrameContext& f, const Palette& p) { meterModeSwitch (g, f, p.bright); });

            // tall arc faders: attack and PSI bulge to the left, release to the right
            b.add ("arc_left", 152, 101, 403, arcDrawer (Arc::attack, false));
            // The flash strips keep the size and frame count of their plain partners, so a frame
            // number stands for the same proportion in both.
            b.add ("arc_left_alt", 152, 101, 403, arcDrawer (Arc::attack, true));
            b.add ("arc_right", 152, 101, 403, arcDrawer (Arc::release, false));
            b.add ("arc_right_alt", 152, 101, 403, arcDrawer (Arc::release, true));
            b.add ("arc_knee", 152, 5, 403, arcDrawer (Arc::knee, false));
            b.add ("arc_link", 304, 61, 129, arcDrawer (Arc::link, false));
            b.add ("arc_link_alt", 304, 61, 129, arcDrawer (Arc::link, true));
            b.add ("arc_dynamics", 483, 101, 159, arcDrawer (Arc::dynamics, false));
            b.add ("arc_schpf", 304, 10, 129, arcDrawer (Arc::scHpf, false));

            // knobs
            b.add ("knob_threshold", 225, 141, 225, knobDrawer (KnobKind::unipolar, { 112.5f, 112.5f }, 112.5f));
            b.add ("knob_ratio", 225, 7, 225, knobDrawer (KnobKind::stepped, { 112.5f, 112.5f }, 112.5f));
            // This knob does not fill its frame: centre (95, 88) with radius 74 spans x 21 to 169
            // and y 14 to 162 of 190 x 164. ov_drive_off below repeats these numbers; change both
            // together, or the lamp leaves the track.
            b.add ("knob_drive", 190, 121, 164, knobDrawer (KnobKind::drive, { 95.0f, 88.0f }, 74.0f));
            b.add ("knob_bipolar", 138, 121, 138, knobDrawer (KnobKind::bipolar, small, 69.0f));
            b.add ("knob_unipolar", 138, 121, 138, knobDrawer (KnobKind::unipolar, small, 69.0f));
            // An odd count puts one frame exactly in the middle: frame 40 of 81 has proportion
            // 0.5, the position ov_trim_centre marks.
            b.add ("knob_trim", 40, 81, 40, knobDrawer (KnobKind::bipolar, { 20.0f, 20.0f }, 20.0f));

            // overlays: a lamp on the track at the knob's resting value
            b.add ("ov_drive_off", 190, 1, 164, overlayDrawer ({ 95.0f, 88.0f }, 74.0f, 0.0f));
            b.add ("ov_knob_centre", 138, 1, 138, overlayDrawer (small, 69.0f, 0.5f));
            b.add ("ov_knob_min", 138, 1, 138, overlayDrawer (small, 69.0f, 0.0f));
            b.add ("ov_knob_max", 138, 1, 138, overlayDrawer (small, 69.0f, 1.0f));
            b.add ("ov_trim_centre", 40, 1, 40, overlayDrawer ({ 20.0f, 20.0f }, 20.0f, 0.5f));
        }

        void addMeters (Builder& b)
        {
            b.themed ("io_needle_in", 370, 129, 196, [] (juce::Graphics& g, const FrameContext& f, const Palette& p) { needle (g, f, p, Needle::input); });
            b.themed ("io_needle_out", 370, 129, 196, [] (juce::Graphics& g, const FrameContext& f, const Palette& p) { needle (g, f, p, Needle::output); });
            b.themed ("io_needle_gr", 370, 141, 196, [] (juce::Graphics& g, const FrameContext& f, const Palette& p) { needle (g, f, p, Needle::reduction); });
            b.themed ("io_label_stereo", 299, 2, 45, [] (juce::Graphics& g, const FrameContext& f, const Palette& p) { meterLabel (g, f, p, true); });
            b.themed ("io_label_mono", 299, 2, 45, [] (juce::Graphics& g, const FrameContext& f, const Palette& p) { meterLabel (g, f, p, false); });
            b.add ("io_bar_in", 11, 48, 186, [] (juce::Graphics& g, const FrameContext& f) { levelBar (g, f, false); });
            b.add ("io_bar_out", 11, 48, 186, [] (juce::Graphics& g, const FrameContext& f) { levelBar (g, f, true); });
            // The inventory holds this face in the dark palette only, so the suffix is written by
            // hand instead of by themed. meterFace takes an area rather than a frame context,
            // hence the rectangle over the whole frame.
            b.add ("io_face_d", 482, 1, 405, [] (juce::Graphics& g, const FrameContext& f)
                   { meterFace (g, { 0.0f, 0.0f, f.width, f.height }, palette (false)); });

            b.add ("gr_limiter", 104, 99, 34, limiterMeter);
            b.add ("gr_comp", 256, 141, 210, [] (juce::Graphics& g, const FrameContext& f) { compressorMeter (g, f, controlPalette()); });
            // The largest entry: 60 frames of 530 stack to 31800 rows, about 60.9 million pixels,
            // so runParallel starts it first. The frame size equals Layout::animation.
            b.add ("extra_anim", 1914, 60, 530, animation);
        }

        void addPanel (Builder& b)
        {
            // The sizes of both backgrounds have to stay in step with Layout: 1924 wide, and 822
            // or 562 high as panelHeight returns.
            b.themed ("bg_full", 1924, 1, 822, [] (juce::Graphics& g, const FrameContext&, const Palette& p) { background (g, p, false); });
            b.themed ("bg_compact", 1924, 1, 562, [] (juce::Graphics& g, const FrameContext&, const Palette& p) { background (g, p, true); });
            b.themed ("mono_overlay", 1924, 1, 822, [] (juce::Graphics& g, const FrameContext&, const Palette& p) { monoOverlay (g, p); });
            // modeLamp and gainLamp already have the signature themed expects, so they need no
            // lambda.
            b.themed ("led_mode", 87, 3, 87, modeLamp);
            b.themed ("led_gain", 87, 2, 87, gainLamp);
            b.add ("logo", 512, 1, 512, [] (juce::Graphics& g, const FrameContext& f) { logo (g, f.width); });
        }
    }

    std::vector<ImageSpec> inventory()
    {
        Builder b;
        addButtons (b);
        addSliders (b);
        addMeters (b);
        addPanel (b);
        // specs is a member of b, not a local variable, so a plain return would copy the whole
        // list; the move avoids that.
        return std::move (b.specs);
    }
}
