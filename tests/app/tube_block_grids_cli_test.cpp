// `zrvantro convert` of a ring of tubes (bands whose two rims are both open: tori, a cylinder and
// cones round a hub) built face by face for the walled holes of the plates they stand in. A tube
// has no outline for its own region build; its legacy grid met the tubes beside it on rim
// vertices of its own, crossed them or left a face bare, and the run stopped. Each tube is now
// built as it converts alone, by the block road's grid, its rims divided on the rim vertices of
// the tubes built before it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/workbench/design.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"
#include "zr_vx_core/host/cage_coverage.hpp"

namespace {

namespace zve = zr_vantro_engine;
using cli_test::PrivateRun;

// How far `p` lies from the segment from `a` to `b`.
double distance_to_segment(const zve::Vec3& p, const zve::Vec3& a, const zve::Vec3& b) {
  const std::array<double, 3> ab{b[0] - a[0], b[1] - a[1], b[2] - a[2]}, ap{p[0] - a[0], p[1] - a[1], p[2] - a[2]};
  const double len2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
  const double t = len2 > 0.0 ? std::clamp((ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(ap[0] - t * ab[0], ap[1] - t * ab[1], ap[2] - t * ab[2]);
}

// The midpoints of the edges of `cage` that one quad alone uses once vertices at one place
// (within 1e-6 cm) are one: where two cages meet on the same rim vertices, no such edge lies
// between them.
std::vector<zve::Vec3> open_edge_midpoints(const zve::QuadMesh& cage) {
  std::map<std::array<long long, 3>, int> places;
  std::vector<int> place;
  for (const auto& v : cage.verts) {
    const std::array<long long, 3> key{std::llround(v[0] * 1e6), std::llround(v[1] * 1e6), std::llround(v[2] * 1e6)};
    place.push_back(places.try_emplace(key, static_cast<int>(places.size())).first->second);
  }
  std::map<std::pair<int, int>, std::pair<int, zve::Vec3>> uses;
  for (const auto& q : cage.quads)
    for (std::size_t k = 0; k < 4; ++k) {
      const auto a = static_cast<std::size_t>(q[k]), b = static_cast<std::size_t>(q[(k + 1) % 4]);
      auto& u = uses[{std::min(place[a], place[b]), std::max(place[a], place[b])}];
      ++u.first;
      u.second = zve::Vec3{(cage.verts[a][0] + cage.verts[b][0]) / 2, (cage.verts[a][1] + cage.verts[b][1]) / 2,
                           (cage.verts[a][2] + cage.verts[b][2]) / 2};
    }
  std::vector<zve::Vec3> out;
  for (const auto& [edge, u] : uses)
    if (u.first == 1) out.push_back(u.second);
  return out;
}

// The hub's plates with holes (faces 0 and 51), the 19-edge plate round them (31), and the tubes
// and cones of the ring between them: tori 1, 29, 52 and 53, cylinder 3, cones 4, 8, 9, 16, 17, 24,
// 25 and 54. Face 2 (a torus of 28 edges that the block road does not take alone) is left out.
constexpr const char* RING = "0:0-1,0:3-4,0:8-9,0:16-17,0:24-25,0:29,0:31,0:51-54";
// The tubes of the ring whose own region build fails: tori 1, 29, 52 and 53, the cylinder 3 and
// the cone 54, each between two open rims.
constexpr const char* TUBES = "0:1,0:3,0:29,0:52-54";
// The same with that torus, which the run stopped on ("leaves part of selected face 0:3
// uncovered", the cylinder bare under the tubes' crossing legacy grids).
constexpr const char* RING_AND_TORUS = "0:0-4,0:8-9,0:16-17,0:24-25,0:29,0:31,0:51-54";

// Each tube of the ring is built by the block road's grid, the later ones on the rims of the
// earlier; the cage is quad-only, manifold, one way round, crossing nowhere, over every face, and
// wherever two selected faces share an edge their cages meet on the same rim vertices.
TEST(ZrvantroTubeBlockGrids, TubesBuiltFaceByFaceMeetOnSharedRimVertices) {
  const std::string model = zrv_test::step_model_path("trj4_pm2-ec-214_body24.stp");
  const auto design = platform::workbench::WorkbenchDesign::fromStepFile(model);
  for (const char* select : {RING, RING_AND_TORUS}) {
    SCOPED_TRACE(select);
    const PrivateRun run(fmt::format("convert '{}' --faces {} --all-regions --all-parts --output obj --quiet "
                                     "--language en",
                                     model, select));
    ASSERT_EQ(run.r.code, 0) << run.r.out << run.r.err;
    // The cylinder between the torus and a cone takes the torus's 210 rim vertices.
    EXPECT_TRUE(run.logged("BLOCK GRID ALONE OK / quads=630 / grid=3x210 / mapping=exact face UV contour offset / "
                           "interiorLayout=contour-offset / segmentsOnRims=1 / rimVerticesTaken=210"));

    const zrv_test::SelectedFaces faces(design, zrv_test::face_places(design, select));
    const cli_test::ConvertedCage cage = cli_test::expect_sound_cage_of(run, faces);
    ASSERT_FALSE(cage.cage.quads.empty());
    std::string obj, raw;
    ASSERT_NO_FATAL_FAILURE(cli_test::read_obj_and_raw_or_obj(run.r.out, obj, raw));
    const zr_vx_core::CoverageGap gap = zr_vx_core::_cage_coverage_gap(cli_test::quad_mesh_of(raw), faces.faces(), 0.01);
    EXPECT_GT(gap.points, 0u);
    EXPECT_EQ(gap.uncovered, 0u) << "farthest " << gap.farthest << " cm, face " << gap.first_face;

    // Where two tubes of the ring share an edge, no open edge of the welded cage lies along it:
    // the later tube's rim is the earlier one's vertices. (The plates' rings and the cones' own
    // region builds meet the tubes by the region road's rim snapping, which holds them to no
    // crossing.)
    const zrv_test::SelectedFaces tubes(design, zrv_test::face_places(design, TUBES));
    std::vector<std::vector<zve::Vec3>> shared;
    const auto& t = tubes.faces();
    for (std::size_t a = 0; a < t.size(); ++a)
      for (std::size_t b = a + 1; b < t.size(); ++b)
        for (const auto& e : zrv_test::shared_edges(t[a], t[b])) {
          std::vector<zve::Vec3> line;
          for (const auto& p : zrv_test::edge_points(e, 200)) line.push_back(zve::Vec3{p[0], p[1], p[2]});
          shared.push_back(std::move(line));
        }
    ASSERT_GE(shared.size(), 4u);
    int open_on_shared = 0;
    for (const zve::Vec3& m : open_edge_midpoints(cage.cage)) {
      const bool on = std::any_of(shared.begin(), shared.end(), [&](const std::vector<zve::Vec3>& line) {
        for (std::size_t i = 0; i + 1 < line.size(); ++i)
          if (distance_to_segment(m, line[i], line[i + 1]) < 0.01) return true;
        return false;
      });
      open_on_shared += on ? 1 : 0;
    }
    EXPECT_EQ(open_on_shared, 0);
  }
}

}  // namespace
