// What painting the editor costs, in process: the first paint (which decodes what the view shows)
// and the pictures it decoded, one full repaint of the panel afterwards, a repaint of each area that
// the open editor's timers repaint, and a simulated second of the open editor with audio playing:
// a sine through the processor in 10 ms blocks, every timer of the editor fired at its period, and
// what they asked to repaint painted every 16 ms as one region, as the window does.
// The editor is painted the way the window paints it: the whole component tree into an image,
// clipped to the region being repainted.
//   bench_editor_paint [--paints N] [--seconds S]

#include "editor/PanelPictures.h"
#include "editor/PicturePrefetch.h"
#include "editor/PluginEditor.h"
#include "engine/Constants.h"
#include "engine/PluginProcessor.h"
#include "resources/ImageRegistry.h"

#include "presets/PresetManagerGui.h"

#include "BenchProcessor.h"
#include "BenchSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace
{
    double wallMs() { return BenchSupport::wallSeconds() * 1000.0; }

    double median (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    }

    double decodedMb (const ImageRegistry::ImageData& picture)
    {
        const auto image = FilmStrip::decodeShared (picture);   // from the cache, not decoded again
        return (double) image.getWidth() * image.getHeight() * 4.0 / (1024.0 * 1024.0);
    }

    // Each picture in the image cache now, once (entries that share a picture are named together).
    void printCachedPictures()
    {
        std::map<const void*, std::pair<juce::String, double>> cached;

        for (const auto& entry : ImageRegistry::entries())
        {
            if (! FilmStrip::isCached (entry.image))
                continue;

            auto& [names, mb] = cached[entry.image.data];

            if (! names.contains (entry.name))
                names << (names.isEmpty() ? "" : ", ") << entry.name;

            mb = decodedMb (entry.image);
        }

        std::vector<std::pair<double, juce::String>> rows;
        double total = 0.0;

        for (const auto& [data, row] : cached)
        {
            rows.push_back ({ row.second, row.first });
            total += row.second;
        }

        std::sort (rows.rbegin(), rows.rend());
        std::printf ("    decoded: %zu pictures, %.1f MB:\n", rows.size(), total);

        for (const auto& [mb, names] : rows)
            if (mb >= 1.0)
                std::printf ("      %7.1f MB  %s\n", mb, names.toRawUTF8());

        std::printf ("      (and %d pictures under 1 MB)\n",
                     (int) std::count_if (rows.begin(), rows.end(), [] (const auto& r) { return r.first < 1.0; }));
    }

    struct Painter
    {
        explicit Painter (juce::Component& c) : component (c), image (juce::Image::RGB, c.getWidth(), c.getHeight(), true) {}

        // One paint of the area, as the window repaints it; milliseconds.
        double paint (juce::Rectangle<int> area)
        {
            const auto start = wallMs();
            juce::Graphics g (image);
            g.reduceClipRegion (area);
            component.paintEntireComponent (g, true);
            return wallMs() - start;
        }

        double medianPaint (juce::Rectangle<int> area, int count, const std::function<void()>& between = {})
        {
            std::vector<double> times;

            for (int i = 0; i < count; ++i)
            {
                if (between)
                    between();

                times.push_back (paint (area));
            }

            return median (times);
        }

        juce::Component& component;
        juce::Image image;
    };

    // Takes note of the areas the editor's components ask to repaint (the framework tells a
    // component's cached image about every repaint below it before passing it on to the window).
    struct RepaintRecorder : juce::CachedComponentImage
    {
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override                               { all = true; return true; }
        bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return true; }
        void releaseResources() override {}

        juce::RectangleList<int> areas;
        bool all = false;
    };

    // Fires a timer at its period while simulated time passes.
    struct SimulatedTimer
    {
        double periodMs;
        std::function<void()> fire;
        double dueMs = 0.0;
    };

    struct SimulatedSecond { double paintMs, timersMs; int paints; double areaPerPaint; };

    SimulatedSecond simulate (PluginEditor& editor, PluginProcessor& processor, double seconds)
    {
        auto& panel = editor.mainPanel;
        std::vector<SimulatedTimer> timers {
            { 100.0, [&] { panel.timerCallback (W37GUI::hostAndStepsTimer); } },
            { 30.0,  [&] { panel.timerCallback (W37GUI::lampsTimer); } },
            { 30.0,  [&] { editor.timerCallback (PluginEditor::aboutAndHissTimer); } },
            { (double) IOMeter::pollPeriodMs, [&] { panel.ioMeter.timerCallback (IOMeter::pollTimer); } },
            { (double) meters::GRMeter::pollPeriodMs, [&] { panel.limiterMeter.timerCallback (meters::GRMeter::pollTimer); } },
            { (double) meters::GRMeter::pollPeriodMs, [&] { panel.compressorMeter.timerCallback (meters::GRMeter::pollTimer); } },
            { (double) ExtraComponent::stepPeriodMs, [&] { panel.extraAnimation.timerCallback (ExtraComponent::stepTimer); } },
            { 500.0, [&] { panel.presetBar.timerCallback (PresetManagerGui::repaintTimer); } },
        };

        constexpr double stepMs = 5.0, paintPeriodMs = 16.0, blockMs = 10.0;
        const int blockSize = (int) (48000.0 * blockMs / 1000.0);
        juce::AudioBuffer<float> audio (processor.getTotalNumInputChannels(), blockSize);
        juce::MidiBuffer midi;
        double phase = 0.0, nextBlockMs = 0.0, nextPaintMs = paintPeriodMs;

        Painter painter (editor);
        auto* recorder = new RepaintRecorder();
        editor.setCachedComponentImage (recorder);
        recorder->areas.clear();
        recorder->all = false;

        SimulatedSecond result { 0.0, 0.0, 0, 0.0 };

        for (double now = 0.0; now < seconds * 1000.0; now += stepMs)
        {
            if (now >= nextBlockMs)
            {
                nextBlockMs += blockMs;
                audio.clear();

                for (int i = 0; i < blockSize; ++i, phase += juce::MathConstants<double>::twoPi * 220.0 / 48000.0)
                    for (int ch = 0; ch < juce::jmin (2, audio.getNumChannels()); ++ch)
                        audio.setSample (ch, i, 0.25f * (float) std::sin (phase));

                processor.processBlock (audio, midi);
            }

            const auto start = wallMs();

            for (auto& t : timers)
            {
                if (now >= t.dueMs)
                {
                    t.dueMs += t.periodMs;
                    t.fire();
                }
            }

            result.timersMs += wallMs() - start;

            if (now >= nextPaintMs)
            {
                nextPaintMs += paintPeriodMs;
                auto region = recorder->all ? juce::RectangleList<int> (editor.getLocalBounds()) : recorder->areas;
                region.clipTo (editor.getLocalBounds());

                if (! region.isEmpty())
                {
                    editor.setCachedComponentImage (nullptr);
                    const auto paintStart = wallMs();
                    juce::Graphics g (painter.image);
                    g.reduceClipRegion (region);
                    editor.paintEntireComponent (g, true);
                    result.paintMs += wallMs() - paintStart;
                    ++result.paints;

                    for (const auto& r : region)
                        result.areaPerPaint += (double) r.getWidth() * r.getHeight();

                    recorder = new RepaintRecorder();
                    editor.setCachedComponentImage (recorder);
                }

                recorder->areas.clear();
                recorder->all = false;
            }
        }

        editor.setCachedComponentImage (nullptr);
        result.paintMs /= seconds;
        result.timersMs /= seconds;
        result.areaPerPaint /= juce::jmax (1, result.paints);
        result.paints = (int) std::lround (result.paints / seconds);
        return result;
    }

    void measure (bool bright, int width, int paints, double seconds)
    {
        juce::ImageCache::releaseUnusedImages();
        auto processor = BenchSupport::makeProcessor ({});
        processor->prepareToPlay (48000.0, 512);
        processor->setExtraValue (bright ? 2 : 1, ParameterIDs::globalThemeKey, extraType);
        processor->setExtraValue (width, ParameterIDs::widthKey, extraType);

        const auto decodesBefore = FilmStrip::decodeCount();
        const auto constructStart = wallMs();
        std::unique_ptr<PluginEditor> editor (dynamic_cast<PluginEditor*> (processor->createEditorIfNeeded()));
        const auto constructed = wallMs() - constructStart;
        editor->displayArea = [] { return juce::Rectangle<int> (0, 0, 1920, 1080); };
        editor->applyWindowSize();
        editor->setVisible (true);

        // As the editor does once it is on the screen: what the first paint draws, decoded ahead.
        Painter painter (*editor);
        const auto full = editor->getLocalBounds();
        const auto firstStart = wallMs();
        const auto threads = PicturePrefetch::defaultThreadCount();
        editor->prefetch = std::make_unique<PicturePrefetch> (PanelPictures::toDraw (*editor), threads);
        painter.paint (full);
        const auto first = wallMs() - firstStart;

        // The animation's strip, decoded off the message thread, shows when ready.
        auto& animation = editor->mainPanel.extraAnimation;

        while (animation.isDecodingStrip())
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

        const auto animationReady = wallMs() - firstStart;

        std::printf ("\n  %s, %d x %d: constructor %.1f ms, first paint %.1f ms with the prefetch on %d threads (%d pictures decoded)",
                     bright ? "bright" : "dark", editor->getWidth(), editor->getHeight(), constructed, first,
                     threads, FilmStrip::decodeCount() - decodesBefore);

        if (animation.isVisible())
            std::printf (", animation ready %.1f ms after", animationReady);

        std::printf ("\n");
        printCachedPictures();

        const auto fullMs = painter.medianPaint (full, paints);
        std::printf ("    one full repaint: %.2f ms (median of %d)\n", fullMs, paints);

        // The areas the timers repaint while the editor sits open with audio playing.
        auto& panel = editor->mainPanel;
        const auto inEditor = [&] (juce::Component& c) { return editor->getLocalArea (&c, c.getLocalBounds()); };

        struct Area { const char* what; juce::Rectangle<int> area; double perSecond; std::function<void()> step; };
        std::vector<Area> areas {
            { "I/O meter (30 ms)", inEditor (panel.ioMeter), 1000.0 / IOMeter::pollPeriodMs,
              [&] { panel.ioMeter.timerCallback (IOMeter::pollTimer); } },
            { "lamps (30 ms)", panel.ledRects[0].toNearestInt().getUnion (panel.ledRects[1].toNearestInt()), 1000.0 / 30.0, {} },
            { "limiter meter (40 ms)", inEditor (panel.limiterMeter), 1000.0 / meters::GRMeter::pollPeriodMs, {} },
            { "compressor meter (40 ms)", inEditor (panel.compressorMeter), 1000.0 / meters::GRMeter::pollPeriodMs, {} },
        };

        if (panel.extraAnimation.isVisible())
            areas.push_back ({ "animation (60 ms)", inEditor (panel.extraAnimation), 1000.0 / ExtraComponent::stepPeriodMs,
                               [&] { panel.extraAnimation.timerCallback (ExtraComponent::stepTimer); } });

        double total = 0.0;

        for (const auto& a : areas)
        {
            if (! panel.limiterMeter.isVisible() && a.area == inEditor (panel.limiterMeter))
                continue;

            const auto ms = painter.medianPaint (a.area, paints, a.step);
            total += ms * a.perSecond;
            std::printf ("    %-26s %4d x %3d px: %6.3f ms a repaint, %5.1f ms each second\n", a.what,
                         a.area.getWidth(), a.area.getHeight(), ms, ms * a.perSecond);
        }

        std::printf ("    the timers' repaints together: %.1f ms each second (%.1f %% of one core), if each is painted on its own\n",
                     total, total / 10.0);

        const auto second = simulate (*editor, *processor, seconds);
        std::printf ("    with audio playing, each second: %d paints of %.0f px on average, %.1f ms painting, %.1f ms in the timers"
                     " (%.1f %% of one core)\n", second.paints, second.areaPerPaint, second.paintMs, second.timersMs,
                     (second.paintMs + second.timersMs) / 10.0);
        processor->editorBeingDeleted (editor.get());
    }
}

int main (int argc, char** argv)
{
    auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("w37-bench-home", {});
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_DOCUMENTS_DIR");

    int paints = 30;
    double seconds = 5.0;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        if (juce::String (argv[i]) == "--paints")
            paints = juce::jmax (1, juce::String (argv[i + 1]).getIntValue());
        else if (juce::String (argv[i]) == "--seconds")
            seconds = juce::jmax (1.0, juce::String (argv[i + 1]).getDoubleValue());
    }

    {
        juce::ScopedJuceInitialiser_GUI juce;
        std::printf ("The editor painted in process (the full view, a stereo instance at defaults)\n");

        for (const bool bright : { true, false })
            for (const int width : { 962, 1443 })
                measure (bright, width, paints, seconds);
    }

    home.deleteRecursively();
    return 0;
}
