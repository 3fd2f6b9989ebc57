// Outer loops, keys and logical corners of real faces: boxes, cylinders, plates with holes,
// an L-shaped plate and the sample part.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "tests/support/face_geometry_support.hpp"
#include "zr_vx_core/host/edge_vertex_point.hpp"

using namespace fgtest;
using platform::workbench::FaultKind;
using platform::workbench::Faults;
namespace fx = platform::workbench::fixtures;

TEST_F(FaceGeometryTest, BoxFacesShareEveryEdgeUnderOneKey) {
  auto d = fx::box(10, 8, 5);
  RunRead run(faces_of(d));
  ASSERT_EQ(run.faces.size(), 6u);
  std::map<std::string, int> share;
  for (const auto& loop : run.loops) {
    ASSERT_EQ(loop.size(), 4u);
    for (std::size_t i = 0; i < loop.size(); ++i) {
      share[loop[i].edge_key] += 1;
      // The loop closes: each record ends where the next begins.
      EXPECT_LE(_dist(loop[i].points.back(), loop[(i + 1) % loop.size()].points.front()), 1e-12);
    }
  }
  EXPECT_EQ(share.size(), 12u);
  for (const auto& [k, n] : share) EXPECT_EQ(n, 2) << k;
  // Sampled once per edge; the cache runs from the start vertex to the end vertex.
  EXPECT_EQ(Faults::instance().calls("CurveEvaluator3D.getStrokes"), 12);
  EXPECT_EQ(run.cache.size(), 12u);
  EXPECT_EQ(run.counter, 24);
  for (const auto& [key, pts] : run.cache) {
    auto edge = run.objects.at(key);
    EXPECT_EQ(pts.front(), *_edge_vertex_point_v54(edge, "startVertex"));
    EXPECT_EQ(pts.back(), *_edge_vertex_point_v54(edge, "endVertex"));
    EXPECT_EQ(pts.size(), 2u);  // straight edges: the resample finds no sagitta
  }
  // The two faces of a shared edge run it in opposite directions.
  std::map<std::string, std::vector<Polyline3>> seen;
  for (const auto& loop : run.loops)
    for (const auto& r : loop) seen[r.edge_key].push_back(r.points);
  for (const auto& [k, v] : seen) {
    EXPECT_EQ(v[0].front(), v[1].back());
    EXPECT_EQ(v[0].back(), v[1].front());
  }
  for (const auto& f : run.faces) EXPECT_EQ(_face_outer_edge_count_v1751(f), 4);
}

TEST_F(FaceGeometryTest, CurvedEdgeWithTwoStrokePointsIsResampledByParameter) {
  auto d = fx::cylinder(3.0, 8.0);
  auto faces = faces_of(d);
  auto top = face_where(faces, [](Vec3 lo, Vec3 hi) { return lo[2] > 7.99 && hi[2] > 7.99; });
  ASSERT_TRUE(top);
  const std::size_t mark = log_size();
  Faults::instance().arm("CurveEvaluator3D.getStrokes.endsOnly", FaultKind::Fail, 1);
  EdgePolylineCache cache;
  EdgeObjectMap objs;
  std::int64_t counter = 0;
  auto loop = _face_outer_edges_v1751(top, 0.001, cache, counter, objs);
  ASSERT_EQ(loop.size(), 1u);
  const Polyline3& pts = loop[0].points;
  ASSERT_EQ(pts.size(), 17u);
  auto v = _edge_vertex_point_v54(objs.at(loop[0].edge_key), "startVertex");
  EXPECT_EQ(pts.front(), *v);
  EXPECT_EQ(pts.back(), *v);
  for (const auto& p : pts) EXPECT_NEAR(std::hypot(p[0], p[1]), 3.0, 1e-9);
  EXPECT_NE(log_since(mark).find("edge polyline v1.7.89: getStrokes returned 1 point(s) on a curved edge (sagitta="),
            std::string::npos);
  // Without the fault the strokes follow the circle within the tolerance.
  EdgePolylineCache fine;
  auto again = _face_outer_edges_v1751(top, 0.001, fine, counter, objs);
  EXPECT_GT(again[0].points.size(), 50u);
}

TEST_F(FaceGeometryTest, KeysFallBackToTidGeoAndIdxForms) {
  auto d = fx::box(10, 8, 5);
  auto faces = faces_of(d);
  auto edges = faces[0]->edges();
  auto edge = edges->item(0);
  const std::string body = faces[0]->body()->entityToken();
  EXPECT_EQ(_edge_key_v1751(edge, 7), edge->entityToken());
  Faults::instance().arm("BRepEdge.entityToken", FaultKind::Fail, 1);
  EXPECT_EQ(_edge_key_v1751(edge, 7), "tid:" + body + ":" + std::to_string(edge->tempId()));
  Faults::instance().arm("BRepEdge.entityToken", FaultKind::Fail, 1);
  Faults::instance().arm("BRepEdge.tempId", FaultKind::Throw, 1);
  EXPECT_EQ(_edge_key_v1751(edge, 7), "idx:7");

  auto vertex = edge->startVertex();
  EXPECT_EQ(_vertex_key_v1751(nullptr, "e:start"), "e:start");
  EXPECT_EQ(_vertex_key_v1751(vertex, "e:start"), vertex->entityToken());
  Faults::instance().arm("BRepVertex.entityToken", FaultKind::Fail, 1);
  Faults::instance().arm("BRepVertex.tempId", FaultKind::Throw, 1);
  const Vec3 p = *_edge_vertex_point_v54(edge, "startVertex");
  char want[200];
  std::snprintf(want, sizeof want, "geo:%s:%.12g:%.12g:%.12g", body.c_str(), p[0], p[1], p[2]);
  EXPECT_EQ(_vertex_key_v1751(vertex, "e:start"), want);
  Faults::instance().arm("BRepVertex.entityToken", FaultKind::Fail, 1);
  Faults::instance().arm("BRepVertex.tempId", FaultKind::Throw, 1);
  Faults::instance().arm("BRepVertex.geometry", FaultKind::Throw, 1);
  EXPECT_EQ(_vertex_key_v1751(vertex, "e:start"), "e:start");

  // Edges without token or tempId are never shared between faces.
  Faults::instance().arm("BRepEdge.entityToken", FaultKind::Fail, 1000);
  Faults::instance().arm("BRepEdge.tempId", FaultKind::Throw, 1000);
  RunRead run(faces);
  std::set<std::string> keys;
  for (const auto& loop : run.loops)
    for (const auto& r : loop) {
      EXPECT_EQ(r.edge_key.rfind("idx:", 0), 0u);
      keys.insert(r.edge_key);
    }
  EXPECT_EQ(keys.size(), 24u);
  EXPECT_EQ(*keys.begin(), "idx:1");
}

TEST_F(FaceGeometryTest, FailedWalkGivesNoRecordsButKeepsTheCounter) {
  auto d = fx::box(10, 8, 5);
  auto faces = faces_of(d);
  EdgePolylineCache cache;
  EdgeObjectMap objs;
  std::int64_t counter = 0;
  Faults::instance().arm("BRepCoEdge.edge", FaultKind::Throw, 1, 2);
  EXPECT_TRUE(_face_outer_edges_v1751(faces[0], 0.001, cache, counter, objs).empty());
  EXPECT_EQ(counter, 2);
  EXPECT_EQ(cache.size(), 2u);
  Faults::instance().arm("BRepFace.loops", FaultKind::Empty, 1);
  EXPECT_TRUE(_face_outer_edges_v1751(faces[1], 0.001, cache, counter, objs).empty());
  Faults::instance().arm("BRepFace.loops", FaultKind::Empty, 1);
  EXPECT_EQ(_face_outer_edge_count_v1751(faces[1]), 0);
}

TEST_F(FaceGeometryTest, BoxFaceHasFourJunctionCornersAtItsVertices) {
  auto d = fx::box(10, 8, 5);
  RunRead run(faces_of(d));
  for (std::size_t i = 0; i < run.faces.size(); ++i) {
    auto [specs, info] = _face_corner_specs_v1752(run.faces[i], run.loops[i], run.cache);
    EXPECT_EQ(info.method, "BRep junction corners");
    EXPECT_EQ(info.raw_corners, 4);
    EXPECT_EQ(info.virtual_corners, 0);
    EXPECT_EQ(info.final_corners, 4);
    ASSERT_TRUE(info.junction_angles);
    for (double a : *info.junction_angles) EXPECT_NEAR(a, 90.0, 1e-9);
    ASSERT_EQ(specs.size(), 4u);
    std::vector<Vec3> vertices;
    for (const auto& r : run.loops[i]) vertices.push_back(r.points.front());
    for (std::size_t k = 0; k < specs.size(); ++k) {
      EXPECT_TRUE(specs[k].canonical_arc_fraction == 0.0 || specs[k].canonical_arc_fraction == 1.0);
      // Each corner is the start vertex of the edge that begins there, in loop order.
      EXPECT_EQ(specs[k].physical_edge_key, run.loops[i][k].edge_key);
      EXPECT_LE(_dist(spec_point(run.cache, specs[k]), vertices[k]), 1e-12);
    }
  }
}

TEST_F(FaceGeometryTest, CylinderCapGetsFourVirtualCornersAroundItsCircle) {
  auto d = fx::cylinder(3.0, 8.0);
  RunRead run(faces_of(d));
  for (std::size_t i = 0; i < run.faces.size(); ++i) {
    if (run.loops[i].size() != 1) continue;  // the caps
    auto [specs, info] = _face_corner_specs_v1752(run.faces[i], run.loops[i], run.cache);
    EXPECT_EQ(info.method, "virtual corner augmentation");
    EXPECT_EQ(info.raw_corners, 0);
    EXPECT_EQ(info.final_corners, 4);
    EXPECT_EQ(info.virtual_corners, 4);
    EXPECT_EQ(*info.junction_angles, std::vector<double>{0.0});
    ASSERT_EQ(specs.size(), 4u);
    std::vector<double> angles;
    for (const auto& s : specs) {
      Vec3 p = spec_point(run.cache, s);
      EXPECT_NEAR(std::hypot(p[0], p[1]), 3.0, 1e-6);
      angles.push_back(std::atan2(p[1], p[0]));
    }
    // Quarter points of the circle, in loop order.
    for (std::size_t k = 0; k < 4; ++k) {
      double gap = std::fabs(std::remainder(angles[(k + 1) % 4] - angles[k], 2 * M_PI));
      EXPECT_NEAR(gap, M_PI / 2, 0.05);
    }
  }
}

TEST_F(FaceGeometryTest, FacesSharingAClosedEdgeNameTheSamePlaces) {
  // Each cap shares its circle with the side face, and one of the two runs the circle against
  // its curve. On every face, the place each loop point names on the circle is that point.
  auto d = fx::cylinder(3.0, 8.0);
  RunRead run(faces_of(d));
  int reversed_runs = 0;
  for (std::size_t i = 0; i < run.faces.size(); ++i) {
    FaceCornerLoop L = _face_corner_loop_v1752(run.loops[i], run.cache);
    ASSERT_TRUE(L.usable);
    for (std::size_t j = 0; j < L.points.size(); ++j) {
      const auto& [key, f] = L.refs[j];
      const Polyline3& canonical = run.cache.at(key);
      if (_dist(canonical.front(), canonical.back()) > 1e-12) continue;  // the seam
      Vec3 named = *_polyline_point_at_fraction_v1752(canonical, f);
      EXPECT_LE(_dist(named, L.points[j]), 1e-9) << "face " << i << " point " << j;
      Vec3 mirrored = *_polyline_point_at_fraction_v1752(canonical, 1.0 - f);
      if (_dist(mirrored, L.points[j]) > 1e-3) ++reversed_runs;
    }
    // The corners named by the specs are corners of that face's loop.
    auto [specs, info] = _face_corner_specs_v1752(run.faces[i], run.loops[i], run.cache);
    ASSERT_EQ(specs.size(), 4u);
    for (const auto& s : specs) EXPECT_LE(nearest(L.points, spec_point(run.cache, s)), 5e-8);  // fractions keep 9 decimals
  }
  EXPECT_GT(reversed_runs, 0);  // the fixture does exercise a loop against the curve
}

TEST_F(FaceGeometryTest, HolesAreIgnored) {
  for (auto d : {fx::plateWithHole(2.0), fx::boxWithHole(2.0)}) {
    RunRead run(faces_of(d));
    for (std::size_t i = 0; i < run.faces.size(); ++i) {
      if (run.faces[i]->loops()->count() < 2) continue;
      ASSERT_EQ(run.loops[i].size(), 4u);
      auto [specs, info] = _face_corner_specs_v1752(run.faces[i], run.loops[i], run.cache);
      EXPECT_EQ(info.method, "BRep junction corners");
      EXPECT_EQ(info.final_corners, 4);
      for (const auto& s : specs) {
        Vec3 p = spec_point(run.cache, s);
        // A corner of the outer rectangle, never on the round hole.
        auto bb = run.faces[i]->boundingBox();
        bool cx = std::fabs(p[0] - bb->minPoint()->x()) < 1e-9 || std::fabs(p[0] - bb->maxPoint()->x()) < 1e-9;
        bool cy = std::fabs(p[1] - bb->minPoint()->y()) < 1e-9 || std::fabs(p[1] - bb->maxPoint()->y()) < 1e-9;
        EXPECT_TRUE(cx && cy);
      }
    }
  }
}

TEST_F(FaceGeometryTest, TwelveCornerFaceIsReducedToItsFourStrongestCorners) {
  // The dog-bone outline: two pads joined by a neck, twelve right-angle junctions.
  auto d = fx::dogBonePlate(1.0);
  RunRead run(faces_of(d));
  ASSERT_EQ(run.loops[0].size(), 12u);
  auto [specs, info] = _face_corner_specs_v1752(run.faces[0], run.loops[0], run.cache);
  EXPECT_EQ(info.method, "strongest-corner reduction");
  EXPECT_EQ(info.raw_corners, 12);
  EXPECT_EQ(info.virtual_corners, 0);
  EXPECT_EQ(info.final_corners, 4);
  std::vector<Vec3> pts;
  for (const auto& s : specs) {
    EXPECT_TRUE(s.canonical_arc_fraction == 0.0 || s.canonical_arc_fraction == 1.0);
    pts.push_back(spec_point(run.cache, s));
  }
  // Well spaced: no two chosen corners closer than 8 % of the 56 cm perimeter along the loop,
  // which here means at least one edge apart on the outline (edges are 1 to 6 cm long).
  for (std::size_t a = 0; a < pts.size(); ++a)
    for (std::size_t b = a + 1; b < pts.size(); ++b) EXPECT_GT(_dist(pts[a], pts[b]), 0.99);
}

TEST_F(FaceGeometryTest, EngineFailureFallsBackToTheMidpointFill) {
  auto d = fx::cylinder(3.0, 8.0);
  RunRead run(faces_of(d));
  reset_addin_state_for_tests();  // the engine is not loaded
  for (std::size_t i = 0; i < run.faces.size(); ++i) {
    if (run.loops[i].size() != 1) continue;
    const std::size_t mark = log_size();
    auto [specs, info] = _face_corner_specs_v1752(run.faces[i], run.loops[i], run.cache);
    EXPECT_NE(log_since(mark).find("BLOCKS 5.25: virtual corner augmentation failed:\n"), std::string::npos);
    EXPECT_EQ(info.method, "BRep junction corners");
    EXPECT_EQ(info.final_corners, 4);
    EXPECT_EQ(info.virtual_corners, 4);
    // The fill starts at the loop's first point, then half the perimeter away.
    FaceCornerLoop L = _face_corner_loop_v1752(run.loops[i], run.cache);
    Vec3 p0 = spec_point(run.cache, specs[0]);
    EXPECT_LE(_dist(p0, L.points[0]), 1e-9);
    Vec3 p2 = spec_point(run.cache, specs[2]);
    EXPECT_NEAR(_dist(p0, p2), 6.0, 0.01);
  }
}

TEST_F(FaceGeometryTest, EarlyResults) {
  auto d = fx::box(10, 8, 5);
  RunRead run(faces_of(d));
  auto [s0, i0] = _face_corner_specs_v1752(run.faces[0], {}, run.cache);
  EXPECT_TRUE(s0.empty());
  EXPECT_EQ(i0.method, "empty outer loop");
  EXPECT_FALSE(i0.junction_angles);
  EdgePolylineCache partial = run.cache;
  EdgePolylineCache missing;
  for (std::size_t k = 1; k < run.loops[0].size(); ++k)
    missing.set(run.loops[0][k].edge_key, run.cache.at(run.loops[0][k].edge_key));
  auto [s1, i1] = _face_corner_specs_v1752(run.faces[0], run.loops[0], missing);
  EXPECT_TRUE(s1.empty());
  EXPECT_EQ(i1.method, "outer-loop sampling failed");
  EXPECT_EQ(i1.raw_corners + i1.final_corners + i1.virtual_corners, 0);
  // Three straight edges give only three loop points.
  std::vector<OuterLoopEdge> tri{{"a", {{0, 0, 0}, {1, 0, 0}}}, {"b", {{1, 0, 0}, {0, 1, 0}}}, {"c", {{0, 1, 0}, {0, 0, 0}}}};
  EdgePolylineCache tc;
  for (const auto& r : tri) tc.set(r.edge_key, r.points);
  EXPECT_EQ(_face_corner_specs_v1752(nullptr, tri, tc).second.method, "outer-loop sampling failed");
}

TEST_F(FaceGeometryTest, SamplePartCornersLieOnEachOuterLoop) {
  auto d = platform::workbench::WorkbenchDesign::fromStepFile(step_path("face_recognition_sample_part.stp"));
  RunRead run(faces_of(d));
  ASSERT_EQ(run.faces.size(), 23u);
  std::map<std::string, int> methods;
  std::map<std::string, int> share;
  int holed = 0;
  for (std::size_t i = 0; i < run.faces.size(); ++i) {
    ASSERT_FALSE(run.loops[i].empty()) << "face " << i;
    for (const auto& r : run.loops[i]) share[r.edge_key] += 1;
    auto [specs, info] = _face_corner_specs_v1752(run.faces[i], run.loops[i], run.cache);
    methods[info.method] += 1;
    EXPECT_EQ(info.final_corners, static_cast<std::int64_t>(specs.size()));
    EXPECT_EQ(info.final_corners, 4) << "face " << i << " " << info.method;
    FaceCornerLoop L = _face_corner_loop_v1752(run.loops[i], run.cache);
    for (const auto& s : specs) EXPECT_LE(nearest(L.points, spec_point(run.cache, s)), 5e-8) << "face " << i;
    if (info.method == "BRep junction corners") {
      // Junction corners are BRep vertices of the face.
      std::vector<Vec3> verts;
      auto vs = run.faces[i]->vertices();
      for (std::size_t k = 0; k < vs->count(); ++k) verts.push_back(_p3(vs->item(k)->geometry()));
      for (const auto& s : specs) EXPECT_LE(nearest(verts, spec_point(run.cache, s)), 1e-9);
    }
    if (run.faces[i]->loops()->count() > 1) {
      ++holed;
      // The inner loops' edges are not part of the outer loop.
      std::set<std::string> outer;
      for (const auto& r : run.loops[i]) outer.insert(r.edge_key);
      EXPECT_EQ(static_cast<std::int64_t>(run.loops[i].size()), _face_outer_edge_count_v1751(run.faces[i]));
      EXPECT_LT(outer.size(), static_cast<std::size_t>(run.faces[i]->edges()->count()));
    }
  }
  EXPECT_EQ(holed, 2);
  for (const auto& [k, n] : share) EXPECT_LE(n, 2) << k;  // a solid: each edge on at most two loops
  EXPECT_GT(methods["BRep junction corners"], 10);
}

TEST_F(FaceGeometryTest, FillStopsWhenAStepAddsNothing) {
  // A triangle-like loop of four points whose three junction corners leave the longest gap on
  // one loop segment (0 -> 1): the point nearest its middle is corner 0 (tie, smaller index)
  // and its successor is corner 1, so the fill cannot add a corner. It must stop, leaving the
  // face with three corners, instead of repeating the same step.
  reset_addin_state_for_tests();  // the engine is not loaded: augmentation fails
  std::vector<OuterLoopEdge> items{{"A", {{0, 0, 0}, {10, 0, 0}}},
                                   {"B", {{10, 0, 0}, {5, 8, 0}}},
                                   {"C", {{5, 8, 0}, {2.5, 4, 0}, {0, 0, 0}}}};
  EdgePolylineCache cache;
  for (const auto& r : items) cache.set(r.edge_key, r.points);
  const std::size_t mark = log_size();
  auto [specs, info] = _face_corner_specs_v1752(nullptr, items, cache);
  EXPECT_NE(log_since(mark).find("BLOCKS 5.25: virtual corner augmentation failed:\n"), std::string::npos);
  EXPECT_EQ(info.raw_corners, 3);
  EXPECT_EQ(info.final_corners, 3);
  EXPECT_EQ(info.virtual_corners, 0);
  EXPECT_EQ(info.method, "BRep junction corners");
  EXPECT_EQ(specs, (std::vector<CornerSpec>{{"A", 0.0}, {"B", 0.0}, {"C", 0.0}}));
}

TEST_F(FaceGeometryTest, SeamsAppearTwiceAndLoopsWithoutAnOuterFlagFallBackToTheFirst) {
  auto d = fx::cylinder(3.0, 8.0);
  auto faces = faces_of(d);
  auto side = face_where(faces, [](Vec3 lo, Vec3 hi) { return hi[2] - lo[2] > 7.9; });
  RunRead run({side});
  ASSERT_EQ(run.loops[0].size(), 4u);
  std::map<std::string, std::vector<Polyline3>> by_key;
  for (const auto& r : run.loops[0]) by_key[r.edge_key].push_back(r.points);
  ASSERT_EQ(by_key.size(), 3u);  // two circles and the seam, passed twice
  for (const auto& [k, v] : by_key)
    if (v.size() == 2) {
      EXPECT_EQ(v[0].front(), v[1].back());
      EXPECT_EQ(v[0].back(), v[1].front());
    }
  // Every loop reads as not outer: the first loop is taken.
  auto plate = fx::plateWithHole(2.0);
  auto face = faces_of(plate)[0];
  EdgePolylineCache cache;
  EdgeObjectMap objs;
  std::int64_t counter = 0;
  const auto first_count = face->loops()->item(0)->coEdges()->count();
  Faults::instance().arm("BRepLoop.isOuter", FaultKind::Fail, 10);
  auto loop = _face_outer_edges_v1751(face, 0.001, cache, counter, objs);
  EXPECT_EQ(loop.size(), first_count);
  Faults::instance().arm("BRepLoop.isOuter", FaultKind::Throw, 10);
  EXPECT_EQ(_face_outer_edge_count_v1751(face), static_cast<std::int64_t>(first_count));
}
