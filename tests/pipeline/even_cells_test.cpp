// The measures the build with even cells is kept by: where a cage is open and in how many pieces,
// its vertices merged where they coincide, and how long the outline of a selection of faces is.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/workbench/fixtures.hpp"
#include "tests/pipeline/pipeline_fixture.hpp"
#include "zr_vx_core/pipeline/region_road/even_cells.hpp"
#include "zr_vx_core/pipeline/tolerances.hpp"

namespace pipeline_test {
namespace {

namespace fx = platform::workbench::fixtures;
using zr_vx_core::CagePoint;
using zr_vx_core::QuadObjBuilder;

// A cage of flat quads in z = 0, each given by its corners, every corner a vertex of its own:
// only merging makes two quads meet.
QuadObjBuilder cage_of(const std::vector<std::vector<CagePoint>>& quads) {
  QuadObjBuilder out;
  for (const auto& q : quads) {
    zr_vx_core::QuadIds ids{};
    for (std::size_t k = 0; k < 4; ++k) ids[k] = out.append_vertex(q[k]);
    out.append_quad("Region_001", ids);
  }
  return out;
}

TEST(EvenCells, ACageIsOpenAlongItsOutlineAndWhereItsSheetsMeetOnVerticesOneLacks) {
  const double near = zr_vx_core::RIM_VERTEX_SHARED_CM * 0.1;
  struct Case {
    const char* what;
    std::vector<std::vector<CagePoint>> quads;
    std::size_t edges;
    double open;
    std::size_t pieces;
  };
  const std::vector<Case> cases = {
      {"one unit square", {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}, 4, 4.0, 1},
      {"two squares on one side, its ends coincident",
       {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}}},
       6, 6.0, 1},
      {"two squares whose shared side's ends lie a tenth of the merging distance apart",
       {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{1 + near, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1 + near, 1, 0}}},
       6, 6.0, 1},
      // The right square is two quads: its side along the left one has a vertex at its middle
      // that the left one lacks, and the whole side is open from both; the two halves meet each
      // other, not the left square.
      {"a square beside two half squares",
       {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
        {{1, 0, 0}, {2, 0, 0}, {2, 0.5, 0}, {1, 0.5, 0}},
        {{1, 0.5, 0}, {2, 0.5, 0}, {2, 1, 0}, {1, 1, 0}}},
       10, 8.0, 2},
      // Six faces of a unit cube: closed, open nowhere.
      {"a closed cube",
       {{{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}},
        {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},
        {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},
        {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},
        {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},
        {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}},
       0, 0.0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const zr_vx_core::region_road::OpenCage got = zr_vx_core::region_road::open_cage(cage_of(c.quads));
    EXPECT_EQ(got.edges, c.edges);
    EXPECT_NEAR(got.length, c.open, 1e-5);
    EXPECT_EQ(got.pieces, c.pieces);
  }
}

class EvenCellsOutline : public PipelineTest {};

// The 10 x 8 x 5 box: a face alone is open along its perimeter, faces side by side along the
// perimeter of what they cover, and the whole box nowhere.
TEST_F(EvenCellsOutline, TheOutlineOfSomeFacesOfABoxIsThePerimeterOfWhatTheyCover) {
  use(fx::box());
  const auto faces = faces_of_body();
  ASSERT_EQ(faces.size(), 6u);
  EXPECT_NEAR(zr_vx_core::region_road::outline_length(faces), 0.0, 1e-9);
  // A face's sides, by its area: 10 x 8, 10 x 5, 8 x 5.
  auto perimeter_by_area = [](double area) {
    if (std::fabs(area - 80.0) < 1e-6) return 36.0;
    if (std::fabs(area - 50.0) < 1e-6) return 30.0;
    return 26.0;
  };
  for (const auto& face : faces) {
    ASSERT_TRUE(face);
    EXPECT_NEAR(zr_vx_core::region_road::outline_length({face}), perimeter_by_area(face->area()), 1e-6);
  }
  // Two faces that share an edge: their perimeters less that edge, twice.
  for (std::size_t a = 0; a < faces.size(); ++a)
    for (std::size_t b = a + 1; b < faces.size(); ++b) {
      double shared = 0.0;
      for (std::size_t i = 0; i < faces[a]->edges()->count(); ++i)
        for (std::size_t j = 0; j < faces[b]->edges()->count(); ++j)
          if (faces[a]->edges()->item(i)->tempId() == faces[b]->edges()->item(j)->tempId())
            shared += faces[a]->edges()->item(i)->length();
      EXPECT_NEAR(zr_vx_core::region_road::outline_length({faces[a], faces[b]}),
                  perimeter_by_area(faces[a]->area()) + perimeter_by_area(faces[b]->area()) - 2.0 * shared, 1e-6);
    }
}

}  // namespace
}  // namespace pipeline_test
