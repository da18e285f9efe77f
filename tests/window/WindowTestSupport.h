#pragma once

#include "editor/PanelLayout.h"
#include "tools/editorhost/EditorHost.h"
#include "tools/editorhost/PluginState.h"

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

    // The pixels whose colour differs by more than `tolerance` in a channel; -1 when the sizes differ.
    // Repainting part of the editor can round a few values differently from painting all of it,
    // never by more than a few steps, so pictures are compared with a small tolerance.
    inline int differingPixels (const juce::Image& a, const juce::Image& b, int tolerance = 0)
    {
        if (! a.isValid() || ! b.isValid() || a.getBounds() != b.getBounds())
            return -1;

        const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData pb (b, juce::Image::BitmapData::readOnly);
        int count = 0;

        for (int y = 0; y < pa.height; ++y)
        {
            for (int x = 0; x < pa.width; ++x)
            {
                const auto ca = pa.getPixelColour (x, y), cb = pb.getPixelColour (x, y);
                const auto off = [tolerance] (juce::uint8 u, juce::uint8 v) { return std::abs ((int) u - (int) v) > tolerance; };
                count += off (ca.getRed(), cb.getRed()) || off (ca.getGreen(), cb.getGreen()) || off (ca.getBlue(), cb.getBlue()) ? 1 : 0;
            }
        }

        return count;
    }

    inline bool samePixels (const juce::Image& a, const juce::Image& b)
    {
        return differingPixels (a, b) == 0;
    }

    inline constexpr int renderingTolerance = 12;

    inline bool looksSame (const juce::Image& a, const juce::Image& b)
    {
        return differingPixels (a, b, renderingTolerance) == 0;
    }

    inline bool looksDifferent (const juce::Image& a, const juce::Image& b)
    {
        return differingPixels (a, b, renderingTolerance) > 3;
    }

    // The mean brightness (0 to 1) of an image's pixels.
    inline float meanBrightness (const juce::Image& image)
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        double sum = 0.0;

        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                sum += pixels.getPixelColour (x, y).getPerceivedBrightness();

        return pixels.width * pixels.height > 0 ? static_cast<float> (sum / (pixels.width * pixels.height)) : 0.0f;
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

    // Part of the editor on the screen, in editor-local pixels. The meters and their digits keep
    // moving, so tests that compare pictures look at the area of the control they are about.
    inline juce::Image editorArea (EditorHost& host, juce::Rectangle<int> local)
    {
        return XDesktop::screenshot (local + host.editorScreenBounds().getPosition());
    }

    // The area once it has stayed the same for stableMs.
    inline juce::Image settledArea (EditorHost& host, juce::Rectangle<int> local, int stableMs = 150)
    {
        juce::Image previous = editorArea (host, local);
        auto since = juce::Time::getMillisecondCounterHiRes();

        XDesktop::waitUntil ([&]
        {
            const auto current = editorArea (host, local);
            const auto now = juce::Time::getMillisecondCounterHiRes();

            if (! samePixels (previous, current))
            {
                previous = current;
                since = now;
            }

            return now - since >= stableMs;
        }, timeoutMs, 20);

        return previous;
    }

    // A parameter's value in the plug-in's own state (its XML), which changes once the plug-in has
    // taken a host's change: the host's cached value changes at once, the plug-in's a little later.
    inline juce::String pluginSideValue (EditorHost& host, const juce::String& id)
    {
        const auto xml = host.pluginXml();
        const auto* param = xml != nullptr ? xml->getChildByAttribute ("id", id) : nullptr;
        return param != nullptr ? param->getStringAttribute ("value") : juce::String();
    }

    // Sets a parameter as host automation does and waits until the plug-in has it.
    inline bool setParameterAndWait (EditorHost& host, const juce::String& id, float normalised)
    {
        const auto hostBefore = host.parameterValue (id);
        const auto pluginBefore = pluginSideValue (host, id);

        if (! host.setParameter (id, normalised))
            return false;

        return hostBefore == normalised
            || EditorHost::waitUntil ([&] { return pluginSideValue (host, id) != pluginBefore; }, timeoutMs);
    }

    // With W37_WINDOW_SHOTS naming a folder, tests write the pictures they look at there, for review.
    inline void keepForReview (const juce::Image& image, const juce::String& name)
    {
        const auto folder = juce::SystemStats::getEnvironmentVariable ("W37_WINDOW_SHOTS", {});

        if (folder.isEmpty() || ! image.isValid())
            return;

        const auto file = juce::File (folder).getChildFile (name + ".png");
        file.getParentDirectory().createDirectory();
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // A reference rectangle of the main panel (1924 wide, twice the layout's height S high) in the
    // pixels of an editor of the given size: each coordinate scaled and truncated toward zero.
    inline juce::Rectangle<int> panelRect (const PanelLayout::Rect& r, juce::Point<int> editorSize, bool compact)
    {
        const double s = compact ? 281.0 : 411.0;
        const auto across = [&] (float v) { return static_cast<int> (v * 0.5 * editorSize.x / 962.0); };
        const auto down = [&] (float v) { return static_cast<int> (v * 0.5 * editorSize.y / s); };
        return { across (r.x), down (r.y), across (r.w), down (r.h) };
    }

    inline juce::Rectangle<int> panelRect (PanelLayout::Item item, juce::Point<int> editorSize = { 962, 411 },
                                           bool compact = false)
    {
        return panelRect (PanelLayout::resolve (PanelLayout::rowOf (item), compact), editorSize, compact);
    }

    // A point given as fractions of a rectangle.
    inline juce::Point<int> pointIn (juce::Rectangle<int> r, float fx, float fy)
    {
        return { r.getX() + static_cast<int> (fx * static_cast<float> (r.getWidth())),
                 r.getY() + static_cast<int> (fy * static_cast<float> (r.getHeight())) };
    }

    // Somewhere on the screen away from every window the tests open, so no control is hovered.
    inline void movePointerAway()
    {
        const auto screen = XDesktop::screenSize();
        XDesktop::moveTo ({ screen.getWidth() - 2, screen.getHeight() - 2 });
    }

    // The plug-in's preset folder under HOME, and the EXTRA entries of a preset file there.
    inline juce::File presetFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                   .getChildFile ("Documents/Zelvar Quennet/W37 Tavik/Presets");
    }

    inline std::unique_ptr<juce::XmlElement> presetXml (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        return file.loadFileAsData (bytes) ? PluginState::xmlOfBlock (bytes) : nullptr;
    }

    inline juce::StringPairArray presetExtras (const juce::File& file)
    {
        const auto xml = presetXml (file);
        return xml != nullptr ? PluginState::extrasOf (*xml) : juce::StringPairArray();
    }

    inline juce::File defaultPreset() { return presetFolder().getChildFile ("Default.W37Preset"); }

    // A host with a state edited before the editor opens: EXTRA entries set, as a project would hold them.
    inline void restoreWithExtras (EditorHost& host, std::initializer_list<std::pair<const char*, juce::String>> extras)
    {
        auto xml = host.pluginXml();
        ASSERT_NE (xml, nullptr);

        for (const auto& [key, value] : extras)
            PluginState::setExtra (*xml, key, value);

        ASSERT_TRUE (host.restoreState (PluginState::blockOfXml (*xml)));
    }

    // What a host saw of a parameter: the number of gestures begun and ended and of value changes,
    // and whether every value change came inside a gesture.
    struct GestureSummary
    {
        int begins = 0, ends = 0, values = 0;
        bool valuesInsideGestures = true;
        float lastValue = -1.0f;
    };

    inline juce::String describeEvents (EditorHost& host, int index)
    {
        juce::String text;

        for (const auto& event : host.recorder().eventsFor (index))
            text << (event.kind == ParameterRecorder::Kind::gestureBegin ? "begin"
                     : event.kind == ParameterRecorder::Kind::gestureEnd ? "end" : "value " + juce::String (event.value))
                 << " @" << juce::String (event.timeMs, 1) << "; ";

        return text;
    }

    inline GestureSummary gesturesOf (EditorHost& host, int index)
    {
        GestureSummary summary;
        bool open = false;

        for (const auto& event : host.recorder().eventsFor (index))
        {
            switch (event.kind)
            {
                case ParameterRecorder::Kind::gestureBegin: ++summary.begins; open = true; break;
                case ParameterRecorder::Kind::gestureEnd:   ++summary.ends; open = false; break;
                case ParameterRecorder::Kind::value:
                    ++summary.values;
                    summary.valuesInsideGestures = summary.valuesInsideGestures && open;
                    summary.lastValue = event.value;
                    break;
            }
        }

        return summary;
    }

    // The plug-in's parameter ids and names that these tests use, written out independently.
    inline constexpr const char* bypassId = "hx_w37_bypass_btn";
    inline constexpr const char* overDriveId = "hx_w37_overdrive_sldr";
    inline constexpr const char* thresholdId = "hx_w37_threshold_sldr";
    inline constexpr const char* infoDumpId = "hx_w37_infodump_btn";
    inline constexpr const char* stepSwitchId = "hx_j468_stepcont_btn";
    inline constexpr const char* linkStepSwitchId = "hx_j468_linkstepcont_btn";
}
