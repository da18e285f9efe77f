#pragma once

// Shared pieces of the image generator: palettes, fonts, drawing helpers and the image inventory.
// Every picture is drawn in the main panel's 1924-wide reference units; at the default window
// width everything appears at half that size, so nothing here is thinner than 2 units.

#include <juce_graphics/juce_graphics.h>

#include "editor/PanelLayout.h"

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

        inline R rect (const PanelLayout::Rect& r) { return { r.x, r.y, r.w, r.h }; }

        inline Place place (PanelLayout::Item item)
        {
            const auto& row = PanelLayout::rowOf (item);
            return { rect (PanelLayout::resolve (row, false)), rect (PanelLayout::resolve (row, true)) };
        }

        inline R shared (PanelLayout::Item item) { return place (item).full; }

        using I = PanelLayout::Item;

        const Place threshold   = place (I::threshold);
        const Place psi         = place (I::psi);
        const Place dynamics    = place (I::dynamics);
        const Place attack      = place (I::attack);
        const Place knee        = place (I::knee);
        const Place ratioFeel   = place (I::ratioFeel);
        const Place ratio       = place (I::ratio);
        const Place release     = place (I::release);
        const Place stepSwitch  = place (I::stepSwitch);
        const Place scHpfFeel   = place (I::scHpfFeel);
        const Place scHpf       = place (I::scHpf);
        const Place mix         = place (I::mix);
        const Place makeup      = place (I::makeup);
        const Place txIn        = place (I::txIn);
        const Place out         = place (I::out);
        const Place bias        = place (I::bias);
        const Place overDrive   = place (I::overDrive);
        const Place link        = place (I::link);
        const Place linkStep    = place (I::linkStepSwitch);
        const Place soul        = place (I::soul);
        const Place lookAhead   = place (I::lookAhead);
        const Place ioMeter     = place (I::ioMeter);
        const Place compMeter   = place (I::compressorMeter);
        const Place modeLamp    { rect (PanelLayout::modeLampFull), rect (PanelLayout::modeLampCompact) };
        const R gainLamp        = rect (PanelLayout::gainLamp);   // full layout only

        // The row both layouts share, and the top row's controls.
        const R animation   = shared (I::animation);
        const R bypass      = shared (I::bypass);
        const R phaseFlip   = shared (I::phaseFlip);
        const R sc          = shared (I::sideChain);
        const R hammer      = shared (I::hammer);
        const R hiss        = shared (I::hiss);
        const R sub         = shared (I::sub);
        const R os          = shared (I::oversampling);
        const R osType      = shared (I::oversamplingType);
        const R presetBar   = shared (I::presetBar);
        const R compare     = shared (I::compare);
        const R copy        = shared (I::copy);
        const R finalMode   = shared (I::finalMode);
        const R limiterThreshold = shared (I::limiterThreshold);
        const R limiterRelease   = shared (I::limiterRelease);
        const R limiterMeter     = shared (I::limiterMeter);
        const R options     = rect (PanelLayout::optionsButton) * 2.0f;   // the editor's reference is half the panel's
        const R themeToggle = shared (I::themeToggle);
        const R compactToggle = shared (I::compactToggle);

        inline float panelHeight (bool compact) { return 2.0f * PanelLayout::editorHeight (compact); }
        inline R sizeStore (bool compact) { return compact ? place (I::sizeStore).compact : place (I::sizeStore).full; }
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
