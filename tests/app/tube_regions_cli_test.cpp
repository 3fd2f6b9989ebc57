// `zrvantro convert` of selections of the moulded part whose smooth regions are tubes or closed:
// a region with no outer perimeter, whose faces' grids would fill holes that other faces of the
// selection stand on or cross one another along the edges they share, is built face by face
// with the walled holes open and the cages on shared rim vertices. Each run ends with a sound
// cage on the selected faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/workbench/design.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/region_cage_checks.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace {

namespace zve = zr_vantro_engine;
using cli_test::expect_sound_cage;
using cli_test::line_after;
using cli_test::PrivateRun;
using cli_test::quad_mesh_of;

// The quads of each connected piece of a cage (quads joined through shared vertex ids).
std::vector<std::vector<std::size_t>> pieces_of(const zve::QuadMesh& m) {
  std::vector<std::size_t> parent(m.verts.size());
  for (std::size_t v = 0; v < parent.size(); ++v) parent[v] = v;
  const auto root = [&](std::size_t v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  for (const auto& q : m.quads)
    for (int i = 1; i < 4; ++i) parent[root(static_cast<std::size_t>(q[i]))] = root(static_cast<std::size_t>(q[0]));
  std::map<std::size_t, std::vector<std::size_t>> by_root;
  for (std::size_t q = 0; q < m.quads.size(); ++q) by_root[root(static_cast<std::size_t>(m.quads[q][0]))].push_back(q);
  std::vector<std::vector<std::size_t>> out;
  for (auto& [r, quads] : by_root) out.push_back(std::move(quads));
  return out;
}

TEST(ZrvantroTubeRegions, TubesAndClosedRegionsOfTheMouldedPartConvertToSoundCages) {
  const struct {
    const char* faces;
    const char* answers;       // the neck confirmations and part boxes of the run, in order
    std::vector<int> numbers;  // the same faces by their place in the model's face list
    const char* logged;        // how the run got round the region's stop
    bool one_sheet;            // the faces but face 0 meet node for node, as one sheet
  } cases[] = {
      // Five faces round a boss as one region whose second rim is no hole (a tube), with a
      // walled hole on the flange beside it: its hole could not be filled, and its faces are
      // built one by one on the rims of the cages beside them.
      {"0:0,0:1,0:6,0:9,0:11,0:14", " --answer OK --answer OK --answer all", {0, 1, 6, 9, 11, 14},
       "has no outer perimeter", false},
      // A closed region whose flange patch fills the hole its three walls stand on and crosses
      // their patches: built one by one, the flange's hole stays open.
      {"0:0,0:6,0:9,0:14,0:15",
       " --answer OK --answer OK --answer all --answer OK --answer all --answer all --answer all", {0, 6, 9, 14, 15},
       "rung 4 the closed region's patches: gave way: its per-face patches cross one another", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.faces);
    const PrivateRun run("convert '" + zrv_test::step_model_path("trj6_k1-ec-214.stp") + "' --faces " + c.faces +
                         " --all-regions --output obj --quiet --language en" + c.answers);
    ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
    EXPECT_TRUE(run.logged(c.logged)) << run.log;
    const std::string obj = line_after(run.r.out, "OBJ: ");
    ASSERT_FALSE(obj.empty()) << run.r.out;
    const zrv_test::SelectedFaces faces(zrv_test::step_model_path("trj6_k1-ec-214.stp"), c.numbers);
    const zve::QuadMesh m = quad_mesh_of(obj);
    // No quad crosses another or itself: the faces' cages meet on shared rim vertices.
    expect_sound_cage(obj, m, faces);
    // The faces' cages are pieces of the cage, those of one region that meet node for node joined
    // into one. Face 0 (two holes, neither a parameter nor a disk domain, and an open rim of its
    // own) gets the perimeter patch it gets when converted alone, which lies off its curved
    // middle; every other piece faces out of the part and lies on its faces' surfaces within the
    // tessellation the region cages were projected onto (four times the run's 0.01 mm), as
    // measured on the cage before follow compensation.
    const std::string raw = line_after(run.r.out, "raw OBJ: ");
    const zve::QuadMesh before = raw.empty() ? m : quad_mesh_of(raw);
    ASSERT_EQ(before.quads.size(), m.quads.size());
    std::vector<int> others_numbers(c.numbers.begin() + 1, c.numbers.end());
    const zrv_test::SelectedFaces face0(zrv_test::step_model_path("trj6_k1-ec-214.stp"), {0});
    const zrv_test::SelectedFaces others(zrv_test::step_model_path("trj6_k1-ec-214.stp"), others_numbers);
    // A quad is face 0's where its corners lie nearer face 0 than the other faces: face 0's patch
    // may be joined to the sheet of the other faces where it meets them node for node.
    const auto of_face0 = [&](std::size_t q) {
      double to_face0 = 0.0, to_others = 0.0;
      for (const int v : m.quads[q]) {
        to_face0 += face0.distance_to_faces(m.verts[static_cast<std::size_t>(v)]);
        to_others += others.distance_to_faces(m.verts[static_cast<std::size_t>(v)]);
      }
      return to_face0 < to_others;
    };
    std::size_t pieces = 0;
    for (const std::vector<std::size_t>& piece : pieces_of(m)) {
      std::vector<std::size_t> theirs;
      for (const std::size_t q : piece)
        if (!of_face0(q)) theirs.push_back(q);
      if (theirs.empty()) continue;
      ++pieces;
      zve::QuadMesh own;
      own.verts = m.verts;
      for (const std::size_t q : theirs) own.quads.push_back(m.quads[q]);
      const zrv_test::CageOnFaces piece_on = zrv_test::measure_cage_on_faces(own, others.probe());
      EXPECT_EQ(piece_on.facing_in, 0);
      EXPECT_EQ(piece_on.unplaced, 0);
      double worst = 0.0;
      for (const std::size_t q : theirs)
        for (const int v : before.quads[q])
          worst = std::max(worst, others.distance_to_surfaces(before.verts[static_cast<std::size_t>(v)]));
      EXPECT_LE(worst, 4.0 * 0.001) << theirs.size() << " of the piece's " << piece.size() << " quads";
    }
    if (c.one_sheet)
      EXPECT_EQ(pieces, 1u);
    else
      EXPECT_GE(pieces, 1u);
    EXPECT_LE(pieces, others_numbers.size());
  }
}

}  // namespace
