// A region's cage built beside a cage built before it, across the sharp edge of the box they
// share, on nodes of its own that keep clear of that cage: laid as the grid of its face on that
// cage's rim vertices, the two meet vertex for vertex and weld shut along the edge, where each
// dividing the edge its own way left T-junctions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/workbench/fixtures.hpp"
#include "tests/pipeline/pipeline_fixture.hpp"
#include "tests/support/cage_on_faces.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/sheet_checks.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/pipeline/walled_holes.hpp"

namespace pipeline_test {
namespace {

namespace fx = platform::workbench::fixtures;
namespace zve = zr_vantro_engine;
using zr_vx_core::BuildRunState;
using Faces = std::vector<platform::Ptr<platform::BRepFace>>;

// A sheet of nu x nv quads over the parallelogram from `origin` along `u` and `v`, wound so that
// its normal is u x v.
zve::QuadMesh sheet(const zve::Vec3& origin, const zve::Vec3& u, const zve::Vec3& v, int nu, int nv) {
  zve::QuadMesh m;
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i <= nu; ++i)
      m.verts.push_back(zve::_add(origin, zve::_add(zve::_scale(u, double(i) / nu), zve::_scale(v, double(j) / nv))));
  const auto at = [&](int i, int j) { return j * (nu + 1) + i; };
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) m.quads.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
  return m;
}

void add_to(zr_vx_core::QuadObjBuilder& b, const zve::QuadMesh& m, const std::string& group) {
  std::vector<std::int64_t> id;
  for (const zve::Vec3& p : m.verts) id.push_back(b.add_vertex({p[0], p[1], p[2]}));
  for (const auto& q : m.quads)
    b.append_quad(group, {id[static_cast<std::size_t>(q[0])], id[static_cast<std::size_t>(q[1])],
                          id[static_cast<std::size_t>(q[2])], id[static_cast<std::size_t>(q[3])]});
}

zve::QuadMesh mesh_of(const zr_vx_core::QuadObjBuilder& b) {
  zve::QuadMesh m;
  for (const auto& p : b.vertices) m.verts.push_back({p[0], p[1], p[2]});
  for (const auto& [group, ids] : b.quads)
    m.quads.push_back({static_cast<int>(ids[0] - 1), static_cast<int>(ids[1] - 1), static_cast<int>(ids[2] - 1),
                       static_cast<int>(ids[3] - 1)});
  return m;
}

zve::QuadMesh joined(const zve::QuadMesh& a, const zve::QuadMesh& b) {
  zve::QuadMesh m = a;
  const int base = static_cast<int>(m.verts.size());
  m.verts.insert(m.verts.end(), b.verts.begin(), b.verts.end());
  for (const auto& q : b.quads) m.quads.push_back({q[0] + base, q[1] + base, q[2] + base, q[3] + base});
  return m;
}

class SharedRimBuild : public PipelineTest {};

// The box (10 x 8 x 5 cm from the origin): its front (y = 0) built first with `front_cells`
// cells along the edge it shares with the top (y = 0, z = 5); the top then built beside it with
// `top_cells` along that edge, dividing it its own way, and meeting the front there without
// crossing it.
struct Division {
  int front_cells, top_cells;
};

TEST_F(SharedRimBuild, ACageKeepingClearOfTheOneBesideItMeetsItOnItsRimVertices) {
  for (const Division d : {Division{7, 4}, Division{3, 5}, Division{6, 6}}) {
    SCOPED_TRACE(::testing::Message() << "front " << d.front_cells << ", top " << d.top_cells);
    use(fx::box());
    const std::size_t log_from = log_text().size();
    zr_vx_core::BuildRequest r;
    r.faces = faces_of_body();
    r.confirm_neck_split = false;
    BuildRunState s(r);
    zr_vx_core::stage_setup(s);
    const auto top = zrv_test::flat_face(design, 2, 5.0);
    const auto front = zrv_test::flat_face(design, 1, 0.0);
    ASSERT_TRUE(top && front);

    // The front faces -y (x along, z up); the top faces +z.
    const zve::QuadMesh front_cage = sheet({0, 0, 0}, {10, 0, 0}, {0, 0, 5}, d.front_cells, 3);
    add_to(s.builder, front_cage, "Region_001");
    add_to(s.raw_builder, front_cage, "Region_001");
    const zve::QuadMesh own = sheet({0, 0, 5}, {10, 0, 0}, {0, 8, 0}, d.top_cells, 4);
    const zr_vx_core::RegionBuildCall inner = [&](const Faces&, const zr_vx_core::RegionBuildSettings&,
                                                  const zr_vx_core::QuadBudgetValue&, bool, const std::string&, bool) {
      zr_vx_core::RegionMeshInfo info;
      info.quads = static_cast<std::int64_t>(own.quads.size());
      info.vertices = static_cast<std::int64_t>(own.verts.size());
      info._raw_mesh = own;
      return zr_vx_core::RegionBuild{own, info};
    };
    const zr_vx_core::RegionBuildSettings settings;
    const zr_vx_core::RegionBuild built = zr_vx_core::build_sharing_rims(s, inner, settings.fit_tol_cm, "Region", 1,
                                                                         false)({top}, settings, {}, false, "Region 2",
                                                                                true);
    const zve::QuadMesh& cage = built.first;
    ASSERT_FALSE(cage.quads.empty());

    // The two cages weld shut along the edge they share: every open edge lies on the outline of
    // the two faces.
    const zve::QuadMesh both = joined(mesh_of(s.builder), cage);
    const zrv_test::OffOutline o = zrv_test::open_edges_off_outline(
        zrv_test::open_edges_after_weld(both, 1e-5), zrv_test::OutlineProbe(zrv_test::selection_outline({top, front})),
        1e-3);
    EXPECT_EQ(o.off, 0u) << zrv_test::rims_fault(o, 1e-4, 10.0) << log_text();
    // Where the two divide the edge differently, the top's own cage gave way to the grid.
    const std::string logged = log_text().substr(log_from);
    EXPECT_EQ(logged.find("Region 2 keeps clear of the cages built before it but meets their rims on") !=
                  std::string::npos,
              d.front_cells != d.top_cells)
        << logged;
    // The front's cage stays as it was built.
    EXPECT_EQ(mesh_of(s.builder).verts, front_cage.verts);

    // The top's cage covers the top, on it, facing out, crossing neither itself nor the front.
    const zrv_test::FacesProbe on_top({top});
    const zrv_test::CageOnFaces m = zrv_test::measure_cage_on_faces(cage, on_top);
    EXPECT_LT(m.worst_vertex, 1e-9);
    EXPECT_LT(m.worst_centre, 1e-9);
    EXPECT_EQ(m.facing_in, 0);
    EXPECT_EQ(m.unplaced, 0);
    EXPECT_EQ(m.crossing_pairs, 0u);
    double area = 0.0;
    for (const auto& q : cage.quads) {
      const auto& a = cage.verts[static_cast<std::size_t>(q[0])];
      const auto& b = cage.verts[static_cast<std::size_t>(q[1])];
      const auto& c = cage.verts[static_cast<std::size_t>(q[2])];
      const auto& e = cage.verts[static_cast<std::size_t>(q[3])];
      area += 0.5 * zve::_cross(zve::_sub(c, a), zve::_sub(e, b))[2];
    }
    EXPECT_NEAR(area, 80.0, 1e-6);
    // Along the front edge it takes the front's cells, and the back edge the same count; across,
    // from front to back, where no cage divides its sides, it keeps its own four.
    EXPECT_EQ(cage.quads.size(), static_cast<std::size_t>(d.front_cells * 4));
    EXPECT_TRUE(zrv_test::cage_crossings(both, 8).intersections.empty());
  }
}

}  // namespace
}  // namespace pipeline_test
