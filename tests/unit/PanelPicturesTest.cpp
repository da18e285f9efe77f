// The pictures the editor decodes ahead: the list is exactly what the first paint of the editor
// decodes, in every theme, layout, bus layout, meter mode and final stage; the prefetch decodes a
// list on its threads once each and can be destroyed at any moment.

#include "support/EditorTestSupport.h"
#include "support/MeterTestSupport.h"

#include "controls/FilmStrip.h"
#include "editor/PanelPictures.h"
#include "editor/PicturePrefetch.h"
#include "resources/ImageRegistry.h"

#include <set>

using namespace EditorTest;

namespace
{
    // Every embedded picture that the image cache holds decoded now.
    std::set<const void*> cachedPictures()
    {
        std::set<const void*> cached;

        for (const auto& entry : ImageRegistry::entries())
            if (FilmStrip::isCached (entry.image))
                cached.insert (entry.image.data);

        return cached;
    }

    juce::String namesOf (const std::set<const void*>& pictures)
    {
        juce::StringArray names;

        for (const auto& entry : ImageRegistry::entries())
            if (pictures.count (entry.image.data) != 0)
                names.addIfNotAlreadyThere (entry.name);

        return names.joinIntoString (", ");
    }
}

TEST (PanelPictures, TheListIsWhatTheFirstPaintDecodes)
{
    struct Case
    {
        const char* name;
        bool bright, compact, mono;
        int meterMode, finalMode;
        bool oversampling;
    };

    const Case cases[] {
        { "bright, full, stereo, VU",           true,  false, false, 0, 1, false },
        { "dark, full, stereo, VU",             false, false, false, 0, 1, false },
        { "bright, compact",                    true,  true,  false, 0, 1, false },
        { "dark, compact, GR",                  false, true,  false, 1, 2, false },
        { "bright, full, mono",                 true,  false, true,  0, 1, false },
        { "dark, full, GR, clipper",            false, false, false, 1, 2, true },
        { "bright, full, PK, no final stage",   true,  false, false, 2, 0, true },
    };

    const auto animation = ImageRegistry::animationStrip();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::ImageCache::releaseUnusedImages();

        Instance instance;

        if (c.mono)
            MeterTest::makeMono (*instance.processor);

        instance.setExtra (ParameterIDs::globalThemeKey, c.bright ? 2 : 1);
        instance.setExtra (ParameterIDs::compactViewKey, c.compact ? 2 : 1);
        instance.setExtra (ParameterIDs::ioMeterModeKey, c.meterMode + 1);
        TestSupport::setPlainValue (*instance.processor->parameterTree.getParameter (ParameterIDs::limiterMode), (float) c.finalMode);
        TestSupport::setPlainValue (*instance.processor->parameterTree.getParameter (ParameterIDs::osSwitch), c.oversampling ? 1.0f : 0.0f);

        auto& editor = instance.open();
        pump (50);   // the stored meter mode arrives asynchronously; the lamps' timer shows the stages
        instance.panel().timerCallback (W37GUI::lampsTimer);
        ASSERT_EQ (instance.panel().ioMeter.mode, c.meterMode);

        std::set<const void*> listed;

        for (const auto& p : PanelPictures::toDraw (editor))
            listed.insert (p.data);

        EXPECT_EQ (listed.count (animation.data), 0u) << "the animation decodes its own strip";

        const auto before = cachedPictures();
        snapshot (editor);
        auto after = cachedPictures();
        after.erase (animation.data);

        std::set<const void*> decoded;

        for (const auto* p : after)
            if (before.count (p) == 0)
                decoded.insert (p);

        std::set<const void*> missing, extra;

        for (const auto* p : decoded)
            if (listed.count (p) == 0)
                missing.insert (p);

        for (const auto* p : listed)
            if (decoded.count (p) == 0 && before.count (p) == 0)
                extra.insert (p);

        EXPECT_TRUE (missing.empty()) << "decoded by the paint but not listed: " << namesOf (missing);
        EXPECT_TRUE (extra.empty()) << "listed but not drawn: " << namesOf (extra);
        EXPECT_GT (decoded.size(), 10u);
    }
}

TEST (PanelPictures, TheListComesLargestFirst)
{
    Instance instance;
    const auto list = PanelPictures::toDraw (instance.open());
    ASSERT_GT (list.size(), 10u);

    for (size_t i = 1; i < list.size(); ++i)
        EXPECT_GE (PanelPictures::pixelCount (list[i - 1]), PanelPictures::pixelCount (list[i])) << "at " << i;

    EXPECT_EQ (PanelPictures::pixelCount (ImageRegistry::animationStrip()), 1914 * 31800);
    EXPECT_EQ (PanelPictures::pixelCount (ControlTest::undecodableBlock()), 0);
}

TEST (PicturePrefetch, DecodesItsListOnceOnItsThreadsAndStopsWhenDestroyed)
{
    std::vector<ImageRegistry::ImageData> pictures;

    for (int i = 0; i < 12; ++i)
        pictures.push_back (ControlTest::solidStrip (200, 300, 10));

    // The whole list: each picture decoded once, all cached, the threads done.
    {
        const auto before = FilmStrip::decodeCount();
        PicturePrefetch prefetch (pictures, 4);
        std::vector<juce::Image> held;

        // The message thread drawing the same pictures meanwhile waits for them instead of decoding.
        for (const auto& p : pictures)
            held.push_back (FilmStrip::decodeShared (p));

        for (int i = 0; i < 500 && ! prefetch.isDone(); ++i)
            juce::Thread::sleep (5);

        EXPECT_TRUE (prefetch.isDone());
        EXPECT_EQ (FilmStrip::decodeCount(), before + (int) pictures.size());

        for (const auto& p : pictures)
            EXPECT_TRUE (FilmStrip::isCached (p));
    }

    // Destroyed at once: it waits for the decodes under way and takes no more.
    std::vector<ImageRegistry::ImageData> more;

    for (int i = 0; i < 40; ++i)
        more.push_back (ControlTest::solidStrip (400, 500, 10));

    const auto before = FilmStrip::decodeCount();
    {
        PicturePrefetch prefetch (more, 2);
    }

    const auto decoded = FilmStrip::decodeCount() - before;
    EXPECT_LT (decoded, (int) more.size());
    juce::Thread::sleep (50);
    EXPECT_EQ (FilmStrip::decodeCount() - before, decoded) << "nothing decoded after the prefetch is gone";

    // Nothing to do, or no threads: nothing starts.
    PicturePrefetch none ({}, 4), noThreads (pictures, 0);
    EXPECT_TRUE (none.isDone());
    EXPECT_TRUE (noThreads.isDone());
    EXPECT_GE (PicturePrefetch::defaultThreadCount(), 1);
    EXPECT_LE (PicturePrefetch::defaultThreadCount(), 4);
}
