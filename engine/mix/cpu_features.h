// Which instruction sets beyond the x86-64 baseline the processor offers, for the loops that
// have a wider form; asked once. A build with XMCUE_WIDE_PATHS off, or for another
// architecture, answers no to both.
#pragma once

// Whether the wide forms are compiled at all: on x86 processors only.
#if defined(__x86_64__) || defined(__i386__)
#define XMCUE_X86 1
#else
#define XMCUE_X86 0
#endif

namespace player {

// False in a build configured with XMCUE_WIDE_PATHS off, where every loop takes its portable form.
inline constexpr bool kWidePaths =
#if (defined(XMCUE_WIDE_PATHS) && !XMCUE_WIDE_PATHS) || !XMCUE_X86
    false;
#else
    true;
#endif

inline bool HasAvx2() {
#if XMCUE_X86
  if constexpr (!kWidePaths) return false;
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  return has_avx2;
#else
  return false;
#endif
}

// AVX-512 with its byte and word instructions; no in a build configured with XMCUE_AVX512 off.
inline bool HasAvx512() {
#if XMCUE_X86 && (!defined(XMCUE_AVX512) || XMCUE_AVX512)
  if constexpr (!kWidePaths) return false;
  static const bool has_avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return has_avx512;
#else
  return false;
#endif
}

}  // namespace player
