// The expectations every region cage must meet, checked with GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/region_cage_checks.hpp"
#include "zr_vantro_engine/region_mesh.hpp"

namespace zrv_test {

// Quad-only, the quad and vertex counts the record states (the planned count for midpoint
// layouts, cu cv for a tensor patch, within the budget), welded (no edge of three quads, no
// interior edge run the same way twice, no two vertices at one point), one boundary loop of
// chords along the perimeter with its vertices on it, unlocked inner vertices within
// `surface_tol` of the surface and no quad edge-on to it. Which side the quads face is left to
// the caller (facing_with / facing_against).
inline void expect_region_cage(const zr_vantro_engine::QuadMesh& mesh, const zr_vantro_engine::LayoutInfo& info,
                               const SurfaceCageChecks& c, double surface_tol) {
  EXPECT_FALSE(mesh.quads.empty());
  EXPECT_EQ(c.repeated_index_quads, 0);
  EXPECT_EQ(info.quads, static_cast<long long>(mesh.quads.size()));
  EXPECT_EQ(info.vertices, static_cast<long long>(mesh.verts.size()));
  EXPECT_LE(info.quads, info.estimated_quads);
  if (info.quad_budget) {
    EXPECT_LE(info.quads, *info.quad_budget);
  }
  if (info.layout) {
    EXPECT_EQ(info.quads, info.tensor_cu_cv->first * info.tensor_cu_cv->second);
  } else {
    EXPECT_EQ(info.quads, info.estimated_quads);
  }
  EXPECT_EQ(c.topo.nonmanifold_edges, 0);
  EXPECT_EQ(c.topo.same_direction_edges, 0);
  EXPECT_EQ(c.topo.boundary_loops, 1);
  EXPECT_EQ(c.topo.coincident_vertex_pairs, 0);
  // The boundary runs along the perimeter by chords between nodes on it.
  EXPECT_LE(c.topo.boundary_length, c.perimeter_length * (1 + 1e-12));
  EXPECT_GE(c.topo.boundary_length, 0.98 * c.perimeter_length);
  EXPECT_LE(c.boundary_off_perimeter, 1e-9);
  EXPECT_LE(c.inner_off_surface, surface_tol);
  EXPECT_EQ(c.facing_flat, 0);
}

}  // namespace zrv_test
