// The sheets check and the meeting-rims check of the selection sweep, held to small cages laid by
// hand on real shapes: sheets that meet on the same rim vertices weld shut, sheets that divide
// the edge they share differently leave open edges inside the selection, and a cage with more
// components than its run's log allows sheets is refused.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/workbench/fixtures.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/sheet_checks.hpp"

namespace {

namespace zve = zr_vantro_engine;
namespace fx = platform::workbench::fixtures;

// A sheet of nu x nv quads over the parallelogram from `origin` along `u` and `v`, appended to
// `m` with vertices of its own (a sheet built apart), wound so that its normal is u x v.
void add_sheet(zve::QuadMesh& m, const zve::Vec3& origin, const zve::Vec3& u, const zve::Vec3& v, int nu, int nv) {
  const int first = static_cast<int>(m.verts.size());
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i <= nu; ++i)
      m.verts.push_back(zve::_add(origin, zve::_add(zve::_scale(u, double(i) / nu), zve::_scale(v, double(j) / nv))));
  const auto at = [&](int i, int j) { return first + j * (nu + 1) + i; };
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) m.quads.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
}

// The box fixture's faces (10 x 8 x 5 cm from the origin) that lie flat at `value` along `axis`.
platform::Ptr<platform::BRepFace> box_face(const platform::Ptr<platform::workbench::WorkbenchDesign>& box, int axis,
                                           double value) {
  const auto f = zrv_test::flat_face(box, axis, value);
  if (!f) throw std::runtime_error("the box has no such face");
  return f;
}

// The open edges of `m` after the weld, held to the outline of `faces` within `reach` (cm).
zrv_test::OffOutline rims_of(const zve::QuadMesh& m, const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                             double reach = 1e-3) {
  return zrv_test::open_edges_off_outline(zrv_test::open_edges_after_weld(m, 1e-5),
                                          zrv_test::OutlineProbe(zrv_test::selection_outline(faces)), reach);
}

constexpr zve::Vec3 kTopCorner{0.0, 0.0, 5.0};
constexpr zve::Vec3 kAlongX{10.0, 0.0, 0.0};
constexpr zve::Vec3 kAlongY{0.0, 8.0, 0.0};
constexpr zve::Vec3 kDown{0.0, 0.0, -5.0};

// The top (z = 5) and the front (y = 0) of the box meet on the edge y = 0, z = 5; each is given a
// sheet of its own, built apart, dividing that edge into `top_cells` and `front_cells`.
struct TopAndFront {
  int top_cells, front_cells;
  std::size_t open, off;
};

TEST(SweepSheetChecks, SheetsBuiltApartMeetOnTheirRimsOnlyWhereTheyDivideTheSharedEdgeAlike) {
  const auto box = fx::box();
  const std::vector<platform::Ptr<platform::BRepFace>> faces{box_face(box, 2, 5.0), box_face(box, 1, 0.0)};
  ASSERT_EQ(zrv_test::selection_outline(faces).size(), 6u) << "the two faces' seven edges less the one they share";
  for (const TopAndFront& c : std::vector<TopAndFront>{
           // Alike: the shared edge welds shut, and every open edge runs along the six outline
           // edges (the top's other three sides, the front's other three).
           {4, 4, 4 + 2 * 2 + 4 + 2 * 2, 0},
           // Four cells against three: the seven edges along the shared edge stay open inside the
           // selection, T-junctions where the sheets meet.
           {4, 3, 4 + 2 * 2 + 3 + 2 * 2 + 4 + 3, 7},
       }) {
    SCOPED_TRACE(testing::Message() << c.top_cells << " cells on the top against " << c.front_cells);
    zve::QuadMesh m;
    // The top from its front edge back (normal up), the front from its top edge down (normal -y).
    add_sheet(m, kTopCorner, kAlongX, kAlongY, c.top_cells, 2);
    add_sheet(m, kTopCorner, kDown, kAlongX, 2, c.front_cells);
    const zrv_test::OffOutline o = rims_of(m, faces);
    EXPECT_EQ(o.open, c.open);
    EXPECT_EQ(o.off, c.off);
    if (c.off > 0) {
      // The first edge off the outline lies on the shared edge, and the fault names it.
      EXPECT_NEAR(o.first[1], 0.0, 1e-9);
      EXPECT_NEAR(o.first[2], 5.0, 1e-9);
      const std::string said = fmt::format(
          "meeting rims: open edges off the selection's outline {} of {} after the 0.0001 mm weld (the first at ",
          c.off, c.open);
      EXPECT_EQ(zrv_test::rims_fault(o, 1e-4, 10.0).rfind(said, 0), 0u);
    } else {
      EXPECT_EQ(zrv_test::rims_fault(o, 1e-4, 10.0), "");
    }
  }
}

TEST(SweepSheetChecks, AWholeClosedBodyHasNoOutlineSoEveryOpenEdgeIsAFault) {
  const auto box = fx::box();
  const auto faces = zrv_test::faces_of(box);
  ASSERT_EQ(faces.size(), 6u);
  EXPECT_TRUE(zrv_test::selection_outline(faces).empty());
  // One quad per face, each face's own four corners: the weld closes the cube.
  const zve::Vec3 o{0.0, 0.0, 0.0}, x{10.0, 0.0, 0.0}, y{0.0, 8.0, 0.0}, z{0.0, 0.0, 5.0};
  const auto cube = [&](bool with_top) {
    zve::QuadMesh m;
    add_sheet(m, o, y, x, 1, 1);  // bottom, normal -z
    if (with_top) add_sheet(m, z, x, y, 1, 1);
    add_sheet(m, o, x, z, 1, 1);             // front, normal -y
    add_sheet(m, y, z, x, 1, 1);             // back, normal +y
    add_sheet(m, o, z, y, 1, 1);             // left, normal -x
    add_sheet(m, x, y, z, 1, 1);             // right, normal +x
    return m;
  };
  const zrv_test::OffOutline closed = rims_of(cube(true), faces);
  EXPECT_EQ(closed.open, 0u);
  EXPECT_EQ(closed.off, 0u);
  // Without its top the cage's four top rims lie on the box's edges, yet no edge of a closed body
  // is its outline: all four are faults.
  const zrv_test::OffOutline open_top = rims_of(cube(false), faces);
  EXPECT_EQ(open_top.open, 4u);
  EXPECT_EQ(open_top.off, 4u);
  EXPECT_NEAR(open_top.first[2], 5.0, 1e-9);
}

TEST(SweepSheetChecks, ChordsOfACurvedRimLieOnItAndARimAcrossTheFaceDoesNot) {
  // The cylinder's side (radius 3, z 0..8) alone: its outline is its two circles, its seam lies
  // inside it. A sheet round it in 12 chords (each 1.55 long, 0.10 off the circle at its middle)
  // lies on both circles; one that stops at z = 4 leaves its upper rim across the face.
  const auto cylinder = fx::cylinder(3.0, 8.0);
  const auto sides = zrv_test::faces_where(zrv_test::faces_of(cylinder), [](const auto& lo, const auto& hi) {
    return hi[2] - lo[2] > 7.0;
  });
  ASSERT_EQ(sides.size(), 1u);
  EXPECT_EQ(zrv_test::selection_outline(sides).size(), 2u);
  const auto band = [](double top, int rows) {
    constexpr int kAround = 12;
    zve::QuadMesh m;
    for (int j = 0; j <= rows; ++j)
      for (int i = 0; i < kAround; ++i) {
        const double a = 2.0 * std::acos(-1.0) * i / kAround;
        m.verts.push_back({3.0 * std::cos(a), 3.0 * std::sin(a), top * j / rows});
      }
    for (int j = 0; j < rows; ++j)
      for (int i = 0; i < kAround; ++i) {
        const int k = (i + 1) % kAround;
        m.quads.push_back({j * kAround + i, j * kAround + k, (j + 1) * kAround + k, (j + 1) * kAround + i});
      }
    return m;
  };
  const zrv_test::OffOutline whole = rims_of(band(8.0, 4), sides);
  EXPECT_EQ(whole.open, 24u);
  EXPECT_EQ(whole.off, 0u);
  const zrv_test::OffOutline half = rims_of(band(4.0, 2), sides);
  EXPECT_EQ(half.open, 24u);
  EXPECT_EQ(half.off, 12u);
  EXPECT_NEAR(half.first[2], 4.0, 1e-9);
}

// A log of a run whose grouping line counts `groups` smooth regions.
std::string grouping_line(int groups) {
  return fmt::format("[t] VANTRO grouping: groups={} / internalEdges=1 / creaseEdges=4 / maxDihedral=90.00deg\n",
                     groups);
}
// The lines of a region's build at a neck: its parts built apart or as one connected mesh.
std::string neck_build(const std::string& region, int parts, bool connected) {
  std::string out = fmt::format("[t] VANTRO v5.25 stage 1/6: prepare region / faces=2 / label={}\n", region);
  out += fmt::format("[t] VANTRO v5.25 stage 6/6: quad build start / connectedNeckMesh={}\n",
                     connected ? "True" : "False");
  if (!connected)
    for (int p = 1; p <= parts; ++p)
      out += fmt::format("[t] VANTRO v5.25 stage 6/6: building part {}/{} / boundary_pts=40 / k=auto\n", p, parts);
  return out;
}

struct SheetsCase {
  const char* what;
  std::string log;
  std::size_t edge_groups;
  std::string fault;  // empty: allowed
};

TEST(SweepSheetChecks, ComponentsAreHeldToTheSheetsTheRunsLogAllows) {
  // Two sheets built apart on the top and the front of the box, meeting on the same vertices of
  // their shared edge: welded they are one body, as written they are two components.
  zve::QuadMesh m;
  add_sheet(m, kTopCorner, kAlongX, kAlongY, 2, 2);
  add_sheet(m, kTopCorner, kDown, kAlongX, 2, 2);
  ASSERT_EQ(zrv_test::quad_components(m), 2u);
  ASSERT_EQ(zrv_test::open_edges_after_weld(m, 1e-5).size(), 12u) << "welded, the shared edge is shut";

  const std::string two_apart = "sheets: components 2 / allowed 1 (groups=1 + neck parts kept apart 0)";
  for (const SheetsCase& c : std::vector<SheetsCase>{
           {"one smooth region made two sheets", grouping_line(1), 1, two_apart},
           {"two regions, two sheets", grouping_line(2), 1, ""},
           {"a region's neck parts built apart", grouping_line(1) + neck_build("Region 1", 2, false), 1, ""},
           {"a region's neck parts built as one mesh", grouping_line(1) + neck_build("Region 1", 2, true), 1,
            two_apart},
           {"the parts apart of a region's earlier try count once",
            grouping_line(1) + neck_build("Region 1", 2, false) + neck_build("Region 1", 2, false), 1, ""},
           {"only the last build of the selection counts",
            grouping_line(1) + neck_build("Region 1", 2, false) + grouping_line(1), 1, two_apart},
           {"a block build of one edge-connected set", "[t] SYNC BLOCKS 5.25 OK / faces=2 / quads=8\n", 1,
            "sheets: components 2 / allowed 1 (a block build of 1 edge-connected face set(s))"},
           {"a block build of two sets", "[t] SYNC BLOCKS 5.25 OK / faces=2 / quads=8\n", 2, ""},
           {"a log that does not say", "[t] settings: tol=0.01\n", 2,
            "sheets: the run's log has no grouping line, so its 2 component(s) cannot be held to its smooth "
            "regions"},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(zrv_test::sheets_fault(zrv_test::quad_components(m), zrv_test::sheet_allowance(c.log), c.edge_groups),
              c.fault);
  }
}

TEST(SweepSheetChecks, EdgeConnectedSetsOfTheSelectedFaces) {
  const auto box = fx::box();
  EXPECT_EQ(zrv_test::edge_connected_groups({box_face(box, 2, 5.0), box_face(box, 1, 0.0)}), 1u);
  EXPECT_EQ(zrv_test::edge_connected_groups({box_face(box, 2, 5.0), box_face(box, 2, 0.0)}), 2u);
  EXPECT_EQ(zrv_test::edge_connected_groups(zrv_test::faces_of(box)), 1u);
}

}  // namespace
