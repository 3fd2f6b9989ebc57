#pragma once
// A digest of 64-bit words, for the caches that find what they kept by it and then compare the
// key in full: the same words in the same order give the same digest.
#include <cstdint>

namespace zr_vx_core {

struct BitDigest {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL;

  void add(std::uint64_t w) {
    h ^= w;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 32;
  }
};

}  // namespace zr_vx_core
