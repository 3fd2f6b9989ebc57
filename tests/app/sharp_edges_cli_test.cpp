// `zrvantro convert` of connected faces that meet at sharp edges (a cylinder's side and its caps,
// a box's top and the fillets of its vertical edges): where the follow compensation would turn
// the thin quads beside a sharp edge over, it draws them back, so every quad faces out of the
// part.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/zrvantro/convert_command.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vantro_engine/vec.hpp"

namespace {

using cli_test::PrivateRun;
using cli_test::read_objs;
using cli_test::quad_mesh_of;
namespace zve = zr_vantro_engine;

TEST(ZrvantroSharpEdges, CagesOfFacesMeetingAtSharpEdgesFaceOutAndKeepToTheFaces) {
  // Before, the compensation pushed each sharp edge out of the part and pleated the thin row
  // beside it: tens of quads along every rim faced into the part.
  struct Case {
    std::string model;
    const char* faces;
  };
  const Case cases[] = {
      {"fixture:cylinder", "0:0,0:1"},
      {"fixture:cylinder", "0:0,0:1,0:2"},
      {"fixture:cappedCylinderOffCentreVertices", "0:0,0:2"},
      {"fixture:boxFilletedVerticalEdges", "0:1,0:6"},
      {"fixture:boxFilletedVerticalEdges", "0:1,0:4,0:7"},
      {zrv_test::step_model_path("as1_pe_203.stp"), "11:4,11:6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " --faces " + c.faces);
    const PrivateRun run("convert '" + c.model + "' --faces " + c.faces +
                         " --all-regions --output obj --quiet --language en");
    ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
    std::string obj, raw;
    ASSERT_NO_FATAL_FAILURE(read_objs(run.r.out, obj, raw));
    const auto design = zrvantro::open_model(c.model);
    const zrv_test::SelectedFaces faces(design, zrv_test::face_places(design, c.faces));

    const zve::QuadMesh cage = quad_mesh_of(obj);
    const zrv_test::CageOnFaces on = cli_test::expect_sound_cage(obj, cage, faces);
    EXPECT_EQ(on.facing_in, 0);
    EXPECT_GT(on.facing_out, 0);
    // The raw cage lies on the faces (the written one stands off them where its compensation
    // pushes the sharp edges out, as it does a box's corners).
    double raw_worst = 0.0;
    for (const auto& v : quad_mesh_of(raw).verts) raw_worst = std::max(raw_worst, faces.distance_to_faces(v));
    EXPECT_LE(raw_worst, 1e-4);
  }
}

}  // namespace
