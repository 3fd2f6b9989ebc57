#pragma once
// Whether a cage covers the faces it was made from: points of each face, taken on a lattice of
// its parameter box where the host's evaluator says the parameter lies on the face, each held to
// the nearest point of the cage's quads (each quad as its two triangles). A face part of which no
// cage lies over has points far from every quad.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/api/geometry.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vantro_engine/triangle_nearest.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace zrv_test {

// The points of `face` at the nodes of an n x n lattice over its parameter box (each node at the
// middle of its cell) whose parameter lies on the face.
inline std::vector<zr_vantro_engine::Vec3> face_sample_points(const platform::Ptr<platform::BRepFace>& face, int n) {
  std::vector<zr_vantro_engine::Vec3> out;
  const auto ev = face ? face->evaluator() : nullptr;
  const auto box = ev ? ev->parametricRange() : nullptr;
  if (!box || !box->minPoint() || !box->maxPoint()) return out;
  const double u0 = box->minPoint()->x(), v0 = box->minPoint()->y();
  const double u1 = box->maxPoint()->x(), v1 = box->maxPoint()->y();
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      const auto uv = platform::Point2D::create(u0 + (u1 - u0) * (i + 0.5) / n, v0 + (v1 - v0) * (j + 0.5) / n);
      platform::Ptr<platform::Point3D> q;
      if (!ev->isParameterOnFace(uv) || !ev->getPointAtParameter(uv, q) || !q) continue;
      out.push_back({q->x(), q->y(), q->z()});
    }
  return out;
}

// The triangles of a cage (two per quad) in cells of a uniform grid, for the nearest-quad queries
// of points within a given reach.
class CageTriangles {
 public:
  // `reach`: the farthest distance a query asks about (the grid's cells are no smaller).
  CageTriangles(const zr_vantro_engine::QuadMesh& cage, double reach) : cage_(cage) {
    namespace zve = zr_vantro_engine;
    std::vector<double> edges;
    for (const auto& q : cage.quads)
      for (int k = 0; k < 4; ++k) edges.push_back(zve::_dist(at(q[k]), at(q[(k + 1) % 4])));
    std::sort(edges.begin(), edges.end());
    const double typical = edges.empty() ? reach : edges[edges.size() / 2];
    cell_ = std::max({reach, typical, 1e-9});
    for (const auto& q : cage.quads)
      for (const auto& t : {std::array<int, 3>{q[0], q[1], q[2]}, std::array<int, 3>{q[0], q[2], q[3]}}) {
        const std::size_t id = tris_.size();
        tris_.push_back(t);
        std::array<long long, 3> lo{}, hi{};
        for (int a = 0; a < 3; ++a) {
          const double mn = std::min({at(t[0])[a], at(t[1])[a], at(t[2])[a]});
          const double mx = std::max({at(t[0])[a], at(t[1])[a], at(t[2])[a]});
          lo[a] = key(mn);
          hi[a] = key(mx);
        }
        for (long long x = lo[0]; x <= hi[0]; ++x)
          for (long long y = lo[1]; y <= hi[1]; ++y)
            for (long long z = lo[2]; z <= hi[2]; ++z) cells_[{x, y, z}].push_back(id);
      }
  }

  // The distance from `p` to the nearest triangle within `reach` of it, or a value above `reach`
  // where none lies that near (then the distance to the nearest of all the cage's triangles);
  // `longest` receives the longest side of that triangle.
  double distance(const zr_vantro_engine::Vec3& p, double reach, double* longest = nullptr) const {
    double best = 1e300;
    std::size_t nearest = 0;
    const auto take = [&](std::size_t t) {
      const double d = to_triangle(p, tris_[t]);
      if (d < best) {
        best = d;
        nearest = t;
      }
    };
    std::array<long long, 3> lo{}, hi{};
    for (int a = 0; a < 3; ++a) {
      lo[a] = key(p[a] - reach);
      hi[a] = key(p[a] + reach);
    }
    for (long long x = lo[0]; x <= hi[0]; ++x)
      for (long long y = lo[1]; y <= hi[1]; ++y)
        for (long long z = lo[2]; z <= hi[2]; ++z) {
          const auto it = cells_.find({x, y, z});
          if (it == cells_.end()) continue;
          for (const std::size_t t : it->second) take(t);
        }
    if (!(best <= reach))
      for (std::size_t t = 0; t < tris_.size(); ++t) take(t);
    if (longest && !tris_.empty()) {
      const auto& t = tris_[nearest];
      *longest = std::max({zr_vantro_engine::_dist(at(t[0]), at(t[1])), zr_vantro_engine::_dist(at(t[1]), at(t[2])),
                           zr_vantro_engine::_dist(at(t[2]), at(t[0]))});
    }
    return best;
  }

 private:
  const zr_vantro_engine::Vec3& at(int v) const { return cage_.verts.at(static_cast<std::size_t>(v)); }
  long long key(double x) const { return static_cast<long long>(std::floor(x / cell_)); }
  double to_triangle(const zr_vantro_engine::Vec3& p, const std::array<int, 3>& t) const {
    namespace zve = zr_vantro_engine;
    const auto sub = [](const zve::Vec3& x, const zve::Vec3& y) { return zve::_sub(x, y); };
    const auto dot = [](const zve::Vec3& x, const zve::Vec3& y) { return zve::_dot(x, y); };
    const zve::Vec3 &a = at(t[0]), &b = at(t[1]), &c = at(t[2]);
    const zve::TriangleNearest w = zve::nearest_on_triangle(p, a, b, c, sub, dot);
    zve::Vec3 q = w.base;
    if (w.where == zve::TriangleNearest::Where::edge && w.den != 0.0) {
      q = zve::_add(w.base, zve::_scale(w.along, w.num / w.den));
    } else if (w.where == zve::TriangleNearest::Where::face && w.den != 0.0) {
      q = zve::_add(w.base, zve::_add(zve::_scale(w.along, w.num / w.den), zve::_scale(w.across, w.num2 / w.den)));
    }
    return zve::_dist(p, q);
  }

  const zr_vantro_engine::QuadMesh& cage_;
  double cell_ = 1.0;
  std::vector<std::array<int, 3>> tris_;
  std::map<std::array<long long, 3>, std::vector<std::size_t>> cells_;
};

// The sample points of `faces` that lie farther than `allowed` from every quad of `cage` (both
// in the same unit), and farther than `sag_share` of the longest side of the nearest quad's
// triangle besides (a flat quad across a curved face stands off it between its vertices by a
// small share of its size; a face no quad lies over is as far off as the cage is): how many,
// the farthest of them, and the first face (its place in `faces`) that has one.
struct CoverageGap {
  std::size_t points = 0, uncovered = 0;
  double farthest = 0.0;
  std::int64_t first_face = -1;
};
inline CoverageGap coverage_gap(const zr_vantro_engine::QuadMesh& cage,
                                const std::vector<platform::Ptr<platform::BRepFace>>& faces, double allowed,
                                double sag_share, int lattice = 8) {
  CoverageGap out;
  if (cage.quads.empty()) return out;
  const CageTriangles tris(cage, allowed);
  for (std::size_t f = 0; f < faces.size(); ++f)
    for (const auto& p : face_sample_points(faces[f], lattice)) {
      ++out.points;
      double longest = 0.0;
      const double d = tris.distance(p, allowed, &longest);
      if (d <= allowed + sag_share * longest) continue;
      ++out.uncovered;
      out.farthest = std::max(out.farthest, d);
      if (out.first_face < 0) out.first_face = static_cast<std::int64_t>(f);
    }
  return out;
}

}  // namespace zrv_test
