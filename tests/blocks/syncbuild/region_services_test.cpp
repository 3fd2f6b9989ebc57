// Edge-connected components and outward normals of selected faces, quality grades and copies of
// engine cages, and lattice point keys.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "sync_support.hpp"
#include "tests/support/cage_reference.hpp"
#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/host/mesh_quality.hpp"
#include "zr_vx_core/host/quad_mesh_copy.hpp"
#include "zr_vx_core/host/region_topology.hpp"

using namespace zr_vx_core;
using namespace synctest;
namespace fx = platform::workbench::fixtures;

namespace {

class RegionServicesTest : public SyncTest {};

Vec3 centre_of(const Ptr<platform::BRepFace>& f) {
  auto [lo, hi] = face_box(f);
  return {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
}

}  // namespace

TEST_F(RegionServicesTest, ComponentsJoinFacesThroughSharedEdgesOnly) {
  const auto faces = faces_of(fx::box());
  ASSERT_EQ(faces.size(), 6u);
  const auto all = _region_components(faces);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));

  // Top and bottom share no edge; a side joins them.
  const auto top = faces_where(faces, [](const Vec3& lo, const Vec3&) { return lo[2] > 4.9; })[0];
  const auto bottom = faces_where(faces, [](const Vec3&, const Vec3& hi) { return hi[2] < 0.1; })[0];
  const auto side = faces_where(faces, [](const Vec3&, const Vec3& hi) { return hi[0] < 0.1; })[0];
  EXPECT_EQ(_region_components({top, bottom}), (std::vector<std::vector<std::size_t>>{{0}, {1}}));
  EXPECT_EQ(_region_components({top, bottom, side}), (std::vector<std::vector<std::size_t>>{{0, 1, 2}}));
  EXPECT_EQ(_region_components({top, side, bottom, top}), (std::vector<std::vector<std::size_t>>{{0, 1, 2, 3}}));
  EXPECT_TRUE(_region_components({}).empty());

  // Two diagonal quarters of a quartered top touch at the centre vertex only.
  const auto qfaces = faces_of(fx::boxQuarteredTop());
  const auto tops = faces_where(qfaces, [](const Vec3& lo, const Vec3&) { return lo[2] > 4.9; });
  ASSERT_EQ(tops.size(), 4u);
  auto quarter = [&](bool east, bool north) {
    for (const auto& f : tops) {
      const Vec3 c = centre_of(f);
      if ((c[0] > 5) == east && (c[1] > 4) == north) return f;
    }
    return Ptr<platform::BRepFace>{};
  };
  EXPECT_EQ(_region_components({quarter(false, false), quarter(true, true)}).size(), 2u);
  EXPECT_EQ(_region_components({quarter(false, false), quarter(true, true), quarter(true, false)}).size(), 1u);
}

TEST_F(RegionServicesTest, EdgeKeysFallBackWhenTheTokenIsUnreadable) {
  const auto faces = faces_of(fx::box());
  const auto edges = _face_edges(faces[0]);
  ASSERT_EQ(edges.size(), 4u);
  const std::string token_key = _edge_key(edges[0]);
  EXPECT_EQ(token_key, edges[0]->entityToken());
  platform::workbench::Faults::instance().arm("BRepEdge.entityToken", platform::workbench::FaultKind::Throw);
  const std::string tmp_key = _edge_key(edges[0]);
  EXPECT_EQ(tmp_key.rfind("tmp:", 0), 0u);
  platform::workbench::Faults::instance().arm("BRepEdge.entityToken", platform::workbench::FaultKind::Throw);
  platform::workbench::Faults::instance().arm("BRepEdge.tempId", platform::workbench::FaultKind::Throw);
  EXPECT_EQ(_edge_key(edges[0]).rfind("#object:", 0), 0u);
  // A face whose edges cannot be read stands alone.
  platform::workbench::Faults::instance().arm("BRepFace.edges", platform::workbench::FaultKind::Throw);
  EXPECT_EQ(_region_components({faces[0], faces[1]}).size(), 2u);
}

TEST_F(RegionServicesTest, OutwardNormalsPointOutOfTheSolid) {
  // Box: every face's normal at its centre points away from the box centre.
  for (const auto& f : faces_of(fx::box())) {
    const Vec3 c = centre_of(f);
    const auto n = _face_outward_normal_near(f, c);
    ASSERT_TRUE(n.has_value());
    const Vec3 away{c[0] - 5.0, c[1] - 4.0, c[2] - 2.5};
    EXPECT_GT(n->at(0) * away[0] + n->at(1) * away[1] + n->at(2) * away[2], 0.0);
    EXPECT_NEAR(std::hypot(n->at(0), n->at(1), n->at(2)), 1.0, 1e-9);
  }
  // The wall of a through hole faces its axis: out of the material.
  const auto hole_faces = faces_of(fx::boxWithHole(2.0));
  const auto wall = faces_where(hole_faces, [](const Vec3& lo, const Vec3& hi) {
    return lo[0] > 2.9 && hi[0] < 7.1 && lo[1] > 2.9 && hi[1] < 7.1;
  });
  ASSERT_EQ(wall.size(), 1u);
  const Vec3 p{7.0, 5.0, 2.0};  // on the wall, +x of the axis
  const auto n = _face_outward_normal_near(wall[0], p);
  ASSERT_TRUE(n.has_value());
  EXPECT_NEAR(n->at(0), -1.0, 1e-6);
  // A sheet without a solid: the parameter flag decides; the plate's face is not reversed here.
  const auto plate = faces_of(fx::plateWithHole())[0];
  const auto pn = _face_outward_normal_near(plate, {1.0, 1.0, 0.0});
  ASSERT_TRUE(pn.has_value());
  EXPECT_NEAR(std::abs(pn->at(2)), 1.0, 1e-9);
  EXPECT_EQ(pn->at(2) > 0, !plate->isParamReversed());
  // No evaluator: no value.
  platform::workbench::Faults::instance().arm("BRepFace.evaluator", platform::workbench::FaultKind::Throw);
  EXPECT_FALSE(_face_outward_normal_near(plate, {1.0, 1.0, 0.0}).has_value());
}

TEST_F(RegionServicesTest, ReferenceNormalUsesTheNearestFaceAndTheReversedFlag) {
  const auto faces = faces_of(fx::box());
  for (const auto& f : faces) {
    const Vec3 c = centre_of(f);
    // Slightly off the face, the nearest pointOnFace is still this face's.
    const auto n = _region_reference_normal(faces, c);
    const auto outward = _face_outward_normal_near(f, c);
    ASSERT_TRUE(n && outward);
    EXPECT_NEAR(n->at(0), outward->at(0), 1e-9);
    EXPECT_NEAR(n->at(1), outward->at(1), 1e-9);
    EXPECT_NEAR(n->at(2), outward->at(2), 1e-9);
  }
  // The hole wall is a reversed face: the flag turns the surface normal into the outward one.
  const auto hole_faces = faces_of(fx::boxWithHole(2.0));
  const auto wall = faces_where(hole_faces, [](const Vec3& lo, const Vec3& hi) {
    return lo[0] > 2.9 && hi[0] < 7.1 && lo[1] > 2.9 && hi[1] < 7.1;
  });
  const auto rn = _region_reference_normal(wall, {7.0, 5.0, 2.0});
  ASSERT_TRUE(rn.has_value());
  EXPECT_NEAR(rn->at(0), -1.0, 1e-6);
  EXPECT_FALSE(_region_reference_normal({}, {0, 0, 0}).has_value());
  // Every pointOnFace unreadable: no value.
  platform::workbench::Faults::instance().arm("BRepFace.pointOnFace", platform::workbench::FaultKind::Throw, 6);
  EXPECT_FALSE(_region_reference_normal(faces, {5, 4, 5}).has_value());
}

TEST_F(RegionServicesTest, QualityGradesAgainstTheReferenceCage) {
  const auto raw = cage_ref::cylinder_band(3.0, 0.0, 4.0, 24, 5);
  const MeshQuality clean = _vantro_mesh_quality_v50(raw, {}, 0.001, &raw);
  EXPECT_EQ(clean.degenerate, 0);
  EXPECT_EQ(clean.mixed_folds, 0);
  EXPECT_NEAR(clean.edge_min, 2 * 3.0 * std::sin(3.14159265358979323846 / 24), 1e-12);
  EXPECT_NEAR(clean.edge_max, 1.0, 1e-12);
  EXPECT_NEAR(clean.edge_ratio, clean.edge_max / clean.edge_min, 1e-12);

  // Slide one interior ring vertex three cells round the band: quads around it turn over.
  auto moved = _clone_vantro_mesh_v151(raw);
  const int v = 2 * 24 + 3;
  auto& p = moved.verts[static_cast<std::size_t>(v)];
  const double t = 2.0 * 3.14159265358979323846 * 6 / 24;
  p = {3.0 * std::cos(t), 3.0 * std::sin(t), p[2]};
  const MeshQuality folded = _vantro_mesh_quality_v50(moved, {}, 0.001, &raw);
  EXPECT_GT(folded.mixed_folds, 0);
  EXPECT_LE(folded.mixed_folds, 4);
  EXPECT_EQ(raw.verts[static_cast<std::size_t>(v)][0] != moved.verts[static_cast<std::size_t>(v)][0], true);

  // Against a normal field only the minority orientation counts.
  auto outward = [](const zr_vantro_engine::Vec3& q) { return zr_vantro_engine::Vec3{q[0], q[1], 0.0}; };
  auto inward = [](const zr_vantro_engine::Vec3& q) { return zr_vantro_engine::Vec3{-q[0], -q[1], 0.0}; };
  EXPECT_EQ(_vantro_mesh_quality_v50(raw, outward, 0.001).mixed_folds, 0);
  EXPECT_EQ(_vantro_mesh_quality_v50(raw, inward, 0.001).mixed_folds, 0);
  auto failing = [](const zr_vantro_engine::Vec3&) -> zr_vantro_engine::Vec3 { throw std::runtime_error("no"); };
  EXPECT_EQ(_vantro_mesh_quality_v50(raw, failing, 0.001).mixed_folds, 0);

  // Degenerate cells: a repeated index and a side shorter than 0.01 x tolerance.
  auto bad = _clone_vantro_mesh_v151(raw);
  bad.quads[0] = {bad.quads[0][0], bad.quads[0][0], bad.quads[0][2], bad.quads[0][3]};
  bad.quads[5] = raw.quads[5];
  auto& w = bad.verts[static_cast<std::size_t>(raw.quads[5][1])];
  w = bad.verts[static_cast<std::size_t>(raw.quads[5][0])];
  w[2] += 1e-6;
  const MeshQuality dq = _vantro_mesh_quality_v50(bad, {}, 0.001);
  EXPECT_GE(dq.degenerate, 2);

  zr_vantro_engine::QuadMesh empty;
  const MeshQuality e = _vantro_mesh_quality_v50(empty, outward, 0.001, &empty);
  EXPECT_EQ(e.degenerate, 0);
  EXPECT_EQ(e.edge_min, 0.0);
  EXPECT_TRUE(std::isinf(e.edge_ratio));
}

namespace {

// A flat strip of quads between radii 2 and 3 in z = 0, wound `turns` times round the z axis
// (24 quads a turn), every quad facing +z: past one turn it lies over its own start.
zr_vantro_engine::QuadMesh wound_strip(double turns) {
  zr_vantro_engine::QuadMesh m;
  const int cells = static_cast<int>(std::lround(24 * turns));
  for (int i = 0; i <= cells; ++i) {
    const double t = 2.0 * 3.14159265358979323846 * i / 24.0;
    m.verts.push_back({2.0 * std::cos(t), 2.0 * std::sin(t), 0.0});
    m.verts.push_back({3.0 * std::cos(t), 3.0 * std::sin(t), 0.0});
    m.locked.push_back(false);
    m.locked.push_back(false);
  }
  for (int i = 0; i < cells; ++i) m.quads.push_back({2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1});
  return m;
}

}  // namespace

TEST_F(RegionServicesTest, QualityCountsTheCrossingsTheOutputContractRefuses) {
  // Without a reference cage the grade counts, besides the minority orientation, the quads of
  // a folded cage (one lying over another although all face along the normal) and bow-ties.
  auto up = [](const zr_vantro_engine::Vec3&) { return zr_vantro_engine::Vec3{0, 0, 1}; };
  const auto once = wound_strip(1.0 - 1.0 / 24.0);
  const auto overlapping = wound_strip(1.25);
  auto bow_tie = _clone_vantro_mesh_v151(once);
  std::swap(bow_tie.quads[5][2], bow_tie.quads[5][3]);
  const struct {
    const char* what;
    const zr_vantro_engine::QuadMesh* mesh;
    NormalAtFn normal;
    std::int64_t least, most;
  } cases[] = {
      {"a strip wound once, open", &once, up, 0, 0},
      {"the same without a normal field", &once, {}, 0, 0},
      // The last quarter turn (6 quads) lies over the first, and each quad there meets the ones
      // under it: at least those 12, at most them and their neighbours.
      {"a strip wound past its start", &overlapping, up, 12, 16},
      {"the same without a normal field", &overlapping, {}, 12, 16},
      {"one quad turned into a bow-tie", &bow_tie, up, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MeshQuality q = _vantro_mesh_quality_v50(*c.mesh, c.normal, 0.001);
    EXPECT_EQ(q.degenerate, 0);
    EXPECT_GE(q.mixed_folds, c.least);
    EXPECT_LE(q.mixed_folds, c.most);
    EXPECT_GE(_crossing_quad_count(*c.mesh, 0.001), c.least);
  }
  // Against a reference cage only the relative count applies, as the synchronized build grades
  // its cages (the overlap is no change of orientation).
  EXPECT_EQ(_vantro_mesh_quality_v50(overlapping, {}, 0.001, &overlapping).mixed_folds, 0);
  // The same crossings make the output contract's search find them.
  std::vector<std::array<std::int64_t, 4>> quads;
  for (const auto& q : overlapping.quads) quads.push_back({q[0], q[1], q[2], q[3]});
  const auto report = _cage_self_intersections(overlapping.verts, quads, 1e-7, 64);
  EXPECT_FALSE(report.intersections.empty());
  EXPECT_TRUE(report.self_crossing_quads.empty());
}

TEST_F(RegionServicesTest, RelativeFoldsRefuseAChangedTopology) {
  const auto raw = cage_ref::cylinder_band(3.0, 0.0, 4.0, 12, 3);
  auto other = _clone_vantro_mesh_v151(raw);
  other.quads.pop_back();
  EXPECT_THROW(
      {
        try {
          _vantro_mesh_quality_v50(other, {}, 0.001, &raw);
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "relative fold check requires identical Quad counts");
          throw;
        }
      },
      std::runtime_error);
  auto renumbered = _clone_vantro_mesh_v151(raw);
  renumbered.quads[2] = raw.quads[3];
  try {
    _relative_fold_count_v17102(renumbered, raw);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "relative fold check topology changed at Quad 3");
  }
  // The same quad with its corners rotated is the same topology.
  auto rotated = _clone_vantro_mesh_v151(raw);
  const auto q = raw.quads[1];
  rotated.quads[1] = {q[1], q[2], q[3], q[0]};
  EXPECT_EQ(_relative_fold_count_v17102(rotated, raw), 0);
}

TEST_F(RegionServicesTest, CloneIsIndependentAndHasNoKeys) {
  zr_vantro_engine::QuadMesh m;
  const int a = m.add_point({0, 0, 0}, true, std::string("a"));
  m.add_point({1, 0, 0});
  m.add_point({1, 1, 0});
  m.add_point({0, 1, 0}, true);
  m.add_quad(0, 1, 2, 3);
  auto c = _clone_vantro_mesh_v151(m);
  EXPECT_EQ(c.verts, m.verts);
  EXPECT_EQ(c.locked, m.locked);
  EXPECT_EQ(c.quads, m.quads);
  EXPECT_EQ(c.weld_key_count(), 0u);
  c.verts[0][0] = 5.0;
  EXPECT_EQ(m.verts[0][0], 0.0);
  EXPECT_EQ(m.add_point({9, 9, 9}, false, std::string("a")), a);
  EXPECT_EQ(c.add_point({9, 9, 9}, false, std::string("a")), 4);
}

TEST_F(RegionServicesTest, PointKeysRoundHalvesToEven) {
  EXPECT_EQ(_qpoint_key_v152(std::array<double, 3>{0.5, 1.5, -2.5}, 1.0), (std::array<std::int64_t, 3>{0, 2, -2}));
  EXPECT_EQ(_qpoint_key_v152(std::array<double, 3>{1e-5, 2.6e-5, -1.4e-5}, 1e-5), (std::array<std::int64_t, 3>{1, 3, -1}));
  // A tolerance below 1e-10 uses 1e-10.
  EXPECT_EQ(_qpoint_key_v152(std::array<double, 3>{3e-10, 0.0, 0.0}, 0.0), (std::array<std::int64_t, 3>{3, 0, 0}));
  EXPECT_THROW(_qpoint_key_v152(std::array<double, 3>{1e30, 0, 0}, 1e-10), std::overflow_error);
}
