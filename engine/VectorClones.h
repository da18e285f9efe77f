#pragma once

// Marks a function whose loops are worth building twice: for AVX2 and for the baseline instruction
// set, the one to run picked when the library loads. Neither version fuses multiplies and adds, so
// both perform the same IEEE operations in the same order and give the same results on every machine.
// GCC only: Clang wants the attribute on a function's first declaration, and the loops are the same.
// W37_NO_VECTOR_CLONES builds the baseline alone, to check that both versions agree. ThreadSanitizer
// builds take the baseline too: the version is picked by a resolver that runs while the library is being
// loaded, before that sanitizer's runtime is ready for the instrumented code it calls.
#if defined (__has_feature)
 #if __has_feature (thread_sanitizer)
  #define W37_THREAD_SANITIZER 1
 #endif
#endif

#if defined (__SANITIZE_THREAD__)
 #define W37_THREAD_SANITIZER 1
#endif

#if defined (__x86_64__) && defined (__linux__) && defined (__GNUC__) && ! defined (__clang__) \
     && ! defined (W37_NO_VECTOR_CLONES) && ! defined (W37_THREAD_SANITIZER)
 #define W37_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define W37_VECTOR_CLONES
#endif
