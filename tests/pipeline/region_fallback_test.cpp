// The region and per-face strategies as stages: what each passes to its builds, and how a failed
// build ends in a fallback (per-face patches of a closed region, the legacy grid of a region or
// of a face), a skipped item or the end of the run.
#include "tests/pipeline/pipeline_fixture.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/region/boundary_fallback_grids.hpp"
#include "zr_vx_core/region/component_fallback.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"
#include "zr_vx_core/region/split_triangle_cage.hpp"
#include "zr_vx_core/host/uv_grid.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/pipeline/walled_holes.hpp"
#include "zr_vx_core/host/boundary_grids.hpp"
#include "zr_vx_core/pipeline/face_blocks_alone.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "zr_vx_core/host/cage_coverage.hpp"
#include "tests/support/walled_hole_checks.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace {

using namespace pipeline_test;
namespace fx = platform::workbench::fixtures;
namespace zve = zr_vantro_engine;
using zr_vx_core::BuildRequest;
using zr_vx_core::BuildRunState;
using zr_vx_core::FallbackGrid;
using zr_vx_core::StrategyCalls;
using Faces = std::vector<platform::Ptr<platform::BRepFace>>;

// No face laid on its edges: every patch is its face's perimeter grid, so that a test can
// swap that grid.
zr_vx_core::EdgeGridsCall no_edge_grids() {
  return [](auto&&...) { return std::vector<FallbackGrid>{}; };
}

// A lattice of (u_div + 1) x (v_div + 1) nodes over the face's parameter box, evaluated on the
// face: a stand-in for the perimeter grid with real points on the face.
FallbackGrid face_lattice(const platform::Ptr<platform::BRepFace>& face, std::int64_t u_div, std::int64_t v_div) {
  const auto [uv, box] = zr_vx_core::_fallback_bbox_uv_grid(face, static_cast<double>(u_div),
                                                            static_cast<double>(v_div), 8.0, 1e-3);
  FallbackGrid g;
  g.grid = zr_vx_core::_eval_uv_coons_grid(face, uv).grid;
  return g;
}

// A grid of one row and three cells whose corners lie on one line: three thin quads.
zr_vx_core::PointGrid thin_strip(double y) {
  zr_vx_core::PointGrid g(2);
  for (int i = 0; i <= 3; ++i) {
    g[0].push_back({static_cast<double>(i), y, 0.0});
    g[1].push_back({i + 10.0, y, 0.0});
  }
  return g;
}

std::set<std::string> groups_of(const zr_vx_core::QuadObjBuilder& b) {
  std::set<std::string> out;
  for (const auto& q : b.quads) out.insert(q.first);
  return out;
}

bool has_line(const BuildRunState& s, const std::string& line) {
  return std::find(s.report.begin(), s.report.end(), line) != s.report.end();
}

// A flat face of the triangular prism (side 10, height 4) cut from its tessellation into the run's
// cage: its quads lie in the face's plane and cover it exactly (their area is the face's), each
// faces out of the prism, and the cage passes the generation gates and the output contract.
void expect_cut_covers_prism_face(BuildRunState& s, const platform::Ptr<platform::BRepFace>& face) {
  ASSERT_FALSE(s.builder.quads.empty());
  const zve::Vec3 centroid{5.0, 5.0 * std::sqrt(3.0) / 6.0, 2.0};
  const auto on = face->pointOnFace();
  const zve::Vec3 origin{on->x(), on->y(), on->z()};
  std::optional<zve::Vec3> plane_normal;
  double area = 0.0, off_plane = 0.0;
  int facing_in = 0;
  for (const auto& [group, q] : s.builder.quads) {
    std::array<zve::Vec3, 4> c;
    for (int k = 0; k < 4; ++k) c[k] = s.builder.vertices.at(static_cast<std::size_t>(q[k] - 1));
    const zve::Vec3 n = zve::_cross(zve::_sub(c[2], c[0]), zve::_sub(c[3], c[1]));
    area += 0.5 * zve::_length(n);
    if (!plane_normal) plane_normal = zve::_scale(n, 1.0 / zve::_length(n));
    for (const zve::Vec3& p : c) off_plane = std::max(off_plane, std::abs(zve::_dot(zve::_sub(p, origin), *plane_normal)));
    const zve::Vec3 mid = zve::_scale(zve::_add(c[0], c[2]), 0.5);
    if (zve::_dot(n, zve::_sub(mid, centroid)) <= 0.0) ++facing_in;
  }
  EXPECT_LT(off_plane, 1e-9);
  EXPECT_NEAR(area, face->area(), 1e-9 * face->area());
  EXPECT_EQ(facing_in, 0);
  EXPECT_NO_THROW(zr_vx_core::stage_generation_gates(s));
  ASSERT_TRUE(s.builder_contract.has_value());
  EXPECT_EQ(s.builder_contract->nonmanifold_edges, 0);
}

class RegionFallbacks : public PipelineTest {
 protected:
  BuildRunState set_up(const Faces& faces, BuildRequest r = {}) {
    r.faces = faces;
    r.confirm_neck_split = false;
    BuildRunState s(r);
    zr_vx_core::stage_setup(s);
    return s;
  }
  static std::runtime_error failure(const std::string& text) { return std::runtime_error(text); }
};

// ------------------------------------------------------------------ the closed-region test

TEST(ClosedRegionError, ARegionWithoutOuterPerimeterIsToldByItsErrorsTypeNotItsText) {
  struct Case {
    std::exception_ptr error;
    bool closed;
  };
  using zr_vx_core::NoOuterPerimeter;
  const std::vector<Case> cases = {
      {std::make_exception_ptr(NoOuterPerimeter("region perimeter edges not found")), true},
      {std::make_exception_ptr(NoOuterPerimeter("region perimeter loop too short")), true},
      {std::make_exception_ptr(NoOuterPerimeter("any words at all")), true},
      // The same words in another error say nothing of the region's perimeter.
      {std::make_exception_ptr(std::runtime_error("Region perimeter edges not found")), false},
      {std::make_exception_ptr(std::runtime_error("legacy: region corner selection failed")), false},
      {std::make_exception_ptr(std::runtime_error("VANTRO mesh produced no usable quads")), false},
      {std::make_exception_ptr(42), false},  // no readable text
      {std::exception_ptr(), false},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(zr_vx_core::_is_closed_region_no_perimeter_error(cases[n].error), cases[n].closed);
  }
}

// ------------------------------------------------------------------ per-face patches

TEST_F(RegionFallbacks, PerFacePatchesFloorTheirCountsAndNameEachFace) {
  use(fx::box());
  const Faces faces = faces_of_body();
  struct Args {
    std::int64_t u, v, samples, max_div;
    double tol;
    bool bbox;
  };
  std::vector<Args> seen;
  const zr_vx_core::PerimeterGridCall call = [&](const platform::Ptr<platform::BRepFace>& f, std::int64_t u,
                                                 std::int64_t v, std::int64_t samples, double tol, std::int64_t max_div,
                                                 bool bbox) {
    seen.push_back({u, v, samples, max_div, tol, bbox});
    if (seen.size() == 2) throw std::runtime_error("outer boundary samples < 4");
    FallbackGrid g = face_lattice(f, u, v);
    if (seen.size() == 3) g.grid.resize(1);  // one row: no quad
    if (seen.size() == 4) {
      g.grid = thin_strip(0.0);
      g.info.bad_cells = 2;
      g.info.method = "test grid";
    }
    if (seen.size() == 5) {
      // A row drawn back to halfway below the row before it: the cells between them turn over.
      for (std::size_t i = 0; i < g.grid[2].size(); ++i)
        for (int k = 0; k < 3; ++k) g.grid[2][i][k] = 1.5 * g.grid[1][i][k] - 0.5 * g.grid[2][i][k];
    }
    return g;
  };
  zr_vx_core::QuadObjBuilder builder(0.0);
  const zr_vx_core::PerFaceFallbackResult r = zr_vx_core::_build_component_per_face_fallback(
      builder, {faces[0], faces[1], faces[2], faces[3], faces[4]}, 12, 1.0, 3.7, 2.0, 0.0, 5.0, true, call, {}, {},
      no_edge_grids());
  ASSERT_EQ(seen.size(), 5u);
  for (const Args& a : seen) {
    EXPECT_EQ(a.u, 2);
    EXPECT_EQ(a.v, 3);
    EXPECT_EQ(a.samples, 4);
    EXPECT_EQ(a.max_div, 8);
    EXPECT_EQ(a.tol, 1e-08);
    EXPECT_TRUE(a.bbox);
  }
  EXPECT_EQ(r.local_ok, 2);
  EXPECT_EQ(r.local_eval_bad, 2);
  EXPECT_EQ(r.local_rejected, 3);
  EXPECT_EQ(groups_of(builder), (std::set<std::string>{"Region_012_FaceFallback_001", "Region_012_FaceFallback_004"}));
  // A folded grid gives the face no patch.
  ASSERT_EQ(r.local_failed.size(), 3u);
  EXPECT_EQ(r.local_failed[2].first, 5);
  EXPECT_EQ(r.local_failed[2].second.rfind("per-face fallback grid folds over itself: ", 0), 0u) << r.local_failed[2].second;
  const std::vector<std::pair<std::int64_t, std::string>> failed = {
      {2, "outer boundary samples < 4"}, {3, "per-face fallback produced no usable quads"}, r.local_failed[2]};
  EXPECT_EQ(r.local_failed, failed);
  ASSERT_EQ(r.local_report.size(), 6u);
  EXPECT_EQ(r.local_report[5], "Region 12 FaceFallback 5: skipped - " + r.local_failed[2].second);
  EXPECT_EQ(r.local_report[0].rfind("Region 12 FaceFallback 1: OK / quads=6 / grid=1x3 / boundaryPts=0 / badCells=0 / "
                                    "offFace=0/0 / maxDev=0cm / folds=0 / method=per-face fallback structured boundary grid",
                                    0),
            0u)
      << r.local_report[0];
  EXPECT_EQ(r.local_report[1], "Region 12 FaceFallback 2: skipped - outer boundary samples < 4");
  EXPECT_EQ(r.local_report[2], "Region 12 FaceFallback 3: skipped - per-face fallback produced no usable quads");
  // A face whose quads are all thin is patched, its warning before its OK line.
  EXPECT_EQ(r.local_report[3], "Region 12 FaceFallback 4: warning - thin quads kept (no holes): 3");
  EXPECT_EQ(r.local_report[4].rfind("Region 12 FaceFallback 4: OK / quads=3 / grid=1x3 / boundaryPts=0 / badCells=2 /", 0),
            0u)
      << r.local_report[4];
  EXPECT_NE(log_text().find("Region 12 FaceFallback 2 failed:\n"), std::string::npos);
  // The first face's patch lies in that face's plane: one coordinate is the same at every vertex.
  std::set<std::int64_t> first_face_verts;
  for (const auto& q : builder.quads)
    if (q.first == "Region_012_FaceFallback_001") first_face_verts.insert(q.second.begin(), q.second.end());
  ASSERT_EQ(first_face_verts.size(), 12u);
  int flat_axes = 0;
  for (int axis = 0; axis < 3; ++axis) {
    double lo = 1e300, hi = -1e300;
    for (auto v : first_face_verts) {
      lo = std::min(lo, builder.vertices[v - 1][axis]);
      hi = std::max(hi, builder.vertices[v - 1][axis]);
    }
    if (hi - lo < 1e-9) ++flat_axes;
  }
  EXPECT_EQ(flat_axes, 1);

  // No faces: nothing at all; the thousandth region widens its group name.
  zr_vx_core::QuadObjBuilder empty(0.0);
  const auto none = zr_vx_core::_build_component_per_face_fallback(empty, {}, 1, 24, 24, 48, 0.001, 512, false, call);
  EXPECT_EQ(none.local_ok, 0);
  EXPECT_TRUE(none.local_report.empty() && none.local_failed.empty() && empty.quads.empty());
  seen.clear();
  zr_vx_core::QuadObjBuilder wide(0.0);
  zr_vx_core::_build_component_per_face_fallback(wide, {faces[0]}, 1000, 24, 24, 48, 0.001, 512, false, call);
  EXPECT_EQ(groups_of(wide), std::set<std::string>{"Region_1000_FaceFallback_001"});
}

// Distance from p to the surface of the box 10 x 8 x 5 (corner at the origin) whose every edge
// is rounded with radius 1: the signed distance of a rounded box, taken whole.
double distance_to_rounded_box(const zr_vx_core::CagePoint& p) {
  const double c[3] = {5.0, 4.0, 2.5}, h[3] = {5.0, 4.0, 2.5}, r = 1.0;
  double q[3], outside = 0.0, inside = -1e300;
  for (int k = 0; k < 3; ++k) {
    q[k] = std::abs(p[k] - c[k]) - (h[k] - r);
    outside += std::max(q[k], 0.0) * std::max(q[k], 0.0);
    inside = std::max(inside, q[k]);
  }
  return std::abs(std::sqrt(outside) + std::min(inside, 0.0) - r);
}

// A closed region whose patch of one face folds over itself is built face by face, each face as it
// converts alone: every face built, on the rounded box and clear of the others. Where that face's
// own build fails alone as well, its grid folding again, it is cut from its tessellation; where
// that cut cannot be made either, the run stops naming the region, the face and why, in the
// user's language.
TEST_F(RegionFallbacks, AClosedRegionWhosePatchFoldsIsBuiltFaceByFaceAsEachFaceConvertsAloneOrIsCut) {
  use(fx::boxAllEdgesFilleted());
  const Faces faces = faces_of_body();
  ASSERT_EQ(faces.size(), 26u);
  const zr_vx_core::PerimeterGridCall real = zr_vx_core::default_perimeter_grid_call();
  enum class Alone { built, cut, fails };
  for (const Alone alone : {Alone::built, Alone::cut, Alone::fails}) {
    SCOPED_TRACE(static_cast<int>(alone));
    const bool alone_fails = alone != Alone::built;
    BuildRunState s = set_up(faces);
    StrategyCalls calls;
    // The add-in's own perimeter grid, but face 0:1's with a middle row run backwards, folded as
    // its record says.
    calls.edge_grids = no_edge_grids();
    calls.perimeter_grid = [&](const platform::Ptr<platform::BRepFace>& f, std::int64_t u, std::int64_t v,
                               std::int64_t samples, double tol, std::int64_t max_div, bool bbox) {
      FallbackGrid g = real(f, u, v, samples, tol, max_div, bbox);
      if (f == faces[1] && g.grid.size() > 2) {
        std::reverse(g.grid[g.grid.size() / 2].begin(), g.grid[g.grid.size() / 2].end());
        g.info.folds = zr_vx_core::_grid_fold_count(g.grid, tol).first;
      }
      return g;
    };
    // Face 0:1 alone: its own region build fails too, and so does the block road's grid.
    calls.region_build = [&](const Faces& fs, const zr_vx_core::RegionBuildSettings& set,
                             const zr_vx_core::QuadBudgetValue& b, bool confirm, const std::string& l, bool follow) {
      if (alone_fails && fs.size() == 1 && fs.front() == faces[1])
        throw std::runtime_error("VANTRO produced 9 locally inverted quads");
      return zr_vx_core::_build_vantro_region_mesh_v52(fs, set, b, confirm, l, follow);
    };
    calls.face_blocks = [&](BuildRunState& st, std::size_t at, const std::string& label, const std::string& group,
                            bool follow) -> std::optional<std::int64_t> {
      if (alone_fails && st.req.faces.at(at) == faces[1]) return std::nullopt;
      return zr_vx_core::build_face_blocks_on_rims(st, at, label, group, follow);
    };
    // Face 0:1's tessellation cut, refused where the face is to be built by nothing alone.
    int cuts = 0;
    calls.tessellation_cut = [&](const platform::Ptr<platform::BRepFace>& f, std::int64_t u, std::int64_t v,
                                 double tol) -> std::optional<zve::QuadMesh> {
      ++cuts;
      if (alone == Alone::fails && f == faces[1]) return std::nullopt;
      return zr_vx_core::_split_triangle_cage(f, u, v, tol);
    };
    if (alone == Alone::fails) {
      for (const char* lang : {"ja", "en"}) {
        SCOPED_TRACE(lang);
        BuildRunState run = set_up(faces);
        zr_vx_core::state().LANG_SAVED = lang;
        ASSERT_NO_THROW(zr_vx_core::stage_region_strategy(run, calls));
        zr_vx_core::state().LANG_SAVED = "en";
        // The region's failures give way to the one face that is not built alone either, named
        // with why, for the run's stop to print under its message.
        ASSERT_EQ(run.failure_causes.size(), 1u);
        ASSERT_EQ(run.failed.size(), 1u);
        const auto& cause = run.failure_causes.front();
        EXPECT_EQ(cause.item, zr_vx_core::FailureCause::Item::region_face);
        EXPECT_EQ(cause.region, 1);
        EXPECT_EQ(cause.face, 2);
        ASSERT_EQ(cause.faces.size(), 1u);
        EXPECT_EQ(cause.faces.front(), faces[1]);
        EXPECT_EQ(run.failed.front().second, cause.reason);
        if (std::string(lang) == "en") {
          EXPECT_EQ(cause.reason.rfind("cannot be built, neither with its region nor alone (VANTRO: VANTRO "
                                       "produced 9 locally inverted quads; legacy: legacy structured grid folds over "
                                       "itself: ",
                                       0),
                    0u)
              << cause.reason;
        } else {
          EXPECT_EQ(cause.reason.rfind("領域としても単独でも作れません（", 0), 0u) << cause.reason;
        }
      }
      continue;
    }
    ASSERT_NO_THROW(zr_vx_core::stage_region_strategy(s, calls));
    EXPECT_TRUE(s.failed.empty());
    EXPECT_EQ(s.ok_faces, 26);
    EXPECT_EQ(s.converted_full_face_tokens.size(), 26u);
    // Only the face that is not built alone otherwise is cut, once.
    EXPECT_EQ(cuts, alone == Alone::cut ? 1 : 0);
    EXPECT_EQ(std::count_if(s.report.begin(), s.report.end(), [](const std::string& l) {
                return l.find(": LEGACY FALLBACK OK / quads=") != std::string::npos &&
                       l.find(" / method=tessellation of the face, each triangle cut into three quads (its grid "
                              "folded ") != std::string::npos;
              }),
              alone == Alone::cut ? 1 : 0);
    EXPECT_TRUE(std::any_of(s.report.begin(), s.report.end(), [](const std::string& l) {
      return l.rfind("Region 1: per-face fallback grid folds over itself: ", 0) == 0 &&
             l.find("; faces built one by one as each converts alone, their cages on shared rims") != std::string::npos;
    }));
    EXPECT_NE(log_text().find("region 1 rung 6 faces built alone: kept"), std::string::npos);
    // Every face has quads of its own, every vertex of the cage before follow compensation lies
    // on the rounded box (within the tessellation the region cages are projected onto, four times
    // the 0.01 mm tolerance), and the cages pass the output contract: manifold, no crossing. The
    // cut, as every legacy cage, is in the output cage alone, uncompensated.
    std::set<std::string> groups = groups_of(s.builder);
    EXPECT_EQ(groups.size(), 26u);
    std::set<std::int64_t> cut_vertices;
    std::size_t cut_quads = 0;
    for (const auto& [group, q] : s.builder.quads)
      if (group.size() > 7 && group.compare(group.size() - 7, 7, "_LEGACY") == 0) {
        cut_vertices.insert(q.begin(), q.end());
        ++cut_quads;
      }
    EXPECT_EQ(cut_vertices.empty(), alone != Alone::cut);
    ASSERT_EQ(s.raw_builder.quads.size() + cut_quads, s.builder.quads.size());
    double worst = 0.0;
    for (const auto& p : s.raw_builder.vertices) worst = std::max(worst, distance_to_rounded_box(p));
    for (const std::int64_t v : cut_vertices)
      worst = std::max(worst, distance_to_rounded_box(s.builder.vertices.at(static_cast<std::size_t>(v - 1))));
    EXPECT_LT(worst, 4e-3);
    EXPECT_NO_THROW(zr_vx_core::_builder_topology_contract_v1763(s.builder, 0.0, false));
    // Each quad faces out of the box: its normal points away from the box's centre.
    std::size_t facing_in = 0;
    for (const auto& [group, q] : s.builder.quads) {
      std::array<zr_vx_core::CagePoint, 4> c;
      for (int k = 0; k < 4; ++k) c[k] = s.builder.vertices.at(static_cast<std::size_t>(q[k] - 1));
      const std::array<double, 3> d1{c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
      const std::array<double, 3> d2{c[3][0] - c[1][0], c[3][1] - c[1][1], c[3][2] - c[1][2]};
      const std::array<double, 3> n{d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2],
                                    d1[0] * d2[1] - d1[1] * d2[0]};
      const double mid[3] = {(c[0][0] + c[2][0]) / 2 - 5.0, (c[0][1] + c[2][1]) / 2 - 4.0, (c[0][2] + c[2][2]) / 2 - 2.5};
      if (n[0] * mid[0] + n[1] * mid[1] + n[2] * mid[2] < 0.0) ++facing_in;
    }
    EXPECT_EQ(facing_in, 0u);
  }
}

TEST_F(RegionFallbacks, AClosedRegionGetsOnePatchPerFaceAndItsTokensOnlyWhenAllArePatched) {
  use(fx::boxAllEdgesFilleted());
  const Faces faces = faces_of_body();
  ASSERT_EQ(faces.size(), 26u);
  const zr_vx_core::PerimeterGridCall real = zr_vx_core::default_perimeter_grid_call();
  for (int failing : {0, 2}) {
    SCOPED_TRACE(failing);
    BuildRunState s = set_up(faces);
    int calls_made = 0;
    StrategyCalls calls;
    // The add-in's own perimeter grid, but for the face numbered `failing`.
    calls.edge_grids = no_edge_grids();
    calls.perimeter_grid = [&](const platform::Ptr<platform::BRepFace>& f, std::int64_t u, std::int64_t v,
                               std::int64_t samples, double tol, std::int64_t max_div, bool bbox) {
      if (++calls_made == failing) throw std::runtime_error("perimeter UV Coons candidates failed");
      return real(f, u, v, samples, tol, max_div, bbox);
    };
    // The real region build: a whole closed body has no perimeter edges.
    ASSERT_NO_THROW(zr_vx_core::stage_region_strategy(s, calls));
    EXPECT_EQ(calls_made, 26);
    EXPECT_TRUE(has_line(s, "Region 1: no outer perimeter detected; closed/all-selected component. Auto fallback to "
                            "per-face structured Quad patches."));
    EXPECT_NE(log_text().find("Region 1 VANTRO failed:\n"), std::string::npos);
    EXPECT_NE(log_text().find("region perimeter edges not found"), std::string::npos);
    const std::set<std::string> groups = groups_of(s.builder);
    EXPECT_EQ(groups.size(), failing ? 25u : 26u);
    EXPECT_EQ(groups.count("Region_001_FaceFallback_001"), 1u);
    EXPECT_EQ(groups.count("Region_001_FaceFallback_026"), 1u);
    EXPECT_TRUE(s.raw_builder.quads.empty());  // fallbacks add nothing to the uncompensated cage
    // Every patch lies on the body's surface.
    double worst = 0.0;
    for (const auto& p : s.builder.vertices) worst = std::max(worst, distance_to_rounded_box(p));
    EXPECT_LT(worst, 1e-3);
    const bool partial = has_line(s, "Region 1 closed fallback was partial; source BRep faces are retained for safety.");
    if (failing) {
      EXPECT_EQ(groups.count("Region_001_FaceFallback_002"), 0u);
      EXPECT_EQ(s.ok_faces, 25);
      EXPECT_TRUE(partial);
      EXPECT_TRUE(s.converted_full_face_tokens.empty());
      const std::vector<std::pair<std::string, std::string>> failed = {
          {"1-2", "perimeter UV Coons candidates failed"}};
      EXPECT_EQ(s.failed, failed);
      EXPECT_TRUE(has_line(s, "Region 1 FaceFallback 2: skipped - perimeter UV Coons candidates failed"));
    } else {
      EXPECT_EQ(s.ok_faces, 26);
      EXPECT_FALSE(partial);
      EXPECT_EQ(s.converted_full_face_tokens.size(), 26u);
      EXPECT_TRUE(s.failed.empty());
      EXPECT_EQ(std::count_if(s.report.begin(), s.report.end(),
                              [](const std::string& l) { return l.find(" FaceFallback ") != std::string::npos &&
                                                                l.find(": OK / quads=") != std::string::npos; }),
                26);
    }
  }
}

// The sphere: one closed face. A four-sided grid over a loop that runs up the seam and back down
// it has corners at the poles that must wrap the whole way round them; at the usual divisions
// the cells there fold, and the face gets the six sides of a box round it instead, which have no
// pole. With as many divisions per side as the loop has samples per side, the grid fans round
// the poles and the sphere's patch passes the output contract.
TEST_F(RegionFallbacks, TheSpherePatchFoldingAtThePolesGivesWayToABox) {
  use(fx::sphere());
  const Faces faces = faces_of_body();
  ASSERT_EQ(faces.size(), 1u);
  {
    BuildRunState s = set_up(faces);
    ASSERT_NO_THROW(zr_vx_core::stage_region_strategy(s));
    EXPECT_TRUE(has_line(s, "Region 1: no outer perimeter detected; closed/all-selected component. Auto fallback to "
                            "per-face structured Quad patches."));
    const auto box_line = std::find_if(s.report.begin(), s.report.end(), [](const std::string& l) {
      return l.rfind("Region 1 FaceFallback 1: OK / quads=", 0) == 0 &&
             l.find(" / method=six-patch box of a closed face (its four-sided grid folded 4 cell pair(s) at its "
                    "poles)") != std::string::npos;
    });
    EXPECT_NE(box_line, s.report.end());
    EXPECT_TRUE(s.failed.empty());
    EXPECT_EQ(s.ok_faces, 1);
    EXPECT_EQ(s.converted_full_face_tokens.size(), 1u);
    ASSERT_FALSE(s.builder.quads.empty());
    EXPECT_EQ(s.builder.quads.size() % 6, 0u);
    // One closed sheet: every vertex on the sphere of radius 5.
    double off = 0.0;
    for (const auto& v : s.builder.vertices) off = std::max(off, std::fabs(std::hypot(v[0], v[1], v[2]) - 5.0));
    EXPECT_LT(off, 1e-6);
    EXPECT_EQ(static_cast<long>(s.builder.vertices.size()) - static_cast<long>(s.builder.quads.size()), 2);
    ASSERT_NO_THROW(zr_vx_core::stage_generation_gates(s));
  }
  BuildRequest fine;
  fine.u_div = fine.v_div = 48;
  BuildRunState s = set_up(faces, fine);
  ASSERT_NO_THROW(zr_vx_core::stage_region_strategy(s));
  EXPECT_TRUE(s.failed.empty());
  EXPECT_EQ(s.builder.quads.size(), 48u * 48u);
  EXPECT_EQ(s.converted_full_face_tokens.size(), 1u);
  // The patch spans the sphere instead of lying on the seam's half-plane (y = 0), every quad
  // facing out of it.
  double y_min = 0.0, y_max = 0.0, off = 0.0;
  for (const auto& p : s.builder.vertices) {
    y_min = std::min(y_min, p[1]);
    y_max = std::max(y_max, p[1]);
    off = std::max(off, std::abs(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - 5.0));
  }
  EXPECT_LT(y_min, -4.9);
  EXPECT_GT(y_max, 4.9);
  EXPECT_LT(off, 5e-3);  // the chord sag of the seam's samples at most
  for (const auto& [group, q] : s.builder.quads) {
    std::array<zr_vantro_engine::Vec3, 4> c;
    zr_vantro_engine::Vec3 mid{0.0, 0.0, 0.0};
    for (int k = 0; k < 4; ++k) {
      c[static_cast<std::size_t>(k)] = s.builder.vertices[static_cast<std::size_t>(q[k] - 1)];
      for (int a = 0; a < 3; ++a) mid[a] += 0.25 * c[static_cast<std::size_t>(k)][a];
    }
    const zr_vantro_engine::Vec3 d1{c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
    const zr_vantro_engine::Vec3 d2{c[3][0] - c[1][0], c[3][1] - c[1][1], c[3][2] - c[1][2]};
    const zr_vantro_engine::Vec3 n{d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2],
                                   d1[0] * d2[1] - d1[1] * d2[0]};
    EXPECT_GT(n[0] * mid[0] + n[1] * mid[1] + n[2] * mid[2], 0.0);
  }
  ASSERT_NO_THROW(zr_vx_core::stage_generation_gates(s));
  ASSERT_TRUE(s.builder_contract.has_value());
  EXPECT_EQ(s.builder_contract->quads, 48 * 48);
  EXPECT_EQ(s.builder_contract->nonmanifold_edges, 0);
}

// ------------------------------------------------------------------ the legacy grids

// A one-face region's sheet that folds, or whose sides cannot follow the outline, gives way to the
// face's tessellation cut; a sheet that fails otherwise leaves the region failed, the cut not tried.
TEST_F(RegionFallbacks, OtherRegionFailuresGetTheLegacyGridOrWhereItFoldsTheCutWholeOrNotAtAll) {
  use(fx::triangularPrism());
  const Faces top = {faces_of_body()[4]};
  const std::string vx = "VANTRO assembled mesh produced 3 degenerate quads";
  struct Case {
    const char* name;
    std::function<FallbackGrid(const platform::Ptr<platform::BRepFace>&)> grid;
    std::string failure;  // empty: the grid or the cut is built
    std::string cut_why = "";  // not empty: the face's tessellation cut is built, for this failure of its sheet
    bool cut_refused = false;  // the cut cannot be made
  };
  const std::vector<Case> cases = {
      {"built", [](const auto& f) {
         FallbackGrid g = face_lattice(f, 6, 5);
         g.info.boundary_pts = 44;
         g.info.internal_seams = 3;
         g.info.internal_seams_locked = 2;
         return g;
       }, ""},
      {"thin", [](const auto&) {
         FallbackGrid g;
         g.grid = thin_strip(0.0);
         g.info.method = "test strip";
         return g;
       }, ""},
      {"one row", [](const auto& f) {
         FallbackGrid g = face_lattice(f, 6, 5);
         g.grid.resize(1);
         return g;
       }, "legacy region grid produced no usable quads"},
      {"raises", [](const auto&) -> FallbackGrid { throw std::runtime_error("region corner selection failed"); },
       "region corner selection failed"},
      // A sheet whose neighbouring cells face opposite ways would leave the run's cage folded.
      // ... so the face is cut from its tessellation instead, or fails where that cannot be cut.
      {"folded", [](const auto& f) {
         FallbackGrid g = face_lattice(f, 6, 5);
         g.info.folds = 3;
         return g;
       }, "", "legacy region grid folds over itself: 3 folded cell pair(s)"},
      {"off the outline", [](const auto&) -> FallbackGrid {
         throw zr_vx_core::SheetCannotFollowOutline("region outline cannot be followed by one four-sided sheet: its "
                                                    "sides stay 0.004 cm off the outline");
       }, "", "region outline cannot be followed by one four-sided sheet: its sides stay 0.004 cm off the outline"},
      {"folded, no cut", [](const auto& f) {
         FallbackGrid g = face_lattice(f, 6, 5);
         g.info.folds = 3;
         return g;
       }, "legacy region grid folds over itself: 3 folded cell pair(s)", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildRequest r;
    r.u_div = 1;  // floored to 2 for the grid; the OK line shows it unchanged
    r.relax_iters = -3;
    r.boundary_auto_max_div = 1;
    r.internal_seam_lock_tol_cm = -0.5;
    r.lock_internal_seams = true;
    BuildRunState s = set_up(top, r);
    s.total_fallback = 1;
    StrategyCalls calls;
    calls.region_build = [&](auto&&...) -> std::pair<zve::QuadMesh, zr_vx_core::RegionMeshInfo> {
      throw std::runtime_error(vx);
    };
    std::vector<double> args;
    calls.region_grid = [&](const Faces& faces, std::int64_t u, std::int64_t v, std::int64_t samples, double tol,
                            std::int64_t max_div, std::int64_t relax, double btol, std::int64_t bmax, bool lock,
                            double lock_tol) {
      EXPECT_EQ(faces.size(), 1u);
      args = {double(u), double(v), double(samples), tol, double(max_div), double(relax), btol, double(bmax),
              double(lock), lock_tol};
      return c.grid(faces.front());
    };
    int cuts = 0;
    calls.tessellation_cut = [&](const platform::Ptr<platform::BRepFace>& f, std::int64_t u, std::int64_t v,
                                 double tol) -> std::optional<zve::QuadMesh> {
      ++cuts;
      if (c.cut_refused) return std::nullopt;
      return zr_vx_core::_split_triangle_cage(f, u, v, tol);
    };
    ASSERT_NO_THROW(zr_vx_core::stage_region_strategy(s, calls));
    const std::vector<double> expected_args = {2, 24, 48, 0.001, double(s.max_face_div), 0, 0.001, 2, 1, 0.0};
    EXPECT_EQ(args, expected_args);
    EXPECT_TRUE(has_line(s, "Region 1: VANTRO failed (" + vx + "). Trying legacy four-side Coons fallback."));
    EXPECT_TRUE(s.raw_builder.quads.empty());
    EXPECT_EQ(cuts, c.cut_why.empty() && !c.cut_refused ? 0 : 1);
    if (!c.cut_why.empty()) {
      EXPECT_EQ(groups_of(s.builder), std::set<std::string>{"Region_001_LEGACY"});
      EXPECT_EQ(s.ok_faces, 1);
      EXPECT_EQ(s.converted_full_face_tokens.size(), 1u);
      EXPECT_TRUE(s.failed.empty());
      EXPECT_TRUE(std::any_of(s.report.begin(), s.report.end(), [&](const std::string& l) {
        return l.rfind("Region 1: LEGACY FALLBACK OK / quads=", 0) == 0 &&
               l.find(" / method=tessellation of the face, each triangle cut into three quads (its region grid: " +
                      c.cut_why + ")") != std::string::npos;
      })) << s.report.back();
      EXPECT_EQ(s.total_fallback, 1);
      expect_cut_covers_prism_face(s, top.front());
    } else if (c.failure.empty()) {
      EXPECT_EQ(groups_of(s.builder), std::set<std::string>{"Region_001_LEGACY"});
      EXPECT_EQ(s.ok_faces, 1);
      EXPECT_EQ(s.converted_full_face_tokens.size(), 1u);
      EXPECT_TRUE(s.failed.empty());
      const std::string ok = std::string(c.name) == std::string("built")
                                 ? "Region 1: LEGACY FALLBACK OK / faces=1 / quads=30 / grid=1x24 / boundaryPts=44 / "
                                   "folds=0 / method=legacy four-side Coons"
                                 : "Region 1: LEGACY FALLBACK OK / faces=1 / quads=3 / grid=1x24 / boundaryPts=0 / "
                                   "folds=0 / method=test strip";
      EXPECT_TRUE(has_line(s, ok)) << s.report.back();
      EXPECT_NE(log_text().find(ok), std::string::npos);
      EXPECT_EQ(s.total_fallback, std::string(c.name) == std::string("thin") ? 4 : 1);
      EXPECT_EQ(s.total_internal_seams, std::string(c.name) == std::string("built") ? 3 : 0);
      EXPECT_EQ(s.total_internal_seams_locked, std::string(c.name) == std::string("built") ? 2 : 0);
    } else {
      EXPECT_TRUE(s.builder.quads.empty());
      EXPECT_TRUE(s.builder.vertices.empty());
      EXPECT_EQ(s.ok_faces, 0);
      const std::vector<std::pair<std::string, std::string>> failed = {
          {"1", "VANTRO: " + vx + "; legacy: " + c.failure}};
      EXPECT_EQ(s.failed, failed);
      EXPECT_TRUE(has_line(s, "Region 1: skipped - VANTRO and legacy fallback both failed."));
      EXPECT_NE(log_text().find("Region 1 legacy fallback failed:\n"), std::string::npos);
      // A legacy failure of a region never takes the closed route, whatever its text.
      EXPECT_FALSE(has_line(s, "Region 1: no outer perimeter detected; closed/all-selected component. Auto fallback "
                               "to per-face structured Quad patches."));
    }
  }
}

// A face whose own cage inverts quads as soon as its walled hole is to be left open (the top and
// the bottom of a box with a through hole, each a region of one face, the hole's wall selected
// too) gets what it gets built alone: its fallback grid after the wall, the hole opened on the
// wall's rim vertices. The run converts every face into one sound cage instead of stopping on the
// hole, whether the faces are built by regions or face by face.
TEST_F(RegionFallbacks, AOneFaceRegionWhoseWalledHoleBuildInvertsIsBuiltAsItsFaceAlone) {
  use(fx::boxWithHole());
  const Faces faces = faces_of_body();
  ASSERT_EQ(faces.size(), 7u);
  std::set<platform::Ptr<platform::BRepFace>> holed;
  for (const auto& f : faces)
    if (f->loops()->count() > 1) holed.insert(f);
  ASSERT_EQ(holed.size(), 2u);
  StrategyCalls calls;
  calls.region_build = [&](const Faces& fs, const zr_vx_core::RegionBuildSettings& set,
                           const zr_vx_core::QuadBudgetValue& b, bool confirm, const std::string& l, bool follow) {
    if (fs.size() == 1 && holed.count(fs.front())) throw std::runtime_error("VANTRO produced 221 locally inverted quads");
    return zr_vx_core::_build_vantro_region_mesh_v52(fs, set, b, confirm, l, follow);
  };
  for (const bool by_regions : {true, false}) {
    SCOPED_TRACE(by_regions ? "by regions" : "face by face");
    BuildRunState s = set_up(faces);
    if (by_regions)
      ASSERT_NO_THROW(zr_vx_core::stage_region_strategy(s, calls));
    else
      ASSERT_NO_THROW(zr_vx_core::stage_per_face_strategy(s, calls));
    EXPECT_TRUE(s.failed.empty());
    EXPECT_EQ(s.ok_faces, 7);
    // The holed faces have their fallback grids.
    const std::set<std::string> groups = groups_of(s.builder);
    for (std::size_t f = 0; f < faces.size(); ++f) {
      if (!holed.count(faces[f])) continue;
      EXPECT_TRUE(std::any_of(groups.begin(), groups.end(), [&](const std::string& g) {
        return g.find(fmt::format("Face_{:03d}_LEGACY", f + 1)) != std::string::npos;
      })) << f << ": " << fmt::format("{}", fmt::join(groups, " "));
    }
    // Both holes open, each ring of the holed faces' grids on the wall's rim vertices, nothing
    // crossing or facing into the box.
    const zve::QuadMesh cage = zr_vx_core::_builder_quads_mesh(s.builder);
    const zrv_test::WalledHoleFindings w =
        zrv_test::check_walled_holes(cage, faces, zrv_test::walled_pairs(faces), 0.005);
    EXPECT_GT(w.quads, 0);
    zrv_test::expect_sound_rims(w, 2);
    EXPECT_NO_THROW(zr_vx_core::_builder_topology_contract_v1763(s.builder, 0.0, false));
  }
}

TEST_F(RegionFallbacks, AFaceWhoseBuildFailsGetsTheLegacyPerimeterGrid) {
  use(fx::triangularPrism());
  const Faces two = {faces_of_body()[3], faces_of_body()[4]};
  BuildRequest r;
  r.region_mode = false;
  r.allow_mesh_bbox = true;
  r.samples_per_coedge = 2;
  BuildRunState s = set_up(two, r);
  StrategyCalls calls;
  calls.region_build = [&](auto&&...) -> std::pair<zve::QuadMesh, zr_vx_core::RegionMeshInfo> {
    throw std::runtime_error("VANTRO face mesh produced no usable quads");
  };
  int n = 0;
  calls.perimeter_grid = [&](const platform::Ptr<platform::BRepFace>& f, std::int64_t u, std::int64_t v,
                             std::int64_t samples, double, std::int64_t, bool bbox) -> FallbackGrid {
    EXPECT_EQ(samples, 4);
    EXPECT_TRUE(bbox);
    if (++n == 2) throw std::runtime_error("outer boundary samples < 4");
    FallbackGrid g;
    g.grid = thin_strip(0.0);
    g.info.candidates = "start 0: folds=0; start 1: folds=2";
    g.info.max_dev = 0.00123;
    (void)f, (void)u, (void)v;
    return g;
  };
  ASSERT_NO_THROW(zr_vx_core::stage_per_face_strategy(s, calls));
  const std::vector<std::string> expected = {
      "Face 1: VANTRO failed (VANTRO face mesh produced no usable quads). Trying legacy per-face Coons fallback.",
      "Face 1 legacy: warning - thin quads kept (no holes): 3",
      "Face 1: LEGACY FALLBACK OK / quads=3 / grid=24x24 / boundaryPts=0 / badCells=0 / offFace=0/0 / "
      "maxDev=0.00123cm / folds=0 / method=legacy structured boundary grid",
      "Face 1 legacy candidates: start 0: folds=0; start 1: folds=2",
      "Face 2: VANTRO failed (VANTRO face mesh produced no usable quads). Trying legacy per-face Coons fallback.",
      "Face 2: skipped - VANTRO and legacy per-face fallback both failed.",
  };
  EXPECT_EQ(s.report, expected);
  EXPECT_EQ(groups_of(s.builder), std::set<std::string>{"Face_001_LEGACY"});
  EXPECT_TRUE(s.raw_builder.quads.empty());
  EXPECT_EQ(s.ok_faces, 1);
  EXPECT_EQ(s.total_fallback, 3);
  EXPECT_EQ(s.converted_full_face_tokens.size(), 1u);
  const std::vector<std::pair<std::string, std::string>> failed = {
      {"2", "VANTRO: VANTRO face mesh produced no usable quads; legacy: outer boundary samples < 4"}};
  EXPECT_EQ(s.failed, failed);
  EXPECT_NE(log_text().find("Face 2 legacy fallback failed:\n"), std::string::npos);
  // The OK line is logged; the candidates line is not.
  EXPECT_NE(log_text().find("Face 1: LEGACY FALLBACK OK"), std::string::npos);
  EXPECT_EQ(log_text().find("Face 1 legacy candidates"), std::string::npos);
}

// A face whose legacy grid folds is cut from its tessellation; where that cut cannot be made, the
// face is skipped with nothing added.
TEST_F(RegionFallbacks, AFaceWhoseLegacyGridFoldsIsCutFromItsTessellationOrSkippedWithNothingAdded) {
  use(fx::triangularPrism());
  for (const bool cut_refused : {false, true}) {
    SCOPED_TRACE(cut_refused ? "no cut" : "cut");
    BuildRequest r;
    r.region_mode = false;
    const platform::Ptr<platform::BRepFace> face = faces_of_body()[4];
    BuildRunState s = set_up({face}, r);
    StrategyCalls calls;
    calls.region_build = [&](auto&&...) -> std::pair<zve::QuadMesh, zr_vx_core::RegionMeshInfo> {
      throw std::runtime_error("VANTRO face mesh produced no usable quads");
    };
    calls.perimeter_grid = [&](const platform::Ptr<platform::BRepFace>& f, auto&&...) {
      FallbackGrid g = face_lattice(f, 6, 5);
      g.info.folds = 2;  // two neighbouring cell pairs face opposite ways
      return g;
    };
    calls.tessellation_cut = [&](const platform::Ptr<platform::BRepFace>& f, std::int64_t u, std::int64_t v,
                                 double tol) -> std::optional<zve::QuadMesh> {
      if (cut_refused) return std::nullopt;
      return zr_vx_core::_split_triangle_cage(f, u, v, tol);
    };
    ASSERT_NO_THROW(zr_vx_core::stage_per_face_strategy(s, calls));
    if (!cut_refused) {
      EXPECT_EQ(groups_of(s.builder), std::set<std::string>{"Face_001_LEGACY"});
      EXPECT_EQ(s.ok_faces, 1);
      EXPECT_EQ(s.converted_full_face_tokens.size(), 1u);
      EXPECT_TRUE(s.failed.empty());
      EXPECT_TRUE(s.raw_builder.quads.empty());
      EXPECT_TRUE(std::any_of(s.report.begin(), s.report.end(), [](const std::string& l) {
        return l.rfind("Face 1: LEGACY FALLBACK OK / quads=", 0) == 0 &&
               l.find(" / method=tessellation of the face, each triangle cut into three quads (its grid folded 2 "
                      "cell pair(s))") != std::string::npos;
      })) << s.report.back();
      expect_cut_covers_prism_face(s, face);
      continue;
    }
    EXPECT_TRUE(s.builder.quads.empty());
    EXPECT_TRUE(s.builder.vertices.empty());
    EXPECT_EQ(s.ok_faces, 0);
    EXPECT_TRUE(s.converted_full_face_tokens.empty());
    const std::vector<std::pair<std::string, std::string>> failed = {
        {"1", "VANTRO: VANTRO face mesh produced no usable quads; legacy: legacy structured grid folds over itself: 2 "
              "folded cell pair(s)"}};
    EXPECT_EQ(s.failed, failed);
    EXPECT_TRUE(has_line(s, "Face 1: skipped - VANTRO and legacy per-face fallback both failed."));
  }
}

TEST_F(RegionFallbacks, TheLegacyPerimeterGridOfAFaceLiesOnTheFace) {
  // The add-in's own grid for the box's faces whose builds fail: every face becomes one
  // Face_{:03d}_LEGACY group in its own plane, and the uncompensated cage stays empty.
  use(fx::box());
  const Faces faces = faces_of_body();
  BuildRequest r;
  r.region_mode = false;
  BuildRunState s = set_up(faces, r);
  StrategyCalls calls;
  calls.region_build = [&](auto&&...) -> std::pair<zve::QuadMesh, zr_vx_core::RegionMeshInfo> {
    throw std::runtime_error("VANTRO face mesh produced no usable quads");
  };
  ASSERT_NO_THROW(zr_vx_core::stage_per_face_strategy(s, calls));
  EXPECT_TRUE(s.failed.empty());
  EXPECT_EQ(s.ok_faces, 6);
  EXPECT_EQ(s.converted_full_face_tokens.size(), 6u);
  EXPECT_TRUE(s.raw_builder.quads.empty());
  const std::set<std::string> groups = groups_of(s.builder);
  EXPECT_EQ(groups.size(), 6u);
  for (int n = 1; n <= 6; ++n) {
    const std::string group = fmt::format("Face_{:03d}_LEGACY", n);
    ASSERT_EQ(groups.count(group), 1u) << group;
    std::set<std::int64_t> verts;
    for (const auto& q : s.builder.quads)
      if (q.first == group) verts.insert(q.second.begin(), q.second.end());
    int flat_axes = 0;
    for (int axis = 0; axis < 3; ++axis) {
      double lo = 1e300, hi = -1e300;
      for (auto v : verts) {
        lo = std::min(lo, s.builder.vertices[v - 1][axis]);
        hi = std::max(hi, s.builder.vertices[v - 1][axis]);
      }
      if (hi - lo < 1e-9) ++flat_axes;
    }
    EXPECT_EQ(flat_axes, 1) << group;
  }
  for (int n = 1; n <= 6; ++n)
    EXPECT_TRUE(std::any_of(s.report.begin(), s.report.end(), [&](const std::string& l) {
      return l.rfind(fmt::format("Face {}: LEGACY FALLBACK OK / quads=", n), 0) == 0;
    })) << n;
}

// ------------------------------------------------------------------ what the builds receive

TEST_F(RegionFallbacks, EveryBuildGetsTheRunValuesHeldToTheirFloors) {
  use(fx::triangularPrism());
  const Faces one = {faces_of_body()[0]};
  struct Case {
    std::int64_t quad_limit;
    std::optional<std::int64_t> budget;
  };
  for (bool region_mode : {true, false}) {
    for (const Case& c : {Case{10, 64}, Case{5000, 5000}, Case{0, std::nullopt}, Case{-3, std::nullopt}}) {
      SCOPED_TRACE(::testing::Message() << region_mode << " / " << c.quad_limit);
      BuildRequest r;
      r.region_mode = region_mode;
      r.u_div = 1;
      r.v_div = 0;
      r.samples_per_coedge = 2;
      r.fit_tol_cm = 0.0;
      r.boundary_tol_cm = -1.0;
      r.boundary_auto_max_div = 1;
      r.relax_iters = -3;
      r.tspline_quad_limit = c.quad_limit;
      r.surface_follow_comp = true;
      BuildRunState s = set_up(one, r);
      s.max_face_div = 5;
      std::optional<zr_vx_core::RegionBuildSettings> seen;
      zr_vx_core::QuadBudgetValue budget;
      std::string label;
      StrategyCalls calls;
      calls.region_build = [&](const Faces& faces, const zr_vx_core::RegionBuildSettings& set,
                               const zr_vx_core::QuadBudgetValue& b, bool confirm, const std::string& l,
                               bool follow) -> std::pair<zve::QuadMesh, zr_vx_core::RegionMeshInfo> {
        EXPECT_EQ(faces, one);
        EXPECT_FALSE(confirm);
        EXPECT_TRUE(follow);
        seen = set;
        budget = b;
        label = l;
        throw std::runtime_error("stop here");
      };
      std::vector<double> grid_args;
      calls.perimeter_grid = [&](const platform::Ptr<platform::BRepFace>&, std::int64_t u, std::int64_t v,
                                 std::int64_t samples, double tol, std::int64_t max_div, bool) -> FallbackGrid {
        grid_args = {double(u), double(v), double(samples), tol, double(max_div)};
        throw std::runtime_error("no grid");
      };
      calls.region_grid = [&](const Faces&, std::int64_t u, std::int64_t v, std::int64_t samples, double tol,
                              std::int64_t max_div, std::int64_t relax, double btol, std::int64_t bmax, bool,
                              double) -> FallbackGrid {
        grid_args = {double(u), double(v), double(samples), tol, double(max_div), double(relax), btol, double(bmax)};
        throw std::runtime_error("no grid");
      };
      if (region_mode)
        zr_vx_core::stage_region_strategy(s, calls);
      else
        zr_vx_core::stage_per_face_strategy(s, calls);
      ASSERT_TRUE(seen);
      EXPECT_EQ(label, region_mode ? "Region 1" : "Face 1");
      EXPECT_EQ(seen->u_div, 2);
      EXPECT_EQ(seen->v_div, 2);
      EXPECT_EQ(seen->samples_per_coedge, 4);
      EXPECT_EQ(seen->fit_tol_cm, 1e-08);
      EXPECT_EQ(seen->boundary_tol_cm, 0.0);
      EXPECT_EQ(seen->boundary_auto_max_div, 2);
      EXPECT_EQ(seen->max_face_div, 8);
      EXPECT_EQ(seen->relax_iters, 0);
      if (c.budget)
        EXPECT_EQ(std::get<std::int64_t>(budget), *c.budget);
      else
        EXPECT_TRUE(std::holds_alternative<std::monostate>(budget));
      std::vector<double> expected = {2, 2, 4, 1e-08, 8};
      if (region_mode) expected.insert(expected.end(), {0, 0.0, 2});
      EXPECT_EQ(grid_args, expected);
      ASSERT_EQ(s.failed.size(), 1u);
      EXPECT_EQ(s.failed[0].first, "1");
      EXPECT_EQ(s.failed[0].second, "VANTRO: stop here; legacy: no grid");
    }
  }
}

// ------------------------------------------------------------------ cancellation, crease, raw cage

TEST_F(RegionFallbacks, ACancellationInTheSecondItemEndsTheRun) {
  use(fx::box());
  const Faces all = faces_of_body();
  const Faces three = {all[0], all[2], all[4]};  // three faces meeting at 90 degrees: three regions
  for (bool region_mode : {true, false}) {
    SCOPED_TRACE(region_mode);
    BuildRequest r;
    r.region_mode = region_mode;
    BuildRunState s = set_up(three, r);
    std::vector<std::string> labels;
    bool grid_tried = false;
    StrategyCalls calls;
    calls.region_build = [&](const Faces& faces, const zr_vx_core::RegionBuildSettings& set,
                             const zr_vx_core::QuadBudgetValue& b, bool confirm, const std::string& l, bool follow) {
      labels.push_back(l);
      if (labels.size() == 2) throw zr_vx_core::OperationCancelled("Operation cancelled by user");
      return zr_vx_core::_build_vantro_region_mesh_v52(faces, set, b, confirm, l, follow);
    };
    calls.perimeter_grid = [&](auto&&...) -> FallbackGrid {
      grid_tried = true;
      return {};
    };
    calls.region_grid = [&](auto&&...) -> FallbackGrid {
      grid_tried = true;
      return {};
    };
    EXPECT_THROW(region_mode ? zr_vx_core::stage_region_strategy(s, calls) : zr_vx_core::stage_per_face_strategy(s, calls),
                 zr_vx_core::OperationCancelled);
    const std::string item = region_mode ? "Region" : "Face";
    EXPECT_EQ(labels, (std::vector<std::string>{item + " 1", item + " 2"}));
    EXPECT_FALSE(grid_tried);
    EXPECT_EQ(s.ok_faces, 1);
    EXPECT_TRUE(s.failed.empty());
    const std::set<std::string> groups = groups_of(s.builder);
    ASSERT_FALSE(groups.empty());
    for (const auto& g : groups) EXPECT_EQ(g.rfind(region_mode ? "Region_001" : "Face_001", 0), 0u) << g;
    for (const auto& line : s.report) EXPECT_EQ(line.find("VANTRO failed"), std::string::npos) << line;
  }
}

// An item whose build and legacy grid both fail stops the run at the generation gate whatever the
// items after it give: those are not built (no box of theirs is asked, no time is spent on them),
// and the gate stops with the same message. A run that keeps what converts builds them all.
TEST_F(RegionFallbacks, AFailedItemEndsTheBuildsOfARunThatStopsForIt) {
  use(fx::box());
  const Faces all = faces_of_body();
  const Faces three = {all[0], all[2], all[4]};  // three faces meeting at 90 degrees: three regions
  for (bool region_mode : {true, false})
    for (bool abort_on_failure : {true, false}) {
      SCOPED_TRACE(fmt::format("region mode {} / stop on a failure {}", region_mode, abort_on_failure));
      BuildRequest r;
      r.region_mode = region_mode;
      r.abort_on_quad_failure = abort_on_failure;
      BuildRunState s = set_up(three, r);
      const std::size_t log_before = log_text().size();
      // Each item built, once however often its cage is built again to meet the cages before it.
      std::vector<std::string> labels;
      StrategyCalls calls;
      calls.region_build = [&](const Faces& faces, const zr_vx_core::RegionBuildSettings& set,
                               const zr_vx_core::QuadBudgetValue& b, bool confirm, const std::string& l,
                               bool follow) {
        if (labels.empty() || labels.back() != l) labels.push_back(l);
        if (labels.size() == 2) throw std::runtime_error("VANTRO produced 25 locally inverted quads");
        return zr_vx_core::_build_vantro_region_mesh_v52(faces, set, b, confirm, l, follow);
      };
      calls.perimeter_grid = [&](auto&&...) -> FallbackGrid { throw std::runtime_error("no grid"); };
      calls.region_grid = [&](auto&&...) -> FallbackGrid { throw std::runtime_error("no grid"); };
      ASSERT_NO_THROW(region_mode ? zr_vx_core::stage_region_strategy(s, calls)
                                  : zr_vx_core::stage_per_face_strategy(s, calls));
      const std::string item = region_mode ? "Region" : "Face";
      const std::vector<std::string> built = abort_on_failure
                                                 ? std::vector<std::string>{item + " 1", item + " 2"}
                                                 : std::vector<std::string>{item + " 1", item + " 2", item + " 3"};
      EXPECT_EQ(labels, built);
      ASSERT_EQ(s.failed.size(), 1u);
      EXPECT_EQ(s.failed[0].first, "2");
      EXPECT_EQ(s.ok_faces, abort_on_failure ? 1 : 2);
      EXPECT_EQ(log_text().find(item + " 3 and the items after it are not built: the run stops for the failure "
                                       "already recorded (2: VANTRO: VANTRO produced 25 locally inverted quads; "
                                       "legacy: no grid)",
                                log_before) != std::string::npos,
                abort_on_failure);
      if (abort_on_failure) {
        try {
          zr_vx_core::stage_generation_gates(s);
          ADD_FAILURE() << "the gate passed a run with a failed item";
        } catch (const zr_vx_core::QuadGenerationStop& e) {
          EXPECT_EQ(std::string(e.what()).rfind("Some faces failed quad generation.", 0), 0u) << e.what();
          // The stop names the item, its face and the failure of its own build, which came first.
          ASSERT_EQ(e.causes().size(), 1u);
          const zr_vx_core::FailureCause& cause = e.causes()[0];
          EXPECT_EQ(cause.item, region_mode ? zr_vx_core::FailureCause::Item::region : zr_vx_core::FailureCause::Item::face);
          EXPECT_EQ(region_mode ? cause.region : cause.face, 2);
          ASSERT_EQ(cause.faces.size(), 1u);
          EXPECT_EQ(cause.faces[0]->entityToken(), three[1]->entityToken());
          EXPECT_EQ(cause.reason, "VANTRO produced 25 locally inverted quads");
        } catch (const std::exception& e) {
          ADD_FAILURE() << "the gate stopped without naming the failed item: " << e.what();
        }
      }
    }
}

TEST_F(RegionFallbacks, ACreaseOfThirtyDegreesSplitsTheRegionsAndFifteenDoesNot) {
  for (double fold : {30.0, 15.0}) {
    SCOPED_TRACE(fold);
    use(fx::creasedSheet(fold));
    BuildRunState s = set_up(faces_of_body());
    ASSERT_NO_THROW(zr_vx_core::stage_region_strategy(s));
    EXPECT_TRUE(s.failed.empty());
    EXPECT_EQ(s.ok_faces, 2);
    if (fold == 30.0) {
      EXPECT_EQ(s.report.front().rfind("VANTRO grouping: groups=2 / internalEdges=1 / creaseEdges=1 / "
                                       "maxDihedral=30.00deg",
                                       0),
                0u)
          << s.report.front();
      // Region 1 is the larger face, the 10 x 6 panel that rises above z = 0.
      double region1_top = 0.0, region2_top = 0.0;
      for (const auto& q : s.builder.quads)
        for (auto v : q.second) {
          double& top = q.first.rfind("Region_001", 0) == 0 ? region1_top : region2_top;
          top = std::max(top, s.builder.vertices[v - 1][2]);
        }
      EXPECT_NEAR(region1_top, 5.0, 1e-6);
      EXPECT_NEAR(region2_top, 0.0, 1e-9);
      EXPECT_TRUE(std::any_of(s.report.begin(), s.report.end(),
                              [](const std::string& l) { return l.rfind("Region 2: VANTRO OK / faces=1 /", 0) == 0; }));
      // The two unwelded cages touch along the crease, each with its own vertex spacing; the
      // output-cage contract passes them.
      EXPECT_NO_THROW(zr_vx_core::stage_generation_gates(s));
      ASSERT_TRUE(s.builder_contract);
      EXPECT_EQ(s.builder_contract->components, 2);
    } else {
      EXPECT_EQ(s.report.front().rfind("VANTRO grouping: groups=1 / internalEdges=1 / creaseEdges=0 / "
                                       "maxDihedral=15.00deg",
                                       0),
                0u)
          << s.report.front();
      EXPECT_TRUE(std::any_of(s.report.begin(), s.report.end(),
                              [](const std::string& l) { return l.rfind("Region 1: VANTRO OK / faces=2 /", 0) == 0; }));
    }
  }
}

TEST_F(RegionFallbacks, AFailedAttemptLeavesOnlyTheLegacyGridWithItsFlagsAsSet) {
  use(fx::triangularPrism());
  const Faces faces = faces_of_body();
  // The prism's top: its one face in z = 4.
  platform::Ptr<platform::BRepFace> top;
  for (const auto& f : faces)
    if (std::abs(f->pointOnFace()->z() - 4.0) < 1e-9) top = f;
  ASSERT_TRUE(top);
  struct Case {
    const char* name;
    bool empty_output;  // else the first raw quad collapses
    const char* failure;
  };
  for (const Case& c : {Case{"collapsed raw quad", false, "VANTRO mesh contains a geometrically collapsed quad"},
                        Case{"no output quads", true, "VANTRO mesh produced no usable quads"}}) {
    SCOPED_TRACE(c.name);
    BuildRunState s = set_up({top});
    StrategyCalls calls;
    calls.region_build = [&](const Faces& fs, const zr_vx_core::RegionBuildSettings& set,
                             const zr_vx_core::QuadBudgetValue& b, bool confirm, const std::string& l, bool follow) {
      auto built = zr_vx_core::_build_vantro_region_mesh_v52(fs, set, b, confirm, l, follow);
      zve::QuadMesh& raw = built.second._raw_mesh;
      EXPECT_FALSE(raw.quads.empty());
      if (c.empty_output) {
        built.first.quads.clear();
      } else {
        const auto q = raw.quads.front();
        raw.verts[q[1]] = raw.verts[q[0]];
      }
      built.second.output_components = 2;
      built.second.surface_follow_comp_applied = true;
      return built;
    };
    calls.region_grid = [&](const Faces& fs, std::int64_t u, std::int64_t v, auto&&...) {
      return face_lattice(fs.front(), std::min<std::int64_t>(u, 8), std::min<std::int64_t>(v, 8));
    };
    ASSERT_NO_THROW(zr_vx_core::stage_region_strategy(s, calls));
    EXPECT_TRUE(has_line(s, std::string("Region 1: VANTRO failed (") + c.failure +
                                "). Trying legacy four-side Coons fallback."));
    // Neither cage keeps anything of the attempt: the output cage holds the legacy grid alone.
    EXPECT_EQ(groups_of(s.builder), std::set<std::string>{"Region_001_LEGACY"});
    EXPECT_TRUE(s.raw_builder.quads.empty());
    EXPECT_TRUE(s.raw_builder.vertices.empty());
    // The flags stay as the attempt left them: a failing raw add comes before them, the no-quads
    // check after.
    EXPECT_EQ(s.compensation_applied_any, c.empty_output);
    EXPECT_EQ(s.builder.preserve_groups, c.empty_output);
    EXPECT_EQ(s.raw_builder.preserve_groups, c.empty_output);
    EXPECT_EQ(s.ok_faces, 1);
    EXPECT_TRUE(s.failed.empty());
    // Every legacy vertex lies in the top's plane, and the output-cage contract passes.
    for (const auto& p : s.builder.vertices) EXPECT_NEAR(p[2], 4.0, 1e-9);
    EXPECT_NO_THROW(zr_vx_core::stage_generation_gates(s));
  }
}

// The order of five faces built one by one: face 0 plain, face 1 a disk held with its walled hole
// filled, face 2 a torus of no outer perimeter whose walled loop lies on the disk (after_walls),
// face 3 another such face on no held item, face 4 a region built face by face. A disk whose hole
// touches its outline is laid as a strip whose outline takes vertices of its own, so the torus
// comes after it and takes them; otherwise the torus comes before the disk, whose ring then takes
// the torus's rim vertices. Face 3 keeps its place before the held items either way.
TEST(WalledHoleOrder, AFaceOnATouchingHolesOutlineComesAfterItsStrip) {
  struct Case {
    bool touches;
    std::vector<std::size_t> order;
  };
  for (const Case& c : std::vector<Case>{{true, {0, 3, 1, 2, 4}}, {false, {0, 2, 3, 1, 4}}}) {
    SCOPED_TRACE(c.touches ? "touching" : "clear of the outline");
    zr_vx_core::OpenHoleBuilds holes;
    zr_vx_core::OpenHoleItem disk;
    disk.faces = {1};
    disk.touches_outline = c.touches;
    holes.builds.emplace(1, std::move(disk));
    holes.after_walls = {2, 3};
    holes.after_walls_on[2] = {1};
    holes.after_walls_on[3] = {0};
    holes.face_by_face.emplace(4, "stop");
    EXPECT_EQ(zr_vx_core::build_order(5, holes), c.order);
  }
}

}  // namespace
