// The synchronized block build on real block plans of boxes: one shared-node cage, oriented and
// checked, its compensation guards, its verification and its report.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "sync_support.hpp"
#include "tests/support/cage_reference.hpp"
#include "zr_vx_core/blocks/block_planner.hpp"
#include "zr_vx_core/blocks/synced_build.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vantro_engine/cage_follow.hpp"
#include "zr_vx_core/blocks/pitch_coarsening.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "tests/support/step_models.hpp"
#include "tests/support/failure_text.hpp"

#include <fmt/format.h>

using namespace zr_vx_core;
using namespace synctest;
namespace fx = platform::workbench::fixtures;

namespace {

class SyncedBuildTest : public SyncTest {
 protected:
  // The base set-up runs first, then the figures of the last build are cleared, so a check on them
  // cannot pass on values left by an earlier test.
  void SetUp() override {
    SyncTest::SetUp();
    clear_last_stitch_figures();
  }
};

// Plans the faces with the same division in both directions and throws when the analysis gives no
// plan at all. A plan that contains irregular faces is still returned, so callers that need
// four-sided faces check that themselves. The builds write verdicts and round counts back into the
// plan they are given, which is why a comparison of two builds needs two plans or a copy taken
// beforehand.
BlockPlan plan_of(const std::vector<Ptr<platform::BRepFace>>& faces, double min_pitch_cm = 0.0, double div = 4.0,
                  double max_face_div = 96) {
  BlockAnalysisOptions options;
  options.verbose = false;
  options.min_mesh_pitch_cm = min_pitch_cm;
  options.max_face_div = max_face_div;
  std::optional<BlockPlan> plan = _face_block_analysis_v1752(faces, 0.001, 0.001, div, div, options);
  if (!plan) throw std::runtime_error("no plan");
  return std::move(*plan);
}

using zrv_test::failure_text;

// The number of distinct nodes a shared-node cage of the plan must have: the interior points of
// every face grid, the interior nodes of every segment once, and every distinct segment end.
std::int64_t expected_vertices(const BlockPlan& plan) {
  // The plan must already hold a solution and grid counts. As a check of the sum: a box with 4
  // cells along every edge gives 6 x 9 face interiors, 12 x 3 edge interiors and 8 corners, 98
  // nodes in all, which agrees with 96 quads + 2 for a closed quad cage.
  const IntervalSolution& s = *plan.solution;
  std::int64_t n = 0;
  for (const auto& fp : plan.face_plans) n += (*fp.grid_u - 1) * (*fp.grid_v - 1);
  std::set<std::string> ends;
  for (const auto& [key, pair] : plan.edge_endpoints) {
    n += solution_count(s, key, 1) - 1;
    // A set, because neighbouring segments name the same end: the 12 edges of a box name 24 ends
    // but have 8 distinct ones.
    ends.insert(pair.first);
    ends.insert(pair.second);
  }
  return n + static_cast<std::int64_t>(ends.size());
}

// Mean of the four corners. The orientation checks take it as the point from which a quad's normal
// should lead away from the solid's centre.
zr_vantro_engine::Vec3 centroid(const zr_vantro_engine::QuadMesh& m, const zr_vantro_engine::Quad& q) {
  zr_vantro_engine::Vec3 c{0, 0, 0};
  for (int i : q)
    for (int k = 0; k < 3; ++k) c[k] += m.verts[static_cast<std::size_t>(i)][k] / 4.0;
  return c;
}

// Signed distance from the surface of the box [0,dx]x[0,dy]x[0,dz] (positive outside).
double box_distance(const zr_vantro_engine::Vec3& p, double dx, double dy, double dz) {
  const double hx = dx / 2, hy = dy / 2, hz = dz / 2;
  // Per axis, how far the point lies beyond the nearer pair face; negative means between the two.
  // In the 10 x 8 x 5 box the point (5, 4, 6) gives -5, -4 and 1.
  const double qx = std::abs(p[0] - hx) - hx, qy = std::abs(p[1] - hy) - hy, qz = std::abs(p[2] - hz) - hz;
  const double ox = std::max(qx, 0.0), oy = std::max(qy, 0.0), oz = std::max(qz, 0.0);
  // The root covers points outside and the second term points inside; one of the two is zero. (5,
  // 4, 6) gives 1 + 0 = 1, while (5, 4, 4) gives 0 + max(-5, -4, -1) = -1, the distance to the top
  // face.
  return std::sqrt(ox * ox + oy * oy + oz * oz) + std::min(std::max({qx, qy, qz}), 0.0);
}

// Largest distance of the cage's Catmull-Clark limit, at every vertex, from the box surface.
double limit_distance(const zr_vantro_engine::QuadMesh& cage, double dx, double dy, double dz) {
  // The limit is computed by the reference code on a polygon copy of the cage, not by the engine's
  // own stencil, so it can check the compensation independently. The absolute value makes a limit
  // sunk into the box count as much as one standing out of it.
  const cage_ref::PolyMesh poly = cage_ref::from_cage(cage);
  double worst = 0.0;
  for (std::size_t v = 0; v < cage.verts.size(); ++v) {
    const auto p = cage_ref::subdivision_limit(poly, static_cast<int>(v), 30);
    worst = std::max(worst, std::abs(box_distance(p, dx, dy, dz)));
  }
  return worst;
}

}  // namespace

TEST_F(SyncedBuildTest, ClosedBoxBecomesOneOutwardSharedNodeCage) {
  auto design = fx::box();
  BlockPlan plan = plan_of(faces_of(design));
  ASSERT_EQ(plan.face_plans.size(), 6u);
  // The first flag after the round argument asks for compensation and the second makes the minimum
  // pitch strict; both are off here, so the output cage has to equal the raw one in every figure
  // compared below.
  const SyncedBuildResult r = _build_synced_face_blocks_v1751(plan, 0.001, 0.0001, 0, false, false, default_synced_build_passes());
  const auto& m = r.mesh;
  const SyncedBuildInfo& info = r.info;
  // One vertex per shared node: the count of distinct nodes, no more.
  EXPECT_EQ(static_cast<std::int64_t>(m.verts.size()), expected_vertices(plan));
  // One component without open or non-manifold edges means that the six face grids closed up
  // through their shared nodes; a node duplicated along an edge would show up as open edges.
  EXPECT_EQ(info.topology.components, 1);
  EXPECT_EQ(info.topology.open_edges, 0);
  EXPECT_EQ(info.topology.nonmanifold_edges, 0);
  EXPECT_EQ(info.expected_open_edges, 0);
  EXPECT_TRUE(cage_ref::consistently_wound(m));
  for (const auto& q : m.quads) {
    EXPECT_EQ(std::set<int>(q.begin(), q.end()).size(), 4u);
    const auto c = centroid(m, q);
    const auto n = m.quad_normal(q);
    // The box is convex, so the vector from its centre (5, 4, 2.5) to a quad's centroid has a
    // positive product with an outward normal. Consistent winding alone would also hold for a cage
    // turned completely inside out.
    EXPECT_GT(n[0] * (c[0] - 5.0) + n[1] * (c[1] - 4.0) + n[2] * (c[2] - 2.5), 0.0);
  }
  // Every vertex lies on the box.
  for (const auto& p : m.verts) EXPECT_NEAR(box_distance(p, 10, 8, 5), 0.0, 1e-9);
  EXPECT_TRUE(info.intersection_quality.intersections.empty());
  EXPECT_TRUE(info.intersection_quality.self_crossing_quads.empty());
  EXPECT_FALSE(info.intersection_quality.truncated);
  // The report.
  EXPECT_EQ(info.method, "surface-tolerance face grids + canonical shared BRep-edge nodes/indices");
  EXPECT_EQ(info.vertices, static_cast<std::int64_t>(m.verts.size()));
  EXPECT_EQ(info.quads, static_cast<std::int64_t>(m.quads.size()));
  EXPECT_EQ(info.faces, 6);
  EXPECT_EQ(info.face_infos.size(), 6u);
  for (const auto& fi : info.face_infos) EXPECT_EQ(fi._projection, nullptr);
  EXPECT_EQ(info.shared_edges, 12);
  std::int64_t nodes = 0;
  // This figure counts nodes per segment, both ends included, so a box corner is counted once for
  // each of its three edges. With 4 cells on every edge it is 12 x 5 = 60, more than the number of
  // distinct nodes on the edges.
  for (const auto& [key, share] : plan.edge_share) nodes += solution_count(*plan.solution, key, 0) + 1;
  EXPECT_EQ(info.shared_nodes, nodes);
  EXPECT_NEAR(info.max_surface_deviation, 0.0, 1e-9);
  EXPECT_EQ(info.output_cage_deviation_samples, 5 * info.quads);
  EXPECT_TRUE(info.requested_tolerance_met);
  EXPECT_TRUE(info.raw_cage_tolerance_met);
  // Without compensation the output verdict is the requested verdict, no limit residual is
  // predicted, and the final T-spline stays unverified: the build judges a control cage, not the
  // converted body.
  EXPECT_EQ(info.output_cage_tolerance_met, info.requested_tolerance_met);
  EXPECT_EQ(info.output_cage_max_surface_deviation, info.max_surface_deviation);
  EXPECT_FALSE(info.predicted_limit_vertex_residual.has_value());
  EXPECT_FALSE(info.final_tspline_tolerance_verified);
  EXPECT_FALSE(info.boundary_accuracy_component_feedback_v17110);
  EXPECT_EQ(info.directional_rebalance_rounds, 0);
  EXPECT_EQ(info.actual_min_mesh_pitch, info.raw_actual_min_mesh_pitch);
  EXPECT_GT(info.actual_min_mesh_pitch, 0.0);
  EXPECT_FALSE(info.compensation.requested);
  EXPECT_EQ(r.raw_mesh.verts, m.verts);
  EXPECT_GE(info.stage_timings_seconds.total, info.stage_timings_seconds.face_grid_candidates);
  // A completed build also publishes its edge bound and boundary fit tolerance outside the result.
  // Both are compared exactly because they are the same numbers handed on, not measured again.
  EXPECT_EQ(last_edge_deviation_bound_cm(), info.max_edge_deviation);
  EXPECT_EQ(last_boundary_fit_tol_cm(), plan.boundary_fit_tol_cm);
  // The plan is passed by reference and carries the outcome back to its owner, so these optionals
  // are filled once the build returns.
  EXPECT_EQ(plan.surface_tolerance_met, std::optional<bool>(true));
  EXPECT_EQ(plan.directional_rebalance_rounds, std::optional<std::int64_t>(0));
}

TEST_F(SyncedBuildTest, CompensatedBoxLimitFollowsTheFacesCloser) {
  auto design = fx::box();
  BlockPlan raw_plan = plan_of(faces_of(design));
  // Copied before the first build, because that build changes the plan; both runs must start from
  // the same grids for their vertices to be compared one to one.
  BlockPlan comp_plan = raw_plan;
  const SyncedBuildResult raw = _build_synced_face_blocks_v1751(raw_plan, 0.001, 0.0001, 0, false, false, default_synced_build_passes());
  const SyncedBuildResult comp = _build_synced_face_blocks_v1751(comp_plan, 0.001, 0.0001, 0, true, false, default_synced_build_passes());
  const FollowCompensationInfo& c = comp.info.compensation;
  EXPECT_TRUE(c.requested);
  ASSERT_TRUE(c.applied) << "reverted=" << c.reverted << " failed=" << c.failed;
  ASSERT_TRUE(comp.info.predicted_limit_vertex_residual.has_value());
  EXPECT_EQ(*comp.info.predicted_limit_vertex_residual, c.max_residual);
  // The predicted residual is well below the uncompensated cage's own limit residual.
  const zr_vantro_engine::CageLimitStencil stencil(raw.mesh);
  double raw_residual = 0.0;
  for (std::size_t v = 0; v < raw.mesh.verts.size(); ++v) {
    // The raw vertices lie on the box, so the distance from a vertex to its own limit point is how
    // far subdivision pulls the surface off the target there. The largest of these is the residual
    // that compensation has to reduce.
    const auto l = stencil._limit_of(static_cast<int>(v), raw.mesh.verts);
    raw_residual = std::max(raw_residual, std::hypot(l[0] - raw.mesh.verts[v][0], l[1] - raw.mesh.verts[v][1],
                                                     l[2] - raw.mesh.verts[v][2]));
  }
  EXPECT_LT(c.max_residual, 0.5 * raw_residual) << "raw residual " << raw_residual;
  // The raw copy is the uncompensated cage.
  EXPECT_EQ(comp.raw_mesh.verts, raw.mesh.verts);
  // Verdicts agree with each other.
  const SyncedBuildInfo& i = comp.info;
  EXPECT_EQ(i.requested_tolerance_met, i.surface_tolerance_met && i.edge_tolerance_met);
  EXPECT_EQ(i.output_cage_tolerance_met, i.requested_tolerance_met);
  EXPECT_EQ(i.raw_cage_tolerance_met, i.raw_cage_surface_tolerance_met && i.raw_cage_edge_tolerance_met);
  // The edge bound is a sum: the raw cage's deviation plus the farthest shift of the boundary. By
  // the triangle inequality this covers the moved boundary without measuring it again.
  EXPECT_EQ(i.max_edge_deviation, i.raw_cage_max_edge_deviation + i.output_cage_boundary_shift);
  // Measured independently by explicit subdivision: the compensated cage's limit lies closer.
  const double before = limit_distance(raw.mesh, 10, 8, 5);
  const double after = limit_distance(comp.mesh, 10, 8, 5);
  EXPECT_LT(after, 0.6 * before) << "before=" << before << " after=" << after;
}

TEST_F(SyncedBuildTest, OpenSelectionKeepsItsPerimeterOpen) {
  const auto faces = faces_of(fx::box());
  const auto top = faces_where(faces, [](const Vec3& lo, const Vec3&) { return lo[2] > 4.9; });
  const auto front = faces_where(faces, [](const Vec3&, const Vec3& hi) { return hi[1] < 0.1; });
  BlockPlan plan = plan_of({top[0], front[0]});
  const SyncedBuildResult r = _build_synced_face_blocks_v1751(plan, 0.001, 0.0001, 0, false, false, default_synced_build_passes());
  // A segment used by one selected face lies on the perimeter, and each of its cells leaves one
  // open cage edge. The segment between top and front has share 2 and must add nothing.
  std::int64_t perimeter = 0;
  for (const auto& [key, share] : plan.edge_share)
    if (share == 1) perimeter += solution_count(*plan.solution, key, 0);
  EXPECT_EQ(r.info.topology.components, 1);
  EXPECT_EQ(r.info.topology.open_edges, perimeter);
  EXPECT_EQ(r.info.expected_open_edges, perimeter);
  EXPECT_EQ(r.info.shared_edges, 1);
  EXPECT_EQ(static_cast<std::int64_t>(r.mesh.verts.size()), expected_vertices(plan));
  EXPECT_TRUE(cage_ref::consistently_wound(r.mesh));

  // Top and bottom: two pieces, each open.
  const auto bottom = faces_where(faces, [](const Vec3&, const Vec3& hi) { return hi[2] < 0.1; });
  BlockPlan two = plan_of({top[0], bottom[0]});
  const SyncedBuildResult t = _build_synced_face_blocks_v1751(two, 0.001, 0.0001, 0, false, false, default_synced_build_passes());
  EXPECT_EQ(t.info.topology.components, 2);
  // Each piece is turned outward on its own.
  for (const auto& q : t.mesh.quads) {
    const auto c = centroid(t.mesh, q);
    // The top lies at z = 5 and the bottom at z = 0, so the second factor is +2.5 or -2.5: the
    // top's normals must point up and the bottom's down. One orientation decision for the whole
    // cage could not guarantee this, as no edge links the two pieces.
    EXPECT_GT(t.mesh.quad_normal(q)[2] * (c[2] - 2.5), 0.0);
  }
}

TEST_F(SyncedBuildTest, DiagonalQuartersShareTheirCornerVertexAsOnePiece) {
  const auto faces = faces_of(fx::boxQuarteredTop());
  const auto tops = faces_where(faces, [](const Vec3& lo, const Vec3&) { return lo[2] > 4.9; });
  std::vector<Ptr<platform::BRepFace>> diagonal;
  for (const auto& f : tops) {
    auto [lo, hi] = face_box(f);
    // Picks the quarters that start at (0, 0) and at (5, 4). They touch at the centre of the top,
    // the point (5, 4), and nowhere else.
    if ((lo[0] < 1 && lo[1] < 1) || (lo[0] > 4 && lo[1] > 3)) diagonal.push_back(f);
  }
  ASSERT_EQ(diagonal.size(), 2u);
  ASSERT_EQ(_region_components(diagonal).size(), 2u);  // no common edge
  BlockPlan plan = plan_of(diagonal);
  const SyncedBuildResult r = _build_synced_face_blocks_v1751(plan, 0.001, 0.0001, 0, false, false, default_synced_build_passes());
  // The cage counts as one piece although the face regions above count as two: regions join
  // through edges, while the cage's components also join through a shared vertex.
  EXPECT_EQ(r.info.topology.components, 1);
  std::int64_t per_face = 0;
  for (const auto& fp : plan.face_plans) per_face += (*fp.grid_u + 1) * (*fp.grid_v + 1);
  // Each grid has (u+1)(v+1) nodes and the two have a single node in common. With 4 x 4 cells on
  // both that is 25 + 25 - 1 = 49.
  EXPECT_EQ(static_cast<std::int64_t>(r.mesh.verts.size()), per_face - 1);
  // The centre vertex is used by both faces' quads.
  int centre = -1;
  for (std::size_t v = 0; v < r.mesh.verts.size(); ++v)
    if (std::abs(r.mesh.verts[v][0] - 5) < 1e-9 && std::abs(r.mesh.verts[v][1] - 4) < 1e-9) centre = static_cast<int>(v);
  ASSERT_GE(centre, 0);
  int users = 0;
  for (const auto& q : r.mesh.quads)
    for (int i : q) users += i == centre;
  // The node is a grid corner in both faces, so one quad of each uses it. A count of 1 would mean
  // that the corner had been duplicated instead of shared.
  EXPECT_EQ(users, 2);
  EXPECT_TRUE(r.mesh.locked[static_cast<std::size_t>(centre)]);
}

TEST_F(SyncedBuildTest, EntryRefusesPlansItCannotBuild) {
  BlockPlan empty;
  EXPECT_EQ(failure_text([&] { _build_synced_face_blocks_v1751(empty, 0.001, 0.0001, 0, false, false, default_synced_build_passes()); }),
            "synchronized block path requires four-sided face plans");
  auto design = fx::box();
  BlockPlan irregular = plan_of(faces_of(design));
  // Any entry in the irregular list makes the plan unbuildable, even though the face plans
  // themselves are still complete.
  irregular.irregular = {3};
  EXPECT_EQ(failure_text([&] { _build_synced_face_blocks_v1751(irregular, 0.001, 0.0001, 0, false, false, default_synced_build_passes()); }),
            "synchronized block path requires four-sided face plans");
  BlockPlan plan = plan_of(faces_of(design));
  SyncedBuildPasses no_grid = default_synced_build_passes();
  no_grid.face_grid = nullptr;
  EXPECT_EQ(failure_text([&] { _build_synced_face_blocks_v1751(plan, 0.001, 0.0001, 0, false, false, no_grid); }),
            "synchronized block build has no face grid pass");
  set_engine_load_failure_for_tests(true);
  // The engine failure is switched on both before and after the reset, so that it is in force when
  // the build asks for the engine. The language is chosen again because the expected text is
  // English.
  reset_addin_state_for_tests();
  state().LANG_SAVED = "en";
  set_engine_load_failure_for_tests(true);
  EXPECT_EQ(failure_text([&] { _build_synced_face_blocks_v1751(plan, 0.001, 0.0001, 0, false, false, default_synced_build_passes()); }),
            "Geometry engine is unavailable");
  // The switch outlives this test, so it has to be turned off here or later builds would fail to
  // get an engine.
  set_engine_load_failure_for_tests(false);
}

TEST_F(SyncedBuildTest, AssemblyFailsWhereTheSelectionAndTheCageDisagree) {
  auto design = fx::box();
  const auto faces = faces_of(design);
  // A shared node met 1e-9 cm away from its first position.
  {
    BlockPlan plan = plan_of(faces);
    SyncedBuildPasses shifted = default_synced_build_passes();
    int calls = 0;
    shifted.face_grid = [&calls](FaceBlockPlan& fp, const CanonicalNodeMap& c, const IntervalSolution& s, double a,
                                 double b, std::int64_t k) {
      FaceGridResult g = default_synced_build_passes().face_grid(fp, c, s, a, b, k);
      // The second face's grid is changed after the real pass has made it. Point [0][1] is on the
      // grid's border next to a corner, so it is a shared edge node that another face supplies as
      // well; an interior point could be moved without any mismatch.
      if (++calls == 2) std::get<0>(g)[0][1][0] += 1e-9;
      return g;
    };
    const std::string text = failure_text([&] { _build_synced_face_blocks_v1751(plan, 0.001, 0.0001, 0, false, false, shifted); });
    EXPECT_EQ(text.rfind("canonical shared node position mismatch: ('brep_edge', ", 0), 0u) << text;
    EXPECT_NE(text.find(" / 1e-09 cm"), std::string::npos) << text;
  }
  // A shared segment counted as perimeter.
  {
    BlockPlan plan = plan_of(faces);
    // The key is copied out, so it does not depend on the map entry that is changed next. With the
    // share set to 1 the plan expects this segment's n cells to stay open, but both faces still
    // use its nodes and the assembled cage has no open edge.
    const SegmentKey key = plan.edge_share.begin()->first;
    plan.edge_share.set(key, 1);
    const std::int64_t n = solution_count(*plan.solution, key, 0);
    EXPECT_EQ(failure_text([&] { _build_synced_face_blocks_v1751(plan, 0.001, 0.0001, 0, false, false, default_synced_build_passes()); }),
              fmt::format("shared-node synchronization failed: open edges=0 but selected perimeter requires {}", n));
  }
  // The strict minimum-pitch stop on the raw cage.
  {
    BlockPlan plan = plan_of(faces);
    const SyncedBuildResult ok = _build_synced_face_blocks_v1751(plan, 0.001, 0.0001, 0, false, false, default_synced_build_passes());
    BlockPlan strict = plan_of(faces);
    // The request is derived from the pitch just measured on the same faces, so it lies above what
    // this grid can deliver whatever the division happens to be.
    strict.min_mesh_pitch = ok.info.raw_actual_min_mesh_pitch * 1.5;
    SyncedBuildPasses no_coarsen = default_synced_build_passes();
    // Unlike the face grid pass, coarsening may be absent. Without it the rounds cannot lengthen
    // the cells, and the request stays unmet by the time the strict check runs.
    no_coarsen.coarsen_for_pitch = nullptr;
    const std::string text =
        failure_text([&] { _build_synced_face_blocks_v1751(strict, 0.001, 0.0001, 0, false, true, no_coarsen); });
    EXPECT_EQ(text.rfind("The Form control-mesh minimum element length cannot be met: requested ", 0), 0u) << text;
    // Without the strict flag the same cage is built and reported below the request.
    BlockPlan lenient = plan_of(faces);
    lenient.min_mesh_pitch = strict.min_mesh_pitch;
    const SyncedBuildResult r = _build_synced_face_blocks_v1751(lenient, 0.001, 0.0001, 0, false, false, no_coarsen);
    EXPECT_LT(r.info.raw_actual_min_mesh_pitch, r.info.requested_min_mesh_pitch);
    EXPECT_TRUE(r.info.pitch_limit_active);
    EXPECT_EQ(lenient.pitch_floor_reached, std::optional<bool>(true));
  }
}

TEST_F(SyncedBuildTest, GridsBelowTheMinimumLengthAskForCoarseningAndAreFlagged) {
  auto design = fx::box();
  const auto faces = faces_of(design);
  BlockPlan fine = plan_of(faces, 0.0, 8.0);
  const SyncedBuildResult first = _build_synced_face_blocks_v1751(fine, 0.001, 0.0001, 0, false, false, default_synced_build_passes());
  BlockPlan plan = plan_of(faces, 0.0, 8.0);
  // Asks for 1.6 times the shortest length that the 8-division grid really has, which makes the
  // first round fall short and forces a request for coarsening.
  plan.min_mesh_pitch = first.info.raw_actual_min_mesh_pitch * 1.6;
  // The build's own coarsening, watched: it is asked once per round with the requested pitch.
  SyncedBuildPasses passes = default_synced_build_passes();
  std::vector<double> asked;
  // The wrapper records the pitch and hands the same plan reference on, so the real coarsening
  // still changes the plan that is being built.
  passes.coarsen_for_pitch = [&asked](BlockPlan& p, const std::vector<FaceGridInfo>& infos, double pitch) {
    asked.push_back(pitch);
    return _coarsen_block_solution_for_pitch_v1768(p, infos, pitch);
  };
  const SyncedBuildResult r = _build_synced_face_blocks_v1751(plan, 0.001, 0.0001, 0, false, false, passes);
  ASSERT_FALSE(asked.empty());
  EXPECT_DOUBLE_EQ(asked[0], plan.min_mesh_pitch);
  // The last request changes nothing and is not counted as a round: two rounds of coarsening, for
  // instance, mean three requests.
  EXPECT_EQ(static_cast<std::int64_t>(asked.size()), r.info.pitch_coarsen_rounds + 1);
  // The round that kept grids below the floor flags the result instead of failing.
  EXPECT_TRUE(r.info.pitch_limit_active);
  EXPECT_EQ(plan.pitch_floor_reached, std::optional<bool>(true));
  EXPECT_EQ(plan.pitch_limited_result, std::optional<bool>(true));
  EXPECT_TRUE(r.info.raw_cage_surface_tolerance_met);
  EXPECT_EQ(r.info.topology.open_edges, 0);
  // The expected count is taken from the plan after the build. Coarsening rewrites the plan's
  // counts, so it describes the final cage and not the grid first asked for.
  EXPECT_EQ(static_cast<std::int64_t>(r.mesh.verts.size()), expected_vertices(plan));
}

TEST_F(SyncedBuildTest, RoundsRefineUntilTheToleranceOrTheLastRound) {
  auto design = fx::box();
  BlockPlan plan = plan_of(faces_of(design));
  // A grid pass that reports a deviation above the tolerance, and a refinement that always
  // accepts: seven refinements, then round 8 ends with the tolerance not met.
  SyncedBuildPasses passes = default_synced_build_passes();
  // The real grid is built and just its reported deviation is overwritten with 0.5, far above the
  // tolerance of 0.001. The geometry stays sound, so the round logic is the one thing under test.
  passes.face_grid = [](FaceBlockPlan& fp, const CanonicalNodeMap& c, const IntervalSolution& s, double a, double b,
                        std::int64_t k) {
    FaceGridResult g = default_synced_build_passes().face_grid(fp, c, s, a, b, k);
    std::get<3>(g).max_surface_deviation = 0.5;
    return g;
  };
  int refinements = 0;
  passes.refine_for_tolerance = [&refinements](BlockPlan&, const std::vector<FaceGridInfo>& infos, double tol) {
    EXPECT_EQ(infos.size(), 6u);
    EXPECT_EQ(tol, 0.001);
    ++refinements;
    return true;
  };
  // Runs the rounds alone, without assembly or verification. Rounds 1 to 7 each end in an accepted
  // refinement; round 8 is the last and asks for none, hence 7 and not 8.
  const SyncedRoundsOutcome out = _synced_build_rounds_v1751(plan, 0.001, 0.0001, 0, passes);
  EXPECT_EQ(refinements, 7);
  EXPECT_EQ(out.refinement_rounds, 7);
  EXPECT_FALSE(out.surface_tolerance_met);
  EXPECT_FALSE(out.pitch_limited_result);
  EXPECT_EQ(out.final_builds.size(), 6u);
  ASSERT_TRUE(plan.minimum_length_priority_unmet_tolerance_v17108.has_value());
  // The unmet tolerance is stored in the plan with the measured value. No minimum pitch was
  // involved, so the pitch floor must stay reported as not reached.
  EXPECT_EQ(plan.minimum_length_priority_unmet_tolerance_v17108->measured_deviation, 0.5);
  EXPECT_EQ(plan.pitch_floor_reached, std::optional<bool>(false));
  // A refused refinement ends the loop at once.
  BlockPlan again = plan_of(faces_of(design));
  // The counter is shared by reference with both refinement passes and has to start again from
  // zero. The grid pass reporting 0.5 stays in place; the new pass refuses, and a refused
  // refinement is not counted as a round.
  refinements = 0;
  passes.refine_for_tolerance = [&refinements](BlockPlan&, const std::vector<FaceGridInfo>&, double) {
    ++refinements;
    return false;
  };
  const SyncedRoundsOutcome once = _synced_build_rounds_v1751(again, 0.001, 0.0001, 0, passes);
  EXPECT_EQ(refinements, 1);
  EXPECT_EQ(once.refinement_rounds, 0);
  EXPECT_EQ(again.measured_surface_deviation, std::optional<double>(0.5));
}

TEST_F(SyncedBuildTest, VerificationStopsACageThatCutsThroughItself) {
  auto design = fx::box();
  BlockPlan plan = plan_of(faces_of(design));
  SyncedRoundsOutcome rounds = _synced_build_rounds_v1751(plan, 0.001, 0.0001, 0, default_synced_build_passes());
  // The stages are called one by one, so that the cage can be altered between assembly and
  // verification.
  SyncedCage cage = _assemble_synced_cage_v1751(plan, rounds.final_builds, 0.001, 0.0001, false, false);
  // The same quad goes into both cages, which keeps their topology identical. It stands upright in
  // the plane y = 3.3 from z = 4 to z = 6 and so cuts the top face at z = 5 between x = 4.3 and x
  // = 4.7.
  for (auto* m : {&cage.mesh, &cage.raw_mesh}) {
    const int a = m->add_point({4.3, 3.3, 4.0});
    const int b = m->add_point({4.7, 3.3, 4.0});
    const int c = m->add_point({4.7, 3.3, 6.0});
    const int d = m->add_point({4.3, 3.3, 6.0});
    m->add_quad(a, b, c, d);
    m->locked.resize(m->verts.size(), false);
  }
  const double before = last_edge_deviation_bound_cm();
  const std::string text = failure_text([&] { _verify_and_report_synced_cage_v1751(cage, plan, 0.001, rounds); });
  EXPECT_EQ(text.rfind("Self-intersection was detected in the control mesh before Form conversion: intersecting Quad pairs: ", 0), 0u)
      << text;
  EXPECT_NE(text.find("/ self-crossing Quads: 0."), std::string::npos);
  // A cage that fails verification must not publish its figures: the edge bound still has the
  // value read just before the call.
  EXPECT_EQ(last_edge_deviation_bound_cm(), before);
}

TEST_F(SyncedBuildTest, StraightOutlineKeepsCompensationUnderTheBoundaryFollow) {
  // Along straight block sides the boundary limit lies on the outline already: the boundary
  // follow is accepted even when held to 1e-8 cm, and the compensated cage is handed on.
  const auto faces = faces_of(fx::box());
  const auto top = faces_where(faces, [](const Vec3& lo, const Vec3&) { return lo[2] > 4.9; });
  const auto front = faces_where(faces, [](const Vec3&, const Vec3& hi) { return hi[1] < 0.1; });
  BlockPlan plan = plan_of({top[0], front[0]});
  // A zero fit tolerance leaves the smallest bound the boundary follow works with, 1e-8 cm. The
  // residual check below allows 2 percent on top of that, hence 1.02e-8.
  plan.boundary_fit_tol_cm = 0.0;
  const SyncedBuildResult r = _build_synced_face_blocks_v1751(plan, 0.001, 0.0001, 0, true, false, default_synced_build_passes());
  const FollowCompensationInfo& c = r.info.compensation;
  EXPECT_TRUE(c.requested);
  EXPECT_TRUE(c.applied);
  EXPECT_FALSE(c.reverted);
  EXPECT_FALSE(c.boundary_reverted.has_value());
  ASSERT_TRUE(c.boundary_residual_cm.has_value());
  EXPECT_LE(*c.boundary_residual_cm, 1.02e-8);
  ASSERT_TRUE(c.boundary_enforced_vertices.has_value());
  // Makes sure that compensation really moved vertices; an unchanged cage would pass the rim check
  // below trivially.
  EXPECT_NE(r.mesh.verts, r.raw_mesh.verts);
  // Vertices of the open rim stay on the outline's lines.
  std::map<std::pair<int, int>, int> uses;
  // Counts the quads at each edge under the sorted pair of its vertex numbers, so both directions
  // of travel reach the same entry. Edges counted once form the open rim.
  for (const auto& q : r.mesh.quads)
    for (int i = 0; i < 4; ++i) ++uses[std::minmax(q[i], q[(i + 1) % 4])];
  int rim = 0;
  for (const auto& [e, n] : uses) {
    if (n != 1) continue;
    for (int v : {e.first, e.second}) {
      ++rim;
      EXPECT_NEAR(box_distance(r.mesh.verts[static_cast<std::size_t>(v)], 10, 8, 5), 0.0, 1e-6);
    }
  }
  // Guards the loop above: with no rim found, its distance checks would not have run at all.
  // Vertices are counted once per rim edge, so the number itself is not the number of rim
  // vertices.
  EXPECT_GT(rim, 0);
  ASSERT_TRUE(r.info.predicted_limit_vertex_residual.has_value());
  EXPECT_EQ(r.info.max_edge_deviation, r.info.raw_cage_max_edge_deviation + r.info.output_cage_boundary_shift);
}

namespace {

// Projections of the faces at a fine tessellation, for measuring distances independently of
// the cage.
struct SurfaceProbe {
  std::vector<ProjectionPtr> projections;
  explicit SurfaceProbe(const std::vector<Ptr<platform::BRepFace>>& faces) {
    // The chordal setting of 2e-5 is 50 times finer than the build tolerance of 0.001, so the
    // probe's own error stays small beside the distances it judges.
    for (const auto& f : faces) projections.push_back(_build_projection_for_face(f, 2e-5).first);
  }
  double distance(const Vec3& p) const {
    // If no face yields a valid projection the huge start value is returned, and an upper-bound
    // check then fails instead of passing unnoticed.
    double best = 1e300;
    for (const auto& pr : projections) {
      const ProjectionHit h = pr->project(p);
      if (h.ok) best = std::min(best, h.dist);
    }
    return best;
  }
  // Largest distance of the cage's Catmull-Clark limit at (about 200 evenly spread of) its
  // vertices.
  double limit_distance(const zr_vantro_engine::QuadMesh& cage) const {
    const cage_ref::PolyMesh poly = cage_ref::from_cage(cage);
    // Integer division: 150 vertices give step 1 and all are sampled, 390 also give step 1, and
    // 1000 give step 5 and 200 samples.
    const std::size_t step = std::max<std::size_t>(1, cage.verts.size() / 200);
    double worst = 0.0;
    for (std::size_t v = 0; v < cage.verts.size(); v += step)
      worst = std::max(worst, distance(cage_ref::subdivision_limit(poly, static_cast<int>(v), 20)));
    return worst;
  }
};

// Checks what every finished cage must satisfy, whatever its faces. The plan has to be the one the
// build has worked on, since its final counts give the expected number of vertices. The last
// argument says whether the selection encloses a solid or leaves a rim.
void expect_sound_cage(const SyncedBuildResult& r, const BlockPlan& plan, bool closed) {
  const auto& m = r.mesh;
  EXPECT_EQ(static_cast<std::int64_t>(m.verts.size()), expected_vertices(plan));
  EXPECT_EQ(r.info.topology.components, 1);
  EXPECT_EQ(r.info.topology.nonmanifold_edges, 0);
  EXPECT_EQ(r.info.topology.open_edges == 0, closed);
  EXPECT_EQ(r.info.topology.open_edges, r.info.expected_open_edges);
  EXPECT_TRUE(cage_ref::consistently_wound(m));
  for (const auto& q : m.quads) EXPECT_EQ(std::set<int>(q.begin(), q.end()).size(), 4u);
  EXPECT_TRUE(r.info.intersection_quality.intersections.empty());
  EXPECT_TRUE(r.info.intersection_quality.self_crossing_quads.empty());
  EXPECT_EQ(r.info.faces, static_cast<std::int64_t>(plan.face_plans.size()));
  EXPECT_EQ(r.info.output_cage_deviation_samples, 5 * r.info.quads);
  EXPECT_EQ(r.info.requested_tolerance_met, r.info.surface_tolerance_met && r.info.edge_tolerance_met);
}

}  // namespace

TEST_F(SyncedBuildTest, FilletedBoxBecomesOneClosedCageAndItsCompensatedLimitFollowsCloser) {
  auto design = fx::boxFilletedVerticalEdges();
  const auto faces = faces_of(design);
  // The six faces of the box and one fillet for each of its four vertical edges.
  ASSERT_EQ(faces.size(), 10u);
  // The dialog's defaults: 0.01 mm, minimum element length 1 mm, per-edge cap 1024.
  BlockPlan raw_plan = plan_of(faces, 0.1, 2.0, 1024);
  ASSERT_TRUE(raw_plan.irregular.empty());
  BlockPlan comp_plan = raw_plan;
  const SyncedBuildResult raw = _build_synced_face_blocks_v1751(raw_plan, 0.001, 0.0001, 0, false, false, default_synced_build_passes());
  expect_sound_cage(raw, raw_plan, true);
  // Outward: every quad faces away from the box's vertical axis or its mid-plane.
  for (const auto& q : raw.mesh.quads) {
    const auto c = centroid(raw.mesh, q);
    const auto n = raw.mesh.quad_normal(q);
    EXPECT_GT(n[0] * (c[0] - 5.0) + n[1] * (c[1] - 4.0) + n[2] * (c[2] - 2.5), 0.0);
  }
  // The rounds' verdict agrees with the measured grids.
  EXPECT_EQ(raw.info.raw_cage_surface_tolerance_met, raw.info.raw_cage_max_surface_deviation <= 0.001 * 1.02);
  EXPECT_EQ(raw.info.shared_edges, static_cast<std::int64_t>(raw_plan.edge_share.size()));

  const SyncedBuildResult comp = _build_synced_face_blocks_v1751(comp_plan, 0.001, 0.0001, 0, true, false, default_synced_build_passes());
  expect_sound_cage(comp, comp_plan, true);
  ASSERT_TRUE(comp.info.compensation.applied);
  ASSERT_TRUE(comp.info.predicted_limit_vertex_residual.has_value());
  // Distances are taken from the real faces here, because the plain box formula does not describe
  // the rounded corners.
  const SurfaceProbe probe(faces);
  const double before = probe.limit_distance(raw.mesh);
  const double after = probe.limit_distance(comp.mesh);
  EXPECT_LT(after, before) << "before=" << before << " after=" << after;
  EXPECT_EQ(*comp.info.predicted_limit_vertex_residual, comp.info.compensation.max_residual);
}

TEST_F(SyncedBuildTest, ConnectedFourSidedFacesOfTheSamplePartBecomeOneCage) {
  auto design = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("face_recognition_sample_part.stp"));
  const auto all = faces_of(design);
  // The faces that plan as four-sided blocks on their own.
  std::vector<Ptr<platform::BRepFace>> blocks;
  for (const auto& f : all) {
    BlockAnalysisOptions options;
    options.verbose = false;
    auto p = _face_block_analysis_v1752({f}, 0.001, 0.001, 2.0, 2.0, options);
    // A face qualifies when it gives exactly one regular block with a solved division. Planning it
    // alone keeps a difficult neighbour from influencing the result.
    if (p && p->irregular.empty() && p->face_plans.size() == 1 && p->solution) blocks.push_back(f);
  }
  ASSERT_GE(blocks.size(), 2u);
  // Pairs of them that share a block segment, in face order. Each is planned and built; the
  // first that the face grids can serve is checked below. A pair the build cannot serve stops
  // with one of the build's own texts (folded face mapping, Form support, self-intersection).
  std::vector<Ptr<platform::BRepFace>> group;
  BlockPlan plan;
  std::optional<SyncedBuildResult> built;
  int refused = 0;
  for (std::size_t i = 0; i < blocks.size() && !built; ++i) {
    for (std::size_t j = i + 1; j < blocks.size() && !built; ++j) {
      if (_region_components({blocks[i], blocks[j]}).size() != 1) continue;
      BlockPlan candidate = plan_of({blocks[i], blocks[j]}, 0.1, 2.0, 1024);
      bool shares_segment = false;
      // A common BRep edge is not enough: the plan must also use one segment for both faces, which
      // shows as a share of 2. Otherwise the pair would not test shared nodes.
      for (const auto& [key, share] : candidate.edge_share) shares_segment = shares_segment || share == 2;
      if (!shares_segment || !candidate.irregular.empty()) continue;
      // The search runs one round per pair; the pair found is then built with every pass.
      BlockPlan trial = candidate;
      // The trial works on its own copy, so the candidate stays as planned for the full build.
      // Without a refinement pass the rounds cannot go on to finer grids, which keeps the search
      // over many pairs short.
      SyncedBuildPasses one_round = default_synced_build_passes();
      one_round.refine_for_tolerance = nullptr;
      try {
        _build_synced_face_blocks_v1751(trial, 0.001, 0.0001, 0, false, false, one_round);
        plan = candidate;
        // The result is set only if the full build returns. If it throws, the optional stays
        // empty, the pair counts as refused and the search goes on; the plan is overwritten by the
        // next candidate that gets this far.
        built = _build_synced_face_blocks_v1751(plan, 0.001, 0.0001, 0, false, false, default_synced_build_passes());
        group = {blocks[i], blocks[j]};
      } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_TRUE(text.find("no unfolded mapping") != std::string::npos ||
                    text.find("cannot be reconciled") != std::string::npos ||
                    text.find("Self-intersection was detected") != std::string::npos)
            << text;
        ++refused;
      }
    }
  }
  ASSERT_TRUE(built.has_value()) << refused << " pairs refused";
  const SyncedBuildResult& r = *built;
  expect_sound_cage(r, plan, false);
  EXPECT_GT(r.info.shared_edges, 0);
  // Every boundary node (the canonical nodes on the BRep edges) lies on the selected faces.
  const SurfaceProbe probe(group);
  for (std::size_t v = 0; v < r.mesh.verts.size(); ++v)
    if (r.mesh.locked[v]) {
      // The canonical edge nodes are the locked ones, and they must lie within the plain
      // tolerance, without the slack. Unlocked interior nodes are judged by the deviation figures
      // instead.
      EXPECT_LT(probe.distance(r.mesh.verts[v]), 0.001);
    }
  // The verdicts say what the measurements say: the grids' deviation against the tolerance.
  EXPECT_EQ(r.info.raw_cage_surface_tolerance_met, r.info.raw_cage_max_surface_deviation <= 0.001 * 1.02);
  EXPECT_EQ(r.info.surface_tolerance_met, r.info.max_surface_deviation <= 0.001 * 1.02);
  EXPECT_EQ(r.info.requested_tolerance_met, r.info.surface_tolerance_met && r.info.edge_tolerance_met);
}
