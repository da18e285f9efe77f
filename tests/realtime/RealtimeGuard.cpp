/*
 * Stands in for the C library's heap, mutex and file-open calls throughout the test executable and
 * counts them on threads that are being watched. A replacement calls count(), which does nothing
 * unless the calling thread's flag is set, and then forwards to the real function. ScopedWatch
 * snapshots the thread's running totals and sets the flag; its destructor clears the flag and adds
 * the difference to the caller's result. Flag and totals are per thread, while the abort switch
 * and the resolved function pointers are shared by the whole process.
 */
#include "realtime/RealtimeGuard.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstdarg>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>

// glibc's own entry points. The heap replacements call these directly because dlsym may itself
// allocate, and looking up malloc that way could re-enter malloc before it had a target.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);
}

namespace
{
    thread_local bool watching = false;
    // Running totals that are not reset between watches, so a reader must compare against an
    // earlier snapshot.
    thread_local RealtimeGuard::Counts counts;
    bool abortOnViolation = false;

    using MutexFunction = int (*) (pthread_mutex_t*);
    using OpenFunction = int (*) (const char*, int, ...);
    using FopenFunction = FILE* (*) (const char*, const char*);

    MutexFunction realLock = nullptr;
    MutexFunction realTryLock = nullptr;
    OpenFunction realOpen = nullptr;
    OpenFunction realOpen64 = nullptr;
    FopenFunction realFopen = nullptr;

    __attribute__ ((constructor)) void resolveRealFunctions()
    {
        realLock = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
        realTryLock = reinterpret_cast<MutexFunction> (dlsym (RTLD_NEXT, "pthread_mutex_trylock"));
        realOpen = reinterpret_cast<OpenFunction> (dlsym (RTLD_NEXT, "open"));
        realOpen64 = reinterpret_cast<OpenFunction> (dlsym (RTLD_NEXT, "open64"));
        realFopen = reinterpret_cast<FopenFunction> (dlsym (RTLD_NEXT, "fopen"));
        abortOnViolation = std::getenv ("W37_RT_ABORT") != nullptr;
    }

    // Set W37_RT_ABORT to stop in a debugger at the first offending call.
    inline void count (std::uint64_t RealtimeGuard::Counts::* field) noexcept
    {
        if (! watching)
            return;

        // Counted before the abort, so the debugger already shows the offending call in the
        // totals.
        ++(counts.*field);

        if (abortOnViolation)
            std::abort();
    }

    template <typename Function>
    Function resolved (Function& function, const char* name) noexcept
    {
        // Code that runs during start-up can lock or open a file before resolveRealFunctions() has
        // run, so a null pointer is looked up here on first use.
        if (function == nullptr)
            function = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));

        return function;
    }
}

//==============================================================================
extern "C"
{
    void* malloc (size_t size)                      { count (&RealtimeGuard::Counts::allocations); return __libc_malloc (size); }
    void* calloc (size_t n, size_t size)            { count (&RealtimeGuard::Counts::allocations); return __libc_calloc (n, size); }
    // One realloc counts as one allocation, even when it moves the block; no free is added for the
    // old one.
    void* realloc (void* p, size_t size)            { count (&RealtimeGuard::Counts::allocations); return __libc_realloc (p, size); }
    void* memalign (size_t alignment, size_t size)  { count (&RealtimeGuard::Counts::allocations); return __libc_memalign (alignment, size); }
    void* aligned_alloc (size_t alignment, size_t size) { count (&RealtimeGuard::Counts::allocations); return __libc_memalign (alignment, size); }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        count (&RealtimeGuard::Counts::allocations);
        *result = __libc_memalign (alignment, size);
        // A null result is an error only for a non-zero size: null for 16 bytes gives 12, null for
        // 0 bytes gives 0.
        return *result != nullptr || size == 0 ? 0 : 12; // ENOMEM
    }

    void free (void* p)
    {
        // Freeing null does nothing in C, so it is not a violation.
        if (p != nullptr)
            count (&RealtimeGuard::Counts::frees);

        __libc_free (p);
    }

    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        count (&RealtimeGuard::Counts::locks);
        return resolved (realLock, "pthread_mutex_lock") (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        // Counted before the attempt, so a try that finds the mutex taken counts as well.
        count (&RealtimeGuard::Counts::locks);
        return resolved (realTryLock, "pthread_mutex_trylock") (mutex);
    }

    int open (const char* path, int flags, ...)
    {
        count (&RealtimeGuard::Counts::fileOpens);
        va_list args;
        va_start (args, flags);
        const auto mode = static_cast<mode_t> (va_arg (args, int));
        va_end (args);
        return resolved (realOpen, "open") (path, flags, mode);
    }

    int open64 (const char* path, int flags, ...)
    {
        count (&RealtimeGuard::Counts::fileOpens);
        va_list args;
        va_start (args, flags);
        const auto mode = static_cast<mode_t> (va_arg (args, int));
        va_end (args);
        return resolved (realOpen64, "open64") (path, flags, mode);
    }

    FILE* fopen (const char* path, const char* mode)
    {
        count (&RealtimeGuard::Counts::fileOpens);
        return resolved (realFopen, "fopen") (path, mode);
    }
}

//==============================================================================
namespace RealtimeGuard
{
    // The snapshot is taken before the flag is set. Watches on one thread must not overlap,
    // because the first one destroyed clears the flag for both.
    ScopedWatch::ScopedWatch (Counts& r) noexcept : result (r), atStart (counts)
    {
        watching = true;
    }

    ScopedWatch::~ScopedWatch()
    {
        watching = false;
        // Adds instead of assigning, so several watches in turn can collect into one Counts.
        result.allocations += counts.allocations - atStart.allocations;
        result.frees += counts.frees - atStart.frees;
        result.locks += counts.locks - atStart.locks;
        result.fileOpens += counts.fileOpens - atStart.fileOpens;
    }

    Counts countsOfThisThread() noexcept { return counts; }

    bool isActive() noexcept
    {
        // A watched allocation must be seen; the volatile pointer keeps the call from being elided.
        const juce::ScopedValueSetter<bool> noAbort (abortOnViolation, false);
        Counts seen;
        {
            // The inner scope matters: seen is filled only when watch is destroyed. Without the
            // replacements both counts stay 0 and the result is false.
            ScopedWatch watch (seen);
            void* volatile p = std::malloc (16);
            std::free (p);
        }
        return seen.allocations == 1 && seen.frees == 1;
    }
}
