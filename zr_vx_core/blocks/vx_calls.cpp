/*
 * Gives the callers of the geometry engine one failure type to handle. Each service function first
 * runs vx_require_engine, which throws EngineUnavailable when the state holds no engine handle,
 * and then missing, which throws the same type with the service's name in the text, so the message
 * tells the two cases apart.
 */
#include "zr_vx_core/blocks/vx_calls.hpp"

#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

void vx_require_engine() {
  if (!state()._vx) throw EngineUnavailable("the geometry engine is not loaded");
}

namespace {
// The noreturn mark lets functions with a return type end on this call without a return statement.
[[noreturn]] void missing(const char* name) {
  throw EngineUnavailable(std::string("the geometry engine has no ") + name);
}
}  // namespace

std::int64_t vx_uniform_tolerance_divisions_open_polyline3(const std::vector<Vec3>&, double, std::int64_t) {
  vx_require_engine();
  missing("uniform_tolerance_divisions_open_polyline3");
}

std::int64_t vx_tolerance_divisions_open_polyline3(const std::vector<Vec3>&, double) {
  vx_require_engine();
  missing("tolerance_divisions_open_polyline3");
}

std::vector<Vec3> vx_canonical_resample_open_polyline3(const std::vector<Vec3>&, std::int64_t, double, bool) {
  vx_require_engine();
  missing("canonical_resample_open_polyline3");
}

std::vector<double> vx_turning_profile3(const std::vector<Vec3>&, const NormalAtFn&, double) {
  vx_require_engine();
  missing("_turning_profile3");
}

}  // namespace zr_vx_core

namespace zr_vx_core {

std::vector<std::int64_t> vx_augment_corners_to_four(const zr_vantro_engine::ItemLoop&, const std::vector<std::int64_t>&,
                                                     double, const NormalAtFn&) {
  vx_require_engine();
  missing("_augment_corners_to_four");
}

}  // namespace zr_vx_core
