#pragma once
// Geometric truth for the boundary-conforming grids: distances to a face's surface and to its
// outer boundary curves, the outward normal of a face at a point, and the winding of the
// quads a cage builder received.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/facegrid_util.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace boundarygrids_test {

using namespace facegrid_test;
using zr_vx_core::PointGrid;

inline Vec3 v3(const platform::Ptr<platform::Point3D>& p) { return Vec3{p->x(), p->y(), p->z()}; }
inline Vec3 sub3(const Vec3& a, const Vec3& b) { return Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3 cross3(const Vec3& a, const Vec3& b) {
  return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double dot3(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double norm3(const Vec3& a) { return std::sqrt(dot3(a, a)); }

// The face's outward unit normal near p: the surface normal at p's parameter on the face's own
// evaluator, turned over when the face is parameter-reversed. No value when the host gives none.
inline std::optional<Vec3> outward_normal(const Ptr<platform::BRepFace>& face, const Vec3& p) {
  auto ev = face->evaluator();
  Ptr<platform::Point2D> uv;
  if (!ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv) || !uv) return std::nullopt;
  Ptr<platform::Vector3D> n;
  if (!ev->getNormalAtParameter(uv, n) || !n) return std::nullopt;
  Vec3 r{n->x(), n->y(), n->z()};
  const double l = norm3(r);
  if (l <= 1e-14) return std::nullopt;
  const double s = face->isParamReversed() ? -1.0 / l : 1.0 / l;
  return Vec3{r[0] * s, r[1] * s, r[2] * s};
}

// For a face of a solid: the outward normal above points out of the body at the face's own
// point (a probe along it lies outside, one against it inside). Checks the reference itself.
inline void expect_outward_reference_points_out_of_the_solid(const Ptr<platform::BRepFace>& face) {
  auto body = face->body();
  if (!body || !body->isSolid()) return;
  const Vec3 p = v3(face->pointOnFace());
  const auto n = outward_normal(face, p);
  ASSERT_TRUE(n);
  auto bb = body->boundingBox();
  const double eps = 1e-4 * norm3(sub3(v3(bb->maxPoint()), v3(bb->minPoint())));
  auto probe = [&](double s) {
    return body->pointContainment(
        platform::Point3D::create(p[0] + s * (*n)[0], p[1] + s * (*n)[1], p[2] + s * (*n)[2]));
  };
  EXPECT_EQ(probe(eps), platform::PointContainment::PointOutsidePointContainment);
  EXPECT_EQ(probe(-eps), platform::PointContainment::PointInsidePointContainment);
}

// Distance from p to the nearest edge curve of the face's outer loop.
inline double distance_to_outer_loop(const Ptr<platform::BRepFace>& face, const Vec3& p) {
  auto loops = face->loops();
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t l = 0; l < loops->count(); ++l) {
    auto loop = loops->item(l);
    if (!loop->isOuter() && loops->count() > 1) continue;
    auto edges = loop->edges();
    for (std::size_t e = 0; e < edges->count(); ++e) {
      auto ev = edges->item(e)->evaluator();
      double t = 0.0;
      Ptr<platform::Point3D> q;
      if (ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), t) && ev->getPointAtParameter(t, q) && q)
        best = std::min(best, norm3(sub3(v3(q), p)));
    }
  }
  return best;
}

// The border nodes of a grid: rows 0 and last, columns 0 and last.
inline std::vector<Vec3> border_nodes(const PointGrid& g) {
  std::vector<Vec3> out;
  const std::size_t rows = g.size(), cols = g[0].size();
  for (std::size_t j = 0; j < rows; ++j)
    for (std::size_t i = 0; i < cols; ++i)
      if (j == 0 || j + 1 == rows || i == 0 || i + 1 == cols) out.push_back(g[j][i]);
  return out;
}

// How the quads of one group face: against the outward normal of the face the quad centre
// lies on (the nearest of `faces` by surface distance).
struct WindingCount {
  long long outward = 0, inward = 0, undecided = 0;
};

inline WindingCount quad_winding(const zr_vx_core::QuadObjBuilder& b, const std::string& group,
                                 const std::vector<Ptr<platform::BRepFace>>& faces) {
  WindingCount w;
  for (const auto& [g, q] : b.quads) {
    if (g != group) continue;
    Vec3 v[4];
    for (int k = 0; k < 4; ++k) {
      const auto& p = b.vertices[static_cast<std::size_t>(q[k] - 1)];
      v[k] = Vec3{p[0], p[1], p[2]};
    }
    const Vec3 n = cross3(sub3(v[2], v[0]), sub3(v[3], v[1]));
    const Vec3 c{(v[0][0] + v[1][0] + v[2][0] + v[3][0]) / 4, (v[0][1] + v[1][1] + v[2][1] + v[3][1]) / 4,
                 (v[0][2] + v[1][2] + v[2][2] + v[3][2]) / 4};
    Ptr<platform::BRepFace> nearest;
    double best = std::numeric_limits<double>::infinity();
    for (const auto& f : faces) {
      const double d = distance_to_surface(f->evaluator(), c);
      if (d < best) {
        best = d;
        nearest = f;
      }
    }
    const auto ref = nearest ? outward_normal(nearest, c) : std::nullopt;
    if (!ref || norm3(n) <= 1e-14) {
      ++w.undecided;
      continue;
    }
    (dot3(n, *ref) > 0.0 ? w.outward : w.inward) += 1;
  }
  return w;
}

// Edge lengths of every row and column edge of a grid.
inline std::vector<double> edge_lengths(const PointGrid& g) {
  std::vector<double> out;
  for (std::size_t j = 0; j < g.size(); ++j)
    for (std::size_t i = 0; i < g[0].size(); ++i) {
      if (i + 1 < g[0].size()) out.push_back(norm3(sub3(g[j][i + 1], g[j][i])));
      if (j + 1 < g.size()) out.push_back(norm3(sub3(g[j + 1][i], g[j][i])));
    }
  return out;
}

inline double coefficient_of_variation(const std::vector<double>& xs) {
  double m = 0.0;
  for (double x : xs) m += x;
  m /= static_cast<double>(xs.size());
  double v = 0.0;
  for (double x : xs) v += (x - m) * (x - m);
  return std::sqrt(v / static_cast<double>(xs.size())) / m;
}

}  // namespace boundarygrids_test
