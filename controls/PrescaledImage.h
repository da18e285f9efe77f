#pragma once

#include <juce_graphics/juce_graphics.h>

// A picture drawn stretched into a rectangle (as Graphics::drawImage with stretchToFit draws it),
// kept ready at the size it was last drawn at, so that a repaint copies pixels instead of
// resampling the picture again. The copy is made by drawing the picture the same way into an image
// of its own, aligned to the same pixel grid, so it holds the pixels that drawing the picture would
// give (drawing it over a ground composes the same), except that the framework draws a picture's
// last column and row at 255/256 coverage where they lie on the edge of the image drawn into: the
// same for a picture that ends on the window's edge (a background), a step or so apart for one that
// ends on a whole pixel inside it. It is remade when the picture or the rectangle changes. Where
// the context does not draw one device pixel per unit (a scaled window), the picture is drawn
// directly.
class PrescaledImage
{
public:
    void draw (juce::Graphics&, const juce::Image& picture, juce::Rectangle<float> area);

    // Lets go of the copy (and the picture it was made from).
    void clear();

    const juce::Image& copy() const noexcept { return scaled; }

private:
    juce::Image source, scaled;
    juce::Rectangle<float> madeFor;
    juce::Point<int> origin;
};
