// The output-cage contract, the import contract and the shortest cage edge, on a welded box cage
// and on damaged copies of it.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "sync_support.hpp"
#include "tests/support/cage_reference.hpp"
#include "tests/support/self_intersection_reports.hpp"
#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "tests/support/failure_text.hpp"

using namespace zr_vx_core;
using synctest::box_cage;

namespace {

class CageContractTest : public synctest::SyncTest {};

using zrv_test::failure_text;

// A quad standing off the cage far away from it, so that it touches nothing.
void add_far_quad(QuadObjBuilder& b, double size, double x0 = 50.0) {
  const auto a = b.append_vertex({x0, 0, 0});
  const auto c = b.append_vertex({x0 + size, 0, 0});
  const auto d = b.append_vertex({x0 + size, size, 0});
  const auto e = b.append_vertex({x0, size, 0});
  b.append_quad("far", {a, c, d, e});
}

}  // namespace

TEST_F(CageContractTest, ClosedBoxCagePassesWithItsCounts) {
  const QuadObjBuilder b = box_cage(10, 8, 5, 4);
  const CageContract c = _builder_topology_contract_v1763(b, 0.1, false);
  // 6 faces of 5 x 5 nodes welded along 12 edges of 5 nodes and 8 corners: 6*25 - 12*5 + 8.
  EXPECT_EQ(c.vertices, 98);
  EXPECT_EQ(c.quads, 96);
  EXPECT_EQ(c.components, 1);
  EXPECT_EQ(c.open_edges, 0);
  EXPECT_EQ(c.nonmanifold_edges, 0);
  EXPECT_DOUBLE_EQ(c.minimum_pitch, 1.25);  // 5 / 4
  EXPECT_DOUBLE_EQ(c.requested_pitch, 0.1);
  EXPECT_TRUE(c.minimum_pitch_met);
  EXPECT_TRUE(c.self_intersection_checked);
  EXPECT_EQ(c.self_intersection_tested_pairs, c.self_intersection_candidate_pairs);
}

TEST_F(CageContractTest, OpenEdgesAndTwoPatchesAreReportedNotFailed) {
  QuadObjBuilder b = box_cage(10, 8, 5, 4, /*drop_top=*/true);
  add_far_quad(b, 2.0);
  const CageContract c = _builder_topology_contract_v1763(b, std::nullopt, false);
  EXPECT_EQ(c.open_edges, 16 + 4);  // the missing top's rim and the lone quad's sides
  EXPECT_EQ(c.components, 2);
  EXPECT_DOUBLE_EQ(c.requested_pitch, 0.0);
  EXPECT_TRUE(c.minimum_pitch_met);
}

TEST_F(CageContractTest, PitchBelowRequestIsReportedUnlessStrict) {
  const QuadObjBuilder b = box_cage(10, 8, 5, 4);  // shortest side 1.25 cm
  CageContract c = _builder_topology_contract_v1763(b, 1.3, false);
  EXPECT_FALSE(c.minimum_pitch_met);
  EXPECT_DOUBLE_EQ(c.minimum_pitch, 1.25);
  // One part in 1e9 of the request is allowed.
  c = _builder_topology_contract_v1763(b, 1.25 * (1 + 5e-10), false);
  EXPECT_TRUE(c.minimum_pitch_met);
  EXPECT_EQ(failure_text([&] { _builder_topology_contract_v1763(b, 1.3, true); }),
            "The Form control-mesh minimum element length cannot be met: requested 13 mm / measured 12.5 mm. "
            "Strict minimum-pitch stop is enabled, so processing stops and model changes are rolled back.");
  EXPECT_TRUE(_builder_topology_contract_v1763(b, 1.2, true).minimum_pitch_met);
}

TEST_F(CageContractTest, StructuralFaultsFailInQuadOrder) {
  struct Case {
    const char* name;
    std::function<void(QuadObjBuilder&)> damage;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"collapsed quad",
       [](QuadObjBuilder& b) {
         b.quads.push_back({"bad", {1, 2, 2, 3}});
       },
       "OBJ contract failed: quad 97 is collapsed/non-quad"},
      {"id zero",
       [](QuadObjBuilder& b) { b.quads.insert(b.quads.begin() + 1, GroupedQuad{"bad", {0, 2, 3, 4}}); },
       "OBJ contract failed: quad 2 references a vertex outside 1..98"},
      {"id past the end",
       [](QuadObjBuilder& b) { b.quads.insert(b.quads.begin() + 1, GroupedQuad{"bad", {1, 2, 3, 99}}); },
       "OBJ contract failed: quad 2 references a vertex outside 1..98"},
      {"zero-length edge",
       [](QuadObjBuilder& b) {
         // A second vertex at the position of vertex 4, used beside it on one side.
         const auto twin = b.append_vertex(b.vertices[3]);
         const auto far = b.append_vertex({30, 30, 30});
         const auto far2 = b.append_vertex({31, 30, 30});
         b.append_quad("bad", {twin, 4, far, far2});
       },
       "OBJ contract failed: zero-length control edge (4, 99)"},
      {"edge used by three quads",
       [](QuadObjBuilder& b) {
         // A fin on the first quad's first edge, standing inside the box.
         const auto& q = b.quads[0].second;
         auto p = b.vertices[static_cast<std::size_t>(q[1] - 1)];
         auto r = b.vertices[static_cast<std::size_t>(q[0] - 1)];
         const auto u = b.append_vertex({p[0], p[1], p[2] + 1.0});
         const auto w = b.append_vertex({r[0], r[1], r[2] + 1.0});
         b.append_quad("fin", {q[0], q[1], u, w});
       },
       "OBJ contract failed: 1 non-manifold edge(s)"},
  };
  for (const auto& c : cases) {
    QuadObjBuilder b = box_cage(10, 8, 5, 4);
    c.damage(b);
    EXPECT_EQ(failure_text([&] { _builder_topology_contract_v1763(b, 0.1, false); }), c.expected) << c.name;
  }
}

TEST_F(CageContractTest, CellBelowTheAbortPitchFailsWhateverTheStrictFlag) {
  QuadObjBuilder b = box_cage(10, 8, 5, 4);
  b._tol = 0.0;  // no welding: the floor is 1e-7 cm
  add_far_quad(b, 5e-8);
  for (bool strict : {false, true}) {
    EXPECT_EQ(failure_text([&] { _builder_topology_contract_v1763(b, 0.0, strict); }),
              "The control mesh contains degenerate cells: measured 5e-07 mm against a 1e-06 mm floor. "
              "Processing stops and the command changes are rolled back.");
  }
  // A weld tolerance of 0.001 cm raises the floor to 0.01 cm.
  QuadObjBuilder w = box_cage(10, 8, 5, 4);
  w._tol = 0.001;
  add_far_quad(w, 0.005);
  EXPECT_NE(failure_text([&] { _builder_topology_contract_v1763(w, 0.0, false); }).find("measured 0.05 mm against a 0.1 mm floor"),
            std::string::npos);
  QuadObjBuilder ok = box_cage(10, 8, 5, 4);
  ok._tol = 0.001;
  add_far_quad(ok, 0.02);
  EXPECT_NO_THROW(_builder_topology_contract_v1763(ok, 0.0, false));
}

TEST_F(CageContractTest, QuadPiercingTheBoxFailsAsSelfIntersection) {
  QuadObjBuilder b = box_cage(10, 8, 5, 4);
  // A vertical quad through the top face, away from every cage vertex.
  const auto a = b.append_vertex({4.3, 3.3, 4.0});
  const auto c = b.append_vertex({4.7, 3.3, 4.0});
  const auto d = b.append_vertex({4.7, 3.3, 6.0});
  const auto e = b.append_vertex({4.3, 3.3, 6.0});
  b.append_quad("spike", {a, c, d, e});
  const std::string text = failure_text([&] { _builder_topology_contract_v1763(b, 0.0, false); });
  EXPECT_EQ(text, "The final OBJ control mesh self-intersects: intersecting Quad pairs: 1 / self-crossing Quads: 0. "
                  "Output stops and command changes are rolled back.");
  // A bow-tie quad.
  QuadObjBuilder t = box_cage(10, 8, 5, 4);
  const auto p = t.append_vertex({20, 0, 0});
  const auto q = t.append_vertex({22, 2, 0});
  const auto r = t.append_vertex({22, 0, 0});
  const auto s = t.append_vertex({20, 2, 0});
  t.append_quad("bowtie", {p, q, r, s});
  EXPECT_EQ(failure_text([&] { _builder_topology_contract_v1763(t, 0.0, false); }),
            "The final OBJ control mesh self-intersects: intersecting Quad pairs: 0 / self-crossing Quads: 1. "
            "Output stops and command changes are rolled back.");
}

TEST_F(CageContractTest, UnweldedPiecesMeetingAlongASeamAreNoSelfIntersection) {
  // Two sheets added without welding: a flat one and one folded up by 90 degrees along x = 2, so
  // the seam's vertices are duplicated, positions equal.
  auto sheets = [](double fold_z) {
    QuadObjBuilder b(0.0);
    for (int piece = 0; piece < 2; ++piece) {
      std::vector<std::vector<std::int64_t>> ids(3, std::vector<std::int64_t>(3));
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
          const double u = static_cast<double>(i), v = static_cast<double>(j);
          ids[i][j] = piece == 0 ? b.append_vertex({u, v, 0.0}) : b.append_vertex({2.0, v, fold_z * u});
        }
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
          b.append_quad(piece == 0 ? "A" : "B", {ids[i][j], ids[i + 1][j], ids[i + 1][j + 1], ids[i][j + 1]});
    }
    return b;
  };
  const CageContract c = _builder_topology_contract_v1763(sheets(1.0), 0.0, false);
  EXPECT_TRUE(c.self_intersection_checked);
  EXPECT_EQ(c.components, 2);
  // A quad through the flat sheet, away from its vertices, still crosses it.
  QuadObjBuilder crossing = sheets(1.0);
  const auto a = crossing.append_vertex({0.5, 0.5, -1.0});
  const auto d = crossing.append_vertex({0.5, 1.5, -1.0});
  const auto e = crossing.append_vertex({0.5, 1.5, 1.0});
  const auto f = crossing.append_vertex({0.5, 0.5, 1.0});
  crossing.append_quad("spike", {a, d, e, f});
  EXPECT_NE(failure_text([&] { _builder_topology_contract_v1763(crossing, 0.0, false); }).find("self-intersects"),
            std::string::npos);
}

TEST_F(CageContractTest, PiecesTouchingAlongASeamOfTheirOwnSpacingAreNoSelfIntersection) {
  // A flat sheet with three cells along the seam x = 2 and one folded up by `fold_deg` with two,
  // unwelded: their seam vertices do not coincide, but the pieces only touch along it.
  auto sheets = [](double fold_deg, double seam_x) {
    const double t = fold_deg * 3.14159265358979323846 / 180.0;
    QuadObjBuilder b(0.0);
    for (int piece = 0; piece < 2; ++piece) {
      const int along = piece == 0 ? 3 : 2;
      std::vector<std::vector<std::int64_t>> ids(3, std::vector<std::int64_t>(along + 1));
      for (int i = 0; i <= 2; ++i)
        for (int j = 0; j <= along; ++j) {
          const double u = static_cast<double>(i), v = 3.0 * j / along;
          ids[i][j] = piece == 0 ? b.append_vertex({u, v, 0.0})
                                 : b.append_vertex({seam_x + u * std::cos(t), v, u * std::sin(t)});
        }
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < along; ++j)
          b.append_quad(piece == 0 ? "A" : "B", {ids[i][j], ids[i + 1][j], ids[i + 1][j + 1], ids[i][j + 1]});
    }
    return b;
  };
  for (double fold : {30.0, 90.0, 150.0}) {
    SCOPED_TRACE(fold);
    const CageContract c = _builder_topology_contract_v1763(sheets(fold, 2.0), 0.0, false);
    EXPECT_EQ(c.components, 2);
  }
  // A quad through the flat sheet beside the seam still crosses it.
  QuadObjBuilder through = sheets(90.0, 2.0);
  const auto a = through.append_vertex({1.5, 0.5, -1.0});
  const auto d = through.append_vertex({1.5, 2.5, -1.0});
  const auto e = through.append_vertex({1.5, 2.5, 1.0});
  const auto f = through.append_vertex({1.5, 0.5, 1.0});
  through.append_quad("spike", {a, d, e, f});
  EXPECT_NE(failure_text([&] { _builder_topology_contract_v1763(through, 0.0, false); }).find("self-intersects"),
            std::string::npos);
}

TEST_F(CageContractTest, SheetsCrossingAlongCoincidingGridLinesStillSelfIntersect) {
  // A flat sheet (x 0..4, y 0..2) and an upright one (x = 2, z -2..2), unwelded, whose grid lines
  // meet exactly along the crossing line x = 2, z = 0: four quads on each edge of that line.
  QuadObjBuilder b(0.0);
  for (int piece = 0; piece < 2; ++piece) {
    std::vector<std::vector<std::int64_t>> ids(5, std::vector<std::int64_t>(3));
    for (int i = 0; i <= 4; ++i)
      for (int j = 0; j <= 2; ++j) {
        const double u = static_cast<double>(i), v = static_cast<double>(j);
        ids[i][j] = piece == 0 ? b.append_vertex({u, v, 0.0}) : b.append_vertex({2.0, v, u - 2.0});
      }
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 2; ++j)
        b.append_quad(piece == 0 ? "A" : "B", {ids[i][j], ids[i + 1][j], ids[i + 1][j + 1], ids[i][j + 1]});
  }
  EXPECT_NE(failure_text([&] { _builder_topology_contract_v1763(b, 0.0, false); }).find("self-intersects"),
            std::string::npos);
}

TEST_F(CageContractTest, CrowdedCageFailsAtThePairCap) {
  // 1200 separate tilted plates stacked 5e-4 cm apart: their boxes all overlap, no two touch,
  // and 1200 x 1199 / 2 candidate pairs pass the cap of 600000.
  QuadObjBuilder b(0.0);
  for (int k = 0; k < 1200; ++k) {
    const double z = 5e-4 * k;
    const auto a = b.append_vertex({0, 0, z});
    const auto c = b.append_vertex({1, 0, z + 1});
    const auto d = b.append_vertex({1, 1, z + 1});
    const auto e = b.append_vertex({0, 1, z});
    b.append_quad("plate", {a, c, d, e});
  }
  EXPECT_EQ(failure_text([&] { _builder_topology_contract_v1763(b, 0.0, false); }),
            "OBJ contract failed: global self-intersection check reached its bounded candidate-pair limit");
}

TEST_F(CageContractTest, EngineUnavailableComesAfterTopologyFaults) {
  set_engine_load_failure_for_tests(true);
  QuadObjBuilder sound = box_cage(10, 8, 5, 2);
  EXPECT_EQ(failure_text([&] { _builder_topology_contract_v1763(sound, 0.0, false); }),
            "OBJ contract failed: geometry engine is unavailable for the self-intersection check");
  QuadObjBuilder broken = box_cage(10, 8, 5, 2);
  broken.quads.push_back({"bad", {1, 1, 2, 3}});
  EXPECT_EQ(failure_text([&] { _builder_topology_contract_v1763(broken, 0.0, false); }),
            "OBJ contract failed: quad 25 is collapsed/non-quad");
  set_engine_load_failure_for_tests(false);
}

TEST_F(CageContractTest, ImportContractWantsOneBodyPerComponent) {
  EXPECT_TRUE(_import_body_contract_v1763(3, 3));
  EXPECT_EQ(failure_text([] { _import_body_contract_v1763(3, 1); }),
            "The OBJ has 3 connected component(s), but Fusion imported 1 MeshBody object(s). The "
            "one-body-per-connected-component contract cannot be guaranteed, so processing stops and the command "
            "changes are rolled back.");
  EXPECT_NE(failure_text([] { _import_body_contract_v1763(0, 0); }), "");
  EXPECT_NE(failure_text([] { _import_body_contract_v1763(std::nullopt, 2); }), "");
  EXPECT_EQ(failure_text([] { _import_body_contract_v1763(-2, 0); }).substr(0, 43), "The OBJ has 0 connected component(s), but F");
}

TEST_F(CageContractTest, ShortestEdgeMeasuresEachEdgeOnce) {
  const auto cyl = cage_ref::cylinder_band(3.0, 0.0, 2.0, 24, 5);
  const double chord = 2.0 * 3.0 * std::sin(3.14159265358979323846 / 24);
  EXPECT_NEAR(_mesh_min_edge_length_v1761(cyl), std::min(chord, 0.5), 1e-12);
  zr_vantro_engine::QuadMesh empty;
  EXPECT_EQ(_mesh_min_edge_length_v1761(empty), 0.0);
  // All edges collapsed to a point: nothing qualifies.
  zr_vantro_engine::QuadMesh point;
  for (int i = 0; i < 4; ++i) point.add_point({1, 1, 1});
  point.add_quad(0, 1, 2, 3);
  EXPECT_EQ(_mesh_min_edge_length_v1761(point), 0.0);
}

namespace {

using synctest::Vec3;
using synctest::faces_of;

// Unwelded grids on the box fixture's top face (z = 5) and front face (y = 0), which share the edge
// y = 0, z = 5: 24 cells along x on the top (0.417 cm), 51 on the front (0.196 cm), so along that
// edge the two grids share only the box corners. `shift` moves the front grid.
QuadObjBuilder top_and_front_grids(const Vec3& shift = {0, 0, 0}) {
  const auto design = platform::workbench::fixtures::box(10, 8, 5);
  const auto faces = faces_of(design);
  const auto [top_lo, top_hi] = synctest::face_box(synctest::faces_where(faces, [](const Vec3& lo, const Vec3&) {
                                                     return lo[2] > 4.9;
                                                   }).at(0));
  const auto [front_lo, front_hi] = synctest::face_box(synctest::faces_where(faces, [](const Vec3&, const Vec3& hi) {
                                                         return hi[1] < 0.1;
                                                       }).at(0));
  QuadObjBuilder b(0.0);
  auto sheet = [&b](const std::string& group, int nu, int nv, const std::function<Vec3(double, double)>& at) {
    std::vector<std::vector<std::int64_t>> ids(static_cast<std::size_t>(nv + 1));
    for (int j = 0; j <= nv; ++j)
      for (int i = 0; i <= nu; ++i) ids[static_cast<std::size_t>(j)].push_back(b.append_vertex(at(double(i) / nu, double(j) / nv)));
    for (std::size_t j = 0; j + 1 < ids.size(); ++j)
      for (std::size_t i = 0; i + 1 < ids[j].size(); ++i)
        b.append_quad(group, {ids[j][i], ids[j][i + 1], ids[j + 1][i + 1], ids[j + 1][i]});
  };
  // Captured by name: Clang 14 cannot capture a structured binding.
  sheet("top", 24, 8, [&top_lo = top_lo, &top_hi = top_hi](double u, double v) {
    return Vec3{top_lo[0] + u * (top_hi[0] - top_lo[0]), top_lo[1] + v * (top_hi[1] - top_lo[1]), top_hi[2]};
  });
  sheet("front", 51, 10, [&, &front_lo = front_lo, &front_hi = front_hi](double u, double v) {
    return Vec3{front_lo[0] + u * (front_hi[0] - front_lo[0]) + shift[0], front_lo[1] + shift[1],
                front_lo[2] + v * (front_hi[2] - front_lo[2]) + shift[2]};
  });
  return b;
}

}  // namespace

TEST_F(CageContractTest, BoxFacesMeetingAtAnEdgeWithDifferentSpacingAreNoSelfIntersection) {
  const CageContract c = _builder_topology_contract_v1763(top_and_front_grids(), 0.0, false);
  EXPECT_EQ(c.components, 2);
  EXPECT_EQ(c.quads, 24 * 8 + 51 * 10);
  EXPECT_EQ(c.open_edges, 2 * (24 + 8) + 2 * (51 + 10));
  EXPECT_GT(c.self_intersection_tested_pairs, 51);  // every seam quad of the front meets the top's
  // 1e-8 cm apart or overlapping, the rims still only touch.
  for (const Vec3 shift : {Vec3{0, 0, 1e-8}, Vec3{0, -1e-8, 0}, Vec3{0, 1e-8, 0}, Vec3{0.05, 0, 0}}) {
    EXPECT_NO_THROW(_builder_topology_contract_v1763(top_and_front_grids(shift), 0.0, false))
        << shift[0] << " " << shift[1] << " " << shift[2];
  }
}

TEST_F(CageContractTest, BoxFaceGridsThatCrossOrStandOnEachOtherStillSelfIntersect) {
  const std::string stop = "The final OBJ control mesh self-intersects: intersecting Quad pairs: 8 / self-crossing Quads: 0. "
                           "Output stops and command changes are rolled back.";
  struct Case {
    const char* name;
    Vec3 shift;
  };
  const std::vector<Case> cases = {
      {"front raised through the top", {0, 0, 0.3}},
      {"front raised 1e-4 cm through the top", {0, 0, 1e-4}},
      {"front standing on the top's inside", {0, 1.0, 0}},
      {"front pushed 1e-4 cm under the top's rim", {0, 1e-4, 0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_text([&] { _builder_topology_contract_v1763(top_and_front_grids(c.shift), 0.0, false); }), stop)
        << c.name;
  }
}

TEST_F(CageContractTest, FourHalfSheetsMeetingAtOneLineStillSelfIntersect) {
  // Two crossing sheets, each added as two unwelded halves ending at the crossing line x = 2,
  // z = 0 with one spacing along it: every half's rim lies on the line, shared by four pieces.
  QuadObjBuilder b(0.0);
  auto half = [&b](const std::function<Vec3(double, double)>& at) {
    std::vector<std::vector<std::int64_t>> ids(3, std::vector<std::int64_t>(3));
    for (int i = 0; i <= 2; ++i)
      for (int j = 0; j <= 2; ++j) ids[i][j] = b.append_vertex(at(i, j));
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 2; ++j) b.append_quad("half", {ids[i][j], ids[i + 1][j], ids[i + 1][j + 1], ids[i][j + 1]});
  };
  half([](double i, double j) { return Vec3{i, j, 0.0}; });        // flat, x 0..2
  half([](double i, double j) { return Vec3{2.0 + i, j, 0.0}; });  // flat, x 2..4
  half([](double i, double j) { return Vec3{2.0, j, -i}; });       // upright, z 0..-2
  half([](double i, double j) { return Vec3{2.0, j, i}; });        // upright, z 0..2
  EXPECT_NE(failure_text([&] { _builder_topology_contract_v1763(b, 0.0, false); }).find("self-intersects"),
            std::string::npos);
  // The left flat half and the upper upright one alone meet at a crease: contact only.
  b.quads.erase(b.quads.begin() + 4, b.quads.begin() + 12);
  EXPECT_NO_THROW(_builder_topology_contract_v1763(b, 0.0, false));
}

namespace {

// A pin of radius 1 in a plate's bore: the bore's wall (body 0, 24 steps round half the
// cylinder, z 0..2) carries the plate's top, a flat ring on the wall's rim at z = 0, and the
// pin's shaft (body 1, 52 steps turned by 0.3 of one, z -1..3) lies on the same cylinder and
// passes through the ring's rim. Each sheet's chords lie inside the circle by up to its sagitta.
struct PinInBore {
  QuadObjBuilder cage{0.0};
  std::size_t plate_quads = 0;  // the wall's and the ring's quads come first
  double reach = 0.0;           // the sum of the two sheets' sagittas
};

PinInBore pin_in_bore() {
  constexpr double pi = 3.14159265358979323846;
  PinInBore out;
  QuadObjBuilder& b = out.cage;
  auto sheet = [&b](int steps, double turn, double z0, double z1, int rows, double r_out) {
    std::vector<std::vector<std::int64_t>> ids(static_cast<std::size_t>(steps) + 1);
    for (int i = 0; i <= steps; ++i) {
      const double a = pi * (i + turn) / steps;
      for (int j = 0; j <= rows; ++j)
        ids[i].push_back(b.append_vertex({std::cos(a), std::sin(a), z0 + (z1 - z0) * j / rows}));
      if (r_out > 0.0) ids[i].push_back(b.append_vertex({r_out * std::cos(a), r_out * std::sin(a), z0}));
    }
    for (int i = 0; i < steps; ++i) {
      for (int j = 0; j < rows; ++j)
        b.append_quad("sheet", {ids[i][j], ids[i][j + 1], ids[i + 1][j + 1], ids[i + 1][j]});
      if (r_out > 0.0) b.append_quad("ring", {ids[i][0], ids[i + 1][0], ids[i + 1][rows + 1], ids[i][rows + 1]});
    }
  };
  sheet(24, 0.0, 0.0, 2.0, 4, 1.5);
  out.plate_quads = b.quads.size();
  sheet(52, 0.3, -1.0, 3.0, 8, 0.0);
  out.reach = (1.0 - std::cos(pi / 48.0)) + (1.0 - std::cos(pi / 104.0));
  return out;
}

CageBodies bodies_of(const PinInBore& p, int plate, int pin, double depth) {
  CageBodies b;
  for (std::size_t q = 0; q < p.cage.quads.size(); ++q) b.quad_body.push_back(q < p.plate_quads ? plate : pin);
  b.contact_depth = depth;
  return b;
}

}  // namespace

TEST_F(CageContractTest, CagesOfTouchingBodiesMeetWithinTheirContactDepth) {
  PinInBore p = pin_in_bore();
  auto fails = [&](const CageBodies* bodies) {
    return failure_text([&] { _builder_topology_contract_v1763(p.cage, 0.0, false, bodies); }).find("self-intersects") !=
           std::string::npos;
  };
  // As one cage the two sheets cross wherever the shaft's chords meet the bore's and the ring's.
  EXPECT_TRUE(fails(nullptr));
  const CageBodies touching = bodies_of(p, 0, 1, p.reach);
  EXPECT_FALSE(fails(&touching));
  // One body's sheets, a sheet of no known body, or a depth short of the sheets' reach: crossing.
  struct Case {
    const char* name;
    CageBodies bodies;
  };
  const std::vector<Case> refused = {
      {"one body", bodies_of(p, 1, 1, p.reach)},
      {"the shaft's body not known", bodies_of(p, 0, -1, p.reach)},
      {"a tenth of the reach", bodies_of(p, 0, 1, 0.1 * p.reach)},
  };
  for (const Case& c : refused) EXPECT_TRUE(fails(&c.bodies)) << c.name;

  // A quad of a third body through the bore's wall and the shaft (from inside the pin out through
  // the plate) crosses them both however deep the bodies may touch.
  const auto a = p.cage.append_vertex({-0.5, 0.3, 0.7});
  const auto b = p.cage.append_vertex({-1.6, 0.3, 0.7});
  const auto c = p.cage.append_vertex({-1.6, 0.3, 1.1});
  const auto d = p.cage.append_vertex({-0.5, 0.3, 1.1});
  p.cage.append_quad("spike", {a, b, c, d});
  CageBodies through = bodies_of(p, 0, 1, p.reach);
  through.quad_body.back() = 2;
  EXPECT_TRUE(fails(&through));
}

TEST_F(CageContractTest, ContactDepthIsTheShortestMoveThatPartsTwoQuads) {
  using Q = std::array<CagePoint, 4>;
  const Q flat{{{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}};
  struct Case {
    const char* name;
    Q other;
    double depth;
  };
  const std::vector<Case> cases = {
      {"apart", {{{3, 0, 0}, {4, 0, 0}, {4, 1, 0}, {3, 1, 0}}}, 0.0},
      {"on the same plane, overlapping", {{{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}}}, 0.0},
      {"upright, its lower side 0.01 through", {{{0.5, 1, -0.01}, {1.5, 1, -0.01}, {1.5, 1, 1}, {0.5, 1, 1}}}, 0.01},
      {"upright, across the square", {{{0.5, 1, -1}, {1.5, 1, -1}, {1.5, 1, 1}, {0.5, 1, 1}}}, 1.0},
      {"upright, its side 0.02 over the square's edge", {{{1.98, 1, -1}, {3, 1, -1}, {3, 1, 1}, {1.98, 1, 1}}}, 0.02},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(_quad_contact_depth(flat, c.other), c.depth, 1e-12) << c.name;
    EXPECT_NEAR(_quad_contact_depth(c.other, flat), c.depth, 1e-12) << c.name;
  }
}

TEST_F(CageContractTest, BodiesMeetingAlongOneLineTouchUnlessTheirSheetsPassThroughEachOther) {
  // Four unwelded half sheets ending at the line x = 2, z = 0, in turn round the line: flat x 2..4
  // (0 degrees), upright z 0..2 (90), flat x 0..2 (180), upright z 0..-2 (270), each of the body
  // `of_half` gives it; body 1's vertices along the line lie `shift` beside body 0's (0: the two
  // bodies' cages have the same vertices there).
  auto contract = [](std::array<int, 4> of_half, double shift) {
    QuadObjBuilder b(0.0);
    CageBodies bodies;
    bodies.contact_depth = 0.01;
    const std::array<std::array<double, 2>, 4> way{{{1.0, 0.0}, {0.0, 1.0}, {-1.0, 0.0}, {0.0, -1.0}}};
    for (std::size_t h = 0; h < 4; ++h) {
      const double dy = of_half[h] == 1 ? shift : 0.0;
      std::vector<std::vector<std::int64_t>> ids(3, std::vector<std::int64_t>(3));
      for (int i = 0; i <= 2; ++i)
        for (int j = 0; j <= 2; ++j)
          ids[i][j] = b.append_vertex({2.0 + way[h][0] * i, 1.0 * j + (j == 1 ? dy : 0.0), way[h][1] * i});
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) b.append_quad("half", {ids[i][j], ids[i + 1][j], ids[i + 1][j + 1], ids[i][j + 1]});
      bodies.quad_body.insert(bodies.quad_body.end(), 4, of_half[h]);
    }
    return failure_text([&] { _builder_topology_contract_v1763(b, 0.0, false, &bodies); });
  };
  for (const double shift : {0.0, 0.3}) {
    SCOPED_TRACE(shift);
    // Two blocks touching along an edge (their two faces each side by side round the line).
    EXPECT_EQ(contract({0, 1, 1, 0}, shift), "");
    // A flat sheet of one body and an upright one of another crossing along the line, or three
    // halves of one body there: crossing.
    for (const std::array<int, 4> of_half : {std::array<int, 4>{0, 1, 0, 1}, std::array<int, 4>{0, 0, 0, 1}})
      EXPECT_NE(contract(of_half, shift).find("self-intersects"), std::string::npos)
          << of_half[0] << of_half[1] << of_half[2] << of_half[3];
  }
}

TEST_F(CageContractTest, CagesOfTwoBodiesLyingOnOneAnotherOnTheSameVerticesTouch) {
  // A block's face standing on a plate: two unwelded 3 x 3 grids on the same positions.
  QuadObjBuilder b(0.0);
  for (int sheet = 0; sheet < 2; ++sheet) {
    std::vector<std::vector<std::int64_t>> ids(4, std::vector<std::int64_t>(4));
    for (int i = 0; i <= 3; ++i)
      for (int j = 0; j <= 3; ++j) ids[i][j] = b.append_vertex({1.0 * i, 1.0 * j, 0.0});
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) b.append_quad("sheet", {ids[i][j], ids[i + 1][j], ids[i + 1][j + 1], ids[i][j + 1]});
  }
  CageBodies two;
  two.contact_depth = 0.01;
  for (int sheet = 0; sheet < 2; ++sheet) two.quad_body.insert(two.quad_body.end(), 9, sheet);
  EXPECT_EQ(failure_text([&] { _builder_topology_contract_v1763(b, 0.0, false, &two); }), "");
  // The same two sheets in one body's cage lie on one another and cross.
  CageBodies one = two;
  std::fill(one.quad_body.begin(), one.quad_body.end(), 0);
  EXPECT_NE(failure_text([&] { _builder_topology_contract_v1763(b, 0.0, false, &one); }).find("self-intersects"),
            std::string::npos);
}

namespace {

// A cage's quads from 0, as the crossing search takes them.
std::vector<std::array<std::int64_t, 4>> zero_based_quads(const QuadObjBuilder& b) {
  std::vector<std::array<std::int64_t, 4>> out;
  for (const auto& [group, ids] : b.quads) out.push_back({ids[0] - 1, ids[1] - 1, ids[2] - 1, ids[3] - 1});
  return out;
}

// A vertical quad through the box's top face at (x, y), away from every cage vertex.
void add_spike(QuadObjBuilder& b, double x, double y) {
  const auto a = b.append_vertex({x, y, 4.0});
  const auto c = b.append_vertex({x + 0.4, y, 4.0});
  const auto d = b.append_vertex({x + 0.4, y, 6.0});
  const auto e = b.append_vertex({x, y, 6.0});
  b.append_quad("spike", {a, c, d, e});
}

}  // namespace

TEST_F(CageContractTest, ChecksOfOneCageInTurnGiveEachTheAnswerOfAFreshCheck) {
  // Three spikes through the top, and a quad hovering 1e-4 over it, which only a search with a
  // wider tolerance than the gap sees.
  QuadObjBuilder b = box_cage(10, 8, 5, 4);
  add_spike(b, 4.3, 3.3);
  add_spike(b, 1.3, 1.3);
  add_spike(b, 7.3, 5.3);
  const auto h0 = b.append_vertex({3.2, 0.3, 5.0001}), h1 = b.append_vertex({3.7, 0.3, 5.0001});
  const auto h2 = b.append_vertex({3.7, 0.7, 5.0001}), h3 = b.append_vertex({3.2, 0.7, 5.0001});
  b.append_quad("hover", {h0, h1, h2, h3});
  const std::vector<std::array<std::int64_t, 4>> quads = zero_based_quads(b);
  // A fresh check of the same cage: one more quad far away, each time at another place, which
  // meets nothing and takes no part in any pair, makes it a cage that no check has seen.
  double far_x = 500.0;
  auto fresh = [&](double eps, long long limit) {
    QuadObjBuilder other = b;
    add_far_quad(other, 1.0, far_x += 10.0);
    return _cage_self_intersections(other.vertices, zero_based_quads(other), eps, limit);
  };
  struct Ask {
    double eps;
    long long limit;
  };
  const std::vector<Ask> asks = {{1e-9, 1}, {1e-9, 64}, {1e-9, 1}, {1e-3, 64}, {1e-9, 2}, {1e-9, 64}, {1e-3, 1}};
  // The fresh answers first, then the checks of the one cage one after another.
  std::vector<zr_vantro_engine::SelfIntersectionReport> wanted;
  for (const Ask& a : asks) wanted.push_back(fresh(a.eps, a.limit));
  std::size_t most = 0;
  for (std::size_t k = 0; k < asks.size(); ++k) {
    const Ask& a = asks[k];
    const auto got = _cage_self_intersections(b.vertices, quads, a.eps, a.limit);
    const auto& want = wanted[k];
    EXPECT_EQ(got.intersections, want.intersections) << a.eps << " " << a.limit;
    EXPECT_EQ(got.candidate_pairs, want.candidate_pairs) << a.eps << " " << a.limit;
    EXPECT_EQ(got.early_exit, want.early_exit) << a.eps << " " << a.limit;
    EXPECT_LE(static_cast<long long>(got.intersections.size()), a.limit);
    most = std::max(most, got.intersections.size());
  }
  // Each spike crosses the top; the hovering quad too within 1e-3.
  EXPECT_GE(most, 4u);
  EXPECT_GE(_cage_self_intersections(b.vertices, quads, 1e-9, 64).intersections.size(), 3u);
  EXPECT_GT(_cage_self_intersections(b.vertices, quads, 1e-3, 64).intersections.size(),
            _cage_self_intersections(b.vertices, quads, 1e-9, 64).intersections.size());

  // The cage changed: a spike lifted clear of the top crosses no more, and put back, it does again.
  const std::size_t crossing = _cage_self_intersections(b.vertices, quads, 1e-9, 64).intersections.size();
  QuadObjBuilder lifted = b;
  for (std::size_t v = lifted.vertices.size() - 16; v < lifted.vertices.size() - 12; ++v) lifted.vertices[v][2] += 3.0;
  EXPECT_EQ(_cage_self_intersections(lifted.vertices, quads, 1e-9, 64).intersections.size(), crossing - 1);
  EXPECT_EQ(_cage_self_intersections(b.vertices, quads, 1e-9, 64).intersections.size(), crossing);
  // One bit of one vertex is another cage as well.
  QuadObjBuilder nudged = b;
  nudged.vertices[h0 - 1][2] = std::nextafter(5.0, 0.0);
  nudged.vertices[h1 - 1][2] = nudged.vertices[h2 - 1][2] = nudged.vertices[h3 - 1][2] = std::nextafter(5.0, 0.0);
  EXPECT_EQ(_cage_self_intersections(nudged.vertices, quads, 1e-9, 64).intersections.size(), crossing + 1);
  EXPECT_EQ(_cage_self_intersections(b.vertices, quads, 1e-9, 64).intersections.size(), crossing);
}

namespace {

// The id of the cage's vertex at p.
std::int64_t vertex_at(const QuadObjBuilder& b, const CagePoint& p) {
  for (std::size_t v = 0; v < b.vertices.size(); ++v)
    if (b.vertices[v] == p) return static_cast<std::int64_t>(v) + 1;
  ADD_FAILURE() << "no vertex at " << p[0] << " " << p[1] << " " << p[2];
  return 1;
}

using zrv_test::expect_same_report;

}  // namespace

TEST_F(CageContractTest, LargeCageChangedAFaceAtATimeIsCheckedAsAFreshCheckChecksIt) {
  // An open box of 16820 quads, grown as a run's cage grows and changed as its rims are pinned:
  // a lid strip on its rim (the wall quad under it is no rim quad any more), spikes through its
  // floor, then a wall vertex pulled across the box through the far wall, and put back. Each
  // check follows the check of the cage before it, and must answer as a check of that cage alone.
  QuadObjBuilder open = box_cage(10, 8, 5, 58, true);
  ASSERT_GE(open.quads.size(), 16384u);
  QuadObjBuilder grown = open;
  // The front wall's top row, at x = i / 58 x 10 as the box lays it.
  const double x0 = 20.0 / 58.0 * 10.0, x1 = 21.0 / 58.0 * 10.0;
  const std::int64_t r0 = vertex_at(grown, {x0, 0.0, 5.0}), r1 = vertex_at(grown, {x1, 0.0, 5.0});
  const auto l0 = grown.append_vertex({x1, 0.1, 5.0}), l1 = grown.append_vertex({x0, 0.1, 5.0});
  grown.append_quad("lid", {r0, r1, l0, l1});
  for (const double x : {2.3, 5.1, 7.7}) {
    const auto a = grown.append_vertex({x, 3.1, -1.0}), c = grown.append_vertex({x + 0.3, 3.1, -1.0});
    const auto d = grown.append_vertex({x + 0.3, 3.1, 1.0}), e = grown.append_vertex({x, 3.1, 1.0});
    grown.append_quad("spike", {a, c, d, e});
  }
  QuadObjBuilder pulled = grown;
  pulled.vertices[static_cast<std::size_t>(vertex_at(pulled, {0.0, 4.0, 2.5}) - 1)][0] = 10.5;

  auto check = [](const QuadObjBuilder& b, double eps, long long limit, bool rim_contact) {
    return _cage_self_intersections(b.vertices, zero_based_quads(b), eps, limit, rim_contact);
  };
  auto fresh = [&](const QuadObjBuilder& b, double eps, long long limit, bool rim_contact) {
    _forget_crossing_indexes();
    return check(b, eps, limit, rim_contact);
  };
  for (const bool rim_contact : {false, true}) {
    const double eps = 1e-6;
    _forget_crossing_indexes();
    const auto clear = check(open, eps, 64, rim_contact);
    EXPECT_TRUE(clear.intersections.empty());
    std::vector<zr_vantro_engine::SelfIntersectionReport> in_turn;
    for (const QuadObjBuilder* b : {&grown, &pulled, &grown, &open}) in_turn.push_back(check(*b, eps, 64, rim_contact));
    // A lower limit than the crossings of the cage stops at the first crossing, as fresh.
    const auto first_only = check(pulled, eps, 1, rim_contact);
    const std::vector<zr_vantro_engine::SelfIntersectionReport> alone = {
        fresh(grown, eps, 64, rim_contact), fresh(pulled, eps, 64, rim_contact), fresh(grown, eps, 64, rim_contact),
        fresh(open, eps, 64, rim_contact)};
    for (std::size_t k = 0; k < alone.size(); ++k) expect_same_report(in_turn[k], alone[k], std::to_string(k));
    check(grown, eps, 64, rim_contact);
    expect_same_report(first_only, fresh(pulled, eps, 1, rim_contact), "first only");
    EXPECT_TRUE(first_only.early_exit);
    // Each spike crosses the floor; the pulled wall crosses the far wall as well.
    EXPECT_GE(alone[0].intersections.size(), 3u);
    EXPECT_GT(alone[1].intersections.size(), alone[0].intersections.size());
  }
  _forget_crossing_indexes();
}

namespace {

// A flat sheet of k x k patches of 8 x 8 unit quads, each patch with vertices of its own, laid
// edge to edge: neighbouring patches meet on coincident vertices, as a region's faces built one
// patch each leave them, and only the merge of those vertices keeps their seams from being rims
// that touch.
QuadObjBuilder sheet_of_patches(int k) {
  QuadObjBuilder b;
  for (int pj = 0; pj < k; ++pj)
    for (int pi = 0; pi < k; ++pi) {
      std::vector<std::vector<std::int64_t>> id(9);
      for (int j = 0; j <= 8; ++j)
        for (int i = 0; i <= 8; ++i)
          id[static_cast<std::size_t>(j)].push_back(b.append_vertex({double(8 * pi + i), double(8 * pj + j), 0.0}));
      for (std::size_t j = 0; j < 8; ++j)
        for (std::size_t i = 0; i < 8; ++i)
          b.append_quad("patch", {id[j][i], id[j][i + 1], id[j + 1][i + 1], id[j + 1][i]});
    }
  return b;
}

}  // namespace

TEST_F(CageContractTest, LargeUnweldedCageChangedInTurnMergesItsSeamsAsAFreshCheck) {
  // Checked with rim contact crossing, a seam counts only while its vertices stay merged. In turn:
  // the sheet; a seam vertex moved off its twins (its seam turns to touching rims); the sheet
  // again (merged once more); a patch added past the sheet's edge on vertices of its own at the
  // edge's (new vertices joining old ones); and that patch with its seam vertex moved off the
  // edge. Each check follows the one before it and must answer as that cage checked alone.
  const int k = 17;
  const QuadObjBuilder sheet = sheet_of_patches(k);
  ASSERT_GE(sheet.quads.size(), 16384u);
  const double seam = 8.0 * 8.0;
  QuadObjBuilder nudged = sheet;
  nudged.vertices[static_cast<std::size_t>(vertex_at(nudged, {seam, 40.0, 0.0}) - 1)][0] += 1e-7;
  QuadObjBuilder added = sheet;
  {
    const double edge = 8.0 * k;
    std::vector<std::vector<std::int64_t>> id(9);
    for (int j = 0; j <= 8; ++j)
      for (int i = 0; i <= 8; ++i)
        id[static_cast<std::size_t>(j)].push_back(added.append_vertex({edge + i, double(j), 0.0}));
    for (std::size_t j = 0; j < 8; ++j)
      for (std::size_t i = 0; i < 8; ++i)
        added.append_quad("added", {id[j][i], id[j][i + 1], id[j + 1][i + 1], id[j + 1][i]});
  }
  QuadObjBuilder added_apart = added;
  added_apart.vertices[added_apart.vertices.size() - 81 + 9 * 4][0] -= 1e-7;

  const double eps = 1e-6;
  auto check = [&](const QuadObjBuilder& b) {
    return _cage_self_intersections(b.vertices, zero_based_quads(b), eps, 64, true);
  };
  _forget_crossing_indexes();
  const std::vector<const QuadObjBuilder*> cages = {&sheet, &nudged, &sheet, &added, &added_apart, &added};
  std::vector<zr_vantro_engine::SelfIntersectionReport> in_turn;
  for (const QuadObjBuilder* b : cages) in_turn.push_back(check(*b));
  for (std::size_t c = 0; c < cages.size(); ++c) {
    _forget_crossing_indexes();
    expect_same_report(in_turn[c], check(*cages[c]), std::to_string(c));
  }
  EXPECT_TRUE(in_turn[0].intersections.empty());
  EXPECT_FALSE(in_turn[1].intersections.empty());
  EXPECT_TRUE(in_turn[3].intersections.empty());
  EXPECT_FALSE(in_turn[4].intersections.empty());
  _forget_crossing_indexes();
}

TEST_F(CageContractTest, LargeCageAskedWithBodiesAndWithoutInTurnAnswersAsFreshChecks) {
  // The run's cage is asked after each face both as the output check asks (with its bodies) and
  // without them, and whether it crosses at all: a box of 16820 quads (one body) grown by spikes
  // through its floor (another body), one at a time, then one spike lifted clear. Each answer must
  // be the answer of a check of that cage alone, whatever the checks before it asked.
  const QuadObjBuilder open = box_cage(10, 8, 5, 58, true);
  ASSERT_GE(open.quads.size(), 16384u);
  std::vector<QuadObjBuilder> cages{open};
  for (const double x : {2.3, 5.1, 7.7}) {
    QuadObjBuilder b = cages.back();
    const auto a = b.append_vertex({x, 3.1, -1.0}), c = b.append_vertex({x + 0.3, 3.1, -1.0});
    const auto d = b.append_vertex({x + 0.3, 3.1, 1.0}), e = b.append_vertex({x, 3.1, 1.0});
    b.append_quad("spike", {a, c, d, e});
    cages.push_back(std::move(b));
  }
  QuadObjBuilder lifted = cages.back();
  for (std::size_t v = lifted.vertices.size() - 4; v < lifted.vertices.size(); ++v) lifted.vertices[v][2] += 3.0;
  cages.push_back(lifted);
  auto bodies_of_cage = [&](const QuadObjBuilder& b) {
    CageBodies bodies;
    bodies.quad_body.assign(b.quads.size(), 0);
    for (std::size_t q = open.quads.size(); q < b.quads.size(); ++q) bodies.quad_body[q] = 1;
    bodies.contact_depth = 1e-4;
    return bodies;
  };
  const double eps = std::max(OBJ_EPSILON_FLOOR, open._tol * OBJ_EPSILON_FRACTION);
  struct Answers {
    zr_vantro_engine::SelfIntersectionReport plain, with_bodies;
    bool crosses = false;
  };
  auto ask = [&](const QuadObjBuilder& b) {
    const CageBodies bodies = bodies_of_cage(b);
    Answers out;
    out.plain = _cage_self_intersections(b.vertices, zero_based_quads(b), eps, 4096);
    out.with_bodies = _cage_self_intersections(b.vertices, zero_based_quads(b), eps, 8, false, std::nullopt, &bodies);
    out.crosses = cage_crosses(b);
    return out;
  };
  _forget_crossing_indexes();
  std::vector<Answers> in_turn;
  for (const QuadObjBuilder& b : cages) in_turn.push_back(ask(b));
  for (std::size_t k = 0; k < cages.size(); ++k) {
    _forget_crossing_indexes();
    const CageBodies bodies = bodies_of_cage(cages[k]);
    const auto plain = _cage_self_intersections(cages[k].vertices, zero_based_quads(cages[k]), eps, 4096);
    _forget_crossing_indexes();
    const auto with_bodies =
        _cage_self_intersections(cages[k].vertices, zero_based_quads(cages[k]), eps, 8, false, std::nullopt, &bodies);
    _forget_crossing_indexes();
    const bool crosses = cage_crosses(cages[k]);
    expect_same_report(in_turn[k].plain, plain, "plain " + std::to_string(k));
    expect_same_report(in_turn[k].with_bodies, with_bodies, "bodies " + std::to_string(k));
    EXPECT_EQ(in_turn[k].crosses, crosses) << k;
    // Each spike crosses the floor; lifted clear, the last one no more.
    EXPECT_EQ(plain.intersections.empty(), k == 0) << k;
    EXPECT_EQ(crosses, k != 0) << k;
  }
  EXPECT_LT(in_turn[4].plain.intersections.size(), in_turn[3].plain.intersections.size());
  EXPECT_GT(in_turn[3].plain.intersections.size(), in_turn[2].plain.intersections.size());
  _forget_crossing_indexes();
}

TEST_F(CageContractTest, SmallCagesAskedInTurnAmongManyOthersAnswerAsFreshChecks) {
  // A run's cage on a model of few faces stays small: a box of 96 quads grown by spikes through
  // its top one at a time, one spike then lifted clear, and each earlier cage asked again. After
  // each check of it come checks of other small cages (each grid pair shifted its own way, more
  // of them than the checks keep), as the rim checks of a run come between. Every answer, of
  // the whole search, of a search stopping at the first crossing, of whether it crosses and of
  // the crossings of its last quads, must be that of a check of that cage alone.
  const QuadObjBuilder base = box_cage(10, 8, 5, 4);
  std::vector<QuadObjBuilder> cages{base};
  for (const auto& [x, y] : std::vector<std::pair<double, double>>{{4.3, 3.3}, {1.3, 1.3}, {7.3, 5.3}}) {
    QuadObjBuilder b = cages.back();
    add_spike(b, x, y);
    cages.push_back(std::move(b));
  }
  QuadObjBuilder lifted = cages.back();
  for (std::size_t v = lifted.vertices.size() - 4; v < lifted.vertices.size(); ++v) lifted.vertices[v][2] += 3.0;
  cages.push_back(lifted);
  const std::vector<std::size_t> order = {0, 1, 2, 3, 4, 2, 0, 3, 1, 4};
  const double eps = std::max(OBJ_EPSILON_FLOOR, base._tol * OBJ_EPSILON_FRACTION);
  struct Answers {
    zr_vantro_engine::SelfIntersectionReport all, first;
    bool crosses = false;
    std::optional<CageCrossingsOf> last_quads;
  };
  auto ask = [&](const QuadObjBuilder& b) {
    const auto quads = zero_based_quads(b);
    std::vector<long long> last;
    for (long long q = static_cast<long long>(base.quads.size()) - 8; q < static_cast<long long>(quads.size()); ++q)
      last.push_back(q);
    Answers out;
    out.all = _cage_self_intersections(b.vertices, quads, eps, 4096);
    out.first = _cage_self_intersections(b.vertices, quads, eps, 1);
    out.crosses = cage_crosses(b);
    out.last_quads = _cage_crossings_of(b.vertices, quads, last, eps, 4096);
    return out;
  };
  int shifted = 0;
  auto others_between = [&] {
    for (int k = 0; k < 80; ++k) {
      const QuadObjBuilder other = top_and_front_grids({0.0, 0.0, 1e-3 * ++shifted});
      _cage_self_intersections(other.vertices, zero_based_quads(other), eps, 4096);
      _cage_crossings_of(other.vertices, zero_based_quads(other), {0, 1}, eps, 4096);
    }
  };
  _forget_crossing_indexes();
  std::vector<Answers> in_turn;
  for (std::size_t k : order) {
    in_turn.push_back(ask(cages[k]));
    if (in_turn.size() % 2 == 0) others_between();
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::string what = "check " + std::to_string(i) + " of cage " + std::to_string(order[i]);
    _forget_crossing_indexes();
    const Answers alone = ask(cages[order[i]]);
    expect_same_report(in_turn[i].all, alone.all, what + " (all)");
    expect_same_report(in_turn[i].first, alone.first, what + " (first)");
    EXPECT_EQ(in_turn[i].crosses, alone.crosses) << what;
    ASSERT_EQ(in_turn[i].last_quads.has_value(), alone.last_quads.has_value()) << what;
    if (alone.last_quads) {
      EXPECT_EQ(in_turn[i].last_quads->intersections, alone.last_quads->intersections) << what;
      EXPECT_EQ(in_turn[i].last_quads->self_crossing_quads, alone.last_quads->self_crossing_quads) << what;
    }
    // The spikes cross the top, one pair each at least; lifted clear, the last no more.
    const std::size_t spikes = order[i] == 4 ? 2 : order[i];
    EXPECT_EQ(alone.crosses, spikes > 0) << what;
    EXPECT_GE(alone.all.intersections.size(), spikes) << what;
  }
  EXPECT_LT(in_turn[4].all.intersections.size(), in_turn[3].all.intersections.size());
  _forget_crossing_indexes();
}

// The crossings of some quads of a cage, searched round those quads alone: what the search of the
// whole cage lists with one of them, by the same rules (rim contact, bodies), whichever quads are
// asked about; and no answer where the whole search would stop at its pair budget.
TEST_F(CageContractTest, CrossingsOfSomeQuadsAreThoseTheWholeSearchListsWithThem) {
  QuadObjBuilder spiked = box_cage(10, 8, 5, 4);
  add_spike(spiked, 4.3, 3.3);
  add_spike(spiked, 1.3, 1.3);
  const PinInBore pin = pin_in_bore();
  const CageBodies touching = bodies_of(pin, 0, 1, pin.reach);
  struct Case {
    const char* what;
    QuadObjBuilder cage;
    bool rim_contact_crosses;
    const CageBodies* bodies;
  };
  const std::vector<Case> cases = {
      {"a box with spikes through its top", spiked, false, nullptr},
      {"grids touching along an edge of their own spacing", top_and_front_grids(), false, nullptr},
      {"the same grids, their touch counted", top_and_front_grids(), true, nullptr},
      {"front grid pushed through the top", top_and_front_grids({0, 0.05, 0.05}), false, nullptr},
      {"a pin in its bore as one cage", pin.cage, false, nullptr},
      {"a pin in its bore, the bodies touching", pin.cage, false, &touching},
  };
  for (const Case& c : cases) {
    const std::vector<std::array<std::int64_t, 4>> quads = zero_based_quads(c.cage);
    const long long n = static_cast<long long>(quads.size());
    const double eps = 1e-6;
    const zr_vantro_engine::SelfIntersectionReport whole =
        _cage_self_intersections(c.cage.vertices, quads, eps, 1000000, c.rim_contact_crosses, std::nullopt, c.bodies);
    ASSERT_FALSE(whole.truncated || whole.early_exit) << c.what;
    // The last quads (the spikes, the front grid, the pin), the first ones, every third one.
    std::vector<std::vector<long long>> asked(3);
    for (long long q = 0; q < n; ++q) {
      if (q >= n - n / 4) asked[0].push_back(q);
      if (q < n / 3) asked[1].push_back(q);
      if (q % 3 == 0) asked[2].push_back(q);
    }
    bool any = false;
    for (const std::vector<long long>& among : asked) {
      const std::vector<bool> is_among = [&] {
        std::vector<bool> out(static_cast<std::size_t>(n), false);
        for (long long q : among) out[static_cast<std::size_t>(q)] = true;
        return out;
      }();
      std::vector<std::pair<long long, long long>> pairs;
      for (const auto& pr : whole.intersections)
        if (is_among[static_cast<std::size_t>(pr.first)] || is_among[static_cast<std::size_t>(pr.second)]) pairs.push_back(pr);
      std::vector<long long> bow_ties;
      for (long long q : whole.self_crossing_quads)
        if (is_among[static_cast<std::size_t>(q)]) bow_ties.push_back(q);
      const std::optional<CageCrossingsOf> of =
          _cage_crossings_of(c.cage.vertices, quads, among, eps, 1000000, c.rim_contact_crosses, std::nullopt, c.bodies);
      ASSERT_TRUE(of) << c.what;
      EXPECT_EQ(of->intersections, pairs) << c.what;
      EXPECT_EQ(of->self_crossing_quads, bow_ties) << c.what;
      any = any || !pairs.empty();
    }
    const bool crossing = !whole.intersections.empty();
    EXPECT_EQ(any, crossing) << c.what;
  }
  // Every case that crosses as one cage was asked about crossings.
  EXPECT_FALSE(_cage_self_intersections(spiked.vertices, zero_based_quads(spiked), 1e-6, 8).intersections.empty());

  // 1200 stacked plates whose boxes all overlap: the whole search stops at its budget.
  QuadObjBuilder crowded(0.0);
  for (int k = 0; k < 1200; ++k) {
    const double z = 5e-4 * k;
    crowded.append_quad("plate", {crowded.append_vertex({0, 0, z}), crowded.append_vertex({1, 0, z + 1}),
                                  crowded.append_vertex({1, 1, z + 1}), crowded.append_vertex({0, 1, z})});
  }
  EXPECT_FALSE(_cage_crossings_of(crowded.vertices, zero_based_quads(crowded), {0, 1, 2}, 1e-9, 1000000));
  // A low hit limit stops it too, where the cage has more candidate pairs than that.
  EXPECT_FALSE(_cage_crossings_of(spiked.vertices, zero_based_quads(spiked), {0}, 1e-6, 2));
  _forget_crossing_indexes();
}
