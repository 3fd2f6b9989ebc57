/*
 * Reads a face's outer trim loop from the host and turns it into keyed polylines. The face walk
 * finds the loop, derives a key for each coedge's edge, samples the edge only if the caller's
 * cache lacks that key, and reverses a copy where the coedge runs against the edge. Host failures
 * become empty or zero results or move on to the next fallback, so callers must treat an empty
 * result as a possible outcome. Cache, edge map and counter have to be the same objects for all
 * faces of a run, or shared edges lose their common key and sampling.
 */
#include "zr_vx_core/blocks/outer_loop.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/edge_vertex_point.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

using zr_vantro_engine::ZERO_LENGTH;

using platform::Ptr;

namespace {

// Takes the first loop that reports itself as outer. A loop whose query raises a HostError counts
// as not outer, and if none qualifies the first loop stands in. Other exceptions go to the caller.
Ptr<platform::BRepLoop> outer_loop_of(const Ptr<platform::BRepFace>& face) {
  if (!face) return nullptr;
  auto loops = face->loops();
  if (!loops) return nullptr;
  for (auto loop : *loops) {
    bool outer = false;
    try {
      outer = loop && loop->isOuter();
    } catch (const platform::HostError&) {
      outer = false;
    }
    if (outer) return loop;
  }
  if (loops->count() > 0) return loops->item(0);
  return nullptr;
}

// Distance is measured from the last kept point, so a row of tiny steps still adds up to a kept
// point once it is far enough away. `out` must not be the same object as `pts`, as it is cleared
// first.
void clean_into(const Polyline3& pts, Polyline3& out) {
  out.clear();
  for (const Vec3& p : pts)
    if (out.empty() || _dist(p, out.back()) > ZERO_LENGTH) out.push_back(p);
}

std::string g12(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.12g", v);
  return buf;
}

}  // namespace

std::int64_t _face_outer_edge_count_v1751(const Ptr<platform::BRepFace>& face) {
  try {
    auto loop = outer_loop_of(face);
    if (!loop) return 0;
    auto coedges = loop->coEdges();
    if (!coedges) return 0;
    try {
      return static_cast<std::int64_t>(coedges->count());
    } catch (const platform::HostError&) {
      std::int64_t n = 0;
      // When the collection cannot report its count, items are fetched by index until the first
      // null one.
      for (std::size_t i = 0;; ++i) {
        if (!coedges->item(i)) break;
        ++n;
      }
      return n;
    }
  } catch (...) {
    rethrow_interrupt();
    return 0;
  }
}

Polyline3 _edge_polyline_v1751(const Ptr<platform::BRepEdge>& edge, double tol_cm) {
  Polyline3 cleaned;
  double t0 = 0.0, t1 = 0.0;
  Ptr<platform::CurveEvaluator3D> ev;
  try {
    if (!edge) return {};
    ev = edge->evaluator();
    if (!ev || !ev->getParameterExtents(t0, t1)) return {};
    std::vector<Ptr<platform::Point3D>> strokes;
    if (!ev->getStrokes(t0, t1, std::max(SAMPLING_TOLERANCE_FLOOR, tol_cm * 0.2), strokes) || strokes.empty()) return {};
    Polyline3 pts;
    pts.reserve(strokes.size());
    for (const auto& p : strokes) pts.push_back(_p3(p));
    auto start = _edge_vertex_point_v54(edge, "startVertex");
    auto end = _edge_vertex_point_v54(edge, "endVertex");
    if (start && end) {
      // Strokes may run against the edge. Strokes from x=5 to x=0 with vertices at 0 and 5 give
      // forward 10 and reverse 0, so they are turned round. On a closed edge both sums are equal
      // and the order stays.
      const double forward = _dist(pts.front(), *start) + _dist(pts.back(), *end);
      const double reverse = _dist(pts.front(), *end) + _dist(pts.back(), *start);
      if (reverse < forward) std::reverse(pts.begin(), pts.end());
      // Overwrites the sampled ends with the vertex positions, so that edges meeting at a vertex
      // do not differ by sampling error.
      pts.front() = *start;
      pts.back() = *end;
    }
    clean_into(pts, cleaned);
  } catch (...) {
    rethrow_interrupt();
    return {};
  }
  // Three points already describe a bend. With fewer, the edge is either straight or
  // under-sampled, which the resample below decides.
  if (cleaned.size() >= 3) return cleaned;
  try {
    std::vector<double> params;
    // Seventeen parameters, both extents included, giving sixteen equal parameter steps.
    for (int k = 0; k <= 16; ++k) params.push_back(t0 + (t1 - t0) * k / 16.0);
    std::vector<Ptr<platform::Point3D>> got;
    if (!ev->getPointsAtParameters(params, got) || got.size() < 3) return cleaned;
    Polyline3 dense;
    for (const auto& p : got) dense.push_back(_p3(p));
    if (!cleaned.empty()) {
      dense.front() = cleaned.front();
      dense.back() = cleaned.back();
    }
    const Vec3 a = dense.front(), b = dense.back();
    // The floor keeps the division below finite for a closed edge, whose ends coincide; the
    // measure then becomes the largest distance from the start point.
    const double chord = std::max(_dist(a, b), CHORD_FLOOR);
    const Vec3 ab = _sub(b, a);
    double sagitta = 0.0;
    for (std::size_t i = 1; i + 1 < dense.size(); ++i) {
      // Projects the sample on the chord. For a half circle from (-1,0) to (1,0) the sample (0,1)
      // gives t = 2/4 = 0.5, the foot (0,0) and a sagitta of 1.
      double t = _dot(_sub(dense[i], a), ab) / (chord * chord);
      t = std::min(1.0, std::max(0.0, t));
      const Vec3 foot{a[0] + ab[0] * t, a[1] + ab[1] * t, a[2] + ab[2] * t};
      sagitta = std::max(sagitta, _dist(dense[i], foot));
    }
    if (sagitta > std::max(EDGE_TOLERANCE_FLOOR, tol_cm)) {
      _log("edge polyline v1.7.89: getStrokes returned " + std::to_string(cleaned.size()) +
           " point(s) on a curved edge (sagitta=" + zr_vantro_engine::py_format_g(sagitta, 4) +
           "cm) -- parameter resample with " + std::to_string(dense.size()) + " points used instead");
      Polyline3 out;
      clean_into(dense, out);
      return out;
    }
  } catch (...) {
    rethrow_interrupt();
  }
  // Reached by straight edges and by a failed resample alike: the short stroke polyline is still
  // the best result at hand.
  return cleaned;
}

std::string _edge_key_v1751(const Ptr<platform::BRepEdge>& edge, std::int64_t fallback_index) {
  try {
    if (edge) {
      std::string tok = edge->entityToken();
      if (!tok.empty()) return tok;
    }
  } catch (...) {
    rethrow_interrupt();
  }
  try {
    if (edge) {
      const int tid = edge->tempId();
      // The body token keeps equal temp ids from different bodies apart.
      return "tid:" + _body_token(edge->body()) + ":" + std::to_string(tid);
    }
  } catch (...) {
    rethrow_interrupt();
  }
  return "idx:" + std::to_string(fallback_index);
}

std::string _vertex_key_v1751(const Ptr<platform::BRepVertex>& vertex, const std::string& fallback) {
  if (!vertex) return fallback;
  try {
    std::string tok = vertex->entityToken();
    if (!tok.empty()) return tok;
  } catch (...) {
    rethrow_interrupt();
  }
  try {
    const int tid = vertex->tempId();
    return "tid:" + _body_token(vertex->body()) + ":" + std::to_string(tid);
  } catch (...) {
    rethrow_interrupt();
  }
  try {
    std::string body;
    // A failing body lookup is replaced by the token for no body, so that the position can still
    // supply a key.
    try {
      body = _body_token(vertex->body());
    } catch (...) {
      rethrow_interrupt();
      body = _body_token(nullptr);
    }
    auto g = vertex->geometry();
    if (!g) return fallback;
    const Vec3 p = _p3(g);
    return "geo:" + body + ":" + g12(p[0]) + ":" + g12(p[1]) + ":" + g12(p[2]);
  } catch (...) {
    rethrow_interrupt();
  }
  return fallback;
}

std::vector<OuterLoopEdge> _face_outer_edges_v1751(const Ptr<platform::BRepFace>& face, double tol_cm,
                                                   EdgePolylineCache& edge_cache, std::int64_t& counter,
                                                   EdgeObjectMap& edge_objects) {
  Ptr<platform::BRepLoop> loop;
  try {
    loop = outer_loop_of(face);
  } catch (...) {
    rethrow_interrupt();
    return {};
  }
  if (!loop) return {};
  std::vector<OuterLoopEdge> out;
  try {
    auto coedges = loop->coEdges();
    if (!coedges) return {};
    for (auto co : *coedges) {
      // A missing coedge or edge abandons the whole face instead of returning a loop with an
      // unnoticed gap. Entries already written to the containers stay.
      if (!co) throw platform::HostError("missing coedge");
      auto edge = co->edge();
      if (!edge) throw platform::HostError("coedge without edge");
      // Raised for every coedge, even if its edge is already known, so an "idx:" key is not handed
      // out twice while the counter is shared.
      counter += 1;
      const std::string key = _edge_key_v1751(edge, counter);
      if (!edge_objects.contains(key)) edge_objects.set(key, edge);
      const Polyline3* cached = edge_cache.find(key);
      if (!cached) cached = &edge_cache.set(key, _edge_polyline_v1751(edge, tol_cm));
      // An edge without a usable polyline is left out, so the result can be shorter than the
      // coedge count.
      if (cached->size() < 2) continue;
      // The copy matters: reversing the cached polyline itself would hand the next face the wrong
      // direction.
      Polyline3 pts = *cached;
      bool opposed = false;
      try {
        opposed = co->isOpposedToEdge();
      } catch (...) {
        rethrow_interrupt();
        opposed = false;
      }
      if (opposed) std::reverse(pts.begin(), pts.end());
      out.push_back({key, std::move(pts)});
    }
  } catch (...) {
    rethrow_interrupt();
    return {};
  }
  return out;
}

}  // namespace zr_vx_core
