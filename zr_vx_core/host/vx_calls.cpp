/*
 * Forwards polyline and corner computations to the geometry engine once the shared state is known
 * to hold an engine handle. Each wrapper makes that check first, so an absent engine shows up as
 * EngineUnavailable before any engine function is entered. Otherwise the wrappers only adapt
 * counts, index lists and the normal callback to the engine's types, and let its exceptions
 * through.
 */
#include "zr_vx_core/host/vx_calls.hpp"

#include "zr_vantro_engine/corner_augment.hpp"
#include "zr_vantro_engine/corners.hpp"
#include "zr_vantro_engine/polyline.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

void vx_require_engine() {
  if (!state()._vx) throw EngineUnavailable("the geometry engine is not loaded");
}

namespace {
// The engine's normal query: a point without a normal fails the engine's computation.
std::function<zr_vantro_engine::Vec3(const zr_vantro_engine::Vec3&)> engine_normal(const NormalAtFn& normal_at) {
  // An empty callback must stay empty: wrapped in the lambda it would look callable and then throw
  // on its first use.
  if (!normal_at) return nullptr;
  // The callback is captured by value, so the returned function does not depend on the lifetime of
  // the caller's reference.
  return [normal_at](const zr_vantro_engine::Vec3& p) {
    auto n = normal_at(p);
    if (!n) throw std::runtime_error("no surface normal at a loop point");
    return *n;
  };
}
}  // namespace

std::int64_t vx_uniform_tolerance_divisions_open_polyline3(const std::vector<Vec3>& pts, double tol,
                                                           std::int64_t max_divisions) {
  vx_require_engine();
  // The engine takes the count as a double, which holds whole numbers exactly up to 2^53.
  return zr_vantro_engine::uniform_tolerance_divisions_open_polyline3(pts, tol, static_cast<double>(max_divisions));
}

std::int64_t vx_tolerance_divisions_open_polyline3(const std::vector<Vec3>& pts, double tol) {
  vx_require_engine();
  return zr_vantro_engine::tolerance_divisions_open_polyline3(pts, tol);
}

std::vector<Vec3> vx_canonical_resample_open_polyline3(const std::vector<Vec3>& pts, std::int64_t divisions,
                                                       double tol, bool adaptive) {
  vx_require_engine();
  return zr_vantro_engine::canonical_resample_open_polyline3(pts, static_cast<double>(divisions), tol, adaptive);
}

double vx_uniform_chord_error_open_polyline3(const std::vector<Vec3>& pts, std::int64_t divisions) {
  vx_require_engine();
  return zr_vantro_engine::uniform_chord_error_open_polyline3(pts, static_cast<double>(divisions));
}

std::vector<double> vx_turning_profile3(const std::vector<Vec3>& pts3, const NormalAtFn& normal_at,
                                        double window_frac) {
  vx_require_engine();
  return zr_vantro_engine::_turning_profile3(pts3, engine_normal(normal_at), window_frac);
}

std::vector<std::int64_t> vx_augment_corners_to_four(const zr_vantro_engine::ItemLoop& loop,
                                                     const std::vector<std::int64_t>& idxs, double corner_thresh_deg,
                                                     const NormalAtFn& normal_at) {
  vx_require_engine();
  // The indices are copied one by one because std::int64_t and long long can be distinct types of
  // the same width, and vectors of the two do not convert into each other.
  std::vector<long long> in(idxs.begin(), idxs.end());
  auto out = zr_vantro_engine::_augment_corners_to_four(loop, in, corner_thresh_deg, engine_normal(normal_at));
  return std::vector<std::int64_t>(out.begin(), out.end());
}

}  // namespace zr_vx_core
