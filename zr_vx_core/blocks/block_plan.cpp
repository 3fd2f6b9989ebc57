/*
 * Makes, reads and orders the keys of boundary segments, and sums a solution's counts along a
 * side. Fractions become integer codes before they enter a key, so keys can be matched exactly.
 * The part readers share one shape check, and the ordering of pitch exceptions builds on the key
 * ordering.
 */
#include "zr_vx_core/blocks/block_plan.hpp"

#include <stdexcept>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/uniform_solution.hpp"

namespace zr_vx_core {

// A fraction of 0.25 becomes 250000000. Fractions that differ by rounding noise alone normally
// share a code, where the raw doubles would compare unequal.
std::int64_t _fraction_code_v1752(double fraction) {
  return static_cast<std::int64_t>(zr_vantro_engine::py_round_int(fraction * 1e9));
}

SegmentKey _segment_key_v1752(const std::string& physical_key, double start_fraction, double end_fraction) {
  // The positions are fixed: the readers below take items 1 to 3 by index, and the ordering
  // compares from left to right.
  return IAKey::tuple({IAKeyAtom(std::string("segment")), IAKeyAtom(physical_key),
                       IAKeyAtom(_fraction_code_v1752(start_fraction)), IAKeyAtom(_fraction_code_v1752(end_fraction))});
}

namespace {
const IAKey::Tuple& segment_items(const SegmentKey& key) {
  // Checks length and item types but not the leading tag. The returned reference points into the
  // key and lasts no longer than it does.
  if (key.is_text() || key.items().size() != 4 || !std::holds_alternative<std::string>(key.items()[1]) ||
      !std::holds_alternative<std::int64_t>(key.items()[2]) || !std::holds_alternative<std::int64_t>(key.items()[3]))
    throw std::invalid_argument("not a segment key: " + key.literal_form());
  return key.items();
}
}  // namespace

const std::string& segment_physical_key(const SegmentKey& key) { return std::get<std::string>(segment_items(key)[1]); }
std::int64_t segment_start_code(const SegmentKey& key) { return std::get<std::int64_t>(segment_items(key)[2]); }
std::int64_t segment_end_code(const SegmentKey& key) { return std::get<std::int64_t>(segment_items(key)[3]); }

// Codes compare as numbers, so 250000000 comes before 1000000000, which text order would reverse.
std::strong_ordering segment_key_order(const SegmentKey& a, const SegmentKey& b) {
  if (a.is_text() || b.is_text()) {
    // Text keys (BRep edges) before tuples; texts among themselves by code points.
    if (a.is_text() && b.is_text()) return a.text().compare(b.text()) <=> 0;
    return a.is_text() ? std::strong_ordering::less : std::strong_ordering::greater;
  }
  const auto& x = a.items();
  const auto& y = b.items();
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    const bool xs = std::holds_alternative<std::string>(x[i]);
    const bool ys = std::holds_alternative<std::string>(y[i]);
    // Where the kinds differ at one position, the integer comes before the text, so mixed keys
    // still have a fixed order.
    if (xs != ys) return xs ? std::strong_ordering::greater : std::strong_ordering::less;
    if (xs) {
      const int c = std::get<std::string>(x[i]).compare(std::get<std::string>(y[i]));
      if (c != 0) return c <=> 0;
    } else {
      const auto c = std::get<std::int64_t>(x[i]) <=> std::get<std::int64_t>(y[i]);
      if (c != 0) return c;
    }
  }
  // When all shared items are equal, the shorter key comes first.
  return x.size() <=> y.size();
}

bool pitch_exception_less(const PitchCapException& a, const PitchCapException& b) {
  const auto c = segment_key_order(std::get<0>(a), std::get<0>(b));
  if (c != 0) return c < 0;
  if (std::get<1>(a) != std::get<1>(b)) return std::get<1>(a) < std::get<1>(b);
  return std::get<2>(a) < std::get<2>(b);
}

std::int64_t solution_side_total(const std::vector<SegmentKey>& side, const IntervalSolution& solution) {
  std::int64_t total = 0;
  // A key listed twice on the side is counted twice.
  for (const SegmentKey& k : side) total = _sat_add(total, solution_count(solution, k, 0));
  return total;
}

}  // namespace zr_vx_core
