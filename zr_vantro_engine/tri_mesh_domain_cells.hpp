// Integer cell indices shared by the welding, stitching and search grids of TriMeshDomain.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

namespace zr_vantro_engine::domain_cells {

// The largest integer not above `q` (so -0.5 gives -1), as a 64-bit index; no value when `q`
// is not finite or its floor does not fit with one cell of margin on either side (a neighbour
// index k +- 1 never overflows).
inline std::optional<std::int64_t> floor_index(double q) {
  if (!std::isfinite(q)) return std::nullopt;
  const double f = std::floor(q);
  // 2^63 is exact in double; the doubles just inside it lie 1024 apart, so k + 1 and k - 1
  // of any accepted floor stay representable.
  if (!(f > -9223372036854775808.0 && f < 9223372036854775808.0)) return std::nullopt;
  return static_cast<std::int64_t>(f);
}

}  // namespace zr_vantro_engine::domain_cells
