#pragma once

#include "resources/ImageRegistry.h"

#include <juce_graphics/juce_graphics.h>

// Decodes an embedded PNG picture into the pixels the framework's loader gives (the same format
// and the same premultiplied values). On Linux an 8-bit RGBA picture, as all of ours are, is
// decoded row by row into memory mapped for it alone, so that its memory goes back to the system
// the moment the picture is let go of: the C library keeps freed blocks of up to 32 MB in its heaps
// (one per thread that allocated), which after an editor closes would keep hundreds of MB of
// decoded pictures resident. Any other picture, and every picture elsewhere, goes through the
// framework's loader. Safe on any thread. A null image when the bytes do not decode.
namespace PictureDecoding
{
    juce::Image decode (ImageRegistry::ImageData picture);

    // Whether decode gives this picture pixels of their own mapping (for tests).
    bool decodesIntoItsOwnMapping (ImageRegistry::ImageData picture);
}
