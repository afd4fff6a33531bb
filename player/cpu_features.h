// Which instruction sets beyond the x86-64 baseline the processor offers, for the loops that
// have a wider form; asked once.
#pragma once

namespace player {

inline bool HasAvx2() {
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  return has_avx2;
}

// AVX-512 with its byte and word instructions.
inline bool HasAvx512() {
  static const bool has_avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return has_avx512;
}

}  // namespace player
