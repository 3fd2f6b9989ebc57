/*
 * Finds the parameter rectangle of a face from its outer-loop samples or its display mesh. Both
 * routes end in one shared step that covers U and V separately with an interval that respects the
 * surface's periods; it expects unwrapped pairs, so the mesh route unwraps its own first. Too
 * little data gives an empty box with a label, while a null face throws.
 */
#include "zr_vx_core/host/uv_box.hpp"

#include <cmath>
#include <exception>
#include <stdexcept>

#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

bool _bbox_is_valid(const std::optional<UvBox>& bbox) {
  if (!bbox) return false;
  for (double x : *bbox) {
    if (!_finite_num(x) || !(std::fabs(x) < 1e100)) return false;
  }
  const auto& b = *bbox;
  // Absolute spans let a reversed interval pass: (2, 1, 0, 1) is valid, (0, 0, 0, 1) is not.
  return std::fabs(b[1] - b[0]) > ZERO_UV_SPAN && std::fabs(b[3] - b[2]) > ZERO_UV_SPAN;
}

bool _bbox_is_valid(const std::vector<double>& bbox) {
  if (bbox.empty()) return false;
  if (bbox.size() != 4) throw std::invalid_argument("a parameter box has four entries");
  return _bbox_is_valid(UvBox{bbox[0], bbox[1], bbox[2], bbox[3]});
}

UvBox _expand_uv_bbox(const UvBox& bbox, double frac) {
  const auto [u0, u1, v0, v1] = bbox;
  // The floor of 1.0 gives narrow boxes a real margin: (0, 4, 0, 0.5) with frac 0.1 becomes (-0.4,
  // 4.4, -0.1, 0.6).
  const double du = std::max(std::fabs(u1 - u0), 1.0) * frac;
  const double dv = std::max(std::fabs(v1 - v0), 1.0) * frac;
  return UvBox{u0 - du, u1 + du, v0 - dv, v1 + dv};
}

namespace {

// The intervals of a set of (already unwrapped) parameter pairs on `ev`'s surface.
bool intervals(const std::vector<Vec2>& uvs, const platform::Ptr<platform::SurfaceEvaluator>& ev,
               UvBox& box, bool pairs_first) {
  SurfaceParamRange r;
  SurfacePeriods p;
  // The flag decides only which evaluator read comes first; both are done before either result is
  // used.
  if (pairs_first) {
    r = _surface_param_range(ev);
    p = _periods(ev);
  } else {
    p = _periods(ev);
    r = _surface_param_range(ev);
  }
  // Without a usable range, 0.0 serves as the base of the covering interval.
  const double ru0 = r.ok ? r.u_min : 0.0;
  const double rv0 = r.ok ? r.v_min : 0.0;
  std::vector<double> us, vs;
  us.reserve(uvs.size());
  vs.reserve(uvs.size());
  for (const Vec2& uv : uvs) {
    us.push_back(uv[0]);
    vs.push_back(uv[1]);
  }
  const auto iu = _minimal_cover_interval(us, p.u_period, ru0);
  const auto iv = _minimal_cover_interval(vs, p.v_period, rv0);
  // The caller's box stays untouched when either direction has no interval.
  if (!iu || !iv) return false;
  box = UvBox{iu->start, iu->end, iv->start, iv->end};
  return true;
}

}  // namespace

UvBoxResult _uv_bbox_from_outer(const platform::Ptr<platform::BRepFace>& face,
                                double samples_per_coedge, double tol_cm) {
  if (!face) throw platform::HostError("no face");
  auto ev = face->evaluator();
  const OuterBoundarySamples s = _sample_outer_boundary(face, samples_per_coedge, tol_cm);
  if (s.uvs.size() < 2) return {std::nullopt, "outer loop UV unavailable"};
  UvBox box{};
  if (!intervals(s.uvs, ev, box, true)) return {std::nullopt, "outer loop interval failed"};
  if (!_bbox_is_valid(box)) return {std::nullopt, "outer loop bbox degenerate"};
  return {box, "outer-loop UV bbox / samples=" + std::to_string(s.uvs.size())};
}

UvBoxResult _uv_bbox_from_mesh(const platform::Ptr<platform::BRepFace>& face) {
  if (!face) throw platform::HostError("no face");
  auto ev = face->evaluator();
  std::vector<Vec2> pairs;
  try {
    auto manager = face->meshManager();
    if (!manager) throw platform::HostError("no mesh manager");
    auto calc = manager->createMeshCalculator();
    if (!calc) throw platform::HostError("no mesh calculator");
    absorb_failure([&] { calc->surfaceTolerance(0.002); });  // on failure it keeps its own
    auto mesh = calc->calculate();
    if (mesh) {
      for (const auto& t : mesh->textureCoordinates()) {
        try {
          // A coordinate that cannot be read is skipped and the rest are kept; only an interrupt
          // ends the loop.
          pairs.push_back(_p2(t));
        } catch (...) {
          rethrow_interrupt();
        }
      }
      // Nodes are inverted only when no texture coordinate at all was read; a single readable one
      // rules this route out.
      if (pairs.empty()) {
        for (const auto& node : mesh->nodeCoordinates()) {
          try {
            platform::Ptr<platform::Point2D> q;
            if (ev && ev->getParameterAtPoint(node, q) && q) pairs.push_back(_p2(q));
          } catch (...) {
            rethrow_interrupt();
          }
        }
      }
    }
  } catch (const std::exception& e) {
    // Must precede the logging, so that an interrupt is passed on instead of being reported as a
    // mesh failure.
    rethrow_interrupt();
    _log(std::string("mesh UV bbox failed: ") + e.what());
  } catch (...) {
    _log("mesh UV bbox failed: unknown error");
  }
  // Pairs gathered before a failure still count: with two or more the box is built from them,
  // otherwise a missing mesh and a failed calculation both end here.
  if (pairs.size() < 2) return {std::nullopt, "mesh UV unavailable"};
  pairs = _unwrap_uvs(pairs, ev);
  UvBox box{};
  if (!intervals(pairs, ev, box, false)) return {std::nullopt, "mesh UV interval failed"};
  return {box, "mesh UV bbox"};
}

}  // namespace zr_vx_core
