#include "zr_vx_core/region/hole_rims.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>

#include "zr_vx_core/region/edge_census.hpp"
#include "zr_vx_core/region/edge_sampling.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"
#include "zr_vx_core/region/region_prep.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

namespace {

using Faces = std::vector<platform::Ptr<platform::BRepFace>>;

// The loop's polyline with its closing segment.
std::vector<Vec3> closed_polyline(const std::vector<Vec3>& loop) {
  std::vector<Vec3> pts = loop;
  if (!pts.empty()) pts.push_back(pts.front());
  return pts;
}

// The axis-aligned box of a polyline's points. No point of the polyline's segments is nearer to
// a point than the box is, so the box's distance bounds the polyline's from below.
struct PointBox {
  Vec3 lo{0.0, 0.0, 0.0};
  Vec3 hi{0.0, 0.0, 0.0};
};

PointBox box_of(const std::vector<Vec3>& pts) {
  PointBox b{pts.front(), pts.front()};
  for (const Vec3& p : pts)
    for (int k = 0; k < 3; ++k) {
      b.lo[k] = std::min(b.lo[k], p[k]);
      b.hi[k] = std::max(b.hi[k], p[k]);
    }
  return b;
}

double box_distance(const Vec3& p, const PointBox& b) {
  double sum = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double d = std::max({b.lo[k] - p[k], 0.0, p[k] - b.hi[k]});
    sum += d * d;
  }
  return std::sqrt(sum);
}

// The loop whose polyline lies nearest the points on average (the first of equal means) and
// that mean. Loops are measured in the order of their boxes' mean distance, and a loop whose box
// alone is already farther than the best mean found is passed over: the answer is the one a
// measurement of every loop in loop order gives, without measuring each hole of a plate with
// hundreds of them against every edge.
std::pair<std::size_t, double> nearest_loop(const std::vector<Vec3>& pts, const std::vector<std::vector<Vec3>>& loops,
                                            const std::vector<PointBox>& boxes) {
  const double count = static_cast<double>(pts.size());
  std::vector<std::pair<double, std::size_t>> order;
  order.reserve(loops.size());
  for (std::size_t i = 0; i < loops.size(); ++i) {
    // An empty polyline measures 0 from every point.
    double bound = 0.0;
    if (!loops[i].empty())
      for (const Vec3& p : pts) bound += box_distance(p, boxes[i]);
    order.emplace_back(bound / count, i);
  }
  // A box distance that is no number (a point that is none) orders nothing: every loop is measured.
  const bool ordered = std::all_of(order.begin(), order.end(), [](const auto& o) { return !std::isnan(o.first); });
  if (ordered) std::sort(order.begin(), order.end());
  std::size_t nearest = 0;
  double best = std::numeric_limits<double>::infinity();
  for (const auto& [bound, i] : order) {
    // The margin keeps a loop whose box and polyline distances round apart in the search.
    if (ordered && bound > best * (1.0 + RIM_SEARCH_MARGIN_FRACTION) + RIM_SEARCH_MARGIN) break;
    double sum = 0.0;
    for (const Vec3& p : pts) sum += _point_polyline_distance3(p, loops[i]);
    const double mean = sum / count;
    if (mean < best || (mean == best && i < nearest)) {
      best = mean;
      nearest = i;
    }
  }
  return {nearest, best};
}

std::string body_token(const platform::Ptr<platform::BRepFace>& face) {
  const platform::Ptr<platform::BRepBody> body = face ? face->body() : nullptr;
  return body ? body->entityToken() : std::string();
}

// The samples of each edge of `face` (8 divisions at `join_tol`), those of two points or more.
std::vector<std::vector<Vec3>> sampled_edges(const platform::Ptr<platform::BRepFace>& face, double join_tol) {
  std::vector<std::vector<Vec3>> out;
  for (const auto& edge : _face_edges(face)) {
    std::vector<Vec3> pts = _sample_edge_3d(edge, 8.0, join_tol);
    if (pts.size() >= 2) out.push_back(std::move(pts));
  }
  return out;
}

// A hole loop that lies in a plane, as the disk the region build fills it with: the plane
// (a point of it and its unit normal), two directions along it, and the loop in them.
struct FlatSpan {
  Vec3 centre{0.0, 0.0, 0.0};
  Vec3 normal{0.0, 0.0, 0.0};
  Vec3 u{0.0, 0.0, 0.0};
  Vec3 v{0.0, 0.0, 0.0};
  std::vector<std::array<double, 2>> outline;
};

// The span of `loop` (closed, its end point repeated) where it lies within `flat_tol` of one
// plane; no value for a loop that bends out of its plane (a hole in a curved face, which the
// fill bends with).
std::optional<FlatSpan> flat_span(const std::vector<Vec3>& loop, double flat_tol) {
  if (loop.size() < 4) return std::nullopt;
  FlatSpan s;
  const double count = static_cast<double>(loop.size() - 1);
  for (std::size_t i = 0; i + 1 < loop.size(); ++i) s.centre = _add(s.centre, _scale(loop[i], 1.0 / count));
  // Newell's normal: the loop's area vector, alike for any loop round the same disk.
  for (std::size_t i = 0; i + 1 < loop.size(); ++i) {
    const Vec3 a = _sub(loop[i], s.centre), b = _sub(loop[i + 1], s.centre);
    s.normal = _add(s.normal, _cross(a, b));
  }
  const double area = _length(s.normal);
  if (!(area > ZERO_LENGTH)) return std::nullopt;
  s.normal = _scale(s.normal, 1.0 / area);
  for (const Vec3& p : loop)
    if (std::abs(_dot(_sub(p, s.centre), s.normal)) > flat_tol) return std::nullopt;
  const Vec3 axis = std::abs(s.normal[0]) < 0.9 ? Vec3{1.0, 0.0, 0.0} : Vec3{0.0, 1.0, 0.0};
  s.u = _cross(s.normal, axis);
  s.u = _scale(s.u, 1.0 / _length(s.u));
  s.v = _cross(s.normal, s.u);
  for (const Vec3& p : loop) {
    const Vec3 d = _sub(p, s.centre);
    s.outline.push_back({_dot(d, s.u), _dot(d, s.v)});
  }
  return s;
}

// Whether a point of the plane of `s` lies inside its outline (even-odd rule).
bool inside_outline(const FlatSpan& s, const Vec3& p) {
  const Vec3 d = _sub(p, s.centre);
  const double x = _dot(d, s.u), y = _dot(d, s.v);
  bool in = false;
  for (std::size_t i = 0, j = s.outline.size() - 1; i < s.outline.size(); j = i++) {
    const auto& a = s.outline[i];
    const auto& b = s.outline[j];
    if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0]) in = !in;
  }
  return in;
}

// Whether the edge samples `pts` pass through the disk the loop `closed` spans (`s`): a
// segment runs from more than `clear` on one side of its plane to more than that on the other
// and meets the plane inside the loop, farther than `clear` from it. A face so passing (a bore
// through the hole of a flat ring round it) crosses the fill; one standing on the rim meets
// the plane on the loop, and one beside the disk meets it outside.
bool passes_through(const std::vector<Vec3>& pts, const FlatSpan& s, const std::vector<Vec3>& closed, double clear) {
  for (std::size_t i = 1; i < pts.size(); ++i) {
    const double da = _dot(_sub(pts[i - 1], s.centre), s.normal);
    const double db = _dot(_sub(pts[i], s.centre), s.normal);
    if (!((da > clear && db < -clear) || (da < -clear && db > clear))) continue;
    const Vec3 at = _add(pts[i - 1], _scale(_sub(pts[i], pts[i - 1]), da / (da - db)));
    if (inside_outline(s, at) && _point_polyline_distance3(at, closed) > clear) return true;
  }
  return false;
}

// The positions in `faces` of those whose edges pass through the disk of the flat hole loop
// `closed` (its end point repeated; `box` its box), sampled at `join_tol`, through
// `edge_samples` where given. None for a loop that bends out of its plane.
std::vector<std::size_t> faces_through(const std::vector<Vec3>& closed, const PointBox& box, const Faces& faces,
                                       double join_tol, FaceEdgeSamples* edge_samples) {
  std::vector<std::size_t> out;
  const std::optional<FlatSpan> span = flat_span(closed, join_tol);
  if (!span) return out;
  const double clear = 4.0 * join_tol;
  std::vector<std::vector<Vec3>> sampled_here;
  for (std::size_t j = 0; j < faces.size(); ++j) {
    const std::vector<std::vector<Vec3>>& edge_pts =
        edge_samples ? edge_samples->of(faces[j], join_tol) : (sampled_here = sampled_edges(faces[j], join_tol));
    const bool through = std::any_of(edge_pts.begin(), edge_pts.end(), [&](const std::vector<Vec3>& pts) {
      const PointBox eb = box_of(pts);
      for (int k = 0; k < 3; ++k)
        if (eb.lo[k] > box.hi[k] + clear || eb.hi[k] < box.lo[k] - clear) return false;
      return passes_through(pts, *span, closed, clear);
    });
    if (through) out.push_back(j);
  }
  return out;
}

std::vector<HoleRimContact> contacts(const Faces& comp_faces, const std::vector<const std::vector<std::string>*>& other_keys,
                                     const Faces* other_faces, double samples_per_edge, double tol_cm,
                                     FaceEdgeSamples* edge_samples) {
  if (other_keys.empty()) return {};
  // Outside faces of other bodies can stand on a hole by position alone (a pin's wall in a
  // plate's hole): they share no edge with the region.
  std::vector<std::size_t> other_bodies;
  if (other_faces && other_faces->size() == other_keys.size() && !comp_faces.empty()) {
    const std::string own = body_token(comp_faces.front());
    for (std::size_t j = 0; j < other_faces->size(); ++j)
      if (body_token((*other_faces)[j]) != own) other_bodies.push_back(j);
  }
  const double samples = std::clamp(std::isfinite(samples_per_edge) ? std::trunc(samples_per_edge) : 4.0, 4.0, 120.0);
  const double tol = std::max(tol_cm, SAMPLING_TOLERANCE_FLOOR);
  // The region's perimeter edges (used by exactly one of its faces) and the outside faces on each.
  std::unordered_map<std::string, platform::Ptr<platform::BRepEdge>> perimeter;
  for (const EdgeUse& use : _edge_use_census(comp_faces))
    if (use.count == 1) perimeter.emplace(use.key, use.edge);
  std::map<std::string, std::vector<std::size_t>> touched;
  for (std::size_t j = 0; j < other_keys.size(); ++j)
    for (const std::string& key : *other_keys[j]) {
      if (!perimeter.count(key)) continue;
      auto& on = touched[key];
      if (on.empty() || on.back() != j) on.push_back(j);
    }
  if (touched.empty() && other_bodies.empty() && !other_faces) return {};
  // Only a region that another selected face touches (or may touch) is sampled.
  const RegionPerimeter per = _region_perimeter_loop(comp_faces, samples, tol);
  if (per.loops.size() < 2) return {};

  std::vector<std::vector<Vec3>> loops;
  std::vector<PointBox> boxes;
  for (const auto& loop : per.loops) {
    loops.push_back(closed_polyline(loop));
    boxes.push_back(loops.back().empty() ? PointBox{} : box_of(loops.back()));
  }
  const double join_tol = std::max(tol, EDGE_TOLERANCE_FLOOR);
  std::map<std::size_t, std::vector<std::size_t>> by_loop;
  std::map<std::size_t, bool> open_rim;
  for (const auto& [key, on] : touched) {
    const std::vector<Vec3> pts = _sample_edge_3d(perimeter.at(key), 8.0, join_tol);
    if (pts.size() < 2) continue;
    const auto [nearest, best] = nearest_loop(pts, loops, boxes);
    // An edge of no loop (a chain the perimeter left open) is filled by nothing.
    if (nearest == 0 || !(best <= 0.05 * _polyline_length3(pts) + 4.0 * join_tol)) continue;
    // A tube's other rim is no hole: the region build refuses such a region instead of filling it.
    if (!open_rim.count(nearest)) open_rim[nearest] = _loop_is_open_rim(comp_faces, per.loops[nearest]);
    if (open_rim[nearest]) continue;
    auto& faces = by_loop[nearest];
    faces.insert(faces.end(), on.begin(), on.end());
  }

  std::vector<std::vector<Vec3>> sampled_here;
  for (std::size_t j : other_bodies) {
    const std::vector<std::vector<Vec3>>& edge_pts =
        edge_samples ? edge_samples->of((*other_faces)[j], join_tol)
                     : (sampled_here = sampled_edges((*other_faces)[j], join_tol));
    for (const auto& pts : edge_pts) {
      const PointBox eb = box_of(pts);
      for (std::size_t l = 1; l < loops.size(); ++l) {
        if (loops[l].empty() || box_distance(eb.lo, boxes[l]) > _polyline_length3(pts) + 4.0 * join_tol) continue;
        const double bound = 0.05 * _polyline_length3(pts) + 4.0 * join_tol;
        bool along = true;
        for (const Vec3& p : pts) along = along && _point_polyline_distance3(p, loops[l]) <= bound;
        if (!along) continue;
        if (!open_rim.count(l)) open_rim[l] = _loop_is_open_rim(comp_faces, per.loops[l]);
        if (!open_rim[l]) by_loop[l].push_back(j);
      }
    }
  }

  // A selected face passing through a flat hole that no face walls on its rim crosses the disk
  // that would fill it: the hole stays open, the face built before the region, as a walled
  // hole's wall is. A hole walled on its rim is opened anyway.
  if (other_faces && other_faces->size() == other_keys.size())
    for (std::size_t l = 1; l < loops.size(); ++l) {
      if (by_loop.count(l) || loops[l].empty()) continue;
      std::vector<std::size_t> through = faces_through(loops[l], boxes[l], *other_faces, join_tol, edge_samples);
      if (through.empty()) continue;
      if (!open_rim.count(l)) open_rim[l] = _loop_is_open_rim(comp_faces, per.loops[l]);
      if (!open_rim[l]) by_loop[l] = std::move(through);
    }

  std::vector<HoleRimContact> out;
  for (auto& [loop, faces] : by_loop) {
    std::sort(faces.begin(), faces.end());
    faces.erase(std::unique(faces.begin(), faces.end()), faces.end());
    out.push_back(HoleRimContact{loop + 1, per.loops.size(), std::move(faces), per.loops[loop]});
  }
  return out;
}

}  // namespace

const std::vector<std::vector<Vec3>>& FaceEdgeSamples::of(const platform::Ptr<platform::BRepFace>& face,
                                                          double join_tol) {
  const std::pair<const platform::BRepFace*, double> key{face.get(), join_tol};
  if (const auto it = kept_.find(key); it != kept_.end()) return it->second.edges;
  std::vector<std::vector<Vec3>> edges = sampled_edges(face, join_tol);
  return kept_.emplace(key, Kept{face, std::move(edges)}).first->second.edges;
}

std::vector<std::string> _face_edge_keys(const platform::Ptr<platform::BRepFace>& face) {
  std::vector<std::string> keys;
  for (const auto& edge : _face_edges(face)) keys.push_back(_edge_key(edge));
  return keys;
}

std::vector<HoleRimContact> _hole_loops_on_other_faces(const Faces& comp_faces,
                                                       const std::vector<const std::vector<std::string>*>& other_edge_keys,
                                                       double samples_per_edge, double tol_cm, const Faces* other_faces,
                                                       FaceEdgeSamples* edge_samples) {
  try {
    return contacts(comp_faces, other_edge_keys, other_faces, samples_per_edge, tol_cm, edge_samples);
  } catch (...) {
    rethrow_interrupt();
    return {};
  }
}

std::vector<HoleRimContact> _hole_loops_on_other_faces(const Faces& comp_faces, const Faces& other_faces,
                                                       double samples_per_edge, double tol_cm) {
  try {
    std::vector<std::vector<std::string>> keys;
    keys.reserve(other_faces.size());
    for (const auto& face : other_faces) keys.push_back(_face_edge_keys(face));
    std::vector<const std::vector<std::string>*> refs;
    for (const auto& k : keys) refs.push_back(&k);
    return contacts(comp_faces, refs, &other_faces, samples_per_edge, tol_cm, nullptr);
  } catch (...) {
    rethrow_interrupt();
    return {};
  }
}

}  // namespace zr_vx_core
