#pragma once

// Marks a function whose loops are worth building twice: for AVX2 and for the baseline instruction
// set, the one to run picked when the library loads. Neither version fuses multiplies and adds, so
// both perform the same IEEE operations in the same order and give the same results on every machine.
// W37_NO_VECTOR_CLONES builds the baseline alone, to check that both versions agree.
#if defined (__x86_64__) && defined (__linux__) && (defined (__GNUC__) || defined (__clang__)) && ! defined (W37_NO_VECTOR_CLONES)
 #define W37_VECTOR_CLONES __attribute__ ((target_clones ("avx2", "default")))
#else
 #define W37_VECTOR_CLONES
#endif
