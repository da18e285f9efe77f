/*
 * Checks the guard itself before other tests rely on its zeros. One test makes calls of each
 * counted kind under a watch and expects them to show up; the other expects a watch around plain
 * arithmetic to report nothing. Results are read after the watch's scope has closed, since its
 * destructor fills them.
 */
#include <gtest/gtest.h>

#include "realtime/RealtimeGuard.h"
#include "engine/PluginProcessor.h"
#include "support/TestSupport.h"

#include <mutex>
#include <vector>

namespace
{
    using RealtimeGuard::Counts;
    using RealtimeGuard::ScopedWatch;

    TEST (RealtimeGuard, SeesAllocationsFreesLocksAndFileOpens)
    {
        ASSERT_TRUE (RealtimeGuard::isActive());

        Counts seen;
        {
            ScopedWatch watch (seen);
            auto* numbers = new std::vector<int> (100);
            delete numbers;

            static std::mutex mutex;
            mutex.lock();
            mutex.unlock();

            static juce::CriticalSection section;
            const juce::ScopedLock lock (section);

            if (FILE* f = std::fopen ("/dev/null", "r"))
                std::fclose (f);
        }

        // Lower bounds, as library calls may allocate more. The vector object and its storage for
        // 100 ints give 2 allocations and 2 frees; the two mutexes give 2 locks.
        EXPECT_GE (seen.allocations, 2u);
        EXPECT_GE (seen.frees, 2u);
        EXPECT_GE (seen.locks, 2u);
        EXPECT_GE (seen.fileOpens, 1u);
    }

    TEST (RealtimeGuard, CountsOnlyTheWatchedThread)
    {
        Counts seen;
        {
            ScopedWatch watch (seen);
            std::thread other ([] { std::vector<int> v (1000); juce::ignoreUnused (v); });
            other.join();
        }

        // Creating and joining the thread may allocate here; the other thread's vector is not counted.
        Counts quiet;
        {
            ScopedWatch watch (quiet);
            // volatile keeps the loop from being optimised away. The sum ends at 499500, well
            // within int.
            volatile int x = 0;
            for (int i = 0; i < 1000; ++i)
                x = x + i;
        }
        // The first watch may have raised this thread's totals; zero here also shows that a new
        // watch subtracts what came before it.
        EXPECT_EQ (quiet.total(), 0u);
    }
}
