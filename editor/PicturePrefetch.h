#pragma once

#include "resources/ImageRegistry.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

// Decodes pictures into the framework's image cache on a few threads of its own, in the order
// given, so that the paint that draws them finds them decoded (a picture still being decoded when
// it is drawn is waited for, not decoded twice). The threads end when the list is done. Destroying
// the prefetch stops it taking further pictures and waits for the ones being decoded.
class PicturePrefetch
{
public:
    PicturePrefetch (std::vector<ImageRegistry::ImageData> pictures, int threadCount);
    ~PicturePrefetch();

    // Threads for a prefetch on this machine: a few, leaving cores to the host.
    static int defaultThreadCount();

    bool isDone() const;

private:
    class Worker;

    std::vector<ImageRegistry::ImageData> pictures;
    std::atomic<size_t> next { 0 };
    std::vector<std::unique_ptr<Worker>> workers;

    JUCE_DECLARE_NON_COPYABLE (PicturePrefetch)
};
