#include "editor/PicturePrefetch.h"

#include "controls/FilmStrip.h"

class PicturePrefetch::Worker : public juce::Thread
{
public:
    explicit Worker (PicturePrefetch& o) : juce::Thread ("w37 picture prefetch"), owner (o) {}

    void run() override
    {
        while (! threadShouldExit())
        {
            const auto i = owner.next++;

            if (i >= owner.pictures.size())
                return;

            FilmStrip::decodeShared (owner.pictures[i]);
        }
    }

private:
    PicturePrefetch& owner;
};

PicturePrefetch::PicturePrefetch (std::vector<ImageRegistry::ImageData> toDecode, int threadCount)
    : pictures (std::move (toDecode))
{
    const auto count = juce::jlimit (0, (int) pictures.size(), threadCount);

    for (int i = 0; i < count; ++i)
    {
        workers.push_back (std::make_unique<Worker> (*this));
        workers.back()->startThread();
    }
}

PicturePrefetch::~PicturePrefetch()
{
    for (auto& w : workers)
        w->signalThreadShouldExit();

    // A decode cannot be cut short; the longest takes a few hundred milliseconds.
    for (auto& w : workers)
        w->waitForThreadToExit (-1);
}

int PicturePrefetch::defaultThreadCount()
{
    return juce::jlimit (1, 4, juce::SystemStats::getNumCpus() - 2);
}

bool PicturePrefetch::isDone() const
{
    for (auto& w : workers)
        if (w->isThreadRunning())
            return false;

    return true;
}
