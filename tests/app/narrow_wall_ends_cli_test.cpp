// `zrvantro convert` of a flat ring with the narrow fillets on its hole, each fillet built on its
// own before the ring: a fillet of the soap box's floor (faces 9 to 16, 0.2 mm quarter rounds)
// is a strip some 0.3 mm across, its short sides the arcs it shares with the fillets beside it.
// The layout's corner search sees each short side as one corner, and the corners it added to
// those lay part way along the sides, so that the fillets met the ring's hole edge on no vertex
// of their cages where two of them meet: the ring took a fillet's vertex 0.15 mm up the arc for
// its rim, or kept a rim vertex of its own there that no fillet's cage used.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "platform/workbench/design.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"
#include "tests/support/walled_hole_checks.hpp"

namespace {

namespace zve = zr_vantro_engine;
using cli_test::PrivateRun;

// The soap box's faces `numbers` (the ring 0 first) converted with `answers`: a sound cage whose
// rims at the ring's walled hole are one polyline of vertices both cages use, each on the hole's
// edge within 0.001 mm, and where two fillets meet on the hole's edge, one vertex of the ring's
// and both fillets' cages stands on their common vertex (`fillets_meet`: some two of the fillets
// share an arc). `written` (or null) takes the cage. Call it through ASSERT_NO_FATAL_FAILURE.
void expect_fillet_ends_on_the_ring(const std::vector<int>& numbers, const std::string& answers,
                                    bool fillets_meet = true, zve::QuadMesh* written = nullptr) {
  const std::string model = zrv_test::step_model_path("ec_soapbox-A.stp");
  std::string list;
  for (int f : numbers) list += (list.empty() ? "0:" : ",0:") + std::to_string(f);
  const PrivateRun run(fmt::format("convert '{}' --faces {} --all-regions{} --output obj --quiet --language en",
                                   model, list, answers));
  ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
  // The region's faces are built apart: one by one, or the holed ring last on its fillets' cages.
  EXPECT_TRUE(run.logged("faces built one by one") || run.logged("its holed faces last: kept")) << run.log;
  const std::string obj = cli_test::line_after(run.r.out, "OBJ: ");
  const zve::QuadMesh cage = cli_test::quad_mesh_of(obj);
  if (written) *written = cage;
  const zrv_test::SelectedFaces selected(model, numbers);
  const zrv_test::CageOnFaces on = cli_test::expect_sound_cage(obj, cage, selected);
  EXPECT_EQ(on.facing_in, 0);

  const auto all = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(model));
  std::vector<platform::Ptr<platform::BRepFace>> faces;
  for (int f : numbers) faces.push_back(all.at(static_cast<std::size_t>(f)));
  zrv_test::expect_walled_holes_open_on_shared_rims(cage, faces, 0.0001);

  // The face each quad lies on: the selected face nearest its centre.
  auto face_of = [&](const zve::Quad& q) { return zrv_test::face_of_quad(cage, q, faces); };
  int junctions = 0;
  for (std::size_t a = 1; a < faces.size(); ++a)
    for (std::size_t b = a + 1; b < faces.size(); ++b)
      for (const auto& arc : zrv_test::shared_edges(faces[a], faces[b]))
        for (const auto& end : {arc->startVertex(), arc->endVertex()}) {
          const auto g = end->geometry();
          const zve::Vec3 p{g->x(), g->y(), g->z()};
          double to_ring = INFINITY;
          for (const auto& e : zrv_test::shared_edges(faces[0], faces[a]))
            to_ring = std::min(to_ring, zrv_test::walled_detail::distance_to_edge(e, p));
          if (!(to_ring <= 1e-7)) continue;  // the arc's end on the wall beyond the fillets
          ++junctions;
          SCOPED_TRACE(fmt::format("fillets {} and {} at ({:.4f}, {:.4f}, {:.4f}) cm", numbers[a], numbers[b], p[0], p[1], p[2]));
          std::set<std::size_t> meeting;
          for (const auto& q : cage.quads)
            for (int v : q)
              if (zve::_dist(cage.verts[static_cast<std::size_t>(v)], p) <= 0.0001) meeting.insert(face_of(q));
          EXPECT_EQ(meeting, (std::set<std::size_t>{0, a, b}));
        }
  if (fillets_meet) {
    EXPECT_GT(junctions, 0);
  }
}

TEST(ZrvantroNarrowWallEnds, TwoFilletsOnTheRingsHoleMeetItOnOneVertex) {
  ASSERT_NO_FATAL_FAILURE(expect_fillet_ends_on_the_ring({0, 9, 10}, ""));
}

// The ring with some of its hole's fillets, none of them beside another: ring and fillets make one
// region whose hole loop runs up each fillet and back along the ring's bare hole edge, and the
// region's own cage filled the hole across it. Its faces are built one by one instead, the hole
// left open on the fillets' rims.
TEST(ZrvantroNarrowWallEnds, FilletsOnPartOfTheRingsHoleLeaveItOpen) {
  for (const std::vector<int>& faces : {std::vector<int>{0, 10, 12}, std::vector<int>{0, 11, 14}, std::vector<int>{0, 9, 13}}) {
    SCOPED_TRACE(fmt::format("faces {}", fmt::join(faces, ",")));
    ASSERT_NO_FATAL_FAILURE(expect_fillet_ends_on_the_ring(faces, "", false));
  }
}

// Every fillet of the hole with the ring: the ring is one ring of quads from the cages on its
// outer rim to those on its hole, and eight fillets meet it at eight junctions.
TEST(ZrvantroNarrowWallEnds, TheRingsWholeHoleMeetsItsFilletsOnSharedVerticesOnly) {
  std::vector<int> faces;
  for (int f = 0; f <= 16; ++f) faces.push_back(f);
  ASSERT_NO_FATAL_FAILURE(expect_fillet_ends_on_the_ring(
      faces, " --answer OK --answer OK --answer all --answer OK --answer all --answer OK --answer all --answer OK --answer all"));
}

// Every fillet of the hole with the ring, none of its outer rim: the ring is too narrow (0.1 mm)
// for a cell of its own cage, and the ring of quads along its cage's coarse rim crossed the
// fillets' first quads (8 crossing pairs). It is one ring of quads across it instead, each quad
// from two of the fillets' vertices on the hole's edge to two on the ring's outer edge.
TEST(ZrvantroNarrowWallEnds, TheRingWithItsHolesFilletsAloneIsOneRingAcrossItsWidth) {
  std::vector<int> numbers{0};
  for (int f = 9; f <= 16; ++f) numbers.push_back(f);
  zve::QuadMesh cage;
  ASSERT_NO_FATAL_FAILURE(expect_fillet_ends_on_the_ring(numbers, "", true, &cage));

  const auto all = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(
      zrv_test::step_model_path("ec_soapbox-A.stp")));
  const auto& ring = all.at(0);
  std::vector<platform::Ptr<platform::BRepEdge>> outer, hole;
  for (int f = 1; f <= 16; ++f)
    for (const auto& e : zrv_test::shared_edges(ring, all.at(static_cast<std::size_t>(f)))) (f <= 8 ? outer : hole).push_back(e);
  ASSERT_EQ(outer.size(), 8u);
  ASSERT_EQ(hole.size(), 8u);
  auto to_edges = [](const std::vector<platform::Ptr<platform::BRepEdge>>& edges, const zve::Vec3& p) {
    double d = INFINITY;
    for (const auto& e : edges) d = std::min(d, zrv_test::walled_detail::distance_to_edge(e, p));
    return d;
  };
  // The ring's quads: those whose four vertices lie on the ring (a fillet's quads rise off it).
  int ring_quads = 0;
  for (const zve::Quad& q : cage.quads) {
    int on_ring = 0, on_outer = 0, on_hole = 0;
    for (int v : q) {
      const zve::Vec3& p = cage.verts[static_cast<std::size_t>(v)];
      const auto foot = zrv_test::walled_detail::foot_on_face(ring, p);
      if (foot && zve::_dist(foot->first, p) <= 1e-5) ++on_ring;
      if (to_edges(outer, p) <= 1e-5) ++on_outer;
      if (to_edges(hole, p) <= 1e-5) ++on_hole;
    }
    if (on_ring < 4) continue;
    ++ring_quads;
    EXPECT_EQ(on_outer, 2) << "ring quad " << ring_quads;
    EXPECT_EQ(on_hole, 2) << "ring quad " << ring_quads;
  }
  EXPECT_GT(ring_quads, 8);
}

}  // namespace
