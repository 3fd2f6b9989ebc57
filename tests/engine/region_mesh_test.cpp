// The region quad mesher on outlines drawn in the layout domains of analytic surfaces, its
// sizing under quad budgets, its events and record, its absorbed and passed failures, and the
// division estimate.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "tests/support/analytic_surfaces.hpp"
#include "tests/support/loop_outlines.hpp"
#include "tests/support/region_cage_checks.hpp"
#include "tests/support/region_mesh_expect.hpp"
#include "zr_vantro_engine/corner_reduction.hpp"
#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/plane_mapping.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/region_mesh.hpp"

using namespace zr_vantro_engine;
using namespace zrv_test;

namespace {

// One call of the progress callback, held by value. The stage name and data are copied because the
// engine passes them by reference, and the tests read them after the build has returned or thrown.
struct Event {
  std::string stage;
  ProgressData data;
};

// Keeps progress events in the order they arrive. The function from fn() captures this, so the
// recorder must stay in place and outlive each build that uses it. One recorder can serve several
// builds, and its events then pile up.
struct Recorder {
  std::vector<Event> events;
  ProgressFn fn() {
    return [this](const std::string& s, const ProgressData& d) { events.push_back({s, d}); };
  }
  // Returns the first event of the stage, so after two builds on one recorder it still gives the
  // earlier one. The pointer leads into the vector and dies with the next push_back. Null means
  // the stage was never reported, which some tests expect.
  const Event* find(const std::string& stage) const {
    for (const auto& e : events)
      if (e.stage == stage) return &e;
    return nullptr;
  }
};

// Searches the pairs in order and returns a reference into d, so d must outlive the result. A
// missing key throws, which fails the calling test with the key's name instead of comparing a
// default value.
const ProgressValue& field(const ProgressData& d, const std::string& key) {
  for (const auto& kv : d)
    if (kv.first == key) return kv.second;
  throw std::out_of_range("no key " + key);
}
// Checks the stored type along with the value: std::get throws if the engine put the number in as
// a double or left it empty.
long long int_field(const ProgressData& d, const std::string& key) {
  return std::get<long long>(field(d, key));
}
// Keeps the order of the pairs, so comparing the result with a list checks the order of the keys
// as well as their presence.
std::vector<std::string> keys_of(const ProgressData& d) {
  std::vector<std::string> out;
  for (const auto& kv : d) out.push_back(kv.first);
  return out;
}

// Corners run counter-clockwise from (radius, 0). Three corners with radius 5 give (5, 0), about
// (-2.5, 4.33) and about (-2.5, -4.33). The direction matters because expect_sound accepts no face
// turned against the surface normal.
std::vector<Vec2> regular_corners(int corners, double radius) {
  std::vector<Vec2> c;
  const double pi = std::acos(-1.0);
  for (int k = 0; k < corners; ++k)
    c.push_back({radius * std::cos(2 * pi * k / corners), radius * std::sin(2 * pi * k / corners)});
  return c;
}
std::vector<Vec2> regular_polygon(int corners, double radius, double spacing) {
  return sampled_polygon(regular_corners(corners, radius), spacing);
}
// The short sides of 0.3 are less than the 0.5 spacing that shapes() samples with, so the strip
// has very few points to show where its ends turn.
std::vector<Vec2> strip_corners() { return {{0, 0}, {12, 0}, {12, 0.3}, {0, 0.3}}; }

// Outlines centred on the origin of the layout domain.
std::vector<Vec2> centred(std::vector<Vec2> pts) {
  // The centre is the mean of the sample points, not of the area, so an L ends up only roughly
  // centred. The points are shifted but neither reordered nor resampled. Positions found on the
  // unshifted polygon therefore still hold, which the strip's forced corners rely on.
  double cx = 0, cy = 0;
  for (const auto& p : pts) cx += p[0], cy += p[1];
  cx /= static_cast<double>(pts.size());
  cy /= static_cast<double>(pts.size());
  for (auto& p : pts) p = {p[0] - cx, p[1] - cy};
  return pts;
}

// An outline with the two options that steer its corners. An empty max_corners sets no cap, and an
// empty forced_corners leaves the corners to the mesher's own search. Forced corners are indices
// into outline, kept as doubles because the option takes doubles.
struct Shape {
  const char* name;
  std::vector<Vec2> outline;
  std::optional<double> max_corners;
  std::optional<std::vector<double>> forced_corners;
};

// The sample positions of a polygon's vertices in its sampled outline (vertices come first on
// their edges).
std::vector<double> vertex_positions(const std::vector<Vec2>& corners, double spacing) {
  // Samples the polygon again with the same spacing as the caller, as the indices hold for that
  // sampling alone. Vertices are matched by exact equality, so they must come from the same
  // computation. A vertex without a match is left out silently. The 10 x 10 square at 0.5 gives 0,
  // 20, 40, 60.
  const std::vector<Vec2> outline = sampled_polygon(corners, spacing);
  std::vector<double> out;
  for (const Vec2& c : corners)
    for (std::size_t i = 0; i < outline.size(); ++i)
      if (outline[i] == c) out.push_back(static_cast<double>(i));
  return out;
}

// The same triangle appears twice, once under a corner limit and once with forced corners, so both
// routes to a three-cornered layout are covered. An empty pair of braces in the last column is an
// empty optional, not an empty list of forced corners.
std::vector<Shape> shapes() {
  return {
      {"square", centred(sampled_polygon(square_corners(8.0), 0.5)), std::nullopt, {}},
      {"circle", ellipse_outline(4.0, 4.0, 64), std::nullopt, {}},
      // A sampled triangle has its three vertices as corners: a limit of three leaves them.
      {"triangle", regular_polygon(3, 5.0, 0.5), 3.0, {}},
      {"hexagon", regular_polygon(6, 4.5, 0.5), 4.0, {}},
      // A 40:1 strip whose four corners the region preparation names.
      {"strip", centred(sampled_polygon(strip_corners(), 0.5)), std::nullopt,
       vertex_positions(strip_corners(), 0.5)},
      {"triangle, forced", regular_polygon(3, 5.0, 0.5), std::nullopt,
       vertex_positions(regular_corners(3, 5.0), 0.5)},
      {"L", centred(sampled_polygon(l_corners(8.0, 3.0), 0.4)), std::nullopt, {}},
      {"dog-bone", centred(sampled_polygon(dog_bone_corners(4.0, 3.0, 1.0), 0.25)), std::nullopt, {}},
  };
}

// The check shared by most tests here: the cage is measured against the surface, then held to the
// region rules with a tolerance of 1e-9. Inner nodes on cuts get a looser bound, since a chord
// leaves a curved surface: 0.4 x 0.4 / 80 is 0.002, and 0.0025 leaves a margin of a quarter.
void expect_sound(const QuadMesh& mesh, const LayoutInfo& info, const std::vector<Vec3>& perimeter,
                  const AnalyticSurface& s) {
  const SurfaceCageChecks c = check_surface_cage(mesh, perimeter, s.closest, s.normal);
  expect_region_cage(mesh, info, c, 1e-9);
  // Nodes on cuts lie on chords between cut samples about 0.4 apart: sag under 0.4^2 / (8 x 10).
  EXPECT_LE(c.locked_inner_off_surface, 2.5e-3);
  // Outlines run counter-clockwise in domains whose lift keeps the surface normal's side.
  EXPECT_EQ(c.facing_against, 0);
}

// Flat outlines in the plane z = 0, meshed through the best-fit plane mapping.
const ProjectFn kFlat{flat_project, nullptr};

// Point i of the perimeter is point i of the outline. Forced corner positions worked out in 2-D
// can therefore be used on the 3-D perimeter unchanged.
std::vector<Vec3> flat_perimeter(const std::vector<Vec2>& outline) {
  std::vector<Vec3> out;
  for (const auto& p : outline) out.push_back({p[0], p[1], 0.0});
  return out;
}

// Lets expect_sound judge flat cages by the same rules as those on curved surfaces. The constant
// normal points up, which fits outlines that run counter-clockwise when seen from above.
AnalyticSurface plane_z0() {
  AnalyticSurface a;
  a.name = "z = 0";
  a.to3d = flat_to3d;
  a.to2d = flat_to2d;
  a.closest = flat_project;
  a.normal = [](const Vec3&) { return Vec3{0, 0, 1}; };
  return a;
}

std::vector<Vec2> square10() { return sampled_polygon(square_corners(10.0), 0.5); }  // 80 points
// Two trapezoids meeting at a neck: two pieces of six detected corners each.
std::vector<Vec2> hourglass() {
  // The neck joins the inward corners (10, 2) and (10, 8). It is 6 long, against 10 at either open
  // end.
  return sampled_polygon({{0, 0}, {10, 2}, {20, 0}, {20, 10}, {10, 8}, {0, 10}}, 0.5);
}
// The L decomposed without neck cuts: three rectangles.
std::vector<Vec2> l_plate() {
  return sampled_polygon({{0, 0}, {10, 0}, {10, 4}, {4, 4}, {4, 10}, {0, 10}}, 0.5);
}

// Turns an expected failure into text so that tests can compare messages. A call that succeeds
// gives "(no error)", which makes the mismatch readable in the test output. Anything not derived
// from std::exception passes straight through.
std::string error_text(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// The engine keeps process-wide state that these tests touch: LAST_CORNER_REDUCTION is a global
// they write, and load_engine installs an accelerator. The reset after each test, failed ones
// included, keeps one test from depending on another.
class RegionMesh : public ::testing::Test {
 protected:
  void TearDown() override { reset_engine_state(); }
};

}  // namespace

TEST_F(RegionMesh, OutlinesOnAnalyticSurfacesGiveSoundCages) {
  // Three surfaces by eight shapes make 24 builds. The trace names the pair, as a failure inside
  // expect_sound would not otherwise say which build it came from.
  for (const AnalyticSurface& s : {tilted_plane(), cylinder(), sphere()}) {
    for (const Shape& shape : shapes()) {
      SCOPED_TRACE(s.name + " / " + shape.name);
      const std::vector<Vec3> perimeter = s.perimeter(shape.outline);
      RegionMeshOptions opt;
      // The mapping must be made from the same outline as the perimeter: the mesher rejects 2-D
      // and 3-D loops of different lengths.
      opt.mapping = s.mapping(shape.outline);
      opt.normal_at = s.normal;
      opt.max_corners = shape.max_corners;
      opt.forced_corners = shape.forced_corners;
      // A marker that the reduction would overwrite. Finding it unchanged after the build proves
      // that no reduction ran, so it has to be set again before each build.
      LAST_CORNER_REDUCTION = "earlier";
      const auto [mesh, info] = build_region_ngon_quadmesh(perimeter, s.project(), opt);
      expect_sound(mesh, info, perimeter, s);
      const std::string name = shape.name;
      // These shapes end with four corners and get a single tensor grid, recorded as one patch.
      // The hexagon gets there by way of its limit of four. The other shapes must leave the layout
      // field empty.
      if (name == "square" || name == "circle" || name == "hexagon" || name == "strip") {
        EXPECT_EQ(info.layout, std::optional<std::string>("tensor4"));
        EXPECT_EQ(info.patch_factor, 1);
        EXPECT_EQ(info.sub_regions.size(), 1u);
      } else {
        EXPECT_FALSE(info.layout.has_value());
      }
      if (name == "circle") {
        // A circle has no vertices to find, so its four corners have to be supplied. The augmented
        // flag records that they did not come from the search.
        EXPECT_TRUE(info.sub_regions[0].augmented);
      }
      if (name == "triangle" || name == "triangle, forced") {
        // The midpoint layout gives each corner its own k x k patch, so a triangle has exactly 3k²
        // quads: 192 at k = 8.
        EXPECT_EQ(info.quads, 3 * info.k * info.k);
        EXPECT_EQ(info.sub_regions.size(), 1u);
      }
      if (shape.max_corners) {
        EXPECT_EQ(info.sub_regions[0].corners, *shape.max_corners);
        // The prefix compared in the other branch is 15 characters long, which is exactly "reduced
        // 6 -> 4 " with its closing space. That fits one-digit counts; a shape with ten or more
        // corners would need a longer prefix. The gap and point count that follow are left out
        // here.
        if (name == "triangle")
          EXPECT_EQ(LAST_CORNER_REDUCTION, "earlier");  // within the limit: no reduction runs
        else
          EXPECT_EQ(LAST_CORNER_REDUCTION.substr(0, 15), "reduced 6 -> " + std::to_string(py_int(*shape.max_corners)) + " ");
      } else {
        EXPECT_EQ(LAST_CORNER_REDUCTION, "earlier");  // only the reduction writes it
      }
      if (name == "strip") {
        // The grid follows the proportions of the outline. Across the strip's 0.3 side it takes
        // two divisions, while a square with k = 8 gets 16 each way.
        EXPECT_EQ(info.tensor_cu_cv->second, 2);
      }
      if (name == "L" || name == "dog-bone") {
        // Both outlines have reflex corners, so at least one cut is needed. The exact number of
        // pieces is left open on purpose: a different but valid decomposition should still pass.
        EXPECT_GE(info.sub_regions.size(), 2u);
      }
    }
  }
}


TEST_F(RegionMesh, AnLOnACylinderWrappedAlmostRoundStaysOnItsDomain) {
  // The cylinder r = 3 over 0 .. 340 degrees less its corner 300 .. 340 degrees above z = 5, in
  // its exact parameters (u = 3 x angle, v = z) with to2d splitting the open side in the middle.
  // The reflex corner's cut along z = 5 runs 300 degrees round; the straight model segment
  // between its ends crosses the open side. Every quad must lie on the L and face outward.
  constexpr double r = 3.0;
  const double deg = std::acos(-1.0) / 180.0;
  AnalyticSurface wrap = cylinder(r);
  // Angles are brought into the range -10 to 350 degrees, so the jump falls at 350, the middle of
  // the open 340 to 360 degrees. A point at 200 degrees comes from atan2 as -160 and is turned
  // back into 200. One at 355 becomes -5, just outside the near edge of the domain.
  wrap.to2d = [=](const Vec3& p) {
    double a = std::atan2(p[1], p[0]);
    if (a < -10.0 * deg) a += 360.0 * deg;
    if (a >= 350.0 * deg) a -= 360.0 * deg;
    return Vec2{r * a, p[2]};
  };
  // Angles become arc lengths: 300 degrees is about 15.71 and 340 degrees about 17.80 along u. The
  // domain is then true to length, and the reflex corner lies at (u300, 5).
  const double u300 = r * 300.0 * deg, u340 = r * 340.0 * deg;
  const std::vector<Vec2> corners{{0, 0}, {u340, 0}, {u340, 5}, {u300, 5}, {u300, 8}, {0, 8}};
  const std::vector<Vec2> outline = sampled_polygon(corners, 0.1);
  const std::vector<Vec3> perimeter = wrap.perimeter(outline);
  RegionMeshOptions opt;
  opt.mapping = wrap.mapping(outline);
  opt.normal_at = wrap.normal;
  const auto [mesh, info] = build_region_ngon_quadmesh(perimeter, wrap.project(), opt);
  expect_sound(mesh, info, perimeter, wrap);
  EXPECT_GE(info.sub_regions.size(), 2u);
  int outside = 0;
  // Tests quad centres, not vertices, because perimeter vertices lie on the polygon's edge, where
  // inside and outside depend on rounding. A quad stretched over the open side or the missing
  // corner has its centre outside the L. The mean of four points lies off the cylinder, so it is
  // brought back to the surface first.
  for (const auto& q : mesh.quads) {
    Vec3 c{0, 0, 0};
    for (int v : q)
      for (int a = 0; a < 3; ++a) c[a] += mesh.verts[v][a] / 4.0;
    if (!point_in_poly2(corners, wrap.to2d(wrap.closest(c)))) ++outside;
  }
  EXPECT_EQ(outside, 0);
}

TEST_F(RegionMesh, SizingUnderQuadBudgets) {
  const std::vector<Vec2> tri = regular_polygon(3, 5.0, 0.5);
  // The planned count is the corner sum times k², with k = 8 unless the budget forces less. A
  // budget of 100 over 4 corners leaves 25 each, so k = 5. A budget of 500 over 8 corners leaves
  // 62.5, so k = 7 and 392 quads. A budget of 10 is recorded as 16, which just fits 4 corners at k
  // = 2.
  const struct {
    const char* name;
    std::vector<Vec2> outline;
    bool split_necks;
    std::optional<double> max_corners;
    std::optional<std::vector<double>> forced;
    std::optional<double> quad_budget;
    std::vector<long long> corners;
    std::optional<long long> budget;
    long long k;
    bool limited;
    long long estimated;
    bool tensor;
  } rows[] = {
      {"one (4)", square10(), true, {}, {}, {}, {4}, {}, 8, false, 256, true},
      {"one (4), 100", square10(), true, {}, {}, 100.0, {4}, 100, 5, true, 100, true},
      {"one (4), 10", square10(), true, {}, {}, 10.0, {4}, 16, 2, true, 16, true},
      {"one (3), 5000", tri, true, {}, vertex_positions(regular_corners(3, 5.0), 0.5), 5000.0, {3},
       5000, 8, false, 192, false},
      {"two (4, 4), 500", hourglass(), true, 4.0, {}, 500.0, {4, 4}, 500, 7, true, 392, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    RegionMeshOptions opt;
    opt.split_necks = r.split_necks;
    opt.max_corners = r.max_corners;
    opt.forced_corners = r.forced;
    opt.quad_budget = r.quad_budget;
    Recorder rec;
    opt.progress = rec.fn();
    const std::vector<Vec3> perimeter = flat_perimeter(r.outline);
    const auto [mesh, info] = build_region_ngon_quadmesh(perimeter, kFlat, opt);
    std::vector<long long> corners;
    for (const auto& sr : info.sub_regions) corners.push_back(sr.corners);
    EXPECT_EQ(corners, r.corners);
    EXPECT_EQ(info.requested_k, 8);
    EXPECT_EQ(info.k, r.k);
    EXPECT_EQ(info.quad_budget, r.budget);
    EXPECT_EQ(info.budget_limited, r.limited);
    EXPECT_EQ(info.k_reduced, r.limited);
    EXPECT_EQ(info.estimated_quads, r.estimated);
    EXPECT_EQ(info.predicted_quads, r.estimated);
    EXPECT_EQ(info.layout.has_value(), r.tensor);
    long long corner_sum = 0;
    for (long long c : r.corners) corner_sum += c;
    // The record and the plan event differ for a tensor layout. The record states the one patch
    // that was built, while the event, sent before any layout is tried, still carries the corner
    // sum.
    EXPECT_EQ(info.patch_factor, r.tensor ? 1 : corner_sum);
    EXPECT_EQ(info.patch_count, info.patch_factor);
    // Only the midpoint layout has to match the estimate exactly. For a tensor grid the estimate
    // is an upper bound, and the grid chosen may hold fewer quads.
    if (!r.tensor) {
      EXPECT_EQ(info.quads, r.estimated);
    }
    const Event* plan = rec.find("layout_plan");
    // An assertion that stops the test, since the lines below read through the pointer.
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(int_field(plan->data, "patch_factor"), corner_sum);
    EXPECT_EQ(int_field(plan->data, "actual_k"), r.k);
    EXPECT_EQ(int_field(plan->data, "estimated_quads"), r.estimated);
    EXPECT_EQ(std::get<bool>(field(plan->data, "budget_limited")), r.limited);
    // Having no budget is reported as an empty value under the same key, not by dropping the key,
    // so listeners can count on the key being there.
    if (r.budget) {
      EXPECT_EQ(int_field(plan->data, "quad_budget"), *r.budget);
    } else {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(field(plan->data, "quad_budget")));
    }
    expect_sound(mesh, info, perimeter, plane_z0());
  }
  // Three four-cornered pieces do not fit 40 quads even at k = 2.
  RegionMeshOptions opt;
  // With neck cuts off the L becomes three rectangles, 12 corners in all. At the smallest k of 2
  // they need 12 x 4 = 48 quads, more than 40, so the build must refuse instead of going below k =
  // 2.
  opt.split_necks = false;
  opt.quad_budget = 40;
  Recorder rec;
  opt.progress = rec.fn();
  EXPECT_EQ(error_text([&] { build_region_ngon_quadmesh(flat_perimeter(l_plate()), kFlat, opt); }),
            "minimum quad layout exceeds generation budget (patches=12, minimum=48, budget=40)");
  // Together these two checks place the failure: the decomposition has finished, as its corners
  // are needed for the minimum, but no plan was announced for a layout that will not be built.
  EXPECT_EQ(rec.find("layout_plan"), nullptr);
  EXPECT_NE(rec.find("decompose_complete"), nullptr);
  EXPECT_THROW(build_region_ngon_quadmesh(flat_perimeter(l_plate()), kFlat, opt), LayoutComplexityError);
}

TEST_F(RegionMesh, PerimeterAndMappingChecksComeFirst) {
  // Counts projections over all the rejected builds below. It must stay at zero, which shows that
  // bad input is refused before any geometry work is done.
  int calls = 0;
  const ProjectFn counting{[&](const Vec3& p) {
                             ++calls;
                             return p;
                           },
                           nullptr};
  Recorder rec;
  RegionMeshOptions opt;
  opt.progress = rec.fn();
  for (const std::vector<Vec3>& short_perimeter :
       {std::vector<Vec3>{}, std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}}}) {
    EXPECT_EQ(error_text([&] { build_region_ngon_quadmesh(short_perimeter, counting, opt); }),
              "region perimeter has fewer than 3 points");
    // The type of error matters as well as its text: an outline that is too short is a
    // LayoutComplexityError, while a faulty mapping is an invalid_argument.
    EXPECT_THROW(build_region_ngon_quadmesh(short_perimeter, counting, opt), LayoutComplexityError);
  }
  const std::vector<Vec2> outline = square10();
  const std::vector<Vec3> perimeter = flat_perimeter(outline);
  // One 2-D point is dropped, so 79 points stand against 80 in space. With unequal lengths, an
  // index no longer means the same point in both loops.
  opt.mapping = RegionMeshMapping{std::vector<Vec2>(outline.begin(), outline.end() - 1), flat_to3d, flat_to2d};
  EXPECT_EQ(error_text([&] { build_region_ngon_quadmesh(perimeter, counting, opt); }),
            "mapping: 2-D and 3-D perimeter lengths differ");
  EXPECT_THROW(build_region_ngon_quadmesh(perimeter, counting, opt), std::invalid_argument);
  // The lengths agree again here, so the check gets as far as the missing to3d.
  opt.mapping = RegionMeshMapping{outline, {}, flat_to2d};
  EXPECT_EQ(error_text([&] { build_region_ngon_quadmesh(perimeter, counting, opt); }),
            "mapping: to3d is missing");
  EXPECT_EQ(calls, 0);
  // The recorder was attached to each of these builds, so an empty list also shows that
  // decompose_start is not sent until the input has been accepted.
  EXPECT_TRUE(rec.events.empty());
  EXPECT_EQ(error_text([&] { estimate_region_k(perimeter, flat_project, {}, 24, opt.mapping); }),
            "mapping: to3d is missing");
}

TEST_F(RegionMesh, TwoEntryMappingFillsFourCornersAndNamesTo2dOtherwise) {
  const AnalyticSurface s = cylinder();
  const std::vector<Vec2> sq = centred(square10());
  RegionMeshOptions opt;
  // The false leaves to2d out of the mapping. Four corners can be filled from the 2-D loop and
  // to3d alone, so the tensor layout still works. Sides of 10 with cells of 1 then give an
  // estimate of 10 / 2 = 5.
  opt.mapping = s.mapping(sq, false);
  const auto [mesh, info] = build_region_ngon_quadmesh(s.perimeter(sq), s.project(), opt);
  EXPECT_EQ(info.layout, std::optional<std::string>("tensor4"));
  expect_sound(mesh, info, s.perimeter(sq), s);
  // The loop's 2-D points are the mapping's own: the estimate sees the same sides.
  EXPECT_EQ(estimate_region_k(s.perimeter(sq), s.closest, 1.0, 24, opt.mapping), 5);

  // The L needs several pieces and hence the midpoint layout, which cannot do without to2d. The
  // error has to name the missing function so that the caller knows what to supply.
  const std::vector<Vec2> l = centred(l_plate());
  opt.mapping = s.mapping(l, false);
  const std::string text = error_text([&] { build_region_ngon_quadmesh(s.perimeter(l), s.project(), opt); });
  EXPECT_NE(text.find("midpoint layout needs to2d"), std::string::npos) << text;
  EXPECT_THROW(build_region_ngon_quadmesh(s.perimeter(l), s.project(), opt), std::invalid_argument);
  // A failed tensor attempt reaches the midpoint layout too, and fails the same way.
  opt.mapping = s.mapping(sq, false);
  // Throwing from the callback is a simple way to make the tensor attempt fail. That error is
  // absorbed, so the caller sees the to2d message of the fallback and not "tensor row refused".
  opt.progress = [](const std::string& stage, const ProgressData&) {
    if (stage == "patch_row") throw std::runtime_error("tensor row refused");
  };
  EXPECT_NE(error_text([&] { build_region_ngon_quadmesh(s.perimeter(sq), s.project(), opt); }).find("to2d"),
            std::string::npos);
}

TEST_F(RegionMesh, ForcedCornersAndForcedGrids) {
  // 50 points on a circle: [0, 5, 5, 10, 99] keeps 0, 5 and 10 as one three-cornered sub-region.
  const std::vector<Vec2> circle = ellipse_outline(5.0, 5.0, 50);
  Recorder rec;
  RegionMeshOptions opt;
  // Valid positions on 50 points are 0 to 49, so 99 is dropped, and so is the second 5. Three
  // corners at k = 3 give 3 x 9 = 27 quads.
  opt.forced_corners = std::vector<double>{0, 5, 5, 10, 99};
  opt.forced_grid = std::vector<double>{3, 5};  // ignored: not four corners
  opt.k = 3;
  opt.progress = rec.fn();
  {
    const auto [mesh, info] = build_region_ngon_quadmesh(flat_perimeter(circle), kFlat, opt);
    ASSERT_EQ(info.sub_regions.size(), 1u);
    EXPECT_EQ(info.sub_regions[0].corners, 3);
    EXPECT_FALSE(info.sub_regions[0].augmented);
    EXPECT_EQ(info.sub_regions[0].boundary_points, 50);
    EXPECT_EQ(info.quads, 27);
    // Forced corners skip the decomposition, so its counters stay at zero. The decompose_complete
    // event is still sent, with one sub-region, so listeners see the same sequence of stages.
    EXPECT_EQ(info.decompose_calls, 0);
    EXPECT_EQ(info.decompose_leaves, 0);
    const Event* done = rec.find("decompose_complete");
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(int_field(done->data, "subregions"), 1);
    EXPECT_EQ(int_field(done->data, "calls"), 0);
    EXPECT_EQ(int_field(done->data, "leaves"), 0);
  }
  // Fewer than three usable positions, or one that is no number: decomposed, forced grid ignored.
  const std::vector<Vec2> sq = square10();  // 80 points, corners 0, 20, 40, 60
  // The first list keeps just 0 and 20, too few for a region. The second would still have four
  // good positions, but a single NaN rejects the whole list instead of being skipped.
  for (const auto& bad : {std::vector<double>{0, 20, 99, -1}, std::vector<double>{0, 20, NAN, 40, 60}}) {
    RegionMeshOptions o;
    o.forced_corners = bad;
    o.forced_grid = std::vector<double>{3, 5};
    const auto [mesh, info] = build_region_ngon_quadmesh(flat_perimeter(sq), kFlat, o);
    EXPECT_GT(info.decompose_calls, 0);
    EXPECT_EQ(info.tensor_cu_cv, (GridSize{16, 16}));  // cu + cv = 4k
  }
  // Four forced corners: the tensor layout takes the forced grid, also one past k.
  RegionMeshOptions o;
  o.forced_corners = std::vector<double>{0, 20, 40, 60};
  o.forced_grid = std::vector<double>{3, 5};
  {
    const auto [mesh, info] = build_region_ngon_quadmesh(flat_perimeter(sq), kFlat, o);
    EXPECT_EQ(info.tensor_cu_cv, (GridSize{3, 5}));
    EXPECT_EQ(info.quads, 15);
    // The estimate comes from k alone, 4 x 8² = 256, and does not follow the forced grid of 15
    // quads. It serves as the ceiling that the finished grid is compared with.
    EXPECT_EQ(info.estimated_quads, 256);
    expect_sound(mesh, info, flat_perimeter(sq), plane_z0());
  }
  // At k = 2 the ceiling falls to 4 x 2² = 16, so a forced grid of 20 x 20 fails with 400 quads. A
  // forced grid may exceed k in one direction as long as its total stays under the ceiling.
  o.k = 2;
  o.forced_grid = std::vector<double>{20, 20};
  EXPECT_EQ(error_text([&] { build_region_ngon_quadmesh(flat_perimeter(sq), kFlat, o); }),
            "generated quad count exceeded the precomputed bound (400>16)");
  // Six forced corners reduced to four: the tensor layout is tried.
  RegionMeshOptions six;
  // The cap applies to forced corners too, and it runs before the layout is chosen. Otherwise six
  // corners would go to the midpoint layout.
  six.forced_corners = std::vector<double>{0, 10, 20, 40, 50, 60};
  six.max_corners = 4;
  const auto [mesh, info] = build_region_ngon_quadmesh(flat_perimeter(sq), kFlat, six);
  EXPECT_EQ(info.sub_regions[0].corners, 4);
  EXPECT_EQ(info.layout, std::optional<std::string>("tensor4"));
  EXPECT_EQ(LAST_CORNER_REDUCTION, "reduced 6 -> 4 (gap=10%, n=80)");
}

TEST_F(RegionMesh, DivisionCountBoundsAndLimits) {
  const std::vector<Vec3> sq = flat_perimeter(square10());
  // An explicit k is cut to a whole number and held between 2 and k_max, so 5.9 gives 5 and 30
  // gives 24. A cell size gives half the side over the cell, rounded up: 10 / 2 / 2 = 2.5 becomes
  // 3. A size of zero or less counts as none and falls back to 8. The lower limit of 2 wins over a
  // k_max of 1.
  const struct {
    std::optional<double> k, target_cell;
    double k_max;
    long long requested;
  } cases[] = {{1, {}, 24, 2},   {30, {}, 24, 24}, {30, {}, 1, 2},  {{}, 0.1, 1, 2},
               {{}, {}, 24, 8},  {{}, 0.0, 24, 8}, {{}, -3, 24, 8}, {{}, 2.0, 24, 3},
               {{}, 1e-15, 24, 24}, {{}, 10.0, 24, 2}, {5.9, {}, 24, 5}, {{}, {}, 6.5, 6}};
  for (const auto& c : cases) {
    RegionMeshOptions opt;
    opt.k = c.k;
    opt.target_cell = c.target_cell;
    opt.k_max = c.k_max;
    // Relaxation moves vertices but leaves the division count alone, so it is switched off for
    // these runs.
    opt.relax_iters = 0;
    const auto [mesh, info] = build_region_ngon_quadmesh(sq, kFlat, opt);
    EXPECT_EQ(info.requested_k, c.requested) << c.k.value_or(-1) << " " << c.target_cell.value_or(-1);
    EXPECT_EQ(info.k, c.requested);
  }
  // No budget for 0 or negative; the sub-region limit is clamped to 1 .. 64.
  for (double qb : {0.0, -5.0}) {
    RegionMeshOptions opt;
    opt.quad_budget = qb;
    EXPECT_FALSE(build_region_ngon_quadmesh(sq, kFlat, opt).second.quad_budget.has_value());
  }
  // The limit is cut to a whole number and then clamped. It is read back from the decompose_start
  // event, since a plain square never comes near the limit itself.
  for (const auto& [given, m] : {std::pair{100.0, 64LL}, {0.0, 1LL}, {-3.0, 1LL}, {7.9, 7LL}}) {
    Recorder rec;
    RegionMeshOptions opt;
    opt.max_subregions = given;
    opt.progress = rec.fn();
    build_region_ngon_quadmesh(sq, kFlat, opt);
    EXPECT_EQ(int_field(rec.find("decompose_start")->data, "max_subregions"), m);
  }
  RegionMeshOptions one;
  // A limit of 0 is raised to 1, and the message shows the raised value. The L needs three
  // rectangles, so a limit of 2 must fail as well.
  one.max_subregions = 0;
  one.split_necks = false;
  EXPECT_EQ(error_text([&] { build_region_ngon_quadmesh(flat_perimeter(l_plate()), kFlat, one); }),
            "quad decomposition exceeded the sub-region budget (1)");
  one.max_subregions = 2;
  EXPECT_EQ(error_text([&] { build_region_ngon_quadmesh(flat_perimeter(l_plate()), kFlat, one); }),
            "quad decomposition exceeded the sub-region budget (2)");
  // 64 corners pass, 65 fail.
  const std::vector<Vec3> circle = flat_perimeter(ellipse_outline(8.0, 8.0, 130));
  // Every second point becomes a corner. The last position for 65 corners is 128, still inside the
  // 130 points, so none is dropped and the corner count alone decides. At k = 2 each corner adds 4
  // quads.
  for (const int n : {64, 65}) {
    RegionMeshOptions opt;
    std::vector<double> corners;
    for (int i = 0; i < n; ++i) corners.push_back(2 * i);
    opt.forced_corners = corners;
    opt.k = 2;
    opt.relax_iters = 0;
    if (n == 64) {
      const auto [mesh, info] = build_region_ngon_quadmesh(circle, kFlat, opt);
      EXPECT_EQ(info.quads, 64 * 4);
    } else {
      EXPECT_EQ(error_text([&] { build_region_ngon_quadmesh(circle, kFlat, opt); }),
                "sub-region corner count is excessive (65)");
    }
  }
}

TEST_F(RegionMesh, RelaxationSweepsUnderTheUpdateBudget) {
  const std::vector<Vec2> sq = square10();
  const std::vector<Vec3> perimeter = flat_perimeter(sq);
  // At k = 4 the square gets an 8 x 8 grid with 7 x 7 = 49 inner vertices. The sweeps that fit are
  // the budget divided by that number, rounded down: 500 / 49 gives 10. The 101 x 101 grid has 100
  // x 100 inner vertices, so 80000 updates allow 8 sweeps. A negative budget allows none, while an
  // empty one sets no limit.
  const struct {
    double iters;
    std::optional<double> budget;
    std::optional<std::vector<double>> grid;  // forced, with the square's corners
    long long movable;
    long long sweeps;
  } cases[] = {
      {40, 80000.0, {}, 49, 40},     {40, 500.0, {}, 49, 10},   {40, std::nullopt, {}, 49, 40},
      {0, 80000.0, {}, 49, 0},       {-3, 80000.0, {}, 49, 0},  {40, -10.0, {}, 49, 0},
      {40, 80000.0, std::vector<double>{101, 101}, 10000, 8},
  };
  for (const auto& c : cases) {
    long long projections = 0;
    bool relaxing = false;
    // Building the layout projects points too, so projections are counted only while the
    // relaxation runs. The callback below sets and clears the flag.
    const ProjectFn counting{[&](const Vec3& p) {
                               if (relaxing) ++projections;
                               return flat_project(p);
                             },
                             nullptr};
    RegionMeshOptions opt;
    opt.relax_iters = c.iters;
    opt.relax_update_budget = c.budget;
    opt.k = 4;
    if (c.grid) {
      opt.forced_corners = std::vector<double>{0, 20, 40, 60};
      opt.forced_grid = c.grid;
      // The forced grid needs a ceiling of at least 101 x 101 = 10201 quads. With k = 51 it is 4 x
      // 51² = 10404, whereas k = 50 would give just 10000. k_max is raised with it so that 51 is
      // not cut down.
      opt.k = 51;
      opt.k_max = 60;
    }
    Recorder rec;
    opt.progress = [&](const std::string& stage, const ProgressData& d) {
      if (stage == "relax_start") relaxing = true;
      if (stage == "relax_complete") relaxing = false;
      rec.events.push_back({stage, d});
    };
    const auto [mesh, info] = build_region_ngon_quadmesh(perimeter, counting, opt);
    EXPECT_EQ(info.relax_iters, c.sweeps) << c.iters;
    EXPECT_EQ(info.relax_actual, c.sweeps);
    EXPECT_EQ(info.relax_iters_requested, std::max(0LL, static_cast<long long>(c.iters)));
    EXPECT_EQ(int_field(rec.find("relax_start")->data, "movable_vertices"), c.movable);
    // Each sweep projects each movable vertex once, and fixed vertices cost nothing. This ties the
    // reported sweeps to work actually done: 10 sweeps over 49 vertices are 490 projections,
    // within the budget of 500.
    EXPECT_EQ(projections, c.sweeps * c.movable);
    if (c.budget) {
      EXPECT_LE(projections, std::max(0.0, *c.budget));
    }
    // The tensor patch of the square stays a regular grid after smoothing.
    if (!c.grid) expect_sound(mesh, info, perimeter, plane_z0());
  }
}

TEST_F(RegionMesh, EventsAndRecordKeepTheirKeysInOrder) {
  Recorder rec;
  RegionMeshOptions opt;
  opt.progress = rec.fn();
  opt.k = 3;
  const auto [mesh, info] = build_region_ngon_quadmesh(flat_perimeter(square10()), kFlat, opt);
  std::vector<std::string> own;
  // Picks out the mesher's own four stages. The layout and the relaxation report through the same
  // callback, and their stages are checked separately further down.
  for (const auto& e : rec.events)
    if (e.stage == "decompose_start" || e.stage == "decompose_complete" || e.stage == "layout_plan" ||
        e.stage == "build_complete")
      own.push_back(e.stage);
  EXPECT_EQ(own, (std::vector<std::string>{"decompose_start", "decompose_complete", "layout_plan", "build_complete"}));
  EXPECT_EQ(rec.events.back().stage, "build_complete");
  EXPECT_EQ(keys_of(rec.find("decompose_start")->data),
            (std::vector<std::string>{"boundary_points", "split_necks", "max_subregions"}));
  EXPECT_EQ(keys_of(rec.find("decompose_complete")->data),
            (std::vector<std::string>{"subregions", "calls", "leaves"}));
  EXPECT_EQ(keys_of(rec.find("layout_plan")->data),
            (std::vector<std::string>{"subregions", "patch_factor", "requested_k", "actual_k",
                                      "estimated_quads", "quad_budget", "budget_limited"}));
  EXPECT_EQ(keys_of(rec.events.back().data),
            (std::vector<std::string>{"vertices", "quads", "actual_k", "relax_iters"}));
  EXPECT_EQ(int_field(rec.events.back().data, "quads"), info.quads);
  // Between the plan and the end: the tensor layout's and the relaxation's own stages, tagged.
  std::vector<std::string> between;
  // Runs of the same stage are folded into one entry, because patch_row and relax_iter may repeat
  // with the size of the grid and the number of sweeps. What is left is the order of the stages,
  // whatever k is.
  bool after_plan = false;
  for (const auto& e : rec.events) {
    if (e.stage == "layout_plan") after_plan = true;
    else if (e.stage == "build_complete") break;
    else if (after_plan && (between.empty() || between.back() != e.stage)) between.push_back(e.stage);
  }
  EXPECT_EQ(between, (std::vector<std::string>{"subregion_start", "patch_row", "subregion_complete",
                                               "relax_start", "relax_iter", "relax_complete"}));
  EXPECT_EQ(std::get<std::string>(field(rec.find("subregion_start")->data, "region_tag")), "sub0");
  // The keys that both layouts share, in the order the record lists them. The comparison is exact,
  // so a field newly listed by keys() has to be added here as well. corners_capped is a field of
  // the record but has no place in this list.
  const std::vector<std::string> base{"sub_regions",     "k",
                                      "requested_k",     "patch_factor",
                                      "patch_count",     "estimated_quads",
                                      "predicted_quads", "quad_budget",
                                      "budget_limited",  "k_reduced",
                                      "decompose_calls", "decompose_leaves",
                                      "relax_iters_requested"};
  std::vector<std::string> tensor_keys = base;
  for (const char* k : {"layout", "tensor_cu_cv", "relax_iters", "relax_actual", "vertices", "quads"})
    tensor_keys.push_back(k);
  EXPECT_EQ(info.keys(), tensor_keys);
  // The L takes the midpoint layout, whose record leaves out layout and tensor_cu_cv altogether
  // instead of listing them as empty.
  const auto mid = build_region_ngon_quadmesh(flat_perimeter(l_plate()), kFlat, {}).second;
  std::vector<std::string> mid_keys = base;
  for (const char* k : {"relax_iters", "relax_actual", "vertices", "quads"}) mid_keys.push_back(k);
  EXPECT_EQ(mid.keys(), mid_keys);
}

TEST_F(RegionMesh, FailedTensorAttemptFallsBackButInterruptsPass) {
  const std::vector<Vec3> perimeter = flat_perimeter(square10());
  // Fails the attempt at its start, in the middle and after its last row. The last case matters
  // most, because a complete grid already exists by then and has to be thrown away.
  for (const char* failing : {"subregion_start", "patch_row", "subregion_complete"}) {
    SCOPED_TRACE(failing);
    bool tensor_running = true;
    int midpoint_events = 0;
    RegionMeshOptions opt;
    opt.k = 3;
    opt.progress = [&](const std::string& stage, const ProgressData& d) {
      // Both layouts send subregion_start, and the number of fields tells them apart. Once the
      // midpoint layout has begun, the callback stops throwing; otherwise the fallback would fail
      // at the same stage names.
      if (stage == "subregion_start") tensor_running = d.size() == 5;  // only the tensor's has "tensor"
      if (!tensor_running && stage == "patch_start") ++midpoint_events;
      if (tensor_running && stage == failing) throw std::runtime_error("tensor refused");
    };
    const auto [mesh, info] = build_region_ngon_quadmesh(perimeter, kFlat, opt);
    EXPECT_FALSE(info.layout.has_value());
    EXPECT_FALSE(info.tensor_cu_cv.has_value());
    // The fallback lays the same square out as four corner patches of 3 x 3, so the record must
    // show 4 patches and 36 quads in place of the single tensor patch.
    EXPECT_EQ(info.patch_factor, 4);
    EXPECT_EQ(info.patch_count, 4);
    EXPECT_EQ(info.quads, 4 * 9);
    EXPECT_EQ(midpoint_events, 4);
    expect_sound(mesh, info, perimeter, plane_z0());  // nothing of the attempt is left
  }
  // An interrupt has to reach the caller from inside the tensor attempt, where ordinary errors are
  // absorbed, as well as from the plan before it and the relaxation after it.
  for (const char* failing : {"patch_row", "layout_plan", "relax_iter"}) {
    RegionMeshOptions opt;
    opt.progress = [&](const std::string& stage, const ProgressData&) {
      if (stage == failing) throw EngineInterrupt("user abort");
    };
    EXPECT_THROW(build_region_ngon_quadmesh(perimeter, kFlat, opt), EngineInterrupt) << failing;
  }
  // An ordinary error outside the tensor attempt ends the build.
  RegionMeshOptions opt;
  // The plan is announced before the tensor attempt starts, so nothing absorbs an error thrown
  // there.
  opt.progress = [](const std::string& stage, const ProgressData&) {
    if (stage == "layout_plan") throw std::runtime_error("stop");
  };
  EXPECT_EQ(error_text([&] { build_region_ngon_quadmesh(perimeter, kFlat, opt); }), "stop");
  // A projection that interrupts inside the tensor attempt passes too.
  int calls = 0;
  // The first three projections succeed and the fourth throws, so the interrupt comes out of
  // geometry code instead of a progress callback.
  const ProjectFn interrupting{[&](const Vec3& p) -> Vec3 {
                                 if (++calls > 3) throw EngineInterrupt("cancel");
                                 return flat_project(p);
                               },
                               nullptr};
  EXPECT_THROW(build_region_ngon_quadmesh(perimeter, interrupting, {}), EngineInterrupt);
}

TEST_F(RegionMesh, EstimateEqualsTheRequestedDivisionCount) {
  const struct {
    const char* name;
    std::vector<Vec2> outline;
  } outlines[] = {{"square", square10()},
                  {"circle", ellipse_outline(5.0, 3.0, 64)},
                  {"L", l_plate()},
                  {"hourglass", hourglass()},
                  {"dog-bone", sampled_polygon(dog_bone_corners(), 0.25)},
                  {"comb", sampled_polygon(comb_corners(3), 0.5)}};
  // Six outlines, four cell sizes, three upper limits and both neck settings give 144
  // combinations. The estimate has to follow the same decomposition as the build, because the
  // shape of the pieces decides how a cell size turns into k.
  for (const auto& o : outlines) {
    for (const std::optional<double> cell : {std::optional<double>{}, std::optional<double>{0.7},
                                             std::optional<double>{2.0}, std::optional<double>{0.0}}) {
      for (const double k_max : {24.0, 5.0, 7.9}) {
        for (const bool necks : {true, false}) {
          SCOPED_TRACE(std::string(o.name) + " cell " + std::to_string(cell.value_or(-1)) +
                       " k_max " + std::to_string(k_max) + (necks ? "" : " necks off"));
          const std::vector<Vec3> perimeter = flat_perimeter(o.outline);
          RegionMeshOptions opt;
          opt.target_cell = cell;
          opt.k_max = k_max;
          opt.split_necks = necks;
          opt.relax_iters = 0;
          const LayoutInfo info = build_region_ngon_quadmesh(perimeter, kFlat, opt).second;
          // Compared with requested_k and not with k: a quad budget can lower the second, and the
          // estimate takes no budget.
          EXPECT_EQ(estimate_region_k(perimeter, flat_project, cell, k_max, std::nullopt, nullptr, 32.0,
                                      28.0, necks),
                    info.requested_k);
        }
      }
    }
  }
  // A 10 cm side with cells of 2 cm: 5 / 2 rounds up to 3. Limits and failures.
  const std::vector<Vec3> sq = flat_perimeter(square10());
  EXPECT_EQ(estimate_region_k(sq, flat_project), 8);
  EXPECT_EQ(estimate_region_k(sq, flat_project, 2.0), 3);
  EXPECT_EQ(estimate_region_k(sq, flat_project, 5.0), 2);
  EXPECT_EQ(estimate_region_k(sq, flat_project, 1e-15), 24);
  EXPECT_EQ(estimate_region_k(sq, flat_project, 1e-15, 7.9), 7);
  // With an upper limit of 1, or even 0, the answer is still 2, the same lower limit as in the
  // build.
  EXPECT_EQ(estimate_region_k(sq, flat_project, 0.1, 1), 2);
  EXPECT_EQ(estimate_region_k(sq, flat_project, 0.1, 0), 2);
  // An empty perimeter and an empty 2-D loop have equal lengths and to3d is present, so the
  // mapping checks pass. The error then comes from the decomposition, which needs a real loop.
  EXPECT_EQ(error_text([&] { estimate_region_k({}, flat_project, {}, 24, RegionMeshMapping{{}, flat_to3d, {}}); }),
            "quad decomposition received a short loop");
  EXPECT_EQ(error_text([&] {
              estimate_region_k(sq, flat_project, {}, 24, RegionMeshMapping{{{0, 0}}, flat_to3d, flat_to2d});
            }),
            "mapping: 2-D and 3-D perimeter lengths differ");
}
TEST_F(RegionMesh, StarsAndLaterCutsMeetingEarlierOnesGiveWatertightCages) {
  // A star with shallow valleys decomposes into six pieces that weld into one watertight cage.
  // Deeper valleys and the stepped outline have later cuts that meet earlier ones (their
  // junctions are joined before the layout, see RegionCage.JunctionJoinsCloseWhatLaterCutsLeaveOpen).
  struct Case {
    const char* name;
    std::vector<Vec2> outline;
    bool split_necks;
    std::size_t min_pieces;
  };
  const Case cases[] = {
      {"shallow star", sampled_polygon(star_corners(5, 6.0, 3.5), 0.3), true, 5},
      {"deep star", sampled_polygon(star_corners(5, 6.0, 3.0), 0.3), true, 5},
      {"deep four-point star", sampled_polygon(star_corners(4, 6.0, 2.5), 0.25), true, 4},
      {"stepped, landing between cut samples", sampled_polygon(stepped_corners(3.3), 0.25), false, 5},
      {"stepped, landing on a cut sample", sampled_polygon(stepped_corners(3.2), 0.25), false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Vec3> perimeter = flat_perimeter(c.outline);
    RegionMeshOptions opt;
    opt.split_necks = c.split_necks;
    const auto [mesh, info] = build_region_ngon_quadmesh(perimeter, kFlat, opt);
    // A lower bound, because the exact number of pieces depends on which cuts are chosen. What has
    // to hold for any choice is the watertight cage checked next.
    EXPECT_GE(info.sub_regions.size(), c.min_pieces);
    expect_sound(mesh, info, perimeter, plane_z0());
    // Folds are counted in the plane, which works here because these cages lie in z = 0. A folded
    // quad can still belong to a watertight cage, so this is checked on its own.
    EXPECT_EQ(folded_quads_2d(mesh), 0);
  }
  // The junction corner of the stepped outline is a fifth corner of the strip that the first fan
  // cut off; the planned quad count counts it.
  const auto [mesh, info] = build_region_ngon_quadmesh(flat_perimeter(sampled_polygon(stepped_corners(3.3), 0.25)), kFlat,
                                                       [] {
                                                         RegionMeshOptions o;
                                                         o.split_necks = false;
                                                         return o;
                                                       }());
  long long corner_sum = 0, five = 0;
  for (const auto& s : info.sub_regions) {
    corner_sum += s.corners;
    // Adds one for each piece with exactly five corners, as the comparison counts as 0 or 1.
    five += s.corners == 5;
  }
  EXPECT_EQ(five, 1);
  EXPECT_EQ(info.patch_factor, corner_sum);
  // If the junction corner were missing from the plan, the cage would hold k² more quads than the
  // corner sum predicts.
  EXPECT_EQ(info.quads, corner_sum * info.k * info.k);
}

namespace {

// An accelerator whose whole-cage relaxation records what it was handed.
struct RecordingAccelerator : NativeAccelerator {
  // The overridden functions are const, so the recorded values have to be mutable. The -1 marks
  // that no relaxation has been handed over yet.
  mutable int relax_calls = 0;
  mutable long long iterations = -1;
  mutable std::optional<long long> update_budget;
  mutable std::size_t quads = 0;
  // Returns no projection, as the test wraps its own FlatNativeProjection and does not need one
  // from the accelerator.
  std::shared_ptr<NativeTriProjection> TriProjection(const std::vector<Vec3>&,
                                                     const std::vector<long long>&) const override {
    return nullptr;
  }
  NativeRelaxResult relax_native(const std::vector<Vec3>& vertices, const std::vector<bool>&,
                                 const std::vector<std::array<long long, 4>>& q,
                                 const std::shared_ptr<NativeTriProjection>&, long long iters, double,
                                 std::optional<long long> budget, const ProgressFn&) const override {
    ++relax_calls;
    iterations = iters;
    update_budget = budget;
    quads = q.size();
    // Returns the vertices unmoved and claims 7 sweeps. That differs from the 40 requested, so
    // finding 7 in the record proves that it comes from the accelerator's answer.
    return NativeRelaxResult{vertices, 7};
  }
};

// The smallest projection that counts as native: it drops the point onto z = 0 and reports a hit
// at a distance of |z|.
struct FlatNativeProjection : NativeTriProjection {
  bool valid() const override { return true; }
  long long tri_count() const override { return 1; }
  ProjectionHit project(const Vec3& p) const override { return {flat_project(p), true, std::fabs(p[2])}; }
};

}  // namespace

TEST_F(RegionMesh, NativeProjectionHandsTheRelaxationToTheAccelerator) {
  auto acc = std::make_shared<RecordingAccelerator>();
  // The factory returns the same object that the test holds, so what the engine hands over can be
  // read through acc afterwards.
  load_engine([acc] { return acc; });
  const ProjectFn native = native_project_fn(std::make_shared<FlatNativeProjection>());
  RegionMeshOptions opt;
  opt.relax_update_budget = 60000;
  // The L uses the midpoint layout with several pieces. A single call with the quad count of the
  // whole mesh shows that the pieces are joined first and relaxed together.
  const auto [mesh, info] = build_region_ngon_quadmesh(flat_perimeter(l_plate()), native, opt);
  EXPECT_EQ(acc->relax_calls, 1);
  EXPECT_EQ(acc->iterations, 40);
  EXPECT_EQ(acc->update_budget, std::optional<long long>(60000));
  EXPECT_EQ(acc->quads, mesh.quads.size());
  EXPECT_EQ(info.relax_iters, 7);
  // A plain callable keeps the engine's own relaxation.
  const auto plain = build_region_ngon_quadmesh(flat_perimeter(l_plate()), kFlat, opt).second;
  // The count is still 1 although the accelerator remains loaded: the choice depends on the
  // projection, and kFlat carries no native one.
  EXPECT_EQ(acc->relax_calls, 1);
  EXPECT_EQ(plain.relax_iters, 40);
}

// The mesher counts the sub-regions whose corners the corner cap reduced: where it reduced none,
// the same outline laid out without the cap is the same cage, vertex for vertex (the part build
// then does not lay it out again). Where it reduced some, the cage may differ (the hexagon's six
// corners become a tensor patch's four) or not (the dog-bone's pads share their corners with the
// neck's piece again).
TEST_F(RegionMesh, TheCornerCapCountsTheSubRegionsItReduced) {
  const AnalyticSurface s = tilted_plane();
  struct Case {
    const char* name;
    std::vector<Vec2> outline;
    bool split_necks;
    long long capped;
    bool cage_differs;
  };
  const std::vector<Case> cases = {
      {"hexagon", regular_polygon(6, 4.5, 0.5), false, 1, true},
      {"L", centred(sampled_polygon(l_corners(8.0, 3.0), 0.4)), false, 0, false},
      {"dog-bone split at its neck", centred(sampled_polygon(dog_bone_corners(4.0, 3.0, 1.0), 0.25)), true, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Vec3> perimeter = s.perimeter(c.outline);
    RegionMeshOptions opt;
    opt.mapping = s.mapping(c.outline);
    opt.normal_at = s.normal;
    opt.split_necks = c.split_necks;
    const auto [free_mesh, free_info] = build_region_ngon_quadmesh(perimeter, s.project(), opt);
    // Without a cap the count is present and zero, not empty, so a caller can compare it directly.
    EXPECT_EQ(free_info.corners_capped, std::optional<long long>(0));
    opt.max_corners = 4.0;
    const auto [mesh, info] = build_region_ngon_quadmesh(perimeter, s.project(), opt);
    expect_sound(mesh, info, perimeter, s);
    EXPECT_EQ(info.corners_capped, std::optional<long long>(c.capped));
    // An exact comparison of coordinates and indices, with no tolerance. Leaving out a second
    // layout is justified only if the two cages are identical.
    const bool same = mesh.quads == free_mesh.quads && mesh.verts == free_mesh.verts;
    EXPECT_EQ(same, !c.cage_differs);
  }
}

TEST_F(RegionMesh, AnOutlineWhoseCornerSearchFallsShortTakesItsOwnCorners) {
  // A strip 26 x 0.3 (a narrow fillet's outline): each short side lies within one corner of the
  // corner search, which finds two, one on each; the outline's own four corners are given.
  // A square's search finds its four corners, and positions given elsewhere change nothing.
  const AnalyticSurface s = tilted_plane();
  const std::vector<Vec2> strip{{-13.0, -0.15}, {13.0, -0.15}, {13.0, 0.15}, {-13.0, 0.15}};
  const std::vector<Vec2> square = square_corners(8.0);
  // The polygon's vertices are wanted in the cage in both cases, but the given positions differ.
  // On the 8 x 8 square at 0.5 the vertices lie at 0, 16, 32 and 48, so 8, 24, 40 and 56 are the
  // middles of the sides. Using them by mistake would visibly turn the grid.
  const struct {
    const char* name;
    std::vector<Vec2> corners;
    double spacing;
    std::vector<double> given;  // outline positions; empty: the polygon's vertices
    bool taken;
  } cases[] = {
      {"narrow strip", strip, 0.09, {}, true},
      {"square", square, 0.5, {8, 24, 40, 56}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Vec2> outline = sampled_polygon(c.corners, c.spacing);
    const std::vector<Vec3> perimeter = s.perimeter(outline);
    RegionMeshOptions opt;
    opt.mapping = s.mapping(outline);
    opt.normal_at = s.normal;
    // The same build without outline corners. It shows whether the search fell short, through the
    // augmented flag, and gives the cage that the square is compared with at the end.
    const auto [searched, searched_info] = build_region_ngon_quadmesh(perimeter, s.project(), opt);
    ASSERT_EQ(searched_info.sub_regions.size(), 1u);
    EXPECT_EQ(searched_info.sub_regions[0].augmented, c.taken);
    opt.outline_corners = c.given.empty() ? vertex_positions(c.corners, c.spacing) : c.given;
    const auto [mesh, info] = build_region_ngon_quadmesh(perimeter, s.project(), opt);
    expect_sound(mesh, info, perimeter, s);
    EXPECT_EQ(info.layout, std::optional<std::string>("tensor4"));
    // The cage has a vertex on each of the polygon's corners, where the faces beside it meet it.
    for (const Vec2& corner : c.corners) {
      const Vec3 p = s.to3d(corner);
      // Starts at infinity, so a mesh without vertices fails the check instead of passing it.
      double nearest = INFINITY;
      for (const Vec3& v : mesh.verts) nearest = std::min(nearest, _dist(v, p));
      EXPECT_LE(nearest, 1e-9) << corner[0] << ", " << corner[1];
    }
    // Positions that are not needed must leave no trace, so the square's cage has to equal the
    // earlier one exactly, including the order of its vertices.
    if (!c.taken) {
      EXPECT_TRUE(mesh.verts == searched.verts && mesh.quads == searched.quads);
    }
  }
}
