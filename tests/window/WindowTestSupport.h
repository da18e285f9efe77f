#pragma once

#include "tools/editorhost/EditorHost.h"

#include <gtest/gtest.h>

#include <set>

// Shared pieces of the tests that open the hosted editor in a real window (run under Xvfb).
namespace WindowTest
{
    inline constexpr int timeoutMs = 10000;

    inline int distinctColours (const juce::Image& image)
    {
        std::set<juce::uint32> colours;
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                colours.insert (pixels.getPixelColour (x, y).getARGB());

        return static_cast<int> (colours.size());
    }

    inline bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return false;

        const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < pa.height; ++y)
            for (int x = 0; x < pa.width; ++x)
                if (pa.getPixelColour (x, y) != pb.getPixelColour (x, y))
                    return false;

        return true;
    }

    // A screenshot once two in a row agree (repaints after opening or a change have landed).
    inline juce::Image settledScreenshot (EditorHost& host)
    {
        juce::Image previous = host.screenshot(), current;

        EditorHost::waitUntil ([&]
        {
            current = host.screenshot();
            const bool same = samePixels (previous, current);
            previous = current;
            return same;
        }, timeoutMs);

        return current;
    }

    // Today's editor is JUCE's generic one (a 428 x 400 list of one 40-pixel row per parameter);
    // tests that click its rows say so and step aside once the plug-in's own editor replaces it.
    inline bool isGenericEditor (EditorHost& host)
    {
        return host.editorScreenBounds().getWidth() == 428 && host.editorScreenBounds().getHeight() == 400;
    }

    // The plug-in's parameter ids and names that these tests use, written out independently.
    inline constexpr const char* bypassId = "hx_w37_bypass_btn";
    inline constexpr const char* overDriveId = "hx_w37_overdrive_sldr";
    inline constexpr const char* thresholdId = "hx_w37_threshold_sldr";
}
