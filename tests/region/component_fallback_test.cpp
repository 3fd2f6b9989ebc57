// The per-face patches of a closed region on real faces: a face whose perimeter quarters fold
// gets the grid cut at its outline's corners, and that patch lies on the face, faces out of it
// and never crosses itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/region/region_support.hpp"
#include "zr_vantro_engine/self_intersection.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/region/component_fallback.hpp"
#include "zr_vx_core/region/perimeter_grid.hpp"
#include "zr_vx_core/region/rim_matched_grid.hpp"
#include "zr_vx_core/region/tube_strip.hpp"
#include "zr_vx_core/region/windowed_tube.hpp"

namespace {

using namespace regiontest;
namespace zve = zr_vantro_engine;

class ComponentFallback : public RegionTest {};

// The distance from p to the trimmed face: to its surface where p's parameter lies on the face,
// else to the nearest of its edges (a rim vertex on the chord of a concave edge lies a hair
// outside the trim).
double distance_to_face(const Vec3& p, const Ptr<platform::BRepFace>& face) {
  Ptr<platform::Point2D> uv;
  const auto ev = face->evaluator();
  if (ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv) && uv && ev->isParameterOnFace(uv))
    return dist_to_surface(p, face);
  double best = 1e30;
  const auto edges = face->edges();
  for (std::size_t e = 0; e < edges->count(); ++e) best = std::min(best, dist_to_edge(p, edges->item(e)));
  return best;
}

// The patch a fallback added for `face`: every vertex on the trimmed face, every quad facing out of
// it and together covering it (no quad over a hole of it, none missing), no quad crossing another
// or itself.
void expect_sound_patch(const Ptr<platform::BRepFace>& face, const zr_vx_core::QuadObjBuilder& builder, double tol) {
  std::vector<zve::Vec3> verts;
  for (const auto& v : builder.vertices) {
    EXPECT_LT(distance_to_face(Vec3{v[0], v[1], v[2]}, face), tol) << v[0] << "," << v[1] << "," << v[2];
    verts.push_back(zve::Vec3{v[0], v[1], v[2]});
  }
  std::vector<zve::QuadIndices> quads;
  double area = 0.0;
  for (const auto& [group, q] : builder.quads) {
    EXPECT_EQ(group, "Region_001_FaceFallback_001");
    std::array<Vec3, 4> c;
    Vec3 mid{0.0, 0.0, 0.0};
    for (int k = 0; k < 4; ++k) {
      const auto& v = builder.vertices[static_cast<std::size_t>(q[k] - 1)];
      c[static_cast<std::size_t>(k)] = Vec3{v[0], v[1], v[2]};
      for (int a = 0; a < 3; ++a) mid[a] += 0.25 * v[a];
    }
    const Vec3 d1{c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
    const Vec3 d2{c[3][0] - c[1][0], c[3][1] - c[1][1], c[3][2] - c[1][2]};
    const Vec3 n{d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2], d1[0] * d2[1] - d1[1] * d2[0]};
    EXPECT_GT(dot3(n, flag_outward(face, mid)), 0.0);
    // The quad's centre lies on the face, not over a hole or notch cut out of it.
    EXPECT_LT(distance_to_face(mid, face), 0.02) << mid[0] << "," << mid[1] << "," << mid[2];
    area += 0.5 * std::sqrt(dot3(n, n));
    zve::QuadIndices qi;
    qi.count = 4;
    for (int k = 0; k < 4; ++k) qi.idx[static_cast<std::size_t>(k)] = q[k] - 1;
    quads.push_back(qi);
  }
  EXPECT_NEAR(area, face->area(), 0.05 * face->area());
  const zve::SelfIntersectionReport crossings = zve::quad_mesh_self_intersections(verts, quads, 1e-9, 8);
  EXPECT_TRUE(crossings.intersections.empty());
  EXPECT_TRUE(crossings.self_crossing_quads.empty());
}

// A flat face of the link rods: a thin curved strip about 2.6 mm long and 0.4 mm wide with five
// edges. A grid cut at the outline's equal quarters, which lie half way along the long sides,
// folds round the strip's ends; a closed region holding the face (a rod's wall with it) used to
// stop at this face with "per-face fallback grid folds over itself".
TEST_F(ComponentFallback, AThinStripWhosePerimeterGridFoldsGetsASoundGridCutAtItsCorners) {
  const Faces faces = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("linkrods.step")));
  ASSERT_GT(faces.size(), 34u);
  // The run's defaults: 24 x 24 cells, 48 samples per edge, 0.01 mm.
  constexpr double kTol = 1e-3;
  {
    const Ptr<platform::BRepFace>& face = faces[34];
    // The fault the face shows: the lattice over the perimeter's quarters folds; the one cut at
    // the outline's corners does not.
    const zr_vx_core::PerimeterGridResult perimeter =
        zr_vx_core::_build_v26_perimeter_uv_coons_grid(face, 24, 24, 48, kTol, 512, false);
    ASSERT_GT(zr_vx_core::_grid_fold_count(perimeter.grid, kTol).first, 0);
    const auto split = zr_vx_core::_corner_split_perimeter_grid(face, 24, 24, 48, kTol, 512);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->info.method, "corner-split UV Coons");
    // A long thin strip: many cells along it, few across.
    EXPECT_GT(split->info.grid_u.value_or(0) * split->info.grid_v.value_or(0), 0);
    EXPECT_GT(std::max(split->info.grid_u.value_or(0), split->info.grid_v.value_or(0)),
              4 * std::min(split->info.grid_u.value_or(0), split->info.grid_v.value_or(0)));

    zr_vx_core::QuadObjBuilder builder(kTol * 0.1);
    const zr_vx_core::PerFaceFallbackResult out =
        zr_vx_core::_build_component_per_face_fallback(builder, {face}, 1, 24, 24, 48, kTol, 512, false);
    ASSERT_TRUE(out.local_failed.empty()) << out.local_failed.front().second;
    EXPECT_EQ(out.local_ok, 1);
    ASSERT_FALSE(out.local_report.empty());
    EXPECT_NE(out.local_report.back().find("method=corner-split UV Coons"), std::string::npos) << out.local_report.back();
    ASSERT_GT(builder.quads.size(), 8u);

    expect_sound_patch(face, builder, kTol);
  }
}

// A rotor's tube 34 mm across (trj4_pm2-ec-214 body 31, face 119) whose lower rim steps down and
// up round notches and a slot, its one loop of 24 edges running through the seam. Its lattice cut
// at the outline's corners has no folded cell, but the rows starting on a vertical step of the
// rim lie almost along it and lean across one another: the patch crossed itself in 2 quad pairs
// and the run stopped at the final check. Its tessellation, each triangle cut into three quads,
// covers it instead, as it covers a tube whose grid folds.
TEST_F(ComponentFallback, ATubeWhoseCornerCutLatticeCrossesItselfUnfoldedGetsItsTessellation) {
  const Faces faces =
      faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("trj4_pm2-ec-214_body31.stp")));
  ASSERT_GT(faces.size(), 119u);
  const Ptr<platform::BRepFace>& face = faces[119];
  constexpr double kTol = 1e-3;
  // The fault: the face's grid at the run's defaults crosses itself with no cell folded.
  const zr_vx_core::FallbackGrid grid = zr_vx_core::default_perimeter_grid_call()(face, 24, 24, 48, kTol, 512, false);
  ASSERT_EQ(grid.info.method.value_or(""), "corner-split UV Coons");
  EXPECT_EQ(zr_vx_core::_grid_fold_count(grid.grid, kTol).first, 0);
  EXPECT_TRUE(zr_vx_core::_grid_crosses_itself(grid, zr_vx_core::QuadObjBuilder(kTol * 0.1), kTol));

  zr_vx_core::QuadObjBuilder builder(kTol * 0.1);
  const zr_vx_core::PerFaceFallbackResult out =
      zr_vx_core::_build_component_per_face_fallback(builder, {face}, 1, 24, 24, 48, kTol, 512, false);
  ASSERT_TRUE(out.local_failed.empty()) << out.local_failed.front().second;
  EXPECT_EQ(out.local_ok, 1);
  ASSERT_FALSE(out.local_report.empty());
  EXPECT_NE(out.local_report.back().find("method=tessellation of a tube, each triangle cut into three quads (its "
                                         "grid crossed itself)"),
            std::string::npos)
      << out.local_report.back();
  expect_sound_patch(face, builder, kTol);
}

// Faces no single four-sided lattice cut at four outline corners can cover get none: a link rod's
// wall, a tube notched at both rims whose outline runs round the seam and round a window, and a
// sphere, which closes on itself.
TEST_F(ComponentFallback, NoCornerCutLatticeForAFaceGoingRoundASeamOrClosingOnItself) {
  const Faces rods = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("linkrods.step")));
  ASSERT_GT(rods.size(), 6u);
  const Faces sphere = faces_of(fx::sphere());
  ASSERT_EQ(sphere.size(), 1u);
  const std::vector<std::pair<std::string, Ptr<platform::BRepFace>>> cases = {
      {"link rod wall", rods[6]}, {"sphere", sphere[0]}};
  for (const auto& [name, face] : cases)
    EXPECT_FALSE(zr_vx_core::_corner_split_perimeter_grid(face, 24, 24, 48, 1e-3, 512).has_value()) << name;
}

// The parameter box of a face that wraps round one way: `w0` to `w1` round it, `a0` to `a1`
// along its axis, and the parameter point at (w, a).
struct WrappedBox {
  bool wraps_u = false;
  double w0 = 0.0, w1 = 0.0, a0 = 0.0, a1 = 0.0;
  Ptr<platform::Point2D> uv(double w, double a) const {
    return wraps_u ? platform::Point2D::create(w, a) : platform::Point2D::create(a, w);
  }
};
WrappedBox wrapped_box_of(const Ptr<platform::SurfaceEvaluator>& ev) {
  WrappedBox b;
  b.wraps_u = ev->isClosedInU();
  const auto box = ev->parametricRange();
  const auto lo = box->minPoint(), hi = box->maxPoint();
  b.w0 = b.wraps_u ? lo->x() : lo->y();
  b.w1 = b.wraps_u ? hi->x() : hi->y();
  b.a0 = b.wraps_u ? lo->y() : lo->x();
  b.a1 = b.wraps_u ? hi->y() : hi->x();
  return b;
}

// The rim bands and panel `tube` of the windowed tube `face` are a sound patch of it and one
// sheet: every side that only one quad holds lies on the face's outline, so the bands close
// across the seam and meet the panel node for node along the cuts.
void expect_one_sheet_on_the_outline(const Ptr<platform::BRepFace>& face, const zve::QuadMesh& tube, double tol) {
  zr_vx_core::QuadObjBuilder builder;
  for (const auto& v : tube.verts) builder.append_vertex({v[0], v[1], v[2]});
  for (const auto& q : tube.quads) builder.append_quad("Region_001_FaceFallback_001", {q[0] + 1, q[1] + 1, q[2] + 1, q[3] + 1});
  expect_sound_patch(face, builder, tol);
  std::map<std::pair<int, int>, int> use;
  for (const auto& q : tube.quads)
    for (int k = 0; k < 4; ++k) ++use[std::minmax(q[k], q[(k + 1) % 4])];
  const auto edges = face->edges();
  int open = 0;
  for (const auto& [side, n] : use) {
    EXPECT_LE(n, 2);
    if (n != 1) continue;
    ++open;
    const auto& a = tube.verts[static_cast<std::size_t>(side.first)];
    const auto& b = tube.verts[static_cast<std::size_t>(side.second)];
    const Vec3 mid{0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1]), 0.5 * (a[2] + b[2])};
    double nearest = 1e30;
    for (std::size_t e = 0; e < edges->count(); ++e) nearest = std::min(nearest, dist_to_edge(mid, edges->item(e)));
    EXPECT_LT(nearest, 0.01) << mid[0] << "," << mid[1] << "," << mid[2];
  }
  EXPECT_GT(open, 0);
}

// A pipe with a branch standing on it across the seams of its walls: each wall's one loop runs
// round both rims, along the seam and round the branch's hole. The inner wall's loop, read coedge
// by coedge, has a rim circle whose two ends coincide: turned round by which of them lies nearer,
// it wound the loop twice round the period, and the wall got a lattice through the branch's bore.
// Both walls get their rim bands and the panel between them.
TEST_F(ComponentFallback, BothWallsOfAPipeHoledAcrossTheirSeamsGetTheirRimBandsAndPanels) {
  const Faces pipe = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("pipe_tee.stp")));
  ASSERT_EQ(pipe.size(), 7u);
  constexpr double kTol = 1e-3;
  for (const std::size_t wall : {0u, 5u}) {
    SCOPED_TRACE(wall);
    const std::optional<zve::QuadMesh> tube = zr_vx_core::_windowed_tube_cage(pipe[wall], 0.1, 512, kTol);
    ASSERT_TRUE(tube.has_value());
    // The nodes round the branch's hole lie on the chords of its samples in the face's
    // parameters: within the run's rim tolerance (four fit tolerances) of its edges.
    expect_one_sheet_on_the_outline(pipe[wall], *tube, 4.0 * kTol);
  }
}

// A pipe's outer wall with the branch's hole across its seam, built after the cages on its two
// end circles, each of which has divided its circle its own way, neither starting on the seam.
// The wall's rim bands take a ring's vertices as their own rim vertices, so the wall meets that
// cage vertex for vertex, and it stays one sheet on its outline: both rings where they have as
// many steps; where they differ, the panel between the bands cannot take both counts, and one
// ring is met all the same.
TEST_F(ComponentFallback, ATubesRimBandsTakeTheRingsOfTheCagesOnItsRimsVertexForVertex) {
  const Faces pipe = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("pipe_tee.stp")));
  ASSERT_EQ(pipe.size(), 7u);
  constexpr double kTol = 1e-3;
  const Ptr<platform::BRepFace>& wall = pipe[0];
  const auto ev = wall->evaluator();
  ASSERT_TRUE(ev->isClosedInU() != ev->isClosedInV());
  const WrappedBox box = wrapped_box_of(ev);
  const std::array<double, 2> ends{box.a0, box.a1};
  struct Ring {
    int steps;
    double offset;  // of its first vertex past the seam, in steps
  };
  struct RingsCase {
    std::array<Ring, 2> rings;
    int met;  // rings the wall meets vertex for vertex
  };
  const std::vector<RingsCase> cases = {{{{{44, 0.3}, {44, 0.7}}}, 2}, {{{{37, 0.3}, {50, 0.7}}}, 1}};
  for (const RingsCase& c : cases) {
    SCOPED_TRACE(c.rings[0].steps);
    zr_vx_core::TubeRimRings rings;
    for (int end = 0; end < 2; ++end)
      for (int k = 0; k < c.rings[end].steps; ++k) {
        const double w = box.w0 + (box.w1 - box.w0) * (k + c.rings[end].offset) / c.rings[end].steps;
        Ptr<platform::Point3D> p;
        ASSERT_TRUE(ev->getPointAtParameter(box.uv(w, ends[end]), p));
        (end == 0 ? rings.first : rings.second).push_back({w, {p->x(), p->y(), p->z()}});
      }
    const std::optional<zve::QuadMesh> tube = zr_vx_core::_windowed_tube_cage(wall, 0.1, 512, kTol, &rings, 4.0 * kTol);
    ASSERT_TRUE(tube.has_value());
    expect_one_sheet_on_the_outline(wall, *tube, 4.0 * kTol);
    // Every side that one quad alone holds, by its two vertices.
    std::map<std::pair<int, int>, int> uses;
    for (const auto& q : tube->quads)
      for (int k = 0; k < 4; ++k) ++uses[std::minmax(q[k], q[(k + 1) % 4])];
    // A ring is met where the cage holds each of its vertices and a rim side joins each two next
    // to each other round it.
    const auto met = [&](const std::vector<zr_vx_core::TubeRimVertex>& ring) {
      std::vector<int> at;
      for (const auto& v : ring) {
        const auto it = std::find(tube->verts.begin(), tube->verts.end(), v.point);
        if (it == tube->verts.end()) return false;
        at.push_back(static_cast<int>(it - tube->verts.begin()));
      }
      for (std::size_t k = 0; k < at.size(); ++k) {
        const auto side = uses.find(std::minmax(at[k], at[(k + 1) % at.size()]));
        if (side == uses.end() || side->second != 1) return false;
      }
      return true;
    };
    EXPECT_EQ(int{met(rings.first)} + int{met(rings.second)}, c.met);
  }
}

// A pipe's branch wall stands on the window that its hole cuts across the pipe's outer wall: one
// rim the saddle along the window, the other the circle of the branch's end face. With the
// pipe's wall built (its rim bands and panel) and a ring of 60 steps laid round the end circle,
// the two rims are ringed with different counts; the branch wall is a band going over from one
// to the other whose rim sides are exactly the window's saddle sides and the ring's, so it meets
// both cages vertex for vertex.
TEST_F(ComponentFallback, AWallOnAWindowMeetsTheWindowAndItsEndRingVertexForVertex) {
  const Faces pipe = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("pipe_tee.stp")));
  ASSERT_EQ(pipe.size(), 7u);
  constexpr double kTol = 1e-3, kOnRim = 4.0 * kTol;
  const std::optional<zve::QuadMesh> tube = zr_vx_core::_windowed_tube_cage(pipe[0], 0.1, 512, kTol);
  ASSERT_TRUE(tube.has_value());
  zr_vx_core::QuadObjBuilder built(kTol * 0.1);
  zr_vx_core::_append_checked_cage(built, "Region_001_FaceFallback_001", *tube);
  zr_vx_core::CageRim rim = zr_vx_core::_cage_rim(built);
  // The branch wall's end circle: the end of its parameter box where the whole iso-line lies on it.
  const Ptr<platform::BRepFace>& wall = pipe[1];
  const auto ev = wall->evaluator();
  ASSERT_TRUE(ev->isClosedInU() != ev->isClosedInV());
  const WrappedBox box = wrapped_box_of(ev);
  const double w0 = box.w0, w1 = box.w1, a0 = box.a0, a1 = box.a1;
  const auto uv = [&](double w, double a) { return box.uv(w, a); };
  const auto whole_on_face = [&](double a) {
    for (int k = 0; k < 16; ++k)
      if (!ev->isParameterOnFace(uv(w0 + (w1 - w0) * (k + 0.5) / 16.0, a))) return false;
    return true;
  };
  const double inset = 1e-3 * (a1 - a0);
  const double end = whole_on_face(a1 - inset) ? a1 : a0;
  ASSERT_TRUE(whole_on_face(end == a1 ? a1 - inset : a0 + inset));
  constexpr int kSteps = 60;
  std::set<std::pair<Vec3, Vec3>> ring_sides;
  const std::size_t first = rim.points.size();
  for (int k = 0; k < kSteps; ++k) {
    Ptr<platform::Point3D> p;
    ASSERT_TRUE(ev->getPointAtParameter(uv(w0 + (w1 - w0) * (k + 0.4) / kSteps, end), p));
    rim.points.push_back({p->x(), p->y(), p->z()});
  }
  for (int k = 0; k < kSteps; ++k) {
    const std::size_t a = first + static_cast<std::size_t>(k), b = first + static_cast<std::size_t>((k + 1) % kSteps);
    rim.edges.insert(std::minmax(a, b));
    rim.spacing.push_back(dist(rim.points[a], rim.points[b]));
    ring_sides.insert(std::minmax(rim.points[a], rim.points[b]));
  }
  std::set<std::pair<Vec3, Vec3>> tube_sides;
  for (const auto& [a, b] : rim.edges) tube_sides.insert(std::minmax(rim.points[a], rim.points[b]));

  const std::optional<zve::QuadMesh> band =
      zr_vx_core::_tube_band_between_ringed_rims(wall, 24, 24, 512, kTol, rim, kOnRim);
  ASSERT_TRUE(band.has_value());
  for (const auto& v : band->verts) EXPECT_TRUE(on_face(v, wall, kOnRim)) << v[0] << "," << v[1] << "," << v[2];
  std::map<std::pair<Vec3, Vec3>, int> uses;
  for (const auto& q : band->quads)
    for (int k = 0; k < 4; ++k)
      ++uses[std::minmax(band->verts[static_cast<std::size_t>(q[k])], band->verts[static_cast<std::size_t>(q[(k + 1) % 4])])];
  std::size_t on_ring = 0, on_window = 0;
  for (const auto& [side, n] : uses) {
    EXPECT_LE(n, 2);
    if (n != 1) continue;
    if (ring_sides.count(side)) ++on_ring;
    else if (tube_sides.count(side)) ++on_window;
    else ADD_FAILURE() << "a rim side on neither cage's rim";
  }
  EXPECT_EQ(on_ring, static_cast<std::size_t>(kSteps));
  EXPECT_GT(on_window, 0u);
}

// A link rod's wall: a tube 1.5 mm across whose two rims are notched where a window 0.3 mm wide is
// cut across its seam, so its one loop runs round the seam and round the window. Its perimeter
// grid folds into bow-ties round the window (the cage stopped as self-crossing); its two rim bands
// and the panel between them cover it, meeting on shared nodes at the cuts and across the seam.
TEST_F(ComponentFallback, ATubeWithAWindowAcrossItsSeamGetsItsRimBandsAndThePanelBetween) {
  const Faces rods = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("linkrods.step")));
  ASSERT_GT(rods.size(), 34u);
  constexpr double kTol = 1e-3;
  const Ptr<platform::BRepFace>& face = rods[6];
  const std::optional<zve::QuadMesh> tube = zr_vx_core::_windowed_tube_cage(face, 0.02, 512, kTol);
  ASSERT_TRUE(tube.has_value());
  expect_one_sheet_on_the_outline(face, *tube, kTol);

  // The face's fallback at the run's defaults lays it out so.
  zr_vx_core::QuadObjBuilder fallback(kTol * 0.1);
  const zr_vx_core::PerFaceFallbackResult out =
      zr_vx_core::_build_component_per_face_fallback(fallback, {face}, 1, 24, 24, 48, kTol, 512, false);
  ASSERT_TRUE(out.local_failed.empty()) << out.local_failed.front().second;
  EXPECT_EQ(out.local_ok, 1);
  ASSERT_FALSE(out.local_report.empty());
  EXPECT_NE(out.local_report.back().find("method=rim bands and panel"), std::string::npos) << out.local_report.back();
  expect_sound_patch(face, fallback, kTol);

  // Faces of other shapes get no such layout: a flat strip, a tube with a hole but whole rims
  // (two loops), and a sphere, which closes on itself.
  const Faces sphere = faces_of(fx::sphere());
  for (const auto& other : {rods[34], rods[1], sphere[0]})
    EXPECT_FALSE(zr_vx_core::_windowed_tube_cage(other, 0.02, 512, kTol).has_value());
}

}  // namespace

// A sphere whose box the host does not give: its patch cannot be sized, so the face fails with
// the fold of its four-sided grid, and nothing is added for it.
TEST_F(ComponentFallback, ASphereWhoseBoxTheHostDoesNotGiveFailsItsFaceWithTheFold) {
  const Faces sphere = faces_of(fx::sphere());
  ASSERT_EQ(sphere.size(), 1u);
  constexpr double kTol = 1e-3;
  platform::workbench::Faults::instance().arm("BRepFace.boundingBox", platform::workbench::FaultKind::Empty, 1000);
  zr_vx_core::QuadObjBuilder builder(kTol * 0.1);
  const zr_vx_core::PerFaceFallbackResult out =
      zr_vx_core::_build_component_per_face_fallback(builder, {sphere[0]}, 1, 24, 24, 48, kTol, 512, false);
  EXPECT_GT(platform::workbench::Faults::instance().calls("BRepFace.boundingBox"), 0);
  platform::workbench::Faults::instance().clear();
  EXPECT_EQ(out.local_ok, 0);
  ASSERT_EQ(out.local_failed.size(), 1u);
  EXPECT_EQ(out.local_failed[0].second.rfind("per-face fallback grid folds over itself: ", 0), 0u)
      << out.local_failed[0].second;
  EXPECT_TRUE(builder.quads.empty());
}
