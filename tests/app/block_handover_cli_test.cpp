// `zrvantro convert` of connected selections whose clean block plan the synchronized build
// cannot lay, whose interval solve finds no balanced counts, or with a face that is no four-sided
// block: the region strategy takes them, though their regions share edges, and each region's cage
// lies on its faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "platform/workbench/design.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/support/cage_on_faces.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace {

using cli_test::PrivateRun;
using cli_test::read_objs;
using cli_test::quad_mesh_of;
namespace zve = zr_vantro_engine;
namespace fx = platform::workbench::fixtures;

// The largest tessellation tolerance (cm) of the run's region domains, 0 when none is logged.
double largest_domain_tolerance(const PrivateRun& run) {
  double most = 0.0;
  for (std::size_t at = run.at(" domain: verts="); at != std::string::npos; at = run.at(" domain: verts=", at + 1)) {
    const auto tol = run.log.find("tessTol=", at);
    if (tol != std::string::npos) most = std::max(most, std::stod(run.log.substr(tol + 8)));
  }
  return most;
}

std::string crossing_text(const zve::QuadMesh& m, const zrv_test::CageOnFaces& r) {
  std::ostringstream text;
  for (const auto& [a, b] : r.first_crossings) {
    text << "\n" << a << " x " << b << ":";
    for (long long q : {a, b})
      for (int v : m.quads[static_cast<std::size_t>(q)]) {
        const auto& p = m.verts[static_cast<std::size_t>(v)];
        text << " (" << p[0] << ", " << p[1] << ", " << p[2] << ")";
      }
  }
  return text.str();
}

// What a converted selection is held to: a quad-only OBJ; every quad of the written cage facing
// out of the faces and none crossing another; every vertex of the raw cage on the selected faces
// within the run's tolerance (0.01 mm) beyond the region domain's tessellation, onto which the raw
// cage is projected.
void expect_sound_cage_on(const PrivateRun& run, const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(read_objs(run.r.out, obj, raw));
  const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);
  const zrv_test::FacesProbe probe(faces);
  const zrv_test::CageOnFaces out = zrv_test::measure_cage_on_faces(quad_mesh_of(obj), probe);
  EXPECT_EQ(out.facing_in, 0) << out.facing_out;
  EXPECT_GT(out.facing_out, 0);
  EXPECT_FALSE(out.truncated);
  EXPECT_EQ(out.crossing_pairs, 0u) << crossing_text(quad_mesh_of(obj), out);
  EXPECT_EQ(out.self_crossing, 0u);
  const zrv_test::CageOnFaces on = zrv_test::measure_cage_on_faces(quad_mesh_of(raw), probe);
  EXPECT_LE(on.worst_vertex, largest_domain_tolerance(run) + 0.001);
  EXPECT_EQ(on.facing_in, 0);
  EXPECT_EQ(on.crossing_pairs, 0u);
}

TEST(ZrvantroBlockHandover, ASynchronizedBuildThatCannotLayAFaceHandsTheSelectionToTheRegions) {
  // Whole solids: the cone (its side folds in every block grid round the apex) and the dog-bone
  // prism (its top and bottom keep their neck, which no four-sided grid lays unfolded). Their
  // plans are clean and their regions meet at creases.
  struct Case {
    const char* model;
    const char* extra;
    platform::Ptr<platform::workbench::WorkbenchDesign> design;
  };
  const Case cases[] = {
      {"fixture:cone", "", fx::cone()},
      // Every region; the region builds of the top and the bottom confirm their neck split and keep
      // part 1.
      {"fixture:dogBonePrism", " --all-regions --answer OK --answer OK --answer 1 --answer OK --answer 1",
       fx::dogBonePrism()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    const PrivateRun run(std::string("convert ") + c.model + " --faces all --output obj --quiet --language en" + c.extra);
    ASSERT_EQ(run.r.code, 0) << run.r.err << run.log;
    EXPECT_TRUE(run.logged("synchronizedPlanReady=True")) << run.log;
    EXPECT_TRUE(run.logged("SYNC BLOCKS 5.25 build failed; the selection goes to the region strategy (it builds each "
                           "smooth region on its own):\nstd::runtime_error: synchronized block has no unfolded mapping"))
        << run.log;
    const auto faces = zrv_test::faces_of(c.design);
    EXPECT_NE(run.r.out.find("Selected faces: " + std::to_string(faces.size()) + " / converted: " +
                             std::to_string(faces.size()) + " / not converted: 0"),
              std::string::npos)
        << run.r.out;
    expect_sound_cage_on(run, faces);
  }
}

// The largest distance (cm) the run's region domains report between their perimeter points and
// their own lift of them ("UVrecon"), 0 when none is logged: the perimeter a cage's rim lies on.
double largest_perimeter_reconstruction(const PrivateRun& run) {
  double most = 0.0;
  for (std::size_t at = run.at("UVrecon="); at != std::string::npos; at = run.at("UVrecon=", at + 1))
    most = std::max(most, std::stod(run.log.substr(at + 8)));
  return most;
}

TEST(ZrvantroBlockHandover, TheConeSideIsLaidRoundItsApex) {
  // The side maps to a disk round its apex; the cage rings it from the rim in cells of one
  // length, with a vertex on the apex. Measured against the cone with its own evaluator: no quad
  // spans the apex off the surface (before, one quad 2.4 cm long did, its middle 8 mm below the
  // tip), and the written cage keeps within a fraction of a millimetre of the cone.
  const auto cone = fx::cone();
  const auto faces = zrv_test::faces_of(cone);
  const PrivateRun run("convert fixture:cone --faces 0:0 --output obj --quiet --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.err << run.log;
  EXPECT_TRUE(run.logged("VANTRO pole cap: rimCells=")) << run.log;
  EXPECT_TRUE(run.logged("Region 1: VANTRO OK / faces=1 /")) << run.log;
  std::string obj, raw;
  ASSERT_NO_FATAL_FAILURE(read_objs(run.r.out, obj, raw));
  const zrv_test::FacesProbe side({faces.at(0)});
  const zve::QuadMesh raw_cage = quad_mesh_of(raw), cage = quad_mesh_of(obj);
  const zrv_test::CageOnFaces r = zrv_test::measure_cage_on_faces(raw_cage, side);
  EXPECT_LE(r.worst_vertex, largest_perimeter_reconstruction(run) + 0.001);
  EXPECT_LE(r.worst_centre, 0.025);
  EXPECT_EQ(r.unplaced, 0);
  EXPECT_EQ(r.facing_in, 0);
  EXPECT_EQ(r.crossing_pairs, 0u);
  EXPECT_EQ(r.self_crossing, 0u);
  double to_apex = 1e300;
  for (const auto& v : raw_cage.verts) to_apex = std::min(to_apex, zve::_dist(v, zve::Vec3{0.0, 0.0, 6.0}));
  EXPECT_LT(to_apex, 1e-6);
  // The written cage keeps its apex vertex on the cone's tip, where the follow compensation had
  // lifted it 1.9 mm off the cone: the fixture's run tolerance is 0.01 mm.
  const zve::Vec3 tip{0.0, 0.0, 6.0};
  const auto written_apex =
      std::min_element(cage.verts.begin(), cage.verts.end(),
                       [&](const zve::Vec3& a, const zve::Vec3& b) { return zve::_dist(a, tip) < zve::_dist(b, tip); });
  ASSERT_NE(written_apex, cage.verts.end());
  EXPECT_LT(zve::_dist(*written_apex, tip), 1e-6);
  EXPECT_LE(side.distance(*written_apex), 0.001);
  EXPECT_TRUE(run.logged("VANTRO pole cap: the apex keeps its place on the pole through the follow compensation"))
      << run.log;
  const zrv_test::CageOnFaces w = zrv_test::measure_cage_on_faces(cage, side);
  EXPECT_LE(w.worst_centre, 0.05);
  EXPECT_EQ(w.facing_in, 0);
  EXPECT_EQ(w.crossing_pairs, 0u);
  EXPECT_EQ(w.self_crossing, 0u);
}

TEST(ZrvantroBlockHandover, AConnectedSelectionWithATriangularFaceGoesToTheRegions) {
  // The prism's triangles are no four-sided blocks, and each shares its edges with the sides. On
  // the region road every face is a region whose cage meets its neighbours along their shared
  // edges without crossing them; face by face no road can give those edges common nodes.
  const auto prism = fx::triangularPrism();
  const auto all = zrv_test::faces_of(prism);
  struct Case {
    const char* faces;
    std::vector<std::size_t> picked;
  };
  const Case cases[] = {{"all", {0, 1, 2, 3, 4}}, {"0:1,0:4", {1, 4}}, {"0:0,0:1,0:3", {0, 1, 3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faces);
    const PrivateRun run(std::string("convert fixture:triangularPrism --faces ") + c.faces +
                         " --all-regions --output obj --quiet --language en");
    ASSERT_EQ(run.r.code, 0) << run.r.err << run.log;
    EXPECT_TRUE(run.logged("of a connected selection are not four-sided blocks; the selection goes to the region "
                           "strategy"))
        << run.log;
    std::vector<platform::Ptr<platform::BRepFace>> faces;
    for (std::size_t f : c.picked) faces.push_back(all.at(f));
    EXPECT_NE(run.r.out.find("converted: " + std::to_string(faces.size()) + " / not converted: 0"), std::string::npos)
        << run.r.out;
    expect_sound_cage_on(run, faces);
  }
  const PrivateRun off("convert fixture:triangularPrism --faces all --region-mode off --output obj --quiet --language en");
  EXPECT_NE(off.r.code, 0);
  EXPECT_NE((off.r.out + off.r.err).find("A non-four-sided face remains in a connected selection."), std::string::npos)
      << off.r.out << off.r.err;
}

TEST(ZrvantroBlockHandover, CagesOfRegionsSharingAnEdgeKeepClearOfEachOther) {
  // The lever's faces grouped into regions that meet along edges at creases, each region's rim on
  // nodes of its own, finer or coarser than its neighbour's and pushed past the edge by the follow
  // compensation: the later cage's rim is drawn into its own faces where it would touch or cross
  // the earlier one. Every region build confirms its neck split and keeps all its parts.
  const auto lever = platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("bm2_ec_lever-A.stp"));
  const auto all = zrv_test::faces_of(lever);
  struct Case {
    const char* faces;
    std::vector<std::size_t> picked;
    const char* answers;
  };
  const Case cases[] = {
      {"0:5,0:18,0:25,0:27,0:29", {5, 18, 25, 27, 29},
       " --answer OK --answer OK --answer all --answer OK --answer all --answer OK --answer all --answer all --answer OK "
       "--answer all --answer all --answer all"},
      {"0:5,0:16,0:19,0:26", {5, 16, 19, 26},
       " --answer OK --answer OK --answer all --answer OK --answer all --answer all --answer all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faces);
    const PrivateRun run("convert '" + zrv_test::step_model_path("bm2_ec_lever-A.stp") + "' --faces " + c.faces +
                         " --all-regions --output obj --quiet --language en" + c.answers);
    ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
    EXPECT_TRUE(run.logged("rim drawn off the cages built before it: clear")) << run.log;
    std::vector<platform::Ptr<platform::BRepFace>> faces;
    for (std::size_t f : c.picked) faces.push_back(all.at(f));
    std::string obj, raw;
    ASSERT_NO_FATAL_FAILURE(read_objs(run.r.out, obj, raw));
    const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
    EXPECT_GT(counts.quad, 0);
    EXPECT_EQ(counts.tri + counts.other, 0);
    // The written cage, which the output contract holds, neither crosses itself nor faces in; its
    // raw twin (before the follow compensation) faces out too.
    const zrv_test::FacesProbe probe(faces);
    const zve::QuadMesh cage = quad_mesh_of(obj);
    const zrv_test::CageOnFaces r = zrv_test::measure_cage_on_faces(cage, probe);
    EXPECT_EQ(r.facing_in, 0);
    EXPECT_GT(r.facing_out, 0);
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(r.crossing_pairs, 0u) << crossing_text(cage, r);
    EXPECT_EQ(r.self_crossing, 0u);
    const zrv_test::CageOnFaces on = zrv_test::measure_cage_on_faces(quad_mesh_of(raw), probe);
    EXPECT_EQ(on.facing_in, 0);
    EXPECT_EQ(on.self_crossing, 0u);
  }
}

}  // namespace
