// Joining a region's pieces into one sheet: two grids laid side by side, each appended with
// vertices of its own as the region road adds a face's patch, become one piece where they belong
// to one region and meet node for node, and stay apart where they must: two regions, two parts
// of one neck split, a piece facing the other way, a piece whose rim divides the shared edge
// otherwise, a raw twin that does not mirror the cage.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <utility>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/support/edge_uses.hpp"
#include "zr_vx_core/host/sheet_weld.hpp"
#include "zr_vx_core/shell/tolerances.hpp"

namespace {

using zr_vx_core::CagePoint;
using zr_vx_core::QuadObjBuilder;

// Appends a grid of `cols` x 1 quads over x in [x0, x0 + cols], y in [0, 1], z = 0, with vertices
// of its own, under `group`; `flipped` winds it the other way.
void add_strip(QuadObjBuilder& b, const std::string& group, double x0, int cols, bool flipped = false) {
  std::vector<std::vector<std::int64_t>> id(2, std::vector<std::int64_t>(static_cast<std::size_t>(cols) + 1));
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i <= cols; ++i)
      id[static_cast<std::size_t>(j)][static_cast<std::size_t>(i)] = b.append_vertex(CagePoint{x0 + i, double(j), 0.0});
  for (int i = 0; i < cols; ++i) {
    const auto c = static_cast<std::size_t>(i);
    zr_vx_core::QuadIds q{id[0][c], id[0][c + 1], id[1][c + 1], id[1][c]};
    if (flipped) q = {q[0], q[3], q[2], q[1]};
    b.append_quad(group, q);
  }
}

// A strip over x in [x0, x0 + 1] whose edge x = x0 is cut in two (three vertices along it), its
// far edge whole: two quads meeting the strip before it at x0 on a vertex that strip lacks.
void add_strip_cut_in_two(QuadObjBuilder& b, const std::string& group, double x0) {
  const auto v = [&](double x, double y) { return b.append_vertex(CagePoint{x, y, 0.0}); };
  const auto a = v(x0, 0.0), m = v(x0, 0.5), c = v(x0, 1.0), d = v(x0 + 1, 0.0), e = v(x0 + 1, 0.5), f = v(x0 + 1, 1.0);
  b.append_quad(group, {a, d, e, m});
  b.append_quad(group, {m, e, f, c});
}

// Appends one quad over x, y in [1, 2], z = 0, with vertices of its own, under `group`: it
// touches a strip from x = 0 to 1 at that strip's corner (1, 1) alone.
void add_corner_quad(QuadObjBuilder& b, const std::string& group) {
  const auto v = [&](double x, double y) { return b.append_vertex(CagePoint{x, y, 0.0}); };
  const auto p = v(1.0, 1.0), q = v(2.0, 1.0), r = v(2.0, 2.0), s = v(1.0, 2.0);
  b.append_quad(group, {p, q, r, s});
}

// The pieces of a cage: quads joined through shared ids.
std::size_t components(const QuadObjBuilder& b) {
  return zrv_test::quad_components_of(b.vertices.size(), b.quads, [](const auto& q, int k) {
    return static_cast<std::size_t>(q.second[k] - 1);
  });
}

// Each quad's corners as points, so that a join can be seen to keep every quad where it was.
std::vector<std::vector<CagePoint>> quad_points(const QuadObjBuilder& b) {
  std::vector<std::vector<CagePoint>> out;
  for (const auto& [g, ids] : b.quads) {
    std::vector<CagePoint> q;
    for (const auto id : ids) q.push_back(b.vertices.at(static_cast<std::size_t>(id - 1)));
    out.push_back(q);
  }
  return out;
}

struct JoinCase {
  const char* name;
  const char* first;
  const char* second;
  bool second_flipped;
  std::size_t pieces_after;
};

class JoinRegionSheets : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinRegionSheets, PiecesOfOneRegionMeetingNodeForNodeBecomeOneSheet) {
  const JoinCase& c = GetParam();
  QuadObjBuilder cage, raw;
  for (QuadObjBuilder* b : {&cage, &raw}) {
    add_strip(*b, c.first, 0.0, 2);
    add_strip(*b, c.second, 2.0, 3, c.second_flipped);
  }
  const auto before = quad_points(cage);
  const zr_vx_core::SheetsJoined j = zr_vx_core::_join_region_sheets(cage, &raw, zr_vx_core::WELD_TOLERANCE);
  ASSERT_TRUE(j.raw_aligned);
  EXPECT_EQ(components(cage), c.pieces_after);
  // Every quad keeps its corners where they were, and the twin mirrors the cage still.
  EXPECT_EQ(quad_points(cage), before);
  EXPECT_EQ(raw.quads, cage.quads);
  EXPECT_EQ(raw.vertices, cage.vertices);
  if (c.pieces_after == 1) {
    // The two vertices on x = 2 are one each, and no vertex is left without a quad.
    EXPECT_EQ(j.vertices_merged, 2u);
    EXPECT_EQ(cage.vertices.size(), 14u - 2u);
  } else {
    EXPECT_EQ(j.vertices_merged, 0u);
    EXPECT_EQ(cage.vertices.size(), 14u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JoinRegionSheets,
    ::testing::Values(JoinCase{"TwoPatchesOfOneRegion", "Region_004_FaceFallback_001", "Region_004_FaceFallback_002", false, 1},
                      JoinCase{"RegionCageAndAFaceBuiltAfterIt", "Region_004", "Region_004_Face_007", false, 1},
                      JoinCase{"TwoRegions", "Region_004", "Region_005", false, 2},
                      JoinCase{"TwoPartsOfOneNeckSplit", "Region_004_Part_001", "Region_004_Part_002", false, 2},
                      JoinCase{"APieceFacingTheOtherWay", "Region_004_Face_001", "Region_004_Face_002", true, 2},
                      JoinCase{"FacesBuiltAlone", "Face_001", "Face_002", false, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(JoinRegionSheets, APieceDividingTheSharedEdgeOtherwiseStaysApartWhereItDoesNotMeetOnANode) {
  QuadObjBuilder cage;
  add_strip(cage, "Region_001_Face_001", 0.0, 1);
  add_strip_cut_in_two(cage, "Region_001_Face_002", 1.0);
  const zr_vx_core::SheetsJoined j = zr_vx_core::_join_region_sheets(cage, nullptr, zr_vx_core::WELD_TOLERANCE);
  // Both corners of the shared edge coincide, but the pieces share no edge there (the middle
  // vertex is the second's alone): joined at two corners, they would meet at two lone vertices
  // with a T-junction between, so they stay apart, as built.
  EXPECT_EQ(components(cage), 2u);
  EXPECT_EQ(j.vertices_merged, 0u);
}

// A strip standing up from the line x = x0 of the plane z = 0, one quad across y in [0, 1], up to
// z = height (turned by `turn_deg` from the plane, towards +x, and wound to face that way).
void add_standing_strip(QuadObjBuilder& b, const std::string& group, double x0, double turn_deg) {
  const double t = turn_deg * std::numbers::pi / 180.0, dx = std::cos(t), dz = std::sin(t);
  const auto v = [&](double x, double y, double z) { return b.append_vertex(CagePoint{x, y, z}); };
  const auto a = v(x0, 0.0, 0.0), c = v(x0 + dx, 0.0, dz), d = v(x0 + dx, 1.0, dz), e = v(x0, 1.0, 0.0);
  b.append_quad(group, {a, c, d, e});
}

TEST(JoinRegionSheets, PiecesMeetingAtASharpEdgeStayApartWhereTheyMeetAtAGentleOneTheyJoin) {
  for (const auto& [turn, pieces] : std::vector<std::pair<double, std::size_t>>{{10.0, 1}, {45.0, 1}, {90.0, 2}}) {
    QuadObjBuilder cage;
    add_strip(cage, "Region_001_FaceFallback_001", 0.0, 1);
    add_standing_strip(cage, "Region_001_FaceFallback_002", 1.0, turn);
    zr_vx_core::_join_region_sheets(cage, nullptr, zr_vx_core::WELD_TOLERANCE);
    EXPECT_EQ(components(cage), pieces) << turn << " degrees";
  }
}

TEST(JoinRegionSheets, PiecesTouchingAtACornerAloneStayApart) {
  QuadObjBuilder cage;
  add_strip(cage, "Region_001_FaceFallback_001", 0.0, 1);
  // A quad whose corner is the first strip's corner (1, 1): they share no edge.
  add_corner_quad(cage, "Region_001_FaceFallback_002");
  const zr_vx_core::SheetsJoined j = zr_vx_core::_join_region_sheets(cage, nullptr, zr_vx_core::WELD_TOLERANCE);
  EXPECT_EQ(components(cage), 2u);
  EXPECT_EQ(j.vertices_merged, 0u);
}

TEST(JoinRegionSheets, ThreePiecesJoinThroughTheMiddleOneWhateverTheirOrder) {
  QuadObjBuilder cage;
  add_strip(cage, "Region_002_FaceFallback_001", 0.0, 1);
  add_strip(cage, "Region_002_FaceFallback_003", 4.0, 1);
  add_strip(cage, "Region_002_FaceFallback_002", 1.0, 3);
  const zr_vx_core::SheetsJoined j = zr_vx_core::_join_region_sheets(cage, nullptr, zr_vx_core::WELD_TOLERANCE);
  EXPECT_EQ(components(cage), 1u);
  EXPECT_EQ(j.sheets, 1u);
  EXPECT_EQ(j.pieces, 3u);
  EXPECT_TRUE(j.apart.empty());
}

// A sheet takes a piece it met nothing of before once it has taken the piece between them: a
// row of strips appended from its far end back to the first one joins one strip a pass, each
// passed over as far from the sheet until its neighbour is in. A strip that meets its neighbour
// within the tolerance, off its nodes by nearly that, joins as one lying on them does.
TEST(JoinRegionSheets, ARowOfStripsAppendedFromItsFarEndJoinsIntoOneSheet) {
  const double tol = zr_vx_core::WELD_TOLERANCE;
  for (const double off : {0.0, 0.9 * tol, -0.9 * tol}) {
    QuadObjBuilder cage;
    add_strip(cage, "Region_003_FaceFallback_000", 0.0, 1);
    constexpr int kStrips = 6;
    for (int k = kStrips; k >= 1; --k) {
      const auto first = cage.vertices.size();
      add_strip(cage, "Region_003_FaceFallback_00" + std::to_string(k), static_cast<double>(k), 1);
      // Every strip but the first stands off its left neighbour's nodes by `off` along x.
      for (std::size_t v = first; v < cage.vertices.size(); ++v) cage.vertices[v][0] += off * k;
    }
    const zr_vx_core::SheetsJoined j = zr_vx_core::_join_region_sheets(cage, nullptr, tol);
    // A strip stands off the one two along by twice `off`, beyond the tolerance: each joins
    // through the one beside it.
    EXPECT_EQ(components(cage), 1u) << off;
    EXPECT_EQ(j.vertices_merged, 2u * kStrips) << off;
    EXPECT_TRUE(j.apart.empty()) << off;
  }
}

TEST(JoinRegionSheets, APieceTouchingTheSheetAtACornerJoinsOnceThePieceBesideBothIsIn) {
  QuadObjBuilder cage;
  add_strip(cage, "Region_001_FaceFallback_001", 0.0, 1);
  // A quad on the first strip's corner (1, 1) alone, then the strip under it beside the first.
  add_corner_quad(cage, "Region_001_FaceFallback_002");
  add_strip(cage, "Region_001_FaceFallback_003", 1.0, 1);
  const zr_vx_core::SheetsJoined j = zr_vx_core::_join_region_sheets(cage, nullptr, zr_vx_core::WELD_TOLERANCE);
  EXPECT_EQ(components(cage), 1u);
  EXPECT_EQ(j.sheets, 1u);
  EXPECT_EQ(j.kept_apart, 0u);
}

TEST(JoinRegionSheets, ARawTwinThatDoesNotMirrorTheCageLeavesBothAsBuilt) {
  QuadObjBuilder cage, raw;
  add_strip(cage, "Region_001_Face_001", 0.0, 1);
  add_strip(cage, "Region_001_Face_002", 1.0, 1);
  add_strip(raw, "Region_001_Face_001", 0.0, 1);
  const QuadObjBuilder was = cage, raw_was = raw;
  const zr_vx_core::SheetsJoined j = zr_vx_core::_join_region_sheets(cage, &raw, zr_vx_core::WELD_TOLERANCE);
  EXPECT_FALSE(j.raw_aligned);
  EXPECT_EQ(cage.quads, was.quads);
  EXPECT_EQ(cage.vertices, was.vertices);
  EXPECT_EQ(raw.quads, raw_was.quads);
  EXPECT_EQ(raw.vertices, raw_was.vertices);
}

TEST(JoinRegionSheets, AFacesOwnFallbackGridJoinsTheSheetOfTheRegionItsFaceBelongsTo) {
  // Face 2's legacy grid is labelled by the face alone; the run's regions put face 2 in region 4.
  for (const bool in_region : {true, false}) {
    QuadObjBuilder cage;
    add_strip(cage, "Region_004_Face_001", 0.0, 2);
    add_strip(cage, "Face_002_LEGACY", 2.0, 2);
    const std::vector<std::string> region_of_face =
        in_region ? std::vector<std::string>{"Region_004", "Region_004"} : std::vector<std::string>{"Region_004", "Region_005"};
    zr_vx_core::_join_region_sheets(cage, nullptr, zr_vx_core::WELD_TOLERANCE, region_of_face);
    EXPECT_EQ(components(cage), in_region ? 1u : 2u) << in_region;
  }
}

TEST(JoinRegionSheets, GroupLabelsNameTheirRegionAndItem) {
  const std::vector<std::vector<std::string>> table{
      {"Region_008", "Region_008", "Region_008"},
      {"Region_008_Face_003_Part_001", "Region_008", "Region_008_Face_003"},
      {"Region_012_Part_001", "Region_012", "Region_012"},
      {"Region_001_FaceFallback_004", "Region_001", "Region_001_FaceFallback_004"},
      {"Region_001_LEGACY", "Region_001", "Region_001_LEGACY"},
      {"Face_003_LEGACY", "", "Face_003_LEGACY"},
      {"Region_", "", "Region_"},
      {"Region_08x", "", "Region_08x"},
      {"Region_008_Part_", "Region_008", "Region_008_Part_"},
  };
  for (const auto& row : table) {
    EXPECT_EQ(zr_vx_core::_region_of_group(row[0]), row[1]) << row[0];
    EXPECT_EQ(zr_vx_core::_item_of_group(row[0]), row[2]) << row[0];
  }
  EXPECT_EQ(zr_vx_core::_face_of_group("Face_012_LEGACY"), std::optional<std::size_t>(11));
  EXPECT_EQ(zr_vx_core::_face_of_group("Face_003"), std::optional<std::size_t>(2));
  for (const char* none : {"Face_000", "Face_", "Face_12x", "Region_001_Face_012", "Faces_012"})
    EXPECT_EQ(zr_vx_core::_face_of_group(none), std::nullopt) << none;
}

}  // namespace
