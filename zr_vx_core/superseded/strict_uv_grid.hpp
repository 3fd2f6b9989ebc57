#pragma once
// The earlier strict grid of one face: a scan-line lattice inside the outer trim loop (or,
// where allowed, the plain rectangle over the parameter box) evaluated point by point.
#include <array>
#include <optional>
#include <string>

#include "platform/api/geometry.hpp"
#include "zr_vx_core/host/uv_grid.hpp"

namespace zr_vx_core {

struct StrictUvGridInfo {
  // The lattice record's box as that record writes it: (umin, umax, vmin, vmax) after a scan,
  // (umin, vmin, umax, vmax) after the rectangle fallback.
  std::optional<std::array<double, 4>> bbox;
  std::string bbox_source;
  std::string eval_label;
  long long eval_fail = 0;
  long long underlying = 0;  // pairs given a point by either evaluator
  long long fallback = 0;    // pairs given the point-on-face; equals eval_fail
  long long expected_quads = 0;
  int scan_invalid = 0;
  std::string scan_orientation;
};

struct StrictUvGridResult {
  PointGrid grid;
  bool reverse = false;  // the grid faces against the surface normal; the grid is not reversed
  StrictUvGridInfo info;
};

// Each lattice pair is evaluated on the surface evaluator of the face's choice first and on the
// face's own evaluator second; a pair neither can place gets the face's point-on-face (the
// origin when that cannot be read). A failed scan is logged as "Boundary scan failed: {}" and
// then, unless a fallback flag is set, throws std::runtime_error with that same text.
StrictUvGridResult _build_strict_uv_grid(const platform::Ptr<platform::BRepFace>& face, double u_div,
                                         double v_div, double samples_per_coedge, double tol_cm,
                                         bool allow_mesh_bbox = false,
                                         bool allow_full_param_fallback = false);

}  // namespace zr_vx_core
