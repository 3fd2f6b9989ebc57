#pragma once
// Some faces of a STEP model, read with the host's evaluators (FacesProbe): the nearest point of
// their surfaces that lies on a face, with the face's outward normal there, and the distance of
// a point to them, their rims included. Tests measure cages against the faces they were made
// from with it.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/workbench/design.hpp"
#include "tests/support/cage_on_faces.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/edge_uses.hpp"
#include "zr_vantro_engine/polyline.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zrv_test {

// Bodies as `zrvantro faces` numbers them: among all the file's bodies, a refused body keeping
// its number. The number of the design's open body `open`, and the open body of number `listed`
// (none for a refused body).
inline std::size_t listed_body(const platform::Ptr<platform::workbench::WorkbenchDesign>& design, std::size_t open) {
  std::size_t listed = open;
  for (const auto& r : design->refusedBodies())
    if (r.index <= listed) ++listed;
  return listed;
}
inline std::optional<std::size_t> open_body(const platform::Ptr<platform::workbench::WorkbenchDesign>& design,
                                            std::size_t listed) {
  std::size_t before = 0;
  for (const auto& r : design->refusedBodies()) {
    if (r.index == listed) return std::nullopt;
    before += r.index < listed ? 1 : 0;
  }
  return listed - before;
}

// The places in the design's face list (open bodies in order, each body's faces in order) of a
// selection written as `zrvantro convert --faces` takes it and `zrvantro faces` numbers the
// faces: items "F", "F-G", "B:F" or "B:F-G" separated by commas (body 0 where none is given),
// every face of a range in order.
inline std::vector<int> face_places(const platform::Ptr<platform::workbench::WorkbenchDesign>& design,
                                    const std::string& list) {
  auto bodies = design->rootComponent()->bRepBodies();
  std::vector<int> first{0};  // the place of each body's first face
  for (std::size_t b = 0; b < bodies->count(); ++b)
    first.push_back(first.back() + static_cast<int>(bodies->item(b)->faces()->count()));
  std::vector<int> places;
  std::istringstream items(list);
  std::string item;
  while (std::getline(items, item, ',')) {
    const auto colon = item.find(':');
    const std::size_t listed = colon == std::string::npos ? 0 : std::stoul(item.substr(0, colon));
    const std::optional<std::size_t> body = open_body(design, listed);
    if (!body) throw std::invalid_argument("body " + std::to_string(listed) + " was refused when the model was read");
    const std::string faces = colon == std::string::npos ? item : item.substr(colon + 1);
    const auto dash = faces.find('-');
    const int from = std::stoi(faces.substr(0, dash));
    const int to = dash == std::string::npos ? from : std::stoi(faces.substr(dash + 1));
    for (int f = from; f <= to; ++f) places.push_back(first.at(*body) + f);
  }
  return places;
}

class SelectedFaces {
 public:
  // `faces`: positions in the model's face list (bodies in order, each body's faces in order).
  SelectedFaces(const std::string& model_path, const std::vector<int>& faces)
      : SelectedFaces(platform::workbench::WorkbenchDesign::fromStepFile(model_path), faces) {}
  // The same faces of a design already read (a STEP model or a fixture).
  SelectedFaces(platform::Ptr<platform::workbench::WorkbenchDesign> design, const std::vector<int>& faces)
      : design_(std::move(design)), probe_(picked(design_, faces)) {
    for (const auto& f : faces_) each_.emplace_back(std::vector<platform::Ptr<platform::BRepFace>>{f});
    find_hole_rims();
  }

  const FacesProbe& probe() const { return probe_; }
  // The design the faces were read from, and the faces themselves in the order given.
  const platform::Ptr<platform::workbench::WorkbenchDesign>& design() const { return design_; }
  const std::vector<platform::Ptr<platform::BRepFace>>& faces() const { return faces_; }

  // The nearest point of the faces' surfaces whose parameter lies on its face, with the face's
  // outward normal there; none when the point projects onto no face.
  std::optional<std::pair<zr_vantro_engine::Vec3, zr_vantro_engine::Vec3>> foot_and_normal(
      const zr_vantro_engine::Vec3& p) const {
    const auto f = probe_.foot(p);
    if (!f) return std::nullopt;
    return std::pair{f->point, f->outward};
  }

  // The distance to the nearest point of the faces; 1e300 when the point projects onto none.
  double distance(const zr_vantro_engine::Vec3& p) const { return probe_.distance(p); }

  // The distance to the faces themselves, their rims included: to the nearest point inside a
  // face or on one of the faces' edges (a point beside a rim has its nearest surface point just
  // outside the face it lies on).
  double distance_to_faces(const zr_vantro_engine::Vec3& p) const {
    double best = distance(p);
    for (const auto& f : faces_) {
      auto edges = f->edges();
      for (std::size_t e = 0; e < edges->count(); ++e) best = std::min(best, distance_to_edge(edges->item(e), p));
    }
    return best;
  }

  // How far a point lies from the faces: `faces`, the distance to the faces, their rims included;
  // `over_hole`, whether the nearest rim of the faces is the rim of a hole, or the nearest of a
  // face's own rims the rim of one of its inner loops, and the face it bounds lies at most
  // HOLE_RIM_SLACK times nearer than it (a face that curves down to the rim, as a fillet, can lie
  // a little nearer), whether or not another face lies nearer (the bore behind a window in the
  // wall of an eye, the top of a box over its floor's filled hole). A hole's rim is the edge of a
  // loop that is not a face's outer loop, or of a loop of the selection's perimeter that is not
  // its outer rim (fillets round a pocket leave a hole whose rim is their own far edges): a cage
  // may fill a hole, but never reaches past the outer rim. And `surfaces`, for a point over a hole, the distance to the
  // nearest of the faces' surfaces (a hole is filled over its face's surface; over an inner loop
  // whose rim is not the nearest of all, its face's surface), else `faces`.
  static constexpr double HOLE_RIM_SLACK = 1.05;
  struct OffFaces {
    double faces = 0.0;
    bool over_hole = false;
    double surfaces = 0.0;
    // Inside a flat hole of the selection (seen along its plane's normal), how far off the cap
    // that fills it the point may lie at most: its distance from the rim's plane and the rim's own
    // standing off that plane; 1e300 elsewhere (see flat_cap_distance).
    double cap = 1e300;
    // The distance to what the point stands for: a face, or a face's surface over a hole of it.
    double nearest() const { return std::min(faces, surfaces); }
  };
  OffFaces off_faces(const zr_vantro_engine::Vec3& p) const {
    // The nearest rim of each face, and of all of them.
    struct Rim {
      double distance = 1e300;
      std::size_t face = 0;
      bool hole = false;
      bool inner = false;  // an edge of one of the face's own inner loops
    };
    std::vector<Rim> own(faces_.size());
    Rim nearest;
    for (std::size_t i = 0; i < faces_.size(); ++i) {
      auto loops = faces_[i]->loops();
      for (std::size_t l = 0; l < loops->count(); ++l) {
        const auto loop = loops->item(l);
        const bool inner = !loop->isOuter();
        auto edges = loop->edges();
        for (std::size_t e = 0; e < edges->count(); ++e) {
          const auto edge = edges->item(e);
          const double d = distance_to_edge(edge, p);
          if (d < own[i].distance)
            own[i] = Rim{d, i, inner || hole_rims_.count(edge_key(faces_[i], edge->tempId())) > 0, inner};
        }
      }
      if (own[i].distance < nearest.distance) nearest = own[i];
    }
    const auto over = [&](const Rim& rim) {
      return rim.hole && rim.distance <= HOLE_RIM_SLACK * each_[rim.face].distance(p);
    };
    OffFaces r;
    r.cap = flat_cap_distance(p);
    r.faces = std::min(distance(p), nearest.distance);
    r.over_hole = over(nearest);
    r.surfaces = r.over_hole ? distance_to_surfaces(p) : r.faces;
    if (!r.over_hole) {
      // Over a hole in a face whose own nearest rim is that hole's, though another face's rim lies
      // nearer: measured against the surfaces of such faces alone. (A point past a face's outer
      // rim has that rim nearer than any of its holes.)
      double surfaces = 1e300;
      for (std::size_t i = 0; i < faces_.size(); ++i)
        if (i != nearest.face && own[i].inner && over(own[i]))
          surfaces = std::min(surfaces, distance_to_surface(faces_[i], p));
      if (surfaces < 1e300) {
        r.over_hole = true;
        r.surfaces = surfaces;
      }
    }
    return r;
  }

  // A vertex over a filled hole lies off its face's surface by at most this fraction of its
  // distance from the hole's rim: a flat fill of a hole in a curved face leaves the surface the
  // more the farther it reaches in from the rim.
  static constexpr double HOLE_FILL_SAG = 0.5;

  // The vertices of `verts` that stand for no face, and the farthest of them from what it stands
  // for: farther than `on_face` from the faces and, over a hole, farther off the faces' surfaces
  // than `on_face` and HOLE_FILL_SAG times their distance from the faces, and farther than
  // `on_face` off the cap of a flat hole they lie in (a hole's cap spans its rim: where the rim is
  // flat, so is the cap, whatever the faces around it do, as the flat circle at the foot of a
  // chamfer that runs down from a plate's hole, 5 mm below the plate). With `outline_samples`
  // (a run's boundary samples per edge), a vertex within `on_face` of the selection's outline as
  // such a run samples it (outline_chords) stands for the outline: a region's rim runs along those
  // chords, which stand off a curved edge by their sag (a 73 mm circle in 48 chords, 0.156 mm).
  struct OffVertices {
    std::size_t count = 0;
    double farthest = 0.0;
  };
  OffVertices vertices_off(const std::vector<zr_vantro_engine::Vec3>& verts, double on_face,
                           int outline_samples = 0) const {
    OffVertices out;
    std::vector<std::vector<zr_vantro_engine::Vec3>> chords;
    for (const auto& v : verts) {
      // Most vertices lie on a face; only the others are measured against rims and holes.
      if (distance(v) <= on_face) continue;
      if (outline_samples > 0) {
        if (chords.empty()) chords = outline_chords(outline_samples);
        if (distance_to_polylines(chords, v) <= on_face) continue;
      }
      const OffFaces d = off_faces(v);
      if (d.cap <= on_face) continue;
      const double allowed = d.over_hole ? std::max(on_face, HOLE_FILL_SAG * d.faces) : on_face;
      if (d.nearest() <= allowed) continue;
      out.farthest = std::max(out.farthest, d.nearest());
      ++out.count;
    }
    return out;
  }

  // The selection's outline (its perimeter edges: each used by one selected face alone, a seam by
  // none) as a region build samples it with `samples` boundary samples per edge: one polyline per
  // edge through its end vertices and the points at `samples` equal steps of its parameter
  // between them (at least 2 steps). An edge whose curve answers nothing gives its end points.
  std::vector<std::vector<zr_vantro_engine::Vec3>> outline_chords(int samples) const {
    const int count = std::max(2, samples);
    std::vector<std::vector<zr_vantro_engine::Vec3>> out;
    const auto add_vertex = [](const platform::Ptr<platform::BRepVertex>& v,
                               std::vector<zr_vantro_engine::Vec3>& line) {
      if (const auto g = v ? v->geometry() : nullptr) line.push_back({g->x(), g->y(), g->z()});
    };
    for (const auto& edge : perimeter_) {
      std::vector<zr_vantro_engine::Vec3> line;
      add_vertex(edge->startVertex(), line);
      const auto ev = edge->evaluator();
      double t0 = 0.0, t1 = 0.0;
      if (ev && ev->getParameterExtents(t0, t1))
        for (int k = 1; k < count; ++k) {
          platform::Ptr<platform::Point3D> q;
          if (ev->getPointAtParameter(t0 + (t1 - t0) * k / count, q) && q) line.push_back({q->x(), q->y(), q->z()});
        }
      add_vertex(edge->endVertex(), line);
      out.push_back(std::move(line));
    }
    return out;
  }

  // How far off the cap of a flat hole of the selection `p` may lie, where it lies inside that
  // hole seen along the normal of the rim's plane: its distance from that plane plus the farthest
  // the rim stands off it (the cap spans the rim, so it lies no farther off the plane than the
  // rim does); 1e300 where it lies inside no such hole. A hole is flat where its rim, sampled
  // along its edges, stands off a plane by at most FLAT_RIM of the rim's reach.
  static constexpr double FLAT_RIM = 0.001;
  double flat_cap_distance(const zr_vantro_engine::Vec3& p) const {
    namespace zve = zr_vantro_engine;
    double best = 1e300;
    for (const FlatRim& rim : flat_rims_) {
      const zve::Vec3 d = zve::_sub(p, rim.centre);
      const double off_plane = std::fabs(zve::_dot(d, rim.normal));
      if (off_plane + rim.flatness >= best) continue;
      // Even-odd crossings of a ray along `u` in the plane with the rim's chords.
      const double x = zve::_dot(d, rim.u), y = zve::_dot(d, rim.v);
      bool inside = false;
      for (const auto& [a, b] : rim.chords)
        if ((a[1] > y) != (b[1] > y) && x < a[0] + (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1])) inside = !inside;
      if (inside) best = off_plane + rim.flatness;
    }
    return best;
  }

  // The distance to the nearest segment of `lines` (1e300 without one).
  static double distance_to_polylines(const std::vector<std::vector<zr_vantro_engine::Vec3>>& lines,
                                      const zr_vantro_engine::Vec3& p) {
    double best = 1e300;
    for (const auto& line : lines)
      for (std::size_t i = 1; i < line.size(); ++i)
        best = std::min(best, zr_vantro_engine::_point_segment_distance3(p, line[i - 1], line[i]));
    return best;
  }

  // The distance to the nearest of the faces' surfaces, their trims ignored: a hole that a cage
  // fills lies over its face's surface, not on the face.
  double distance_to_surfaces(const zr_vantro_engine::Vec3& p) const {
    double best = 1e300;
    for (const auto& f : faces_) best = std::min(best, distance_to_surface(f, p));
    return best;
  }
  // The largest distance_to_surfaces of `points` (0 for none).
  double farthest_from_surfaces(const std::vector<zr_vantro_engine::Vec3>& points) const {
    double worst = 0.0;
    for (const auto& v : points) worst = std::max(worst, distance_to_surfaces(v));
    return worst;
  }


 private:
  // The distance to the face's surface, its trim ignored; 1e300 when the surface answers nothing.
  static double distance_to_surface(const platform::Ptr<platform::BRepFace>& f, const zr_vantro_engine::Vec3& p) {
    const auto ev = f->evaluator();
    platform::Ptr<platform::Point2D> uv;
    platform::Ptr<platform::Point3D> q;
    if (!ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv) || !ev->getPointAtParameter(uv, q))
      return 1e300;
    return zr_vantro_engine::_dist(p, zr_vantro_engine::Vec3{q->x(), q->y(), q->z()});
  }

  // An edge or a vertex of a face's body: the body's id and its own id in the body.
  using Key = std::pair<int, int>;
  static Key edge_key(const platform::Ptr<platform::BRepFace>& face, int id) { return {face->body()->tempId(), id}; }

  // The edges of the selection's perimeter (used by one selected face only; a seam, used twice by
  // its face, is none) that lie on a hole. Their loops, joined at shared vertices, are held
  // against the loop of the faces they bound (joined through shared edges) that reaches farthest,
  // by the diagonal of its box: that is the outer rim. Not the longest: a hole's rim that runs
  // along the outer rim can be the longer, as the far edges of fillets inside a narrow flat ring.
  void find_hole_rims() {
    const std::map<EdgeKey, EdgeUse> uses = edge_uses(faces_);
    const auto root = set_root;
    std::vector<std::size_t> face_root(faces_.size());
    std::iota(face_root.begin(), face_root.end(), std::size_t{0});
    std::map<Key, std::size_t> vertex_slot;
    std::vector<std::size_t> vertex_root;
    const auto vertex = [&](const platform::Ptr<platform::BRepVertex>& v, std::size_t face) {
      const auto [it, added] = vertex_slot.emplace(edge_key(faces_[face], v->tempId()), vertex_root.size());
      if (added) vertex_root.push_back(vertex_root.size());
      return it->second;
    };
    std::vector<std::pair<Key, std::size_t>> rims;  // the perimeter edges, each with its start vertex
    for (const auto& [key, u] : uses) {
      if (u.faces.size() != 1) {
        for (const std::size_t f : u.faces) face_root[root(face_root, f)] = root(face_root, u.faces.front());
        continue;
      }
      perimeter_.push_back(u.edge);
      const std::size_t a = vertex(u.edge->startVertex(), u.faces.front());
      vertex_root[root(vertex_root, a)] = root(vertex_root, vertex(u.edge->endVertex(), u.faces.front()));
      rims.emplace_back(key, a);
    }
    // Per loop: the box of its edges' points and the group of faces it bounds.
    struct Loop {
      zr_vantro_engine::Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
      std::size_t faces = 0;
      double reach() const { return zr_vantro_engine::_dist(lo, hi); }
    };
    std::map<std::size_t, Loop> loops;
    for (const auto& [key, a] : rims) {
      const EdgeUse& u = uses.at(key);
      Loop& loop = loops[root(vertex_root, a)];
      loop.faces = root(face_root, u.faces.front());
      const auto ev = u.edge->evaluator();
      double t0 = 0.0, t1 = 0.0;
      if (!ev || !ev->getParameterExtents(t0, t1)) continue;
      for (int k = 0; k <= 16; ++k) {
        platform::Ptr<platform::Point3D> q;
        if (!ev->getPointAtParameter(t0 + (t1 - t0) * k / 16.0, q) || !q) continue;
        const zr_vantro_engine::Vec3 p{q->x(), q->y(), q->z()};
        for (int c = 0; c < 3; ++c) {
          loop.lo[c] = std::min(loop.lo[c], p[c]);
          loop.hi[c] = std::max(loop.hi[c], p[c]);
        }
      }
    }
    std::map<std::size_t, std::size_t> outer;  // group of faces -> its outer loop
    for (const auto& [id, loop] : loops) {
      const auto it = outer.find(loop.faces);
      if (it == outer.end() || loops.at(it->second).reach() < loop.reach()) outer[loop.faces] = id;
    }
    std::map<std::size_t, std::vector<platform::Ptr<platform::BRepEdge>>> holes;  // a hole's loop -> its edges
    for (const auto& [key, a] : rims) {
      const std::size_t id = root(vertex_root, a);
      if (outer.at(loops.at(id).faces) == id) continue;
      hole_rims_.insert(key);
      holes[id].push_back(uses.at(key).edge);
    }
    for (const auto& [id, edges] : holes) add_if_flat(edges);
  }

  // A hole whose rim lies flat: the rim's plane (a point, its normal and two directions in it), how
  // far the rim stands off it, and the rim's chords in the plane's directions.
  struct FlatRim {
    zr_vantro_engine::Vec3 centre{0.0, 0.0, 0.0}, normal{0.0, 0.0, 1.0}, u{1.0, 0.0, 0.0}, v{0.0, 1.0, 0.0};
    double flatness = 0.0;
    std::vector<std::pair<std::array<double, 2>, std::array<double, 2>>> chords;
  };
  // Each edge of a rim in RIM_STEPS chords: a whole circle 25 mm in radius so stands 8 um inside.
  static constexpr int RIM_STEPS = 128;

  // Keeps the hole bounded by `edges` among the flat rims when its rim lies flat (FLAT_RIM). The
  // plane is held by the rim's centre, the sample farthest from it and the sample that spans the
  // most with those two; a rim that is flat lies in that plane, one that is not stands off it.
  void add_if_flat(const std::vector<platform::Ptr<platform::BRepEdge>>& edges) {
    namespace zve = zr_vantro_engine;
    std::vector<std::vector<zve::Vec3>> lines;
    std::vector<zve::Vec3> all;
    for (const auto& edge : edges) {
      const auto ev = edge->evaluator();
      double t0 = 0.0, t1 = 0.0;
      if (!ev || !ev->getParameterExtents(t0, t1)) return;
      std::vector<zve::Vec3> line;
      for (int k = 0; k <= RIM_STEPS; ++k) {
        platform::Ptr<platform::Point3D> q;
        if (!ev->getPointAtParameter(t0 + (t1 - t0) * k / RIM_STEPS, q) || !q) return;
        line.push_back({q->x(), q->y(), q->z()});
      }
      all.insert(all.end(), line.begin(), line.end());
      lines.push_back(std::move(line));
    }
    if (all.size() < 3) return;
    FlatRim rim;
    for (const zve::Vec3& q : all) rim.centre = zve::_add(rim.centre, zve::_scale(q, 1.0 / static_cast<double>(all.size())));
    zve::Vec3 far = all.front();
    for (const zve::Vec3& q : all)
      if (zve::_dist(q, rim.centre) > zve::_dist(far, rim.centre)) far = q;
    const zve::Vec3 a = zve::_sub(far, rim.centre);
    zve::Vec3 span{0.0, 0.0, 0.0};
    for (const zve::Vec3& q : all) {
      const zve::Vec3 c = zve::_cross(a, zve::_sub(q, rim.centre));
      if (zve::_length(c) > zve::_length(span)) span = c;
    }
    const double reach = zve::_length(a);
    if (!(zve::_length(span) > FLAT_RIM * reach * reach)) return;  // no plane: the rim is a line
    rim.normal = zve::_normalize(span);
    rim.u = zve::_normalize(a);
    rim.v = zve::_cross(rim.normal, rim.u);
    for (const zve::Vec3& q : all)
      rim.flatness = std::max(rim.flatness, std::fabs(zve::_dot(zve::_sub(q, rim.centre), rim.normal)));
    if (rim.flatness > FLAT_RIM * reach) return;
    const auto in_plane = [&](const zve::Vec3& q) {
      const zve::Vec3 d = zve::_sub(q, rim.centre);
      return std::array<double, 2>{zve::_dot(d, rim.u), zve::_dot(d, rim.v)};
    };
    for (const auto& line : lines)
      for (std::size_t i = 1; i < line.size(); ++i) rim.chords.emplace_back(in_plane(line[i - 1]), in_plane(line[i]));
    flat_rims_.push_back(std::move(rim));
  }

  std::vector<platform::Ptr<platform::BRepFace>> picked(const platform::Ptr<platform::workbench::WorkbenchDesign>& design,
                                                        const std::vector<int>& faces) {
    const auto all = faces_of(design);
    for (int i : faces) faces_.push_back(all.at(static_cast<std::size_t>(i)));
    return faces_;
  }

  platform::Ptr<platform::workbench::WorkbenchDesign> design_;
  std::vector<platform::Ptr<platform::BRepFace>> faces_;
  FacesProbe probe_;
  std::vector<FacesProbe> each_;  // each face alone
  std::set<Key> hole_rims_;  // the perimeter edges that lie on a hole, not on the outer rim
  std::vector<platform::Ptr<platform::BRepEdge>> perimeter_;  // the selection's perimeter edges
  std::vector<FlatRim> flat_rims_;  // the holes of the selection whose rims lie flat
};

}  // namespace zrv_test
