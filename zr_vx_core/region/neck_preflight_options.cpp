/*
 * Turns a prepared region into neck preflight options from fixed thresholds; a projection is
 * required, and its absence throws before any options are returned.
 */
#include "zr_vx_core/region/neck_preflight_options.hpp"

#include <stdexcept>

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

zve::NeckPreflightOptions _region_neck_preflight_options_v52(const RegionPrep& prep) {
  zve::NeckPreflightOptions o;
  // Without a lift to 3D the 2D points are not passed on either.
  if (prep.mapping && prep.mapping->to3d) o.mapping = zve::NeckPreflightMapping{prep.mapping->pts2, prep.mapping->to3d};
  o.neck_ratio = 0.18;
  o.min_contrast = 1.18;
  o.min_local_floor = 0.82;
  o.prominent_score = 0.42;
  o.prominent_contrast = 1.45;
  if (!prep.project.fn) throw std::runtime_error("the prepared region has no projection");
  o.project = prep.project.fn;
  return o;
}

}  // namespace zr_vx_core
