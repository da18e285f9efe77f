// What the meters cost: the decoding time and resident memory of their strips at first draw, what a
// paint costs afterwards, and the looping animation's 1914 x 31800 strip (decoded when first shown,
// let go of with the last animation). Prints its figures; with --probes DIR it also writes each meter
// painted at the panel's default size in both themes, over the panel's background, as PNG files.
//   bench_meters [--probes DIR]

#include "controls/ExtraComponent.h"
#include "controls/GRMeter.h"
#include "controls/IOMeter.h"
#include "engine/PluginProcessor.h"

#include "BenchProcessor.h"
#include "BenchSupport.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace
{
    double residentMb()   { return BenchSupport::statusMb ("VmRSS:"); }
    double peakMb()       { return BenchSupport::statusMb ("VmHWM:"); }

    // Starts a new peak from the present resident size.
    void resetPeak()
    {
        std::ofstream ("/proc/self/clear_refs") << "5";
    }

    juce::Image paintOnce (juce::Component& component)
    {
        juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
        return image;
    }

    struct FirstDraw
    {
        double seconds, residentGrowthMb, peakGrowthMb;
        int decodes;
    };

    FirstDraw measureFirstDraw (juce::Component& component)
    {
        resetPeak();
        const double before = residentMb();
        const int decodes = FilmStrip::decodeCount();
        const double start = BenchSupport::wallSeconds();
        paintOnce (component);
        const double seconds = BenchSupport::wallSeconds() - start;
        return { seconds, residentMb() - before, peakMb() - before, FilmStrip::decodeCount() - decodes };
    }

    void print (const char* what, const FirstDraw& d)
    {
        std::printf ("  %-44s %8.1f ms  resident +%7.1f MB  peak +%7.1f MB  (%d strips decoded)\n",
                     what, d.seconds * 1000.0, d.residentGrowthMb, d.peakGrowthMb, d.decodes);
    }

    double paintMs (juce::Component& component, int count, const std::function<void()>& step)
    {
        juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        const double start = BenchSupport::wallSeconds();

        for (int i = 0; i < count; ++i)
        {
            step();
            image.clear (image.getBounds());
            juce::Graphics g (image);
            component.paintEntireComponent (g, true);
        }

        return (BenchSupport::wallSeconds() - start) * 1000.0 / count;
    }

    //==================================================================================================
    void animation()
    {
        std::printf ("\nLooping animation (957 x 265 px at the default panel size)\n");

        // A panel that stays bright: built, hidden, a minute of ticks.
        {
            juce::Component panel;
            panel.setSize (962, 411);
            const double before = residentMb();
            const int decodes = FilmStrip::decodeCount();
            ExtraComponent hidden ([] { return 0.0f; });
            panel.addAndMakeVisible (hidden);
            hidden.setBounds (2, 26, 957, 265);
            hidden.setVisible (false);

            for (int i = 0; i < 1000; ++i)
                hidden.timerCallback (ExtraComponent::stepTimer);

            paintOnce (panel);
            std::printf ("  %-44s resident +%.1f MB, %d strips decoded\n", "hidden for 1000 ticks, panel painted",
                         residentMb() - before, FilmStrip::decodeCount() - decodes);
        }

        const double beforeShown = residentMb();
        auto shown = std::make_unique<ExtraComponent> ([] { return 0.0f; });
        shown->setBounds (0, 0, 957, 265);
        print ("first draw (decodes the 1914 x 31800 strip)", measureFirstDraw (*shown));

        const double ms = paintMs (*shown, 120, [&] { shown->timerCallback (ExtraComponent::stepTimer); });
        std::printf ("  %-44s %8.2f ms a paint\n", "later draws (one stretched frame)", ms);

        auto second = std::make_unique<ExtraComponent> ([] { return 0.0f; });
        second->setBounds (0, 0, 957, 265);
        print ("a second panel's first draw (shares it)", measureFirstDraw (*second));

        shown.reset();
        std::printf ("  %-44s resident %+.1f MB against before the first draw\n", "first animation gone", residentMb() - beforeShown);
        second.reset();
        std::printf ("  %-44s resident %+.1f MB against before the first draw\n", "last animation gone", residentMb() - beforeShown);
    }

    // The meter where the default 962 x 411 panel puts it, themed as the panel themes it.
    void placeInPanel (IOMeter& meter, juce::Component& panel, PluginProcessor& processor, int theme)
    {
        panel.setSize (962, 411);
        processor.editorHeight = 411.0;
        meter.theme = theme;
        meter.loadImages();
        meter.rawInputLAF.setTheme (theme);
        meter.modeSwitchLAF.setTheme (theme);
        panel.addAndMakeVisible (meter);
        meter.setBounds (681, 55, 241, 202);
    }

    void ioMeter (PluginProcessor& processor)
    {
        std::printf ("\nInput/output meter (241 x 202 px)\n");

        for (const int theme : { 0, 1 })
        {
            juce::Component panel;
            IOMeter meter (processor, [] { return -9.0f; }, [] { return -6.0f; }, [] { return -12.0f; },
                           [] { return -8.0f; }, [] { return 5.0f; }, [] { return 4.0f; });
            placeInPanel (meter, panel, processor, theme);
            meter.timerCallback (IOMeter::pollTimer);

            const auto name = juce::String (theme == 1 ? "bright" : "dark");
            print ((name + ", first VU draw").toRawUTF8(), measureFirstDraw (meter));
            meter.modeSwitch.setValue (1, juce::sendNotificationSync);
            print ((name + ", first GR draw").toRawUTF8(), measureFirstDraw (meter));
            meter.modeSwitch.setValue (0, juce::sendNotificationSync);
            const double ms = paintMs (meter, 200, [&] { meter.timerCallback (IOMeter::pollTimer); });
            std::printf ("  %-44s %8.2f ms a poll and paint\n", (name + ", VU afterwards").toRawUTF8(), ms);
        }

        juce::ImageCache::releaseUnusedImages();
    }

    void gainReductionMeters()
    {
        std::printf ("\nGain-reduction meters\n");

        struct Setup { const char* name; int kind, frames; bool hideText; float skew, range; int w, h; };
        const Setup setups[] { { "limiter (52 x 17 px)", 0, 99, false, 0.9f, 12.0f, 52, 17 },
                               { "compressor (128 x 105 px)", 1, 141, true, 0.5f, 50.0f, 128, 105 } };

        for (const auto& s : setups)
        {
            meters::GRMeter meter (s.kind, [] { return 6.0f; }, s.frames, s.hideText, s.skew);
            meter.rangeDb = s.range;
            meter.setSize (s.w, s.h);
            meter.timerCallback (meters::GRMeter::pollTimer);
            print ((juce::String (s.name) + ", first draw").toRawUTF8(), measureFirstDraw (meter));
            const double ms = paintMs (meter, 500, [&] { meter.timerCallback (meters::GRMeter::pollTimer); });
            std::printf ("  %-44s %8.3f ms a poll and paint\n", (juce::String (s.name) + ", afterwards").toRawUTF8(), ms);
        }
    }

    //==================================================================================================
    // Each meter over the panel's background where the panel places it, at the default size.
    void writeProbe (const juce::File& folder, const juce::String& name, juce::Component& component,
                     juce::Rectangle<int> placeInPanel, bool bright)
    {
        juce::Image image (juce::Image::ARGB, placeInPanel.getWidth(), placeInPanel.getHeight(), true);

        {
            juce::Graphics g (image);
            const auto background = FilmStrip::decodeShared (ImageRegistry::panelImage (ImageRegistry::PanelImage::fullBackground, bright));
            g.drawImage (background, juce::Rectangle<float> (-(float) placeInPanel.getX(), -(float) placeInPanel.getY(), 962.0f, 411.0f),
                         juce::RectanglePlacement::stretchToFit);
            component.paintEntireComponent (g, true);
        }

        const auto file = folder.getChildFile (name + (bright ? "_bright" : "_dark") + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        std::printf ("  %s\n", file.getFullPathName().toRawUTF8());
    }

    void probes (PluginProcessor& processor, const juce::File& folder)
    {
        folder.createDirectory();
        std::printf ("\nDrawing probes\n");

        for (const bool bright : { false, true })
        {
            const int theme = bright ? 1 : 0;

            for (const int mode : { 0, 1, 2 })
            {
                juce::Component panel;
                IOMeter meter (processor, [] { return -4.0f; }, [] { return -2.0f; }, [] { return -14.0f; },
                               [] { return -9.5f; }, [] { return 7.0f; }, [] { return 5.5f; });
                placeInPanel (meter, panel, processor, theme);
                meter.modeSwitch.setValue (mode, juce::sendNotificationSync);

                for (int i = 0; i < 20; ++i)
                {
                    meter.timerCallback (IOMeter::pollTimer);
                    paintOnce (meter);   // the needles settle one envelope step a paint
                }

                writeProbe (folder, "io_meter_mode" + juce::String (mode), meter, meter.getBounds(), bright);
            }

            meters::GRMeter limiter (0, [] { return 4.0f; }, 99, false, 0.9f);
            meters::GRMeter compressor (1, [] { return 9.0f; }, 141, true, 0.5f);
            compressor.rangeDb = 50.0f;

            for (auto* m : { &limiter, &compressor })
            {
                m->theme = theme;
                m->loadImages();

                for (int i = 0; i < 3; ++i)
                    m->timerCallback (meters::GRMeter::pollTimer);
            }

            limiter.setBounds (858, 3, 52, 17);
            compressor.setBounds (81, 88, 128, 105);
            writeProbe (folder, "limiter_meter", limiter, limiter.getBounds(), bright);
            writeProbe (folder, "compressor_meter", compressor, compressor.getBounds(), bright);

            ExtraComponent animation ([] { return 0.0f; });
            animation.setBounds (2, 26, 957, 265);

            for (int i = 0; i < 40; ++i)
                animation.timerCallback (ExtraComponent::stepTimer);

            writeProbe (folder, "animation", animation, animation.getBounds(), bright);
        }

        // The animation on its own, over black: it is mostly transparent.
        ExtraComponent animation ([] { return 0.0f; });
        animation.setBounds (0, 0, 957, 265);

        for (int i = 0; i < 40; ++i)
            animation.timerCallback (ExtraComponent::stepTimer);

        juce::Image alone (juce::Image::ARGB, 957, 265, true);
        alone.clear (alone.getBounds(), juce::Colours::black);
        juce::Graphics g (alone);
        animation.paintEntireComponent (g, true);
        const auto file = folder.getChildFile ("animation_over_black.png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (alone, out);
        std::printf ("  %s\n", file.getFullPathName().toRawUTF8());
    }
}

int main (int argc, char** argv)
{
    auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("w37-bench-home", {});
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_DOCUMENTS_DIR");

    {
        juce::ScopedJuceInitialiser_GUI juce;
        auto processor = BenchSupport::makeProcessor ({});

        std::printf ("Meters: first draws decode their strips (wall time, resident memory), later draws only paint.\n");
        std::printf ("Resident at start: %.1f MB\n", residentMb());
        animation();
        ioMeter (*processor);
        gainReductionMeters();

        if (argc == 3 && juce::String (argv[1]) == "--probes")
            probes (*processor, juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]));
    }

    home.deleteRecursively();
    return 0;
}
