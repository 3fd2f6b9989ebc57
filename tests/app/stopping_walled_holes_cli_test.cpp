// `zrvantro convert` of selections whose walled holes no cage of the holed face can open on the
// rim vertices of the cages beside it: the run builds the face another way instead of stopping,
// its holes stay open and their rims are the walls' rims, node for node.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/workbench/design.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/sheet_checks.hpp"
#include "tests/support/step_models.hpp"
#include "tests/support/walled_hole_checks.hpp"
#include "zr_vx_core/host/cage_coverage.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace {

using cli_test::line_after;
using cli_test::PrivateRun;

struct StoppingCase {
  const char* model;   // a file of tests/data/step
  const char* select;  // --faces as the command line takes it ("all": every face of the model)
  bool closed;         // the selection is a whole closed body: no edge stays open anywhere
};

// The edges of every walled hole among `faces`: those a holed face shares with a wall on its rim.
std::vector<platform::Ptr<platform::BRepEdge>> walled_rims(const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  std::vector<platform::Ptr<platform::BRepEdge>> out;
  for (const auto& [holed, wall] : zrv_test::walled_pairs(faces))
    for (auto& e : zrv_test::walled_detail::hole_rim_edges(faces[holed], faces[wall])) out.push_back(e);
  return out;
}

// Each run converts (it used to stop, naming a hole that "cannot be left open"): quads only, a
// sound cage on the selected faces (manifold, oriented alike, no crossing), every point of every
// face within 0.05 mm of it, no quad over a walled hole, each hole's rim shared vertex for vertex
// by the holed face's cage and its wall's, and once vertices within 1e-4 mm are merged no edge
// open along any hole's rim (nor anywhere, on a closed body).
TEST(ZrvantroStoppingWalledHoles, HolesNoCageOnTheRimsBesideThemOpensStayOpenOnTheWallsRims) {
  const std::vector<StoppingCase> cases = {
      // Body 32's holed face 0:117, whose rims, once they take the vertices of the cages beside
      // it, leave no ring of four-sided quads between its cage and a hole's rim; its holes open
      // in the cage on its own rims.
      {"trj4_pm2-ec-214_body32.stp", "0:55,0:58,0:116,0:117,0:218", false},
      // The same part's holed face 0:117 with every face beside it: five walled holes, one of
      // whose rings no cage on the rims beside it can build.
      {"trj4_pm2-ec-214_body32.stp", "0:55-62,0:113-117,0:218", false},
      // A plate whose two holes lie 1 mm apart, the minimum element length: no cage of the top or
      // the bottom has a cell between them, and the cage as built crosses itself where its
      // bridge between the holes meets a cell's side tangent to one of them; the holes open
      // bridged in a cage built below that length.
      {"plate_holes_1mm_apart.stp", "all", true},
  };
  for (const StoppingCase& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.model, c.select));
    const std::string model = zrv_test::step_model_path(c.model);
    const PrivateRun run(fmt::format("convert '{}' --faces {} --all-regions --all-parts --output obj --quiet --language en",
                                     model, c.select));
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    const std::string obj = line_after(run.r.out, "OBJ: ");
    const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
    EXPECT_GT(counts.quad, 0);
    EXPECT_EQ(counts.tri + counts.other, 0);

    const auto design = platform::workbench::WorkbenchDesign::fromStepFile(model);
    std::vector<int> places;
    if (std::string(c.select) == "all") {
      for (std::size_t f = 0; f < zrv_test::faces_of(design).size(); ++f) places.push_back(static_cast<int>(f));
    } else {
      places = zrv_test::face_places(design, c.select);
    }
    const zrv_test::SelectedFaces faces(design, places);
    const cli_test::ConvertedCage built = cli_test::expect_sound_cage_of(run, faces);
    ASSERT_FALSE(built.cage.quads.empty());
    const auto pairs = zrv_test::walled_pairs(faces.faces());
    ASSERT_FALSE(pairs.empty());
    zrv_test::expect_sound_rims(zrv_test::check_walled_holes(built.cage, faces.faces(), pairs, 0.005, false, false),
                                pairs.size());

    const std::vector<zrv_test::CageEdge> open = zrv_test::open_edges_after_weld(built.cage, 1e-5);
    const zrv_test::OffOutline o =
        zrv_test::open_edges_off_outline(open, zrv_test::OutlineProbe(walled_rims(faces.faces())), 1e-3);
    EXPECT_EQ(o.open - o.off, 0u) << "open edges on the walled holes' rims";
    if (c.closed) {
      EXPECT_EQ(open.size(), 0u);
    }

    const zr_vx_core::CoverageGap gap = zr_vx_core::_cage_coverage_gap(built.cage, faces.faces(), 0.005);
    ASSERT_EQ(gap.faces.size(), faces.faces().size());
    for (std::size_t f = 0; f < gap.faces.size(); ++f)
      EXPECT_EQ(gap.faces[f].uncovered, 0u) << "face " << f << ": up to " << gap.faces[f].farthest * 10.0 << " mm";
  }
}

}  // namespace
