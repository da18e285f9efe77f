#pragma once

// Helpers for the meter tests: strips whose frames tell their index back through a pixel probe, the
// input/output meter on a real processor with sources the test sets, and a repaint counter.

#include "controls/IOMeter.h"
#include "engine/PluginProcessor.h"
#include "support/ControlTestSupport.h"
#include "support/TestSupport.h"

#include <deque>
#include <memory>

namespace MeterTest
{
    // Frame i of an index strip is filled with this opaque colour: red carries i, green and blue mark it.
    inline juce::Colour indexColour (int index)
    {
        return juce::Colour ((juce::uint8) index, (juce::uint8) 0x5a, (juce::uint8) 0xa5);
    }

    // The frame index a pixel shows, or -1 when it is not an index colour.
    inline int indexAt (const juce::Image& image, int x, int y)
    {
        const auto p = image.getPixelAt (x, y);
        return p.getAlpha() == 0xff && p.getGreen() == 0x5a && p.getBlue() == 0xa5 ? (int) p.getRed() : -1;
    }

    // A PNG strip of frameCount frames (at most 256), frame i filled with indexColour (i). The bytes
    // live for the whole process, since the image cache keys pictures by their address.
    inline ImageRegistry::ImageData indexStrip (int width, int frameHeight, int frameCount)
    {
        return ControlTest::filledStrip (width, frameHeight, frameCount, [] (int i) { return indexColour (i); });
    }

    inline void makeMono (PluginProcessor& processor)
    {
        auto layout = processor.getBusesLayout();
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::mono();
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
        ASSERT_TRUE (processor.setBusesLayout (layout));
        ASSERT_EQ (processor.getMainBusNumInputChannels(), 1);
    }

    // The input/output meter of a real processor, placed in a panel of the default 962 x 411 size
    // where the main panel puts it, with six sources that read the fields below.
    struct IOMeterFixture
    {
        explicit IOMeterFixture (bool mono = false)
        {
            if (mono)
                makeMono (*processor);

            processor->editorHeight = 411.0;
            panel.setSize (962, 411);
        }

        IOMeter& make()
        {
            meter = std::make_unique<IOMeter> (*processor,
                                               [this] { return inputPeak; }, [this] { return inputLevel; },
                                               [this] { return outputPeak; }, [this] { return outputLevel; },
                                               [this] { return leftReduction; }, [this] { return rightReduction; });
            panel.addAndMakeVisible (*meter);
            meter->setBounds (681, 55, 241, 202);
            return *meter;
        }

        void tick (int count = 1)
        {
            for (int i = 0; i < count; ++i)
                meter->timerCallback (IOMeter::pollTimer);
        }

        juce::Image paint() { return ControlTest::paint (*meter); }

        std::unique_ptr<PluginProcessor> processor = TestSupport::createProcessor();
        float inputPeak = -100.0f, inputLevel = -60.0f, outputPeak = -100.0f, outputLevel = -60.0f;
        float leftReduction = 0.0f, rightReduction = 0.0f;
        juce::Component panel;
        std::unique_ptr<IOMeter> meter;
    };

    // Counts the repaints a component asks for: the framework tells a component's cached image about
    // each one before passing it up to the window.
    struct RepaintCounter : juce::CachedComponentImage
    {
        static RepaintCounter& attachTo (juce::Component& component)
        {
            auto* counter = new RepaintCounter();
            component.setCachedComponentImage (counter);   // the component owns it
            counter->clear();                               // setting it repaints once
            return *counter;
        }

        void paint (juce::Graphics&) override {}
        bool invalidateAll() override                              { ++count; wholeComponent = true; return true; }
        bool invalidate (const juce::Rectangle<int>& area) override { ++count; areas.add (area); return true; }
        void releaseResources() override {}

        void clear() { count = 0; areas.clear(); wholeComponent = false; }

        int count = 0;
        juce::RectangleList<int> areas;   // the areas asked for, in the component's pixels
        bool wholeComponent = false;
    };
}
