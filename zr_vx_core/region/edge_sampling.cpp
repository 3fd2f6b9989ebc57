/*
 * Turns edges into point lists and pulls points back onto the curves of a region's outline.
 * Sampling goes through stages of falling precision: single parameters first, then the curve's
 * strokes if some were lost, then the bare end vertices. Moving points uses the edge census to
 * find the outline and measures each point against every usable curve there. Host failures on a
 * single edge, curve or point are swallowed, while an engine interrupt is rethrown so that
 * cancelling still works.
 */
#include "zr_vx_core/region/edge_sampling.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/host/edge_vertex_point.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/region/edge_census.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

namespace {

// The strokes of the curve between a and b, converted to model points; empty on any failure.
std::vector<Vec3> strokes_of(const platform::Ptr<platform::CurveEvaluator3D>& ev, double a, double b, double tol) {
  std::vector<Vec3> out;
  try {
    std::vector<platform::Ptr<platform::Point3D>> pts;
    if (!ev->getStrokes(a, b, tol, pts) || pts.empty()) return out;
    out.reserve(pts.size());
    for (const auto& p : pts) out.push_back(_p3(p));
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
    // Drops points converted before the failure, so the caller never takes half a curve for a
    // whole one.
    out.clear();
  }
  return out;
}

}  // namespace

std::vector<Vec3> _sample_edge_3d(const platform::Ptr<platform::BRepEdge>& edge, double n, double tol_cm) {
  // n = 7.9 gives 7 intervals and so 8 parameters; n = 1 is raised to 2 intervals.
  const long long count = std::max<long long>(2, _int_trunc(n));
  // Tested before the floors below, because std::max would pass a NaN in its first argument
  // straight through.
  if (!std::isfinite(tol_cm)) throw std::invalid_argument("_sample_edge_3d: tolerance is not finite");
  tol_cm = std::max(tol_cm, SAMPLING_TOLERANCE_FLOOR);
  // A tolerance of 0.01 gives strokes at 0.0025 and a repeat distance of 0.0005.
  const double stroke_tol = std::max(0.25 * tol_cm, EDGE_TOLERANCE_FLOOR);
  const double dup_tol = std::max(0.05 * tol_cm, EDGE_SAMPLE_REPEAT_FLOOR);

  std::vector<Vec3> samples;
  long long failed = 0;
  platform::Ptr<platform::CurveEvaluator3D> ev;
  bool extents_read = false;
  double a = 0.0, b = 0.0;
  try {
    if (edge) ev = edge->evaluator();
    if (ev) {
      const CurveParamExtents ext = _curve_param_extents(ev);
      extents_read = ext.ok;
      a = ext.start;
      b = ext.end;
    }
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
    // Without a usable evaluator the sampling is skipped, and the edge can still come out as the
    // straight line between its two vertices.
    ev.reset();
    extents_read = false;
  }
  const std::optional<Vec3> start_pt = _edge_vertex_point_v54(edge, "startVertex");
  const std::optional<Vec3> end_pt = _edge_vertex_point_v54(edge, "endVertex");

  if (ev && extents_read) {
    samples.reserve(static_cast<std::size_t>(count) + 1);
    for (long long k = 0; k <= count; ++k) {
      if (k == 0 && start_pt) {
        samples.push_back(*start_pt);
        continue;
      }
      if (k == count && end_pt) {
        samples.push_back(*end_pt);
        continue;
      }
      try {
        platform::Ptr<platform::Point3D> pt;
        const double t = a + (b - a) * static_cast<double>(k) / static_cast<double>(count);
        if (ev->getPointAtParameter(t, pt) && pt) {
          samples.push_back(_p3(pt));
        } else {
          ++failed;
        }
      } catch (const zr_vantro_engine::EngineInterrupt&) {
        throw;
      } catch (...) {
        ++failed;
      }
    }
    // A lost parameter leaves a gap that the polyline would cut across. With 11 parameters and 3
    // lost, 8 samples remain, so the strokes take over only with 9 points or more.
    if (samples.size() < 2 || failed > 0) {
      std::vector<Vec3> strokes = strokes_of(ev, a, b, stroke_tol);
      if (strokes.size() >= 2 && strokes.size() > samples.size()) samples = std::move(strokes);
    }
  }

  // Strokes, or samples whose end parameters failed, may stop short of the vertices. This runs
  // before the repeat filter, so added ends are filtered too.
  if (start_pt) {
    if (samples.empty())
      samples.push_back(*start_pt);
    else if (_dist(samples.front(), *start_pt) > tol_cm)
      samples.insert(samples.begin(), *start_pt);
  }
  if (end_pt) {
    if (samples.empty())
      samples.push_back(*end_pt);
    else if (_dist(samples.back(), *end_pt) > tol_cm)
      samples.push_back(*end_pt);
  }

  std::vector<Vec3> out;
  out.reserve(samples.size());
  for (const Vec3& p : samples) {
    // Compares with the last kept point, not the last one read, so tiny steps add up: at a repeat
    // distance of 0.0005, points at 0, 0.0003 and 0.0006 keep the first and third.
    if (out.empty() || _dist(p, out.back()) > dup_tol) out.push_back(p);
  }
  if (out.size() < 2) {
    std::string key = "?";
    try {
      key = _edge_key(edge);
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
    }
    _log("edge 3D sample failed after endpoint/stroke recovery: " + key + " (samples=" +
         std::to_string(out.size()) + ", parameterFailures=" + std::to_string(failed) + ")");
    return {};
  }
  if (failed > 0) {
    _log("edge 3D sample recovered: parameterFailures=" + std::to_string(failed) +
         " / finalPoints=" + std::to_string(out.size()));
  }
  return out;
}

std::size_t _onto_outline_curves(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                 std::vector<Vec3>& points, double within_cm) {
  struct Curve {
    platform::Ptr<platform::CurveEvaluator3D> ev;
    double a = 0.0, b = 0.0;
  };
  // Collected once, before the point loop, so that the census and the extents are not read again
  // for every point.
  std::vector<Curve> curves;
  for (const EdgeUse& use : _edge_use_census(comp_faces)) {
    if (use.count != 1 || !use.edge) continue;
    try {
      Curve c{use.edge->evaluator()};
      if (!c.ev) continue;
      const CurveParamExtents ext = _curve_param_extents(c.ev);
      if (!ext.ok) continue;
      // Ordered because std::clamp needs its lower bound first, and a curve's start may exceed its
      // end.
      c.a = std::min(ext.start, ext.end);
      c.b = std::max(ext.start, ext.end);
      curves.push_back(std::move(c));
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
    }
  }
  std::size_t moved = 0;
  for (Vec3& p : points) {
    std::optional<Vec3> best;
    // Starts at the limit and shrinks with each hit, so one comparison covers both reach and
    // nearest; a point exactly at the limit still qualifies.
    double best_d = within_cm;
    for (const Curve& c : curves) {
      try {
        double t = 0.0;
        platform::Ptr<platform::Point3D> q;
        // Clamping keeps the result on the edge itself: a parameter beyond the edge's range lands
        // on its nearer end.
        if (!c.ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), t) ||
            !c.ev->getPointAtParameter(std::clamp(t, c.a, c.b), q) || !q)
          continue;
        const Vec3 on = _p3(q);
        const double d = _dist(p, on);
        if (d <= best_d) {
          best_d = d;
          best = on;
        }
      } catch (const zr_vantro_engine::EngineInterrupt&) {
        throw;
      } catch (...) {
      }
    }
    // A point already on its curve is not counted as moved.
    if (best && _dist(*best, p) > 0.0) {
      p = *best;
      ++moved;
    }
  }
  return moved;
}

}  // namespace zr_vx_core
