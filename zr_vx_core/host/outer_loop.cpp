/*
 * Walks from a face to its boundary samples: the outer loop is picked, its coedges are put in
 * order, each is sampled on its own, and the pieces are turned, joined, unwrapped and cleaned.
 * Parameter pairs and model points travel in parallel vectors, so whatever reverses, drops or adds
 * an entry in one must do the same in the other. Host failures are absorbed close to where they
 * occur and cost a sample, a coedge or a route, while interrupts are passed on from every handler.
 * The diagonal estimate works on plain points and asks nothing of the host.
 */
#include "zr_vx_core/host/outer_loop.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_set>

#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/host/surface_eval.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core {

platform::Ptr<platform::BRepLoop> _outer_loop(const platform::Ptr<platform::BRepFace>& face) {
  try {
    auto loops = require_handle(require_handle(face, "face")->loops(), "loop collection");
    const std::size_t n = loops->count();
    for (std::size_t i = 0; i < n; ++i) {
      auto loop = loops->item(i);
      // A missing loop ends the whole search with no value, without falling back to loop 0; an
      // unreadable flag only skips its loop.
      if (!loop) throw platform::HostError("loop is missing");
      bool outer = false;
      try {
        outer = loop->isOuter();
      } catch (...) {
        rethrow_interrupt();
        continue;  // a loop whose flag cannot be read is passed over
      }
      if (outer) return loop;
    }
    if (n > 0) return loops->item(0);
  } catch (...) {
    rethrow_interrupt();
  }
  return nullptr;
}

std::vector<platform::Ptr<platform::BRepCoEdge>> _ordered_coedges(
    const platform::Ptr<platform::BRepLoop>& loop) {
  try {
    auto coedges = require_handle(require_handle(loop, "loop")->coEdges(), "coedge collection");
    const std::size_t cnt = coedges->count();
    if (cnt == 0) return {};
    std::vector<platform::Ptr<platform::BRepCoEdge>> walk;
    std::unordered_set<const platform::BRepCoEdge*> taken;
    auto cur = coedges->item(0);
    for (std::size_t step = 0; step < cnt; ++step) {
      // A chain that returns to a coedge already taken stops here. With a count of 4 and a chain
      // a, b, a the walk holds 2, fails the size test below and the collection's order is used
      // instead.
      if (!cur || !taken.insert(cur.get()).second) break;
      walk.push_back(cur);
      try {
        cur = cur->next();
      } catch (...) {
        rethrow_interrupt();
        break;
      }
    }
    if (walk.size() == cnt) return walk;
  } catch (...) {
    rethrow_interrupt();
  }
  try {
    auto coedges = require_handle(require_handle(loop, "loop")->coEdges(), "coedge collection");
    std::vector<platform::Ptr<platform::BRepCoEdge>> out;
    const std::size_t n = coedges->count();
    for (std::size_t i = 0; i < n; ++i) out.push_back(coedges->item(i));
    return out;
  } catch (...) {
    rethrow_interrupt();
    return {};
  }
}

CoedgeSamples _sample_coedge_uv(const platform::Ptr<platform::BRepCoEdge>& coedge,
                                const platform::Ptr<platform::SurfaceEvaluator>& face_eval,
                                double n) {
  CoedgeSamples s;
  // Primary route: the coedge's own curve in the face's parameter space.
  try {
    auto ev = require_handle(coedge, "coedge")->evaluator();
    const CurveParamExtents ext = _curve_param_extents(ev);
    if (ext.ok) {
      // The face's range and periods hold for every sample: read once, not once a sample.
      const UvWrap wrap = _uv_wrap_of(face_eval);
      // n = 8 gives 9 samples, and n = 0.5 still gives 3, so even a straight coedge has a sample
      // between its ends.
      const long long count = std::max(2LL, _int_trunc(n));
      for (long long k = 0; k <= count; ++k) {
        const double t = static_cast<double>(k) / static_cast<double>(count);
        const double param = ext.start + (ext.end - ext.start) * t;
        platform::Ptr<platform::Point2D> q;
        if (!require_handle(ev, "coedge evaluator")->getPointAtParameter(param, q) || !q) continue;
        // The pair is kept as the curve gave it, even outside the base range;
        // _sample_outer_boundary makes the pairs continuous later.
        const Vec2 uv = _p2(q);
        const FacePointEval pe = _eval_face_point(face_eval, wrap, uv);
        if (!pe.ok) continue;
        s.uvs.push_back(uv);
        s.pts.push_back(pe.point);
      }
    }
  } catch (...) {
    rethrow_interrupt();
    _log("coedge UV sample failed: " + error_message(std::current_exception()));
  }
  // A failure partway through keeps the samples gathered before it, and two of them are enough to
  // skip the fallback.
  if (s.uvs.size() >= 2) return s;

  // Fallback route: the edge's model-space curve, each point inverted on the surface. A lone
  // sample of the primary route is dropped, so the result runs from one end of the coedge to
  // the other.
  s.uvs.clear();
  s.pts.clear();
  try {
    auto edge = require_handle(require_handle(coedge, "coedge")->edge(), "edge");
    auto ev3 = edge->evaluator();
    const CurveParamExtents ext = _curve_param_extents(ev3);
    if (!ext.ok) return CoedgeSamples{};
    double a = ext.start, b = ext.end;
    // When the flag cannot be read the edge's own direction stands, and the joining step may still
    // turn the piece by its nearer end.
    try {
      if (coedge->isOpposedToEdge()) std::swap(a, b);
    } catch (...) {
      rethrow_interrupt();
    }
    const long long count = std::max(2LL, _int_trunc(n));
    for (long long k = 0; k <= count; ++k) {
      const double t = static_cast<double>(k) / static_cast<double>(count);
      const double param = a + (b - a) * t;
      platform::Ptr<platform::Point3D> p3;
      if (!require_handle(ev3, "edge evaluator")->getPointAtParameter(param, p3) || !p3) continue;
      // A point that fails to invert costs that sample alone, whereas an exception from the curve
      // itself ends the sampling.
      try {
        platform::Ptr<platform::Point2D> q;
        if (!require_handle(face_eval, "face evaluator")->getParameterAtPoint(p3, q) || !q) continue;
        const Vec2 uv = _p2(q);
        const Vec3 p = _p3(p3);
        s.uvs.push_back(uv);
        s.pts.push_back(p);
      } catch (...) {
        rethrow_interrupt();
        continue;
      }
    }
  } catch (...) {
    rethrow_interrupt();
    _log("coedge 3D fallback failed: " + error_message(std::current_exception()));
  }
  return s;
}

OuterBoundarySamples _sample_outer_boundary(const platform::Ptr<platform::BRepFace>& face,
                                            double samples_per_coedge, double tol_cm, bool closed_coedges_as_they_run) {
  auto face_eval = require_handle(face, "face")->evaluator();
  auto loop = _outer_loop(face);
  if (!loop) return {};
  const auto coedges = _ordered_coedges(loop);
  const double join_tol = std::max(static_cast<double>(tol_cm), SAMPLING_TOLERANCE_FLOOR);

  std::vector<Vec2> all_uv;
  std::vector<Vec3> all_p;
  int gaps = 0;
  for (std::size_t ci = 0; ci < coedges.size(); ++ci) {
    CoedgeSamples seg = _sample_coedge_uv(coedges[ci], face_eval, samples_per_coedge);
    if (seg.uvs.size() < 2) {
      ++gaps;
      _log("outer loop: coedge " + std::to_string(ci) + " of " + std::to_string(coedges.size()) +
           " gave " + std::to_string(seg.uvs.size()) + " samples and was left out (gap)");
      continue;
    }
    // The first coedge kept is never turned, so its direction sets the way round for those after
    // it.
    if (!all_p.empty()) {
      const Vec3 e = all_p.back();
      const bool closed = _dist(seg.pts.front(), seg.pts.back()) <= join_tol;
      // With e at 0 on a line and a piece running from 5 to 0, the last sample is nearer and the
      // piece is reversed.
      if (!(closed && closed_coedges_as_they_run) && _dist(e, seg.pts.back()) < _dist(e, seg.pts.front())) {
        std::reverse(seg.uvs.begin(), seg.uvs.end());
        std::reverse(seg.pts.begin(), seg.pts.end());
      }
      // Drops the vertex shared with the piece before. A piece has at least two samples here, so
      // it cannot become empty.
      if (_dist(e, seg.pts.front()) <= join_tol) {
        seg.uvs.erase(seg.uvs.begin());
        seg.pts.erase(seg.pts.begin());
      }
    }
    all_p.insert(all_p.end(), seg.pts.begin(), seg.pts.end());
    all_uv.insert(all_uv.end(), seg.uvs.begin(), seg.uvs.end());
  }
  if (all_uv.size() < 2) {
    OuterBoundarySamples none;
    none.gaps = gaps;
    return none;
  }
  // Unwrapping runs over the joined sequence, so a shift carries from one coedge to the next, and
  // before the cleaning, which would lengthen the steps between neighbours.
  all_uv = _unwrap_uvs(all_uv, face_eval);

  OuterBoundarySamples out;
  out.gaps = gaps;
  for (std::size_t k = 0; k < all_uv.size(); ++k) {
    // The distance is taken to the last kept sample, so short steps add up: with a tolerance of
    // 0.01, points at 0, 0.006 and 0.012 leave 0 and 0.012.
    if (out.pts.empty() || _dist(out.pts.back(), all_p[k]) > join_tol) {
      out.uvs.push_back(all_uv[k]);
      out.pts.push_back(all_p[k]);
    }
  }
  // The closing sample goes even when its unwrapped pair lies a whole period from the first,
  // because only model points are compared.
  if (out.pts.size() > 1 && _dist(out.pts.front(), out.pts.back()) <= join_tol) {
    out.uvs.pop_back();
    out.pts.pop_back();
  }
  return out;
}

double _estimate_outer_diag_cm(const std::vector<Vec3>& outer_pts) {
  // The first finite point starts both corners, so the origin does not enter the box unless it is
  // a point. Points (0,0,0) and (3,4,0) give 5, and a single point gives 0.
  bool any = false;
  Vec3 lo{}, hi{};
  for (const Vec3& p : outer_pts) {
    if (!_finite_pt3(p)) continue;
    if (!any) {
      lo = hi = p;
      any = true;
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      lo[c] = std::min(lo[c], p[c]);
      hi[c] = std::max(hi[c], p[c]);
    }
  }
  if (!any) return 1.0;
  const double dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double _estimate_outer_diag_cm(const std::optional<std::vector<Vec3>>& outer_pts) {
  if (!outer_pts) return 1.0;
  return _estimate_outer_diag_cm(*outer_pts);
}

}  // namespace zr_vx_core
