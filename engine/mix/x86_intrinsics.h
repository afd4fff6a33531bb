// The x86 vector intrinsics of the mixer's wide loops, on x86 only. GCC 12's AVX-512 intrinsics
// start from a vector left undefined on purpose, which its uninitialised-use warnings blame on
// the code that calls them: those warnings are kept out of the header alone.
#pragma once

#include "engine/mix/cpu_features.h"

#if XMCUE_X86
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif
