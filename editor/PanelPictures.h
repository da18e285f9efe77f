#pragma once

#include "resources/ImageRegistry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// The pictures that painting a component tree of the editor now decodes: for every control and
// meter that is drawn (shown, not fully transparent, with an area inside its parent's), what it
// decides at paint time to draw: a button's strip; a knob's strip, its flash sets and its overlay
// while it shows it; the meters' strips of their mode; the mono overlay of a mono panel. Each
// picture once, largest first. The looping animation's strip is left out: the animation decodes it
// off the message thread once it is shown.
namespace PanelPictures
{
    std::vector<ImageRegistry::ImageData> toDraw (juce::Component& root);

    // Width times height of a PNG picture, from its header (0 when it is not one).
    juce::int64 pixelCount (ImageRegistry::ImageData picture);
}
