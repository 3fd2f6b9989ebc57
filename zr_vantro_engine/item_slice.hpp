// Sides of closed item loops.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <vector>

#include "zr_vantro_engine/loop_item.hpp"

namespace zr_vantro_engine {

// The items of `loop` from place i0 forward to place i1, both included, wrapping past the end:
// ((i1 - i0) mod n) + 1 items, the loop's own records (shared, not copied). Throws
// std::runtime_error "invalid side slice indices" for an empty loop or a place outside
// 0 .. n - 1 (negative places are invalid, not counted from the end).
// The items of `loop` from place i0 forward to place i1, both included, for places already
// known to lie in 0 .. n - 1; a walk that does not meet i1 within n + 1 steps throws
// std::runtime_error(no_close_message).
template <class Item>
std::vector<Item> walk_loop_forward(const std::vector<Item>& loop, long long i0, long long i1,
                                    const char* no_close_message) {
  const long long n = static_cast<long long>(loop.size());
  std::vector<Item> out;
  long long i = i0;
  for (long long step = 0; step < n + 1; ++step) {
    out.push_back(loop[static_cast<std::size_t>(i)]);
    if (i == i1) return out;
    i = (i + 1) % n;
  }
  throw std::runtime_error(no_close_message);
}

// The items of `loop` from place i0 forward to place i1, both included, wrapping past the end:
// ((i1 - i0) mod n) + 1 items, the loop's own records (shared, not copied). Throws
// std::runtime_error "invalid side slice indices" for an empty loop or a place outside
// 0 .. n - 1 (negative places are invalid, not counted from the end).
template <class Item>
std::vector<Item> slice_loop_items(const std::vector<Item>& loop, long long i0, long long i1) {
  const long long n = static_cast<long long>(loop.size());
  if (n < 1 || i0 < 0 || i0 >= n || i1 < 0 || i1 >= n)
    throw std::runtime_error("invalid side slice indices");
  return walk_loop_forward(loop, i0, i1, "side slice walk did not close");
}

inline ItemLoop _slice_items(const ItemLoop& loop, long long i0, long long i1) {
  return slice_loop_items(loop, i0, i1);
}

}  // namespace zr_vantro_engine
