/*
 * Provides small helpers for comparing and copying geometry: integer keys that let nearby points
 * be matched by equality, a copy of a cage, and a test that moving vertices has not flipped a
 * quad.
 */
#include "zr_vx_core/host/quad_mesh_copy.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

std::array<std::int64_t, 3> _qpoint_key_v152(std::span<const double> point, double tolerance) {
  // The floor keeps the divisor positive for a zero or negative tolerance. With step 0.5,
  // coordinate 1.25 becomes 2.5 and rounds to 2, while 1.75 becomes 3.5 and rounds to 4.
  const double step = std::max(tolerance, POINT_KEY_STEP_FLOOR);
  std::array<std::int64_t, 3> key{0, 0, 0};
  const std::size_t n = std::min<std::size_t>(3, point.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double q = zr_vantro_engine::round_half_even(point[i] / step);
    // Checked before the cast, which is undefined for values out of range. The upper bound is
    // 2^63, itself one too large, hence >=; the lower bound -2^63 still fits.
    if (!std::isfinite(q) || q >= 9.2233720368547758e18 || q < -9.2233720368547758e18)
      throw std::overflow_error("point key coordinate out of range");
    key[i] = static_cast<std::int64_t>(q);
  }
  return key;
}

std::array<std::int64_t, 3> _qpoint_key_v152(const std::array<double, 3>& point, double tolerance) {
  return _qpoint_key_v152(std::span<const double>(point.data(), point.size()), tolerance);
}

zr_vantro_engine::QuadMesh _clone_vantro_mesh_v151(const zr_vantro_engine::QuadMesh& mesh) {
  zr_vantro_engine::QuadMesh out;
  out.verts = mesh.verts;
  out.locked = mesh.locked;
  out.quads = mesh.quads;
  return out;
}

bool _no_quad_turned(const zr_vantro_engine::QuadMesh& moved, const zr_vantro_engine::QuadMesh& reference) {
  // Quads are paired by index, so reference needs at least as many as moved, in the same order.
  // The negated comparison also rejects a dot product that is zero or NaN.
  for (std::size_t q = 0; q < moved.quads.size(); ++q)
    if (!(_dot(moved.quad_normal(moved.quads[q]), reference.quad_normal(reference.quads[q])) > 0.0)) return false;
  return true;
}

}  // namespace zr_vx_core
