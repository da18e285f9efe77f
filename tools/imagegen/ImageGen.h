#pragma once

// Shared pieces of the image generator: palettes, fonts, drawing helpers and the image inventory.
// Every picture is drawn in the main panel's 1924-wide reference units; at the default window
// width everything appears at half that size, so nothing here is thinner than 2 units.

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace ImageGen
{
    //==================================================================================================
    // Colours of one theme. The header bar and the keys of single-theme buttons are dark in both themes,
    // so one picture of such a button fits either panel.
    struct Palette
    {
        bool bright = false;

        juce::Colour panel, panelLine, plate, plateEdge, plateShadow;
        juce::Colour header, headerLine;
        juce::Colour caption, captionDim, scaleText, tick;
        juce::Colour track, accent, accentSoft, drive, input;
        juce::Colour capOuter, capFace, capRim, pointer, shadow;
        juce::Colour lampBezel, lampOff;
        juce::Colour dialFace, dialText, dialTick, dialRed;
        juce::Colour needleIn, needleOut, needleReduction;
    };

    const Palette& palette (bool bright);

    // Knobs, faders and the reduction ring are one picture for both themes: their tracks are translucent,
    // so they take the shade of whichever panel they lie on, and their caps are dark in both themes.
    const Palette& controlPalette();

    // Colours shared by both themes: the dark keys, displays and lamps.
    namespace Shared
    {
        const juce::Colour keyFace      { 0xff2b2f35 };
        const juce::Colour keyFaceOn    { 0xff353a41 };
        const juce::Colour keyEdge      { 0xff41474f };
        const juce::Colour keyEdgeOn    { 0xff565e68 };
        const juce::Colour keyText      { 0xffa9b2bc };
        const juce::Colour keyTextOn    { 0xfff4f6f8 };
        const juce::Colour ledOff       { 0xff454b53 };
        const juce::Colour amber        { 0xfff2a541 };
        const juce::Colour red          { 0xffef5548 };
        const juce::Colour green        { 0xff5fd17a };
        const juce::Colour teal         { 0xff46c2d6 };
        const juce::Colour display      { 0xff121417 };
        const juce::Colour displayEdge  { 0xff2c3137 };
        const juce::Colour displayText  { 0xff7f8a95 };
        const juce::Colour headerBar    { 0xff16181b };
    }

    //==================================================================================================
    // Fonts: DejaVu Sans, loaded from the files given on the command line so that the pictures do not
    // depend on which fonts the machine happens to prefer.
    namespace Fonts
    {
        bool load (const juce::File& regular, const juce::File& bold);
        void unload();   // before the framework shuts down
        juce::Font regular (float height);
        juce::Font bold (float height);
    }

    //==================================================================================================
    // Drawing helpers.
    constexpr float degrees (float d) { return d * juce::MathConstants<float>::pi / 180.0f; }

    // A point at an angle measured clockwise from 12 o'clock, as juce::Path arcs measure it.
    juce::Point<float> polar (juce::Point<float> centre, float radius, float angle);

    void strokeArc (juce::Graphics&, juce::Point<float> centre, float radius, float from, float to,
                    float width, juce::Colour, bool roundEnds = true);

    // Text centred in a box, narrowed (down to 70 % width) and then shrunk until it fits the box width.
    void drawText (juce::Graphics&, const juce::String&, juce::Rectangle<float> box, juce::Font,
                   juce::Colour, juce::Justification = juce::Justification::centred, float tracking = 0.0f);

    // Caption lettering: bold, slightly spaced capitals.
    void drawCaption (juce::Graphics&, const juce::String&, juce::Rectangle<float> box, juce::Colour,
                      float height = 19.0f, juce::Justification = juce::Justification::centred);

    // A point along a polyline by its fraction of the whole length (0 = first point).
    struct Polyline
    {
        explicit Polyline (const juce::Path& path, float tolerance = 0.25f);
        juce::Point<float> pointAt (float fraction) const;
        juce::Point<float> tangentAt (float fraction) const;   // unit vector along the line
        juce::Path sub (float fromFraction, float toFraction) const;
        float length() const { return lengths.empty() ? 0.0f : lengths.back(); }
        float fractionNearestY (float y) const;

        std::vector<juce::Point<float>> points;
        std::vector<float> lengths;
    };

    juce::Path cubic (juce::Point<float> p0, juce::Point<float> p1, juce::Point<float> p2, juce::Point<float> p3);

    //==================================================================================================
    // One image of the inventory: its file name, its geometry and how to draw it.
    struct FrameContext
    {
        int index = 0;          // frame number, 0 at the top of the strip
        int count = 1;          // frames in the strip
        float width = 0, height = 0;
        float proportion() const { return count > 1 ? (float) index / (float) (count - 1) : 0.0f; }
    };

    using FrameDrawer = std::function<void (juce::Graphics&, const FrameContext&)>;

    struct ImageSpec
    {
        juce::String name;      // file name without ".png"
        int width = 0, height = 0, frames = 1;
        FrameDrawer draw;       // draws one frame in frame-local coordinates
    };

    std::vector<ImageSpec> inventory();

    // Draws the whole strip (all frames stacked vertically) into a new ARGB image.
    juce::Image render (const ImageSpec&);

    //==================================================================================================
    // Drawing entry points of the picture groups, used by the inventory and the contact sheet.
    namespace Draw
    {
        enum class Key { plain, bypass, hammer, osType, finalMode, compare, copy, menu, prev, next };

        void headerKey (juce::Graphics&, const FrameContext&, const juce::String& label, juce::Colour led);
        void hammerKey (juce::Graphics&, const FrameContext&);
        void osTypeKey (juce::Graphics&, const FrameContext&);
        void finalModeKey (juce::Graphics&, const FrameContext&);
        void compareKey (juce::Graphics&, const FrameContext&);
        void copyKey (juce::Graphics&, const FrameContext&);
        void menuKey (juce::Graphics&, const FrameContext&);
        void arrowKey (juce::Graphics&, const FrameContext&, bool next);
        void panelKey (juce::Graphics&, const FrameContext&, const juce::String& label, bool bright, bool themed);
        void wideSwitch (juce::Graphics&, const FrameContext&, const juce::String& label, bool bright);
        void sizeStore (juce::Graphics&, const FrameContext&, bool bright);
        void compactToggle (juce::Graphics&, const FrameContext&, bool bright);
        void themeToggle (juce::Graphics&, const FrameContext&);
        void rawInputToggle (juce::Graphics&, const FrameContext&);
        void meterModeSwitch (juce::Graphics&, const FrameContext&, bool bright);

        enum class KnobKind { unipolar, bipolar, drive, stepped };
        void knob (juce::Graphics&, const FrameContext&, const Palette&, KnobKind, juce::Point<float> centre, float radius);
        void knobOverlay (juce::Graphics&, juce::Point<float> centre, float radius, float proportion);

        enum class Arc { attack, release, psi, knee, link, dynamics, scHpf };
        void arcFader (juce::Graphics&, const FrameContext&, const Palette&, Arc, bool flash);
        Polyline arcTrack (Arc);                       // the track in frame coordinates
        float arcFractionForStep (Arc, int step);      // where a stepped arc rests for one step

        enum class Field { limiterThreshold, limiterRelease, clipKnee };
        void valueField (juce::Graphics&, const FrameContext&, Field);
        void limiterMeter (juce::Graphics&, const FrameContext&);

        void compressorMeter (juce::Graphics&, const FrameContext&, const Palette&);
        void meterFace (juce::Graphics&, juce::Rectangle<float> area, const Palette&);
        enum class Needle { input, output, reduction };
        void needle (juce::Graphics&, const FrameContext&, const Palette&, Needle);
        void meterLabel (juce::Graphics&, const FrameContext&, const Palette&, bool stereo);
        void levelBar (juce::Graphics&, const FrameContext&, bool output);
        void modeLamp (juce::Graphics&, const FrameContext&, const Palette&);
        void gainLamp (juce::Graphics&, const FrameContext&, const Palette&);

        void background (juce::Graphics&, const Palette&, bool compact, bool withStereoArt = true);
        void monoOverlay (juce::Graphics&, const Palette&);
        void animation (juce::Graphics&, const FrameContext&);
        void logo (juce::Graphics&, float size);
    }

    //==================================================================================================
    // Geometry of the main panel in reference units (1924 wide; 822 full, 562 compact), shared by the
    // backgrounds and the contact sheet so that printed labels sit under their controls.
    namespace Layout
    {
        using R = juce::Rectangle<float>;

        struct Place { R full, compact; };

        const Place threshold   { { 178, 191, 225, 260 }, { 171, 191, 225, 260 } };
        const Place psi         { { 810, 119, 152, 403 }, { 1391, 128, 152, 403 } };
        const Place dynamics    { { 1365, 540, 483, 159 }, { 1365, 540, 483, 159 } };
        const Place attack      { { 31, 119, 152, 403 }, { 24, 119, 152, 403 } };
        const Place knee        { { 1154, 119, 152, 403 }, { 1735, 128, 152, 403 } };
        const Place ratioFeel   { { 1022, 455, 75, 44 }, { 1022, 455, 75, 44 } };
        const Place ratio       { { 947, 191, 225, 260 }, { 1530, 199, 225, 260 } };
        const Place release     { { 373, 119, 152, 403 }, { 366, 119, 152, 403 } };
        const Place stepSwitch  { { 257, 449, 62.4f, 57.2f }, { 267, 449, 62.4f, 57.2f } };
        const Place scHpfFeel   { { 675, 596, 75, 44 }, { 675, 596, 75, 44 } };
        const Place scHpf       { { 520, 521, 304, 155 }, { 1238, 168, 138, 180 } };
        const Place mix         { { 1107, 620, 138, 180 }, { 1238, 380, 138, 180 } };
        const Place makeup      { { 884, 620, 138, 180 }, { 547, 380, 138, 180 } };
        const Place txIn        { { 110, 620, 138, 180 }, { 547, 169, 138, 180 } };
        const Place out         { { 1170, 562, 138, 90 }, { 1170, 562, 138, 90 } };
        const Place bias        { { 328, 620, 138, 180 }, { 328, 620, 138, 180 } };
        const Place overDrive   { { 578, 289, 190, 205 }, { 578, 289, 190, 205 } };
        const Place link        { { 520, 118, 304, 145 }, { 520, 1118, 304, 129 } };
        const Place linkStep    { { 602, 101, 62.4f, 57.2f }, { 602, 1101, 62.4f, 57.2f } };
        const Place soul        { { 643, 680, 111, 66 }, { 643, 680, 111, 66 } };
        const Place lookAhead   { { 643, 733, 111, 66 }, { 643, 733, 111, 66 } };
        const Place ioMeter     { { 1362, 110, 482, 405 }, { 722, 120, 482, 405 } };
        const Place compMeter   { { 162, 177, 256, 210 }, { 160, 180, 245, 210 } };
        const Place modeLamp    { { 984, 545, 87, 87 }, { 608, 315, 87, 87 } };
        const R gainLamp        { 1618, 526, 87, 87 };   // full layout only

        // The row both layouts share.
        const R animation   { 5, 53, 1914, 530 };
        const R bypass      { 6, 5, 60, 38 };
        const R phaseFlip   { 70, 5, 58, 38 };
        const R sc          { 132, 5, 58, 38 };
        const R hammer      { 194, 5, 58, 38 };
        const R hiss        { 256, 5, 65, 38 };
        const R sub         { 325, 5, 65, 38 };
        const R os          { 394, 5, 60, 38 };
        const R osType      { 458, 5, 77, 38 };
        const R presetBar   { 545, 5, 628, 38 };
        const R compare     { 1205, 5, 96, 38 };
        const R copy        { 1305, 5, 64, 38 };
        const R finalMode   { 1386, 5, 75, 38 };
        const R limiterThreshold { 1466, 7, 120, 38 };
        const R limiterRelease   { 1591, 7, 120, 38 };
        const R limiterMeter     { 1716, 7, 104, 34 };
        const R options     { 1860, 5, 62, 38 };
        const R themeToggle { 1866, 55, 50, 50 };
        const R compactToggle { 1755, 63, 65, 32 };

        inline float panelHeight (bool compact) { return compact ? 562.0f : 822.0f; }
        inline R sizeStore (bool compact) { return { 1854, panelHeight (compact) - 32, 65, 32 }; }
        inline const R& pick (const Place& p, bool compact) { return compact ? p.compact : p.full; }

        // Value labels printed around the ratio and knee knobs, in table order.
        std::vector<R> ratioLabelBoxes (bool compact);
        std::vector<R> kneeLabelBoxes (bool compact);
        juce::StringArray ratioLabelTexts();
        juce::StringArray kneeLabelTexts();

        // Where a knob's frame is drawn inside its slider rectangle.
        R knobImage (const Place&, bool compact, float frameWidth, float frameHeight);
    }
}
