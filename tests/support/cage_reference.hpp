// Reference geometry for cage tests: an explicit Catmull-Clark subdivider (crease boundaries,
// interpolated corners), uniform bicubic B-spline evaluation, and cages sampled on real shapes.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "zr_vantro_engine/quad_mesh.hpp"

namespace cage_ref {

using Vec3 = zr_vantro_engine::Vec3;

// A polygon mesh for explicit subdivision.
struct PolyMesh {
  std::vector<Vec3> pts;
  std::vector<std::vector<int>> faces;
  std::vector<char> corner;  // per point: a corner is interpolated (never moves)
};

PolyMesh from_cage(const zr_vantro_engine::QuadMesh& cage, const std::vector<int>& corners = {});

// One level of Catmull-Clark subdivision. Interior vertices: (F + 2R + (n - 3) P) / n. Edges
// used by one face are creases: edge point = midpoint, boundary vertex = (p + 6 v + q) / 8 over
// its two boundary neighbours. Corners keep their position. The new points are numbered:
// old vertices first (same indices), then face points, then edge points.
PolyMesh subdivide(const PolyMesh& mesh);

// Only the faces around vertex v (the vertex keeps its index; other points are renumbered).
PolyMesh crop_to_one_ring(const PolyMesh& mesh, int v, int* new_index);

// Limit position of vertex v by repeated subdivision of its one ring (which is all that the
// next one ring of v depends on), `levels` times.
Vec3 subdivision_limit(const PolyMesh& mesh, int v, int levels = 40);

// Uniform cubic B-spline basis function N_i (knots i, i+1, ..., i+4) at t, by Cox-de Boor.
double bspline_basis(int i, double t);

// Tensor-product uniform bicubic B-spline surface of the control net net[r][c] at (u, v), where
// u runs along rows' columns index c and v along r; the point under control vertex (r, c) is at
// (u, v) = (c + 2, r + 2) in the knot parameters (c shifted by the basis support).
Vec3 bspline_surface(const std::vector<std::vector<Vec3>>& net, double u, double v);

// --- cages on real shapes -------------------------------------------------------------------

// A grid of rows x cols vertices at point(r, c), quads wound counter-clockwise in (c, r).
zr_vantro_engine::QuadMesh grid_cage(int rows, int cols, const std::function<Vec3(int, int)>& point);

// A cylinder band of radius R along z: `around` vertices per ring, `rings` rings from z0 to z1.
// Quads face outward; two boundary loops.
zr_vantro_engine::QuadMesh cylinder_band(double R, double z0, double z1, int around, int rings);

// A closed cage on the sphere of radius R: a cube lattice of k x k quads per face, welded and
// projected radially; quads face outward; the eight cube corners have valence 3.
zr_vantro_engine::QuadMesh cube_sphere(double R, int k);

// A one-quad-wide ring with a half twist (Moebius band) of m quads.
zr_vantro_engine::QuadMesh moebius_ring(int m, double R = 5.0, double w = 1.0);

// Every shared edge is run in opposite directions by its two quads.
bool consistently_wound(const zr_vantro_engine::QuadMesh& cage);

}  // namespace cage_ref
