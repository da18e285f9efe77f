#pragma once

// Counts what a thread must not do on the audio path: heap allocations and frees, mutex locks and
// file opens. The test executable replaces malloc/free, pthread_mutex_lock and open with versions
// that count when the calling thread is being watched and otherwise forward to the C library.

#include <cstdint>

namespace RealtimeGuard
{
    struct Counts
    {
        std::uint64_t allocations = 0, frees = 0, locks = 0, fileOpens = 0;

        std::uint64_t total() const noexcept { return allocations + frees + locks + fileOpens; }
    };

    // Watches the calling thread while this object lives, then adds what it saw to 'result'.
    class ScopedWatch
    {
    public:
        explicit ScopedWatch (Counts& result) noexcept;
        ~ScopedWatch();

        ScopedWatch (const ScopedWatch&) = delete;
        ScopedWatch& operator= (const ScopedWatch&) = delete;

    private:
        Counts& result;
        Counts atStart;
    };

    // Counts made so far on the calling thread while it was watched.
    Counts countsOfThisThread() noexcept;

    // True when the replacements are linked in and active (they are not under sanitizers).
    bool isActive() noexcept;
}
