// Perimeter loops of face groups, their provenance tags and the combined projection.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

#include "region_support.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/tri_projection.hpp"
#include "zr_vx_core/region/closed_loops.hpp"
#include "zr_vx_core/region/combined_projection.hpp"
#include "zr_vx_core/region/perimeter_provenance.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/region/smooth_components.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"

using namespace regiontest;
using namespace zr_vx_core;
using platform::workbench::Faults;
using platform::workbench::FaultKind;

namespace {

class Perimeter : public RegionTest {};

// The outline edges of a group (used by exactly one face), in ascending key order, with the
// position of their face.
struct Outline {
  std::vector<std::pair<Ptr<platform::BRepEdge>, std::size_t>> edges;
  std::size_t interior = 0;
};

Outline outline_of(const Faces& faces) {
  std::map<std::string, std::pair<int, std::pair<Ptr<platform::BRepEdge>, std::size_t>>> uses;
  for (std::size_t i = 0; i < faces.size(); ++i)
    for (const auto& e : _face_edges(faces[i])) {
      auto& u = uses[_edge_key(e)];
      if (u.first++ == 0) u.second = {e, i};
    }
  Outline o;
  for (const auto& [key, u] : uses) {
    if (u.first == 1)
      o.edges.push_back(u.second);
    else
      ++o.interior;
  }
  return o;
}

double outline_length(const Outline& o) {
  double total = 0;
  for (const auto& [e, f] : o.edges) total += e->length();
  return total;
}

// Checks the perimeter of a group: every loop closes with a short closing segment, every point
// lies within 4 join_tol of an outline edge, and the loops' total length matches the outline's.
void check_perimeter(const Faces& group, const RegionPerimeter& per, double join_tol, const std::string& what) {
  const Outline o = outline_of(group);
  ASSERT_FALSE(per.loops.empty()) << what;
  EXPECT_EQ(per.outer_loop, per.loops[0]) << what;
  EXPECT_GE(per.outer_loop.size(), 8u) << what;
  double total = 0;
  for (std::size_t l = 0; l < per.loops.size(); ++l) {
    const auto& loop = per.loops[l];
    ASSERT_GE(loop.size(), 3u);
    double longest = 0;
    for (std::size_t i = 0; i + 1 < loop.size(); ++i) longest = std::max(longest, dist(loop[i], loop[i + 1]));
    EXPECT_LE(dist(loop.back(), loop.front()), longest * 1.000001 + 4 * join_tol) << what << " loop " << l;
    EXPECT_GT(dist(loop.back(), loop.front()), 0.25 * join_tol) << what;
    for (const auto& p : loop) {
      double best = 1e30;
      for (const auto& [e, f] : o.edges) best = std::min(best, dist_to_edge(p, e));
      EXPECT_LE(best, 4 * join_tol) << what;
    }
    total += _closed_perimeter_length_v50(loop);
    if (l > 0) {
      EXPECT_GE(_closed_perimeter_length_v50(per.loops[l - 1]), _closed_perimeter_length_v50(loop) - 1e-9);
    }
  }
  EXPECT_NEAR(total, outline_length(o), 2e-3 * outline_length(o)) << what;
}

// Checks the provenance tags of the group's outer loop against the outline edges.
void check_provenance(const Faces& group, const std::vector<Vec3>& loop, const std::string& what) {
  const Outline o = outline_of(group);
  const PerimeterProvenance prov = _perimeter_point_tags_v1799(group, loop);
  ASSERT_EQ(prov.point_tags.size(), loop.size());
  EXPECT_DOUBLE_EQ(prov.match_tol, 0.0004);
  EXPECT_EQ(prov.interior_edge_pairs.size(), o.interior) << what;
  bool all_straight = true;
  for (const auto& [e, f] : o.edges) all_straight = all_straight && e->curveType() == platform::Curve3DTypes::Line3DCurveType;
  std::size_t tagged = 0;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    // Points of curved edges sampled elsewhere than the tagger's own samples can lie beyond
    // match_tol of its polyline; on straight edges every point is tagged.
    if (!prov.point_tags[i]) {
      EXPECT_FALSE(all_straight) << what << " point " << i;
      continue;
    }
    ++tagged;
    const auto [edge_id, face_id] = *prov.point_tags[i];
    ASSERT_LT(static_cast<std::size_t>(edge_id), o.edges.size());
    const auto& [edge, owner] = o.edges[static_cast<std::size_t>(edge_id)];
    EXPECT_LE(dist_to_edge(loop[i], edge), prov.match_tol) << what;
    EXPECT_EQ(static_cast<std::size_t>(face_id), owner) << what;
  }
  EXPECT_GE(2 * tagged, loop.size()) << what;
}

Faces group_faces(const Faces& all, const std::vector<std::size_t>& g) {
  Faces out;
  for (auto i : g) out.push_back(all[i]);
  return out;
}

}  // namespace

TEST_F(Perimeter, GroupsOfBoxesAndTheSamplePartCloseOnTheirOutlineEdges) {
  struct Model {
    std::string name;
    Ptr<platform::workbench::WorkbenchDesign> design;
  };
  for (const Model& m : {Model{"box", fx::box()}, Model{"filleted", fx::boxFilletedVerticalEdges()},
                         Model{"sample part", platform::workbench::WorkbenchDesign::fromStepFile(
                                                  step_path("face_recognition_sample_part.stp"))}}) {
    const Faces faces = faces_of(m.design);
    const auto groups = _smooth_region_components_v50(faces).groups;
    std::size_t checked = 0;
    for (const auto& g : groups) {
      const Faces group = group_faces(faces, g);
      RegionPerimeter per;
      try {
        per = _region_perimeter_loop(group, 96, 1e-4);
      } catch (const std::runtime_error& e) {
        // A closed group (no outline edge) has no perimeter.
        EXPECT_STREQ(e.what(), "region perimeter edges not found") << m.name;
        EXPECT_TRUE(outline_of(group).edges.empty()) << m.name;
        continue;
      }
      check_perimeter(group, per, 1e-4, m.name);
      check_provenance(group, per.outer_loop, m.name);
      ++checked;
    }
    EXPECT_EQ(checked, groups.size()) << m.name;
  }
}

TEST_F(Perimeter, EdgesShorterThanTheJoinDistanceCloseTheLoopByTheirNearEnds) {
  // A side face of the moulded part's rib: its outline runs over three edges of 0.03 to 0.06 mm
  // at each end, two of them shorter than the loop's join distance of four times the run's
  // 0.01 mm, so both their ends lie within it of the chain grown so far. Taken by its far end,
  // the 0.03 mm edge folded the chain back and left it open by 0.055 mm; the region had no
  // perimeter and the neck calculation refused the selection. Each edge is now taken by its
  // nearest end where the edges as they come leave a chain open: one loop along the outline.
  const Faces faces = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("trj6_k1-ec-214.stp")));
  const Faces group{faces.at(5)};
  for (const double samples : {12.0, 48.0}) {
    SCOPED_TRACE(samples);
    const RegionPerimeter per = _region_perimeter_loop(group, samples, 0.001);
    ASSERT_EQ(per.loops.size(), 1u);
    const auto& loop = per.outer_loop;
    // Every point of the loop lies on the outline and the loop runs past every edge's middle;
    // the tiny edges' corners thinned out leave it about as long as the outline.
    const Outline o = outline_of(group);
    for (const auto& p : loop) {
      double best = 1e30;
      for (const auto& [e, f] : o.edges) best = std::min(best, dist_to_edge(p, e));
      EXPECT_LE(best, 4 * 0.001);
    }
    std::vector<Vec3> closed = loop;
    closed.push_back(loop.front());
    for (const auto& [e, f] : o.edges) {
      const auto ev = e->evaluator();
      double t0 = 0.0, t1 = 0.0;
      Ptr<platform::Point3D> mid;
      ASSERT_TRUE(ev->getParameterExtents(t0, t1) && ev->getPointAtParameter(0.5 * (t0 + t1), mid));
      EXPECT_LE(_point_polyline_distance3(Vec3{mid->x(), mid->y(), mid->z()}, closed), 4 * 0.001);
    }
    EXPECT_NEAR(_closed_perimeter_length_v50(loop), outline_length(o), 0.01 * outline_length(o));
  }
}

TEST_F(Perimeter, AHoleTouchingItsOutlineAtAVertexStaysALoopOfItsOwn) {
  // The turbine wheel's face 0:1: a plane disk (its circle 22 mm across, two arcs) whose hole, the
  // blade root's closed B-spline edge, touches the circle at the arcs' common vertex. Chained by
  // their ends alone, the three edges ran into one loop passing that vertex twice, over which every
  // sheet folded. Each loop of the face stays a loop of its own: the circle outside, the hole
  // inside, each passing the vertex once, at the default and at a coarse tolerance.
  const Faces faces = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("ec_turbine-A.stp")));
  const Faces group{faces.at(1)};
  std::vector<Ptr<platform::BRepEdge>> outer, inner;
  const auto loops = group[0]->loops();
  ASSERT_EQ(loops->count(), 2u);
  for (std::size_t l = 0; l < loops->count(); ++l) {
    const auto edges = loops->item(l)->edges();
    for (std::size_t e = 0; e < edges->count(); ++e)
      (loops->item(l)->isOuter() ? outer : inner).push_back(edges->item(e));
  }
  ASSERT_EQ(outer.size(), 2u);
  ASSERT_EQ(inner.size(), 1u);
  const Ptr<platform::Point3D> touch = inner[0]->startVertex()->geometry();
  const Vec3 vertex{touch->x(), touch->y(), touch->z()};
  const auto near_edges = [](const Vec3& p, const std::vector<Ptr<platform::BRepEdge>>& edges) {
    double best = 1e30;
    for (const auto& e : edges) best = std::min(best, dist_to_edge(p, e));
    return best;
  };
  const auto length_of = [](const std::vector<Ptr<platform::BRepEdge>>& edges) {
    double total = 0.0;
    for (const auto& e : edges) total += e->length();
    return total;
  };
  for (const double tol : {0.001, 0.004}) {
    SCOPED_TRACE(tol);
    const RegionPerimeter per = _region_perimeter_loop(group, 120.0, tol);
    ASSERT_EQ(per.loops.size(), 2u);
    const std::array<std::pair<const std::vector<Vec3>*, const std::vector<Ptr<platform::BRepEdge>>*>, 2> sides{
        {{&per.loops[0], &outer}, {&per.loops[1], &inner}}};
    for (const auto& [loop, edges] : sides) {
      for (const auto& p : *loop) EXPECT_LE(near_edges(p, *edges), 4 * tol);
      EXPECT_NEAR(_closed_perimeter_length_v50(*loop), length_of(*edges), 0.002 * length_of(*edges));
      EXPECT_EQ(std::count_if(loop->begin(), loop->end(), [&](const Vec3& p) { return dist(p, vertex) <= tol; }), 1);
    }
    check_perimeter(group, per, tol, "touching hole");
  }
}

TEST_F(Perimeter, FixturesGiveTheExpectedLoops) {
  // The L-plate's split top: one loop round the L (the inner shared edges stay out).
  const Faces l = faces_of(fx::lPlateSplitTop());
  const Faces tops = faces_where(l, [](const Vec3& lo, const Vec3&) { return lo[2] > 0.9; });
  ASSERT_EQ(tops.size(), 3u);
  const RegionPerimeter lp = _region_perimeter_loop(tops, 16, 1e-5);
  EXPECT_EQ(lp.loops.size(), 1u);
  EXPECT_NEAR(_closed_perimeter_length_v50(lp.outer_loop), 40.0, 1e-9);
  check_perimeter(tops, lp, 1e-5, "L top");
  check_provenance(tops, lp.outer_loop, "L top");

  // The plate with a hole: outline first, the hole second.
  const Faces plate = faces_of(fx::plateWithHole(2.0));
  const RegionPerimeter hp = _region_perimeter_loop(plate, 48, 1e-4);
  ASSERT_EQ(hp.loops.size(), 2u);
  EXPECT_NEAR(_closed_perimeter_length_v50(hp.loops[0]), 36.0, 1e-9);
  for (const auto& p : hp.loops[1]) EXPECT_NEAR(std::hypot(p[0] - 5, p[1] - 4), 2.0, 1e-9);
  check_perimeter(plate, hp, 1e-4, "holed plate");

  // A full cylinder side: the seam is used twice and stays out; two circles remain.
  const Faces side = faces_of_type(faces_of(fx::cylinder(3.0, 8.0)), platform::SurfaceTypes::CylinderSurfaceType);
  const RegionPerimeter cp = _region_perimeter_loop(side, 32, 1e-4);
  ASSERT_EQ(cp.loops.size(), 2u);
  for (const auto& loop : cp.loops) {
    EXPECT_EQ(loop.size(), 32u);
    for (const auto& p : loop) EXPECT_NEAR(std::hypot(p[0], p[1]), 3.0, 1e-9);
    for (const auto& p : loop) EXPECT_NEAR(p[2], loop[0][2], 1e-9);
  }
  EXPECT_NE(cp.loops[0][0][2], cp.loops[1][0][2]);
  check_perimeter(side, cp, 1e-4, "cylinder side");
  // Its provenance: interior edge = the seam (counted twice in one face's list).
  const PerimeterProvenance prov = _perimeter_point_tags_v1799(side, cp.outer_loop);
  EXPECT_EQ(prov.interior_edge_pairs.size(), 1u);
}

TEST_F(Perimeter, FailuresCarryTheirMessages) {
  // Every edge shared: a whole box.
  try {
    _region_perimeter_loop(faces_of(fx::box()), 8, 1e-4);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "region perimeter edges not found");
  }
  // An edge listing that breaks part-way leaves two edges that chain but do not close.
  const Faces plate = faces_of(fx::plateSplitSide());
  Faults::instance().arm("BRepEdges.item", FaultKind::Throw, 1, 2);
  try {
    _region_perimeter_loop(plate, 8, 1e-4);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "region perimeter could not be closed after edge recovery (sampledSegments=2, openChains=1)");
  }
  const auto lines = log_lines_starting("VANTRO perimeter: ignored open chains=");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("open chains=1 / endpointGaps=["), std::string::npos);
  EXPECT_NE(lines[0].find("]cm / sampledSegments=2 / boundaryEdges=2"), std::string::npos);
  // Five edges at the fewest divisions (2 each) still give 10 points; from their vertex points
  // alone only 5 remain, too few for an outer loop.
  EXPECT_EQ(_region_perimeter_loop(plate, 0, 1e-4).outer_loop.size(), 10u);
  Faults::instance().arm("BRepEdge.evaluator", FaultKind::Empty, 1000);  // vertex points only: 5
  try {
    _region_perimeter_loop(plate, 8, 1e-4);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "region perimeter loop too short");
  }
}

TEST_F(Perimeter, ProvenanceCountsAndTolerances) {
  const Faces plate = faces_of(fx::plateSplitSide(3.0));
  const std::vector<Vec3> pts{{1, 0, 0}, {3, 0, 0}, {3, 0.0004, 0}, {3, 0.00041, 0}, {10, 3, 0}, {5, 5, 0}};
  const PerimeterProvenance p = _perimeter_point_tags_v1799(plate, pts);
  ASSERT_EQ(p.point_tags.size(), 6u);
  const Outline o = outline_of(plate);
  ASSERT_EQ(o.edges.size(), 5u);
  auto id_of = [&](const Vec3& mid) {
    for (std::size_t i = 0; i < o.edges.size(); ++i)
      if (dist_to_edge(mid, o.edges[i].first) < 1e-12) return static_cast<std::int64_t>(i);
    return std::int64_t{-1};
  };
  EXPECT_EQ(p.point_tags[0]->edge_id, id_of({1, 0, 0}));
  // The common vertex of two outline edges takes the lower id.
  EXPECT_EQ(p.point_tags[1]->edge_id, std::min(id_of({1, 0, 0}), id_of({6, 0, 0})));
  EXPECT_TRUE(p.point_tags[2]);    // exactly match_tol away
  EXPECT_FALSE(p.point_tags[3]);   // slightly farther
  EXPECT_EQ(p.point_tags[4]->edge_id, id_of({10, 3, 0}));
  EXPECT_FALSE(p.point_tags[5]);
  EXPECT_TRUE(p.interior_edge_pairs.empty());
  EXPECT_EQ(log_lines_starting("perimeter provenance v1.7.99: "),
            std::vector<std::string>{"perimeter provenance v1.7.99: tagged=4/6 / outlineEdges=5 / interiorEdges=0 / matchTol=0.0004cm"});
  // Tolerances.
  EXPECT_DOUBLE_EQ(_perimeter_point_tags_v1799(plate, {}, 96, 1e-7).match_tol, 1e-5);
  EXPECT_DOUBLE_EQ(_perimeter_point_tags_v1799(plate, {}, 96, 0.001).match_tol, 0.004);
  const auto empty = _perimeter_point_tags_v1799({}, pts);
  EXPECT_EQ(std::count(empty.point_tags.begin(), empty.point_tags.end(), std::nullopt), 6);
  EXPECT_EQ(log_entries().back(), "perimeter provenance v1.7.99: tagged=0/6 / outlineEdges=0 / interiorEdges=0 / matchTol=0.0004cm");
  // Two faces sharing one edge: one interior pair, at that edge's vertices.
  const Faces l = faces_of(fx::lPlateSplitTop());
  const Faces tops = faces_where(l, [](const Vec3& lo, const Vec3&) { return lo[2] > 0.9; });
  const PerimeterProvenance two = _perimeter_point_tags_v1799({tops[0], tops[1]}, {});
  EXPECT_EQ(two.interior_edge_pairs.size(), outline_of({tops[0], tops[1]}).interior);
  // Segment distance: degenerate segment, clamped ends.
  EXPECT_DOUBLE_EQ(_point_segment_distance3_v1799({3, 4, 0}, {0, 0, 0}, {0, 0, 0}), 5.0);
  EXPECT_DOUBLE_EQ(_point_segment_distance3_v1799({-3, 4, 0}, {0, 0, 0}, {10, 0, 0}), 5.0);
  EXPECT_DOUBLE_EQ(_point_segment_distance3_v1799({5, 4, 0}, {0, 0, 0}, {10, 0, 0}), 4.0);
}

TEST_F(Perimeter, CombinedProjectionOfTwoPolygonsAndACap) {
  // A decagon (10 nodes, 8 triangles) and an L hexagon (6 nodes, 4 triangles) with one cap loop
  // of 5 points: the second face's indices move up by 10, the cap's centroid is node 16, its
  // points nodes 17 to 21, and the fan closes back to node 17.
  const Faces faces = faces_of(fx::polygonSheets());
  ASSERT_EQ(faces.size(), 2u);
  const auto t0 = _triangle_mesh_nodes_and_indices(faces[0], 0.01);
  const auto t1 = _triangle_mesh_nodes_and_indices(faces[1], 0.01);
  ASSERT_EQ(t0.nodes.size(), 10u);
  ASSERT_EQ(t0.indices.size(), 24u);
  ASSERT_EQ(t1.nodes.size(), 6u);
  ASSERT_EQ(t1.indices.size(), 12u);
  const std::vector<Vec3> cap{{20, 0, 0}, {22, 0, 0}, {22, 2, 0}, {21, 3, 0}, {20, 2, 0}};
  auto [proj, note] = _build_combined_projection(faces, 0.01, std::vector<std::vector<Vec3>>{cap});
  ASSERT_TRUE(proj);
  EXPECT_EQ(note, "combined projection nodes=22 tris=17");
  const auto* pure = dynamic_cast<const TriProjection*>(proj.get());
  ASSERT_NE(pure, nullptr);
  ASSERT_EQ(pure->nodes().size(), 22u);
  ASSERT_EQ(pure->tris().size(), 17u);
  for (std::size_t k = 0; k < 8; ++k)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(pure->tris()[k][c], t0.indices[3 * k + c]);
  for (std::size_t k = 0; k < 4; ++k)
    for (int c = 0; c < 3; ++c) EXPECT_EQ(pure->tris()[8 + k][c], t1.indices[3 * k + c] + 10);
  const std::vector<TriProjection::Tri> fan{{16, 17, 18}, {16, 18, 19}, {16, 19, 20}, {16, 20, 21}, {16, 21, 17}};
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(pure->tris()[12 + k], fan[k]);
  EXPECT_NEAR(pure->nodes()[16][0], 21.0, 1e-12);
  EXPECT_NEAR(pure->nodes()[16][1], 1.4, 1e-12);
  EXPECT_EQ(pure->nodes()[17], cap[0]);
}

TEST_F(Perimeter, CombinedProjectionJoinsFaceMeshesAndCoversHoles) {
  const Faces l = faces_of(fx::lPlateSplitTop());
  const Faces tops = faces_where(l, [](const Vec3& lo, const Vec3&) { return lo[2] > 0.9; });
  const auto t0 = _triangle_mesh_nodes_and_indices(tops[0], 0.01);
  const auto t1 = _triangle_mesh_nodes_and_indices(tops[1], 0.01);
  const std::vector<Vec3> cap{{20, 0, 1}, {21, 0, 1}, {21, 1, 1}, {20.5, 1.5, 1}, {20, 1, 1}};
  auto [proj, note] = _build_combined_projection({tops[0], tops[1]}, 0.01, std::vector<std::vector<Vec3>>{cap});
  ASSERT_TRUE(proj);
  const std::size_t nodes = t0.nodes.size() + t1.nodes.size() + 6;
  const std::size_t tris = (t0.indices.size() + t1.indices.size()) / 3 + 5;
  EXPECT_EQ(note, "combined projection nodes=" + std::to_string(nodes) + " tris=" + std::to_string(tris));
  // Points above the faces land on them; a point above the cap lands on it.
  for (const auto& f : {tops[0], tops[1]}) {
    const Vec3 c = f->pointOnFace() ? Vec3{f->pointOnFace()->x(), f->pointOnFace()->y(), f->pointOnFace()->z()} : Vec3{};
    const auto hit = proj->project(Vec3{c[0], c[1], c[2] + 3.0});
    EXPECT_TRUE(hit.ok);
    EXPECT_LT(dist(hit.q, c), 1e-9);
  }
  EXPECT_LT(dist(proj->project({20.5, 0.5, 4}).q, {20.5, 0.5, 1}), 1e-9);

  // The holed plate with its hole loop as a cap: a point over the hole lands in the hole.
  const Faces plate = faces_of(fx::plateWithHole(2.0));
  const RegionPerimeter per = _region_perimeter_loop(plate, 48, 1e-4);
  std::vector<std::vector<Vec3>> holes(per.loops.begin() + 1, per.loops.end());
  auto [hproj, hnote] = _build_combined_projection(plate, 0.01, holes);
  ASSERT_TRUE(hproj);
  for (const Vec3 p : {Vec3{5, 4, 2}, Vec3{5.5, 3.2, -1}, Vec3{1, 1, 3}}) {
    const auto hit = hproj->project(p);
    ASSERT_TRUE(hit.ok);
    EXPECT_NEAR(hit.q[2], 0.0, 1e-9);
    EXPECT_NEAR(hit.q[0], p[0], 1e-9);
    EXPECT_NEAR(hit.q[1], p[1], 1e-9);
  }
  auto [bare, bnote] = _build_combined_projection(plate, 0.01);
  ASSERT_TRUE(bare);
  EXPECT_GT(dist(bare->project({5, 4, 2}).q, {5, 4, 0}), 1.0);  // without the cap: to the rim

  // Caps alone, short caps skipped, empty inputs.
  auto [only, onote] = _build_combined_projection({}, 0.01, std::vector<std::vector<Vec3>>{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{5, 5, 5}, {6, 6, 6}}});
  ASSERT_TRUE(only);
  EXPECT_EQ(onote, "combined projection nodes=4 tris=3");
  auto [none, nnote] = _build_combined_projection({}, 0.01);
  EXPECT_FALSE(none);
  EXPECT_EQ(nnote, "no combined projection mesh");
  auto [none2, nnote2] = _build_combined_projection({}, 0.01, std::vector<std::vector<Vec3>>{});
  EXPECT_EQ(nnote2, "no combined projection mesh");
  // Every triangle degenerate: invalid.
  auto [inv, inote] = _build_combined_projection({}, 0.01, std::vector<std::vector<Vec3>>{{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}});
  EXPECT_FALSE(inv);
  EXPECT_EQ(inote, "combined projection invalid");
}
