#pragma once

#include <vector>

// The embedded PNG images, looked up the way the look-and-feel classes, meters and panels ask for them:
// by control style (or meter part), theme and alternate set. Each image is a complete PNG file; both
// theme variants of an image have the same geometry. Controls that look alike share one block (the knobs
// of TX IN, Bias and Makeup, for example), so their strips are also decoded only once: decode with
// juce::ImageCache::getFromMemory (data, size), which keys its cache by the data address.
namespace ImageRegistry
{
    struct ImageData
    {
        const void* data = nullptr;
        int size = 0;

        bool isValid() const noexcept { return data != nullptr && size > 0; }
        bool operator== (const ImageData& other) const noexcept { return data == other.data && size == other.size; }
    };

    // Button strips by button look-and-feel style; styles that exist once ignore the theme.
    // A style without a strip (0, or one not in use) gives an invalid ImageData.
    ImageData buttonStrip (int style, bool bright);

    // Knob, fader and switch strips by slider look-and-feel style, including the compact-layout sets
    // 35, 36, 38 and 39. The alternate set exists for styles 16, 17 and 24; other styles ignore the flag.
    ImageData sliderStrip (int style, bool bright, bool alternateSet = false);

    // The one-frame overlay of a slider style (20, 21, 22, 25, 26, 35, 36, 38, 39); the same in both themes.
    ImageData sliderOverlay (int style);

    enum class MeterImage { inputNeedle, outputNeedle, reductionNeedle, stereoLabel, monoLabel, inputBar, outputBar, face };

    // Parts of the input/output meter. The bars are the same in both themes; the face exists only in the
    // dark theme (in the bright theme the panel background carries it), so bright gives an invalid face.
    ImageData ioMeterImage (MeterImage, bool bright);

    // Gain-reduction meter strips by kind: 0 the limiter bar (one for both themes), 1 the compressor ring.
    ImageData gainReductionStrip (int kind, bool bright);

    // The looping animation strip shown over the upper panel (one picture).
    ImageData animationStrip();

    enum class PanelImage { fullBackground, compactBackground, monoOverlay, modeLamp, gainLamp };

    // Main panel pictures; the mono overlay and the lamps serve both layouts.
    ImageData panelImage (PanelImage, bool bright);

    // The About box logo.
    ImageData logo();

    //==================================================================================================
    // Every embedded image, for tests and tools.
    enum class Group { button, slider, sliderOverlay, ioMeter, gainReduction, animation, panel, logo };
    enum class Variant { shared, bright, dark, brightAlternate, darkAlternate };

    struct Entry
    {
        Group group;
        int item;           // style, kind, or the MeterImage / PanelImage value
        Variant variant;
        const char* name;   // the picture's file name; several entries may share one picture
        ImageData image;
    };

    const std::vector<Entry>& entries();
}
