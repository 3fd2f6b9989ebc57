#pragma once
// Cuts that run across several faces of real shapes: the filleted block's top, the fillet of
// its edge x = 10, z = 5 and its side x = 10, and a fillet of the sample part with the two
// faces it blends.
#include <algorithm>
#include <cmath>

#include "split_cut_support.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace splitcut_test {

struct MultiFaceCut {
  Ptr<platform::Design> design;
  std::vector<Ptr<platform::BRepFace>> faces;  // in the order the cut crosses them
  std::vector<Vec3> cut;
  std::vector<Vec3> crossings;                 // where the cut passes from face to face
};

// boxAllEdgesFilleted(1): at y = 4 from the top's far edge (1, 4, 5) along the top to the
// fillet's edge (9, 4, 5), round the fillet (centre (9, 4, 4)) to (10, 4, 4) and down the side
// to its lower edge (10, 4, 1): from boundary to boundary of the three faces.
inline MultiFaceCut filleted_block_cut() {
  MultiFaceCut out;
  auto d = platform::workbench::fixtures::boxAllEdgesFilleted(1.0);
  out.design = d;
  Ptr<platform::BRepFace> fillet;
  for (const auto& f : zrv_test::faces_of(d)) {
    auto bb = f->boundingBox();
    if (f->geometry()->surfaceType() == platform::SurfaceTypes::CylinderSurfaceType && bb->minPoint()->x() > 8.9 &&
        bb->minPoint()->z() > 3.9 && bb->maxPoint()->y() - bb->minPoint()->y() > 5.0)
      fillet = f;
  }
  out.faces = {flat_face(d, 2, 5.0), fillet, flat_face(d, 0, 10.0)};
  for (int i = 0; i <= 16; ++i) out.cut.push_back({1.0 + 0.5 * i, 4.0, 5.0});
  for (int i = 1; i <= 12; ++i) {
    const double a = M_PI / 2 - (M_PI / 2) * i / 12;
    out.cut.push_back({9.0 + std::cos(a), 4.0, 4.0 + std::sin(a)});
  }
  for (int i = 1; i <= 12; ++i) out.cut.push_back({10.0, 4.0, 4.0 - 0.25 * i});
  out.crossings = {{9.0, 4.0, 5.0}, {10.0, 4.0, 4.0}};
  return out;
}

inline Vec3 to_vec(const Ptr<platform::Point3D>& p) { return {p->x(), p->y(), p->z()}; }

// The surface point of `face` nearest `p`, and whether it lies on the trimmed face.
inline std::pair<Vec3, bool> on_surface(const Ptr<platform::BRepFace>& face, const Vec3& p) {
  Ptr<platform::Point2D> uv;
  Ptr<platform::Point3D> q;
  face->evaluator()->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv);
  face->evaluator()->getPointAtParameter(uv, q);
  return {to_vec(q), face->evaluator()->isParameterOnFace(uv)};
}

// Points from `start` (excluded) across `face` along `dir`, kept on the surface, up to the
// face's boundary (the last point, found to 1e-5 cm).
inline std::vector<Vec3> walk_to_boundary(const Ptr<platform::BRepFace>& face, const Vec3& start, Vec3 dir,
                                          double step) {
  using zr_vx_core::_add;
  using zr_vx_core::_scale;
  std::vector<Vec3> out;
  Vec3 last = start;
  for (int k = 0; k < 1000; ++k) {
    auto [next, on] = on_surface(face, _add(last, _scale(dir, step)));
    if (!on) {
      Vec3 lo = last, hi = next;
      while (zr_vx_core::_dist(lo, hi) > 1e-5) {
        auto [mid, mid_on] = on_surface(face, _scale(_add(lo, hi), 0.5));
        (mid_on ? lo : hi) = mid;
      }
      out.push_back(lo);
      return out;
    }
    dir = zr_vx_core::_normalize(zr_vx_core::_sub(next, last));
    out.push_back(next);
    last = next;
  }
  return out;
}

// The sample part's first fillet bounded by two straight edges (and two arcs), crossed at the
// middle of its straight edges and on across each neighbour to its far boundary.
inline MultiFaceCut sample_part_fillet_cut() {
  using zr_vx_core::_cross;
  using zr_vx_core::_dot;
  using zr_vx_core::_normalize;
  using zr_vx_core::_scale;
  using zr_vx_core::_sub;
  using zr_vx_core::_add;
  MultiFaceCut out;
  auto d = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("face_recognition_sample_part.stp"));
  out.design = d;
  auto [fillet, lines] = sample_part_fillet(d);
  if (!fillet) return out;
  // Captured by name: Clang 14 cannot capture a structured binding.
  auto neighbour = [&fillet = fillet](const Ptr<platform::BRepEdge>& e) -> Ptr<platform::BRepFace> {
    auto fs = e->faces();
    for (std::size_t k = 0; k < fs->count(); ++k)
      if (fs->item(k)->entityToken() != fillet->entityToken()) return fs->item(k);
    return nullptr;
  };
  const Vec3 a = edge_points(lines[0], 3)[1], b = edge_points(lines[1], 3)[1];
  const double width = zr_vx_core::_dist(a, b);
  // Straight into a neighbour, perpendicular to the edge in the neighbour's tangent plane,
  // away from the other edge.
  auto into = [&](const Ptr<platform::BRepEdge>& e, const Ptr<platform::BRepFace>& f, const Vec3& p, const Vec3& other) {
    const auto ends = edge_points(e, 2);
    Ptr<platform::Vector3D> n;
    f->evaluator()->getNormalAtPoint(platform::Point3D::create(p[0], p[1], p[2]), n);
    Vec3 dir = _normalize(_cross(_sub(ends[1], ends[0]), Vec3{n->x(), n->y(), n->z()}));
    if (_dot(dir, _sub(p, other)) < 0) dir = _scale(dir, -1.0);
    return dir;
  };
  auto n0 = neighbour(lines[0]), n1 = neighbour(lines[1]);
  const Vec3 d0 = into(lines[0], n0, a, b), d1 = into(lines[1], n1, b, a);
  const double step = std::max(0.05 * width, 0.2);
  const std::vector<Vec3> w0 = walk_to_boundary(n0, a, d0, step), w1 = walk_to_boundary(n1, b, d1, step);
  for (auto it = w0.rbegin(); it != w0.rend(); ++it) out.cut.push_back(*it);
  for (int i = 0; i <= 12; ++i) {
    const Vec3 chord = _add(a, _scale(_sub(b, a), i / 12.0));
    out.cut.push_back(i == 0 ? a : i == 12 ? b : on_surface(fillet, chord).first);
  }
  out.cut.insert(out.cut.end(), w1.begin(), w1.end());
  out.faces = {n0, fillet, n1};
  out.crossings = {a, b};
  return out;
}

// What a split leaves in a design: Split Face features, sketches and faces.
struct DesignCounts {
  std::size_t features, sketches, faces;
  bool operator==(const DesignCounts&) const = default;
};
inline DesignCounts counts_of(const Ptr<platform::Design>& d) {
  return {d->rootComponent()->features()->splitFaceFeatures()->count(), d->rootComponent()->sketches()->count(),
          zrv_test::faces_of(d).size()};
}

// The distance from `p` to the polyline.
inline double polyline_distance(const Vec3& p, const std::vector<Vec3>& line) {
  double best = 1e300;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    const Vec3 ab = zr_vx_core::_sub(line[i + 1], line[i]);
    const double len2 = zr_vx_core::_dot(ab, ab);
    double t = len2 > 0 ? zr_vx_core::_dot(zr_vx_core::_sub(p, line[i]), ab) / len2 : 0.0;
    t = std::max(0.0, std::min(1.0, t));
    best = std::min(best, zr_vx_core::_dist(p, zr_vx_core::_add(line[i], zr_vx_core::_scale(ab, t))));
  }
  return best;
}

}  // namespace splitcut_test
