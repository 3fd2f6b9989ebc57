// `zrvantro convert` of selections the synchronized blocks do not serve: the region strategy
// builds them region by region, as the built program runs them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/workbench/mesh_bodies.hpp"
#include "tests/app/cli_run.hpp"
#include "tests/app/sound_cage.hpp"
#include "tests/support/cage_reference.hpp"
#include "tests/support/region_cage_checks.hpp"
#include "tests/support/selected_faces.hpp"
#include "tests/support/step_models.hpp"
#include "platform/workbench/design.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/walled_hole_checks.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/self_intersection.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace {

using cli_test::CliRun;
using cli_test::runCli;
using cli_test::slurp;
using cli_test::line_after;
namespace zve = zr_vantro_engine;


using cli_test::PrivateRun;

using cli_test::quad_mesh_of;

// The compensated and the raw cage of a run that converted its one selected face as one region;
// none when it did not (the failures say why). Both OBJs hold the same number of quads and
// nothing else; each cage has one boundary loop and no non-manifold or same-direction edge.
struct OneRegionCages {
  zve::QuadMesh cage, raw;
  long long quads = 0;
};
std::optional<OneRegionCages> one_region_cages(const PrivateRun& run) {
  EXPECT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_NE(run.r.out.find("Selected faces: 1 / converted: 1 / not converted: 0"), std::string::npos) << run.r.out;
  EXPECT_TRUE(run.logged("Region 1: VANTRO OK / faces=1 /")) << run.log;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  const std::string raw = line_after(run.r.out, "raw OBJ: ");
  EXPECT_FALSE(obj.empty());
  EXPECT_FALSE(raw.empty());
  if (run.r.code != 0 || obj.empty() || raw.empty()) return std::nullopt;
  const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);
  OneRegionCages out{quad_mesh_of(obj), quad_mesh_of(raw), counts.quad};
  EXPECT_EQ(out.raw.quads.size(), out.cage.quads.size());
  for (const auto* m : {&out.cage, &out.raw}) {
    const zrv_test::CageTopology t = zrv_test::cage_topology(*m);
    EXPECT_EQ(t.boundary_loops, 1);
    EXPECT_EQ(t.nonmanifold_edges, 0);
    EXPECT_EQ(t.same_direction_edges, 0);
  }
  return out;
}

// The OBJ holds quads only and forms `loops` open boundary loops without a non-manifold edge.
void expect_quad_only_sheets(const std::string& obj, int loops) {
  const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);
  const zrv_test::CageTopology t = zrv_test::cage_topology(quad_mesh_of(obj));
  EXPECT_EQ(t.boundary_loops, loops);
  EXPECT_EQ(t.nonmanifold_edges, 0);
}

// The area the quads of a cage in a plane z = const cover (each quad's half diagonal cross product).
double xy_area(const zve::QuadMesh& m) {
  double area = 0.0;
  for (const auto& q : m.quads) {
    const auto &a = m.verts[q[0]], &b = m.verts[q[1]], &c = m.verts[q[2]], &d = m.verts[q[3]];
    area += 0.5 * std::fabs((c[0] - a[0]) * (d[1] - b[1]) - (c[1] - a[1]) * (d[0] - b[0]));
  }
  return area;
}

// The prism's top face: the triangle (0, 0), (10, 0), (5, 8.66) cm at z = 4 cm.
const std::array<std::array<double, 2>, 3> kTri = {{{0.0, 0.0}, {10.0, 0.0}, {5.0, 10.0 * std::sqrt(3.0) / 2.0}}};
constexpr double kTopZ = 4.0;

// Distance from p to the filled triangle at z = kTopZ.
double distance_to_top(const zve::Vec3& p) {
  double outside = 0.0;
  bool inside = true;
  for (int i = 0; i < 3; ++i) {
    const auto& a = kTri[i];
    const auto& b = kTri[(i + 1) % 3];
    const double ex = b[0] - a[0], ey = b[1] - a[1];
    if (ex * (p[1] - a[1]) - ey * (p[0] - a[0]) < 0.0) inside = false;
  }
  if (!inside) {
    outside = 1e300;
    for (int i = 0; i < 3; ++i) {
      const auto& a = kTri[i];
      const auto& b = kTri[(i + 1) % 3];
      const double ex = b[0] - a[0], ey = b[1] - a[1];
      const double t = std::clamp(((p[0] - a[0]) * ex + (p[1] - a[1]) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
      outside = std::min(outside, std::hypot(p[0] - a[0] - t * ex, p[1] - a[1] - t * ey));
    }
  }
  return std::hypot(outside, p[2] - kTopZ);
}

double mean_limit_distance_to_top(const zve::QuadMesh& cage) {
  const cage_ref::PolyMesh pm = cage_ref::from_cage(cage);
  double sum = 0.0;
  for (std::size_t v = 0; v < cage.verts.size(); ++v)
    sum += distance_to_top(cage_ref::subdivision_limit(pm, static_cast<int>(v), 24));
  return sum / static_cast<double>(std::max<std::size_t>(1, cage.verts.size()));
}

TEST(ZrvantroRegionStrategy, TheTriangularPrismTopConvertsAsOneRegion) {
  const PrivateRun run("convert fixture:triangularPrism --faces 4 --output obj --quiet --language en");
  EXPECT_TRUE(run.logged("VANTRO grouping: groups=1 /")) << run.log;
  EXPECT_TRUE(run.logged("totalBudget=12000 /")) << run.log;
  const auto cages = one_region_cages(run);
  ASSERT_TRUE(cages);
  EXPECT_NE(run.r.out.find(fmt::format("Generated Quads: {}", cages->quads)), std::string::npos);
  const zve::QuadMesh& cage = cages->cage;
  const zve::QuadMesh& raw_cage = cages->raw;
  double worst = 0.0;
  for (const auto& v : raw_cage.verts) worst = std::max(worst, distance_to_top(v));
  EXPECT_LE(worst, 1e-6);
  // Every quad faces up, as the face does.
  int downward = 0;
  for (const auto& q : cage.quads) {
    const auto& a = cage.verts[q[0]];
    const auto& b = cage.verts[q[1]];
    const auto& c = cage.verts[q[2]];
    const auto& d = cage.verts[q[3]];
    if ((c[0] - a[0]) * (d[1] - b[1]) - (c[1] - a[1]) * (d[0] - b[0]) <= 0.0) ++downward;
  }
  EXPECT_EQ(downward, 0);
  // The compensated cage's limit is no farther from the face than the raw cage's.
  EXPECT_LE(mean_limit_distance_to_top(cage), mean_limit_distance_to_top(raw_cage) + 1e-9);
}

TEST(ZrvantroRegionStrategy, TheQuadLimitGivesEveryRegionItsBudget) {
  struct Case {
    std::string flag;
    long long budget;
  };
  // 0 (the default) is unlimited: the build's own 12000; a small limit is raised to the build's
  // floor of 256.
  for (const Case& c : {Case{"", 12000}, Case{"--quad-limit 0", 12000}, Case{"--quad-limit 10", 256},
                        Case{"--quad-limit 5000", 5000}}) {
    SCOPED_TRACE(c.flag);
    const PrivateRun run("convert fixture:triangularPrism --faces 4 --output obj --quiet --language en " + c.flag);
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    EXPECT_TRUE(run.logged(fmt::format("selected_parts=1 / totalBudget={} /", c.budget))) << run.log;
    const auto counts = zr_vx_core::_verify_obj_quad_only(line_after(run.r.out, "OBJ: "));
    EXPECT_GT(counts.quad, 0);
    EXPECT_LE(counts.quad, c.budget);
  }
}

TEST(ZrvantroRegionStrategy, TopAndBottomAreTwoRegionsAndTwoBodies) {
  const PrivateRun run("convert fixture:triangularPrism --faces 3,4 --quiet --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_NE(run.r.out.find("Selected faces: 2 / converted: 2 / not converted: 0"), std::string::npos) << run.r.out;
  EXPECT_TRUE(run.logged("VANTRO grouping: groups=2 /")) << run.log;
  EXPECT_TRUE(run.logged("Region 1: VANTRO OK / faces=1 /")) << run.log;
  EXPECT_TRUE(run.logged("Region 2: VANTRO OK / faces=1 /")) << run.log;
  EXPECT_NE(run.r.out.find("Quad Mesh: created 2 body/bodies."), std::string::npos) << run.r.out;
  const std::string bodies = line_after(run.r.out, "mesh bodies: ");
  EXPECT_EQ(std::count(bodies.begin(), bodies.end(), ','), 1) << bodies;
  const zve::QuadMesh cage = quad_mesh_of(line_after(run.r.out, "OBJ: "));
  EXPECT_EQ(zrv_test::cage_topology(cage).boundary_loops, 2);
}

TEST(ZrvantroRegionStrategy, RegionModeOffBuildsFaceByFace) {
  const PrivateRun run("convert fixture:triangularPrism --faces 3,4 --region-mode off --quiet --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_NE(run.r.out.find("Selected faces: 2 / converted: 2 / not converted: 0"), std::string::npos) << run.r.out;
  EXPECT_TRUE(run.logged("Face 1: VANTRO OK / quads=")) << run.log;
  EXPECT_TRUE(run.logged("Face 2: VANTRO OK / quads=")) << run.log;
  EXPECT_TRUE(run.logged("Face 1 T-spline follow compensation: applied="));
  EXPECT_FALSE(run.logged("VANTRO grouping:"));
  EXPECT_FALSE(run.logged("Region 1: VANTRO OK"));
  EXPECT_NE(run.r.out.find("Quad Mesh: created 2 body/bodies."), std::string::npos) << run.r.out;
  const zve::QuadMesh cage = quad_mesh_of(line_after(run.r.out, "OBJ: "));
  EXPECT_EQ(zrv_test::cage_topology(cage).boundary_loops, 2);
  // Each face gets the whole limit as its budget.
  const PrivateRun limited(
      "convert fixture:triangularPrism --faces 3,4 --region-mode off --quad-limit 5000 --output obj --quiet --language en");
  ASSERT_EQ(limited.r.code, 0) << limited.r.err;
  const std::string line = "selected_parts=1 / totalBudget=5000 /";
  const auto first = limited.log.find(line);
  ASSERT_NE(first, std::string::npos) << limited.log;
  EXPECT_NE(limited.log.find(line, first + 1), std::string::npos) << limited.log;
}

TEST(ZrvantroRegionStrategy, StepFacesTheBlocksRefuseConvertRegionByRegion) {
  // Four separate faces of the assembly model, none a four-sided block: four regions, four bodies.
  const PrivateRun run("convert '" + zrv_test::step_model_path("as1_pe_203.stp") +
                       "' --faces 1:7,8:7,16:2,17:2 --quiet --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_NE(run.r.out.find("Selected faces: 4 / converted: 4 / not converted: 0"), std::string::npos) << run.r.out;
  EXPECT_NE(run.r.out.find("Quad Mesh: created 4 body/bodies."), std::string::npos) << run.r.out;
  EXPECT_TRUE(run.logged("VANTRO grouping: groups=4 /")) << run.log;
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(run.logged(fmt::format("Region {}: VANTRO OK / faces=1 /", n))) << n;
  expect_quad_only_sheets(line_after(run.r.out, "OBJ: "), 4);
  // A face of the sample part that the block stage refuses converts as one region.
  const PrivateRun sample("convert '" + zrv_test::step_model_path("face_recognition_sample_part.stp") +
                          "' --faces 7 --output obj --quiet --language en");
  ASSERT_EQ(sample.r.code, 0) << sample.r.err;
  EXPECT_TRUE(sample.logged("Region 1: VANTRO OK / faces=1 /")) << sample.log;
  EXPECT_EQ(zrv_test::cage_topology(quad_mesh_of(line_after(sample.r.out, "OBJ: "))).boundary_loops, 1);
}

TEST(ZrvantroRegionStrategy, FacesWhoseSynchronizedGridsFoldGoToTheRegionStrategy) {
  // The blocks of these sample faces are clean, but every grid of the synchronized build folds:
  // the failure is logged and the face converts as one region.
  for (const char* face : {"1", "10"}) {
    SCOPED_TRACE(face);
    // The dialog's calculation finds a neck on these faces: step 2 converts all regions, and the
    // region build's own neck confirmation and part box are answered OK and part 1.
    const PrivateRun run("convert '" + zrv_test::step_model_path("face_recognition_sample_part.stp") + "' --faces " +
                         face + " --output obj --quiet --language en --all-regions --answer OK --answer OK --answer 1");
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    EXPECT_TRUE(run.logged("SYNC BLOCKS 5.25 build failed; the selection goes to the region strategy")) << run.log;
    EXPECT_TRUE(run.logged("no unfolded mapping")) << run.log;
    EXPECT_TRUE(run.logged("Region 1: VANTRO OK / faces=1 /")) << run.log;
    const std::string obj = line_after(run.r.out, "OBJ: ");
    const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
    EXPECT_GT(counts.quad, 0);
    EXPECT_EQ(counts.tri + counts.other, 0);
    const zrv_test::CageTopology t = zrv_test::cage_topology(quad_mesh_of(obj));
    EXPECT_EQ(t.boundary_loops, 1);
    EXPECT_EQ(t.nonmanifold_edges, 0);
    EXPECT_EQ(t.same_direction_edges, 0);
  }
  // The dog-bone plate reaches the region build and its neck stage: with every region converted,
  // the region build confirms its own split (the dialog always asks) and keeps part 1, the
  // answer to its part box.
  const PrivateRun bone(
      "convert fixture:dogBonePlate --faces all --output obj --quiet --language en --all-regions --answer OK --answer OK "
      "--answer 1");
  EXPECT_EQ(bone.r.code, 0) << bone.r.err;
  EXPECT_TRUE(bone.logged("SYNC BLOCKS 5.25 build failed; the selection goes to the region strategy")) << bone.log;
  EXPECT_TRUE(bone.logged("Region 1 neck: split confirmed / selected=1/3 / indices=[1] /")) << bone.log;
  // With every part kept (the split confirmed, "all" in the part box) the whole plate is one
  // quad-only cage on the plate, covering it.
  const PrivateRun whole("convert fixture:dogBonePlate --faces all --output obj --quiet --language en --all-regions "
                         "--answer OK --answer OK --answer all");
  ASSERT_EQ(whole.r.code, 0) << whole.r.err;
  const std::string bone_obj = line_after(whole.r.out, "OBJ: ");
  const std::string bone_raw = line_after(whole.r.out, "raw OBJ: ");
  const auto bone_counts = zr_vx_core::_verify_obj_quad_only(bone_obj);
  EXPECT_GT(bone_counts.quad, 0);
  EXPECT_EQ(bone_counts.tri + bone_counts.other, 0);
  const zve::QuadMesh plate = quad_mesh_of(bone_obj);
  const zrv_test::CageTopology t = zrv_test::cage_topology(plate);
  EXPECT_EQ(t.boundary_loops, 1);
  EXPECT_EQ(t.nonmanifold_edges, 0);
  EXPECT_EQ(t.same_direction_edges, 0);
  const std::vector<zve::Vec2> outline{{0, 0},  {6, 0},  {6, 2.5},  {12, 2.5}, {12, 0}, {18, 0},
                                       {18, 6}, {12, 6}, {12, 3.5}, {6, 3.5},  {6, 6}, {0, 6}};
  auto off_plate = [&](const zve::Vec3& p) {
    double edge = 1e300;
    for (std::size_t i = 0; i < outline.size(); ++i) {
      const auto& a = outline[i];
      const auto& b = outline[(i + 1) % outline.size()];
      const double ex = b[0] - a[0], ey = b[1] - a[1];
      const double u = std::clamp(((p[0] - a[0]) * ex + (p[1] - a[1]) * ey) / (ex * ex + ey * ey), 0.0, 1.0);
      edge = std::min(edge, std::hypot(p[0] - a[0] - u * ex, p[1] - a[1] - u * ey));
    }
    const double outside = zve::point_in_poly2(outline, {p[0], p[1]}) ? 0.0 : edge;
    return std::hypot(outside, p[2]);
  };
  double worst = 0.0;
  for (const auto& v : quad_mesh_of(bone_raw).verts) worst = std::max(worst, off_plate(v));
  EXPECT_LE(worst, 1e-6);
  EXPECT_NEAR(xy_area(plate), 78.0, 0.01 * 78.0);
}

// Sample faces 9 (a plane at x = 7.845 cm), 13 (a fillet) and 10 (an L-shaped plane at
// y = -10.5 cm), read from the model: distances and normals of points against them.
class SampleNeckFaces : public zrv_test::SelectedFaces {
 public:
  SampleNeckFaces() : SelectedFaces(zrv_test::step_model_path("face_recognition_sample_part.stp"), {9, 10, 13}) {}
};

const SampleNeckFaces& sample_neck_faces() {
  static const SampleNeckFaces faces;
  return faces;
}

// Quads facing against the faces' normals (at the nearest point of each quad's centre) and
// those facing with them.
std::pair<int, int> facing_counts(const zve::QuadMesh& m) {
  int with = 0, against = 0;
  for (const auto& q : m.quads) {
    zve::Vec3 centre{0, 0, 0};
    for (int v : q)
      for (int a = 0; a < 3; ++a) centre[a] += m.verts[static_cast<std::size_t>(v)][a] / 4.0;
    const auto fn = sample_neck_faces().foot_and_normal(centre);
    if (!fn) continue;
    (zve::_dot(m.quad_normal(q), fn->second) > 0.0 ? with : against) += 1;
  }
  return {against, with};
}

// What a cage of sample faces 9, 10 and 13 is held to: quad-only, one open boundary loop, every
// raw vertex on the faces (within the region domain's tessellation tolerance, which the raw cage
// is projected onto), no quad crossing another, its limit surface no farther from the faces
// than the raw cage's. Returns the output cage and the raw one.
std::pair<zve::QuadMesh, zve::QuadMesh> expect_sound_neck_cage(const PrivateRun& run) {
  const SampleNeckFaces& faces = sample_neck_faces();
  const std::string obj = line_after(run.r.out, "OBJ: ");
  const std::string raw = line_after(run.r.out, "raw OBJ: ");
  EXPECT_FALSE(obj.empty()) << run.r.out;
  EXPECT_FALSE(raw.empty()) << run.r.out;
  if (obj.empty() || raw.empty()) return {};
  expect_quad_only_sheets(obj, 1);
  zve::QuadMesh cage = quad_mesh_of(obj);
  zve::QuadMesh raw_cage = quad_mesh_of(raw);
  EXPECT_EQ(raw_cage.quads.size(), cage.quads.size());
  EXPECT_EQ(zrv_test::cage_topology(cage).same_direction_edges, 0);
  const auto domain = run.at("Region 1 domain: ");
  const auto at = domain == std::string::npos ? domain : run.log.find("tessTol=", domain);
  EXPECT_NE(at, std::string::npos) << run.log;
  const double tess_tol = at == std::string::npos ? 0.0 : std::stod(run.log.substr(at + 8));
  double worst = 0.0;
  for (const auto& v : raw_cage.verts) worst = std::max(worst, faces.distance(v));
  EXPECT_LE(worst, tess_tol);
  for (const auto* m : {&cage, &raw_cage}) {
    const zve::SelfIntersectionReport crossing =
        zve::quad_mesh_self_intersections(m->verts, m->quads, std::nullopt, 8, 4000000);
    EXPECT_FALSE(crossing.truncated);
    EXPECT_TRUE(crossing.intersections.empty()) << crossing.intersections.size();
    EXPECT_TRUE(crossing.self_crossing_quads.empty()) << crossing.self_crossing_quads.size();
  }
  auto mean_limit_distance = [&](const zve::QuadMesh& m) {
    const cage_ref::PolyMesh pm = cage_ref::from_cage(m);
    double sum = 0.0;
    int counted = 0;
    for (std::size_t v = 0; v < m.verts.size(); ++v) {
      const double d = faces.distance(cage_ref::subdivision_limit(pm, static_cast<int>(v), 24));
      if (d < 1e300) sum += d, ++counted;
    }
    EXPECT_GT(counted, static_cast<int>(m.verts.size()) / 2);
    return sum / std::max(1, counted);
  };
  EXPECT_LE(mean_limit_distance(cage), mean_limit_distance(raw_cage) + 1e-9);
  return {std::move(cage), std::move(raw_cage)};
}

// Every quad of both cages faces one way against the faces' normals (no quad is turned over
// against its neighbours), and each cage covers `area` cm2.
void expect_unfolded_cover(const std::pair<zve::QuadMesh, zve::QuadMesh>& cages, double area) {
  for (const auto* m : {&cages.first, &cages.second}) {
    const auto [against, with] = facing_counts(*m);
    EXPECT_EQ(std::min(against, with), 0) << against << " / " << with;
    EXPECT_NEAR(cli_test::surface_area(*m), area, 0.01 * area);
  }
}

TEST(ZrvantroRegionStrategy, SampleFacesWithANeckConvertPartByPart) {
  // Sample faces 9, 10 and 13 form one region with a neck 4 cm wide where the L-shaped face's
  // bar meets its leg. Through the dialog (every region converted) the region build confirms its
  // own split; its part box keeps part 1 with "1" (the bar and the fillet, 109.7 cm2) or, with
  // "2", part 2 (the leg, 71.9 cm2). The compensated cages of both lie flat on the plane
  // y = -10.5 cm where rounding lifts their vertices by up to 3e-10 cm: quads apart in that plane
  // do not count as crossing.
  const std::string model = zrv_test::step_model_path("face_recognition_sample_part.stp");
  const std::string convert = "convert '" + model + "' --faces 9,10,13 --output obj --quiet --language en --all-regions";
  const PrivateRun first(convert + " --answer OK --answer OK --answer 1");
  ASSERT_EQ(first.r.code, 0) << first.r.err;
  EXPECT_TRUE(first.logged("SYNC BLOCKS 5.25 build failed; the selection goes to the region strategy")) << first.log;
  EXPECT_TRUE(first.logged("VANTRO grouping: groups=1 /")) << first.log;
  EXPECT_TRUE(first.logged("Region 1: VANTRO OK / faces=3 /")) << first.log;
  EXPECT_TRUE(first.logged("Region 1 neck: split confirmed / selected=1/2 / indices=[1] /")) << first.log;
  // The part's four corners make one tensor patch.
  EXPECT_TRUE(first.logged("subRegions=1 corners=[4] ")) << first.log;
  expect_unfolded_cover(expect_sound_neck_cage(first), 30.0 + 3.1416 + 4.0 * (27.4849 - 8.3449));

  const PrivateRun second(convert + " --answer OK --answer OK --answer 2");
  ASSERT_EQ(second.r.code, 0) << second.r.err;
  EXPECT_TRUE(second.logged("Region 1 neck: split confirmed / selected=1/2 / indices=[2] /")) << second.log;
  expect_unfolded_cover(expect_sound_neck_cage(second), 4.0152 * (22.5 - 4.6015));

  // "all": the whole region as one connected sheet across the neck, its inner corner where the
  // bar meets the leg cut into convex pieces.
  const PrivateRun whole(convert + " --answer OK --answer OK --answer all");
  ASSERT_EQ(whole.r.code, 0) << whole.r.err;
  EXPECT_TRUE(whole.logged("Region 1 neck: split confirmed / selected=2/2 / indices=[1, 2] / outputComponents=1 / welded=True /"))
      << whole.log;
  expect_unfolded_cover(expect_sound_neck_cage(whole), 30.0 + 3.1416 + 148.4242);
}

TEST(ZrvantroRegionStrategy, RegionsThatTouchConvertOneBodyEach) {
  struct Case {
    std::string model, faces;
    int regions;
    std::string answers;  // the region builds' neck confirmations and part boxes: OK and part 1
  };
  // Sample faces 0 and 1 meet at a 90-degree crease; the spline cage's four faces touch along
  // their edges, each sampled with its own spacing.
  for (const Case& c :
       {Case{"face_recognition_sample_part.stp", "0,1", 2, "--answer OK --answer OK --answer 1 --answer OK --answer 1"},
        Case{"splinecage.stp", "all", 4,
             "--answer OK --answer OK --answer 1 --answer OK --answer 1 --answer OK --answer 1"}}) {
    SCOPED_TRACE(c.model);
    // Step 2 converts all regions (the calculation finds a neck on sample face 1).
    const PrivateRun run("convert '" + zrv_test::step_model_path(c.model) + "' --faces " + c.faces +
                         " --quiet --language en --all-regions " + c.answers);
    ASSERT_EQ(run.r.code, 0) << run.r.err;
    EXPECT_TRUE(run.logged(fmt::format("VANTRO grouping: groups={} /", c.regions))) << run.log;
    for (int n = 1; n <= c.regions; ++n) EXPECT_TRUE(run.logged(fmt::format("Region {}: VANTRO OK /", n))) << n;
    EXPECT_NE(run.r.out.find(fmt::format("Quad Mesh: created {} body/bodies.", c.regions)), std::string::npos)
        << run.r.out;
    const std::string obj = line_after(run.r.out, "OBJ: ");
    const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
    EXPECT_EQ(counts.tri + counts.other, 0);
    const zrv_test::CageTopology t = zrv_test::cage_topology(quad_mesh_of(obj));
    EXPECT_EQ(t.boundary_loops, c.regions);
    EXPECT_EQ(t.nonmanifold_edges, 0);
  }
}

TEST(ZrvantroRegionStrategy, CrossingPlatesStopAtTheOutputCageContract) {
  // Two plates that pass through each other: their synchronized cage crosses, so the build hands
  // them to the region strategy, whose cages cross as well and stop at the output-cage contract,
  // although their grid lines meet exactly along the crossing.
  const PrivateRun crossing("convert fixture:crossingPlates --faces all --quiet --language en");
  EXPECT_EQ(crossing.r.code, 1) << crossing.r.out;
  EXPECT_NE(crossing.r.err.find("The final OBJ control mesh self-intersects: intersecting Quad pairs: "),
            std::string::npos)
      << crossing.r.err;
  EXPECT_TRUE(crossing.logged("Region 2: VANTRO OK")) << crossing.log;
}

TEST(ZrvantroRegionStrategy, RegionModeTakesOnOrOff) {
  const CliRun bad = runCli("convert fixture:triangularPrism --faces 4 --region-mode maybe");
  EXPECT_EQ(bad.code, 2);
  EXPECT_NE(bad.err.find("--region-mode must be on or off"), std::string::npos) << bad.err;
  const PrivateRun on("convert fixture:triangularPrism --faces 4 --region-mode on --output obj --quiet --language en");
  EXPECT_EQ(on.r.code, 0) << on.r.err;
  EXPECT_TRUE(on.logged("Region 1: VANTRO OK"));
}

}  // namespace

TEST(ZrvantroRegionStrategy, RegionsMeetingAtACreaseConvertOneBodyEach) {
  // Sample faces 0 and 1 meet at a right-angled edge; their region cages, unwelded, meet along
  // it with different vertex spacing and touch there without crossing.
  // The dialog's calculation finds a neck on face 1: step 2 converts all regions, and the region
  // builds' neck confirmations and part boxes are answered OK and part 1.
  const PrivateRun run("convert '" + zrv_test::step_model_path("face_recognition_sample_part.stp") +
                       "' --faces 0-1 --quiet --language en --all-regions --answer OK --answer OK --answer 1 --answer OK "
                       "--answer 1");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_NE(run.r.out.find("Selected faces: 2 / converted: 2 / not converted: 0"), std::string::npos) << run.r.out;
  EXPECT_TRUE(run.logged("Region 1: VANTRO OK / faces=1 /")) << run.log;
  EXPECT_TRUE(run.logged("Region 2: VANTRO OK / faces=1 /")) << run.log;
  EXPECT_NE(run.r.out.find("Quad Mesh: created 2 body/bodies."), std::string::npos) << run.r.out;
  expect_quad_only_sheets(line_after(run.r.out, "OBJ: "), 2);
}

namespace {

// Through the dialog, answering the neck calculation's box OK and choosing region 1 in step 2: the
// source is split at the neck before any mesh is made, only the kept pad (one of the two 6 x 6 pads,
// 36 cm2) is converted, and the source keeps the rest of the plate.
TEST(ZrvantroRegionStrategy, OneKeptPadOfTheDogBoneThroughTheDialog) {
  const PrivateRun run(
      "convert fixture:dogBonePlate --faces all --answer OK --answer 1 --region 1 --output obj --language en");
  ASSERT_EQ(run.r.code, 0) << run.r.err;
  EXPECT_NE(run.r.out.find("Selected faces: 1 / converted: 1 / not converted: 0"), std::string::npos) << run.r.out;
  EXPECT_NE(run.r.out.find("Source solid: converted area removed"), std::string::npos) << run.r.out;
  EXPECT_NE(run.r.out.find("answer: OK (--answer OK)"), std::string::npos) << run.r.out;
  EXPECT_TRUE(run.logged("neck region catalog v1.7.83: regions=3 / verified=3 /")) << run.log;
  EXPECT_TRUE(run.logged("multiple-neck region chosen by number v1.7.83: region=1 /")) << run.log;
  EXPECT_TRUE(run.logged("presplit v1.7.73 batch complete: sourceSplits=1 /")) << run.log;
  EXPECT_TRUE(run.logged("Source remove: Face budget: detached=1/1 / remaining=1 / total=2/2")) << run.log;
  const std::string obj = line_after(run.r.out, "OBJ: ");
  const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
  EXPECT_GT(counts.quad, 0);
  EXPECT_EQ(counts.tri + counts.other, 0);
  const zve::QuadMesh pad = quad_mesh_of(obj);
  EXPECT_EQ(zrv_test::cage_topology(pad).boundary_loops, 1);
  ASSERT_FALSE(pad.verts.empty());
  // Every vertex on one pad, in z = 0; the quads cover the pad.
  const double x0 = pad.verts[0][0] < 9.0 ? 0.0 : 12.0;
  double worst = 0.0;
  for (const auto& v : pad.verts)
    worst = std::max({worst, std::fabs(v[2]), x0 - v[0], v[0] - (x0 + 6.0), -v[1], v[1] - 6.0});
  EXPECT_LE(worst, 1e-6);
  EXPECT_NEAR(xy_area(pad), 36.0, 1e-3);
}

}  // namespace

namespace {

// The quads of `m` whose four corners lie in the plane z = `z` (within 1e-6 cm), as a cage.
zve::QuadMesh quads_in_plane(const zve::QuadMesh& m, double z) {
  zve::QuadMesh out;
  out.verts = m.verts;
  for (const auto& q : m.quads)
    if (std::all_of(q.begin(), q.end(), [&](int v) { return std::abs(m.verts[v][2] - z) <= 1e-6; }))
      out.quads.push_back(q);
  return out;
}

// The holed box (10 x 10 x 4 cm, a hole of radius 2 cm about x = y = 5): with its wall selected
// the holes of the top and the bottom end on a selected face, and each is left open (cut out of
// the filled cage and ringed to the wall's rim vertices): the top's and the bottom's cages are
// rings from the square to the hole's circle, facing out of the box, and the output contract (no
// self-intersection) passes. The top alone, or the sample part's face 0, keeps its hole filled
// as before.
TEST(ZrvantroRegionStrategy, AHoleWithASelectedFaceOnItsRimIsLeftOpen) {
  for (const char* mode : {"--all-regions", "--region-mode off"}) {
    SCOPED_TRACE(mode);
    const PrivateRun all(std::string("convert fixture:boxWithHole --faces all ") + mode +
                         " --output obj --quiet --language en");
    ASSERT_EQ(all.r.code, 0) << all.r.err;
    EXPECT_TRUE(all.logged("hole loop 2 of 2 ends on selected face(s)")) << all.log;
    EXPECT_TRUE(all.logged("hole loop 2 of 2 left open / cut quads=")) << all.log;
    EXPECT_FALSE(all.logged("cannot be left open")) << all.log;
    const std::string obj = line_after(all.r.out, "OBJ: ");
    const auto counts = zr_vx_core::_verify_obj_quad_only(obj);
    EXPECT_EQ(counts.tri + counts.other, 0);
    const zve::QuadMesh cage = quad_mesh_of(obj);
    ASSERT_FALSE(cage.quads.empty());
    for (const double z : {0.0, 4.0}) {
      SCOPED_TRACE(z);
      const zve::QuadMesh face = quads_in_plane(cage, z);
      ASSERT_GT(face.quads.size(), 100u);
      const zrv_test::CageTopology t = zrv_test::cage_topology(face);
      // A ring: two boundary loops, the square's and the hole's, and no edge of more than two quads.
      EXPECT_EQ(t.boundary_loops, 2);
      EXPECT_EQ(t.nonmanifold_edges, 0);
      EXPECT_EQ(t.same_direction_edges, 0);
      std::size_t on_square = 0, on_circle = 0;
      for (int v : t.boundary_vertices) {
        const auto& p = face.verts[v];
        const double square = std::min({p[0], p[1], 10.0 - p[0], 10.0 - p[1]});
        const double circle = std::hypot(p[0] - 5.0, p[1] - 5.0) - 2.0;
        if (std::abs(square) <= 1e-6) ++on_square;
        else if (std::abs(circle) <= 0.01) ++on_circle;
        else ADD_FAILURE() << "boundary vertex on neither loop: " << p[0] << " " << p[1];
      }
      EXPECT_GE(on_square, 40u);
      EXPECT_GE(on_circle, 24u);
      int inside_hole = 0, off_face = 0, inward = 0;
      for (const auto& q : face.quads) {
        double cx = 0.0, cy = 0.0;
        for (int v : q) {
          const auto& p = face.verts[v];
          cx += p[0] / 4.0;
          cy += p[1] / 4.0;
          if (std::min({p[0], p[1], 10.0 - p[0], 10.0 - p[1]}) < -1e-6 || std::hypot(p[0] - 5.0, p[1] - 5.0) < 2.0 - 0.01)
            ++off_face;
        }
        if (std::hypot(cx - 5.0, cy - 5.0) < 2.0 - 0.01) ++inside_hole;
        // Out of the box: up on the top, down on the bottom.
        const double nz = face.quad_normal(q)[2];
        if (z > 2.0 ? nz <= 0.0 : nz >= 0.0) ++inward;
      }
      EXPECT_EQ(inside_hole, 0);
      EXPECT_EQ(off_face, 0);
      EXPECT_EQ(inward, 0);
      // The ring covers the square less the disk; its rim is the wall's, whose chords leave
      // slivers of the disk's area (0.063 cm2 for the wall's 36 vertices round the circle).
      EXPECT_NEAR(xy_area(face), 100.0 - std::acos(-1.0) * 4.0, 0.1);
    }
  }

  // A body of the assembly selected whole: its plate's top and bottom each have one hole whose
  // wall is two half cylinders; both holes stay open and the run converts.
  const std::string as1 = zrv_test::step_model_path("as1_pe_203.stp");
  const PrivateRun body("convert '" + as1 + "' --faces 3:0-7 --all-regions --output obj --quiet --language en");
  ASSERT_EQ(body.r.code, 0) << body.r.err;
  EXPECT_TRUE(body.logged("Region 1 hole loop 2 of 2 left open / ")) << body.log;
  EXPECT_TRUE(body.logged("Region 2 hole loop 2 of 2 left open / ")) << body.log;
  const auto body_counts = zr_vx_core::_verify_obj_quad_only(line_after(body.r.out, "OBJ: "));
  EXPECT_GT(body_counts.quad, 0);
  EXPECT_EQ(body_counts.tri + body_counts.other, 0);

  // The sample part: face 7's hole with its wall, face 11, which stands on part of its rim only:
  // the wall's grid runs along its edges, the hole's ring takes the wall's vertices where the
  // wall stands and places its own along the rest, and the cages meet without crossing.
  const std::string part = zrv_test::step_model_path("face_recognition_sample_part.stp");
  const PrivateRun partly("convert '" + part + "' --faces 7,11 --all-regions --output obj --quiet --language en");
  ASSERT_EQ(partly.r.code, 0) << partly.r.err;
  EXPECT_TRUE(partly.logged("Region 2 hole loop 2 of 2 left open / ")) << partly.log;
  {
    const std::string partly_obj = line_after(partly.r.out, "OBJ: ");
    const auto partly_counts = zr_vx_core::_verify_obj_quad_only(partly_obj);
    EXPECT_GT(partly_counts.quad, 0);
    EXPECT_EQ(partly_counts.tri + partly_counts.other, 0);
    const auto all = zrv_test::faces_of(platform::workbench::WorkbenchDesign::fromStepFile(part));
    const std::vector<platform::Ptr<platform::BRepFace>> faces{all.at(7), all.at(11)};
    const zrv_test::WalledHoleFindings w =
        zrv_test::check_walled_holes(quad_mesh_of(partly_obj), faces, zrv_test::walled_pairs(faces), 0.005);
    EXPECT_EQ(w.in_walled_holes, 0);
    EXPECT_EQ(w.facing_in, 0);
    EXPECT_EQ(w.crossings, 0);
    EXPECT_EQ(w.touching, 0);
    EXPECT_EQ(w.nonmanifold_edges, 0);
    EXPECT_EQ(w.rims_unmet, 0);
    EXPECT_EQ(w.rim_unshared, 0);
    EXPECT_LE(w.rim_worst, 0.005);
  }

  // The assembly's big plate with the bore of the bushing standing on one of its holes (another
  // body's faces, on the rim by position), the bore's grids 100 cells along each edge: far more
  // round the hole than the plate's cage has steps there, which fans of quads in two levels take.
  const std::string as1_plate = zrv_test::step_model_path("as1_pe_203.stp");
  {
    const PrivateRun fine("convert '" + as1_plate +
                          "' --faces 0:2,12:6,12:7 --density uniform --uv 100 --all-regions --output obj --quiet "
                          "--language en");
    ASSERT_EQ(fine.r.code, 0) << fine.r.err;
    EXPECT_TRUE(fine.logged("VANTRO hole rim: Region 1 hole loop 2 of 7 left open / ")) << fine.log;
    const std::string obj = line_after(fine.r.out, "OBJ: ");
    const zve::QuadMesh cage = quad_mesh_of(obj);
    const auto design = platform::workbench::WorkbenchDesign::fromStepFile(as1_plate);
    const zrv_test::SelectedFaces faces(design, zrv_test::face_places(design, "0:2,12:6,12:7"));
    const zrv_test::CageOnFaces on = cli_test::expect_sound_cage(obj, cage, faces);
    EXPECT_EQ(on.facing_in, 0);
    // Every vertex lies on the plate's plane (y = -50.8 cm) or, below it, on the bore's faces,
    // within the run's tolerance (0.01 mm): the plate's other holes are filled, so the plate's
    // vertices over them lie on no face and are measured against its plane.
    int off = 0;
    for (const auto& v : cage.verts)
      if (std::abs(v[1] + 50.8) > 1e-3 && !(faces.distance(v) <= 1e-3)) ++off;
    EXPECT_EQ(off, 0);
  }

  // A hole whose ring cannot be built stops the run with the message naming the hole, the faces
  // on its rim and why: the same bore with grids 300 cells along each edge, more round the hole
  // than even two levels of fans take on the steps of the plate's cage.
  const PrivateRun stopped("convert '" + as1_plate +
                           "' --faces 0:2,12:6,12:7 --density uniform --uv 300 --all-regions --output obj --quiet "
                           "--language en");
  EXPECT_EQ(stopped.r.code, 1) << stopped.r.out;
  EXPECT_NE(stopped.r.err.find("A hole of the selection has another selected face on its rim and cannot be left open "
                               "(Region 1: hole loop 2/7 (faces on its rim: 2, 3): "),
            std::string::npos)
      << stopped.r.err;
  EXPECT_TRUE(stopped.logged("VANTRO hole rim: Region 1 hole loop 2 of 7 cannot be left open")) << stopped.log;

  const PrivateRun top("convert fixture:boxWithHole --faces 2 --output obj --quiet --language en");
  ASSERT_EQ(top.r.code, 0) << top.r.err;
  EXPECT_TRUE(top.logged("loops=2 filledHoles=1")) << top.log;
  const std::string obj = line_after(top.r.out, "OBJ: ");
  expect_quad_only_sheets(obj, 1);
  const zve::QuadMesh cage = quad_mesh_of(obj);
  std::size_t over_hole = 0;
  for (const auto& v : cage.verts) {
    EXPECT_NEAR(v[2], 4.0, 1e-6);
    EXPECT_GE(std::min({v[0], v[1], 10.0 - v[0], 10.0 - v[1]}), -1e-6) << v[0] << " " << v[1];
    if (std::hypot(v[0] - 5.0, v[1] - 5.0) < 1.9) ++over_hole;
  }
  // The cage spans the whole square, its hole filled.
  EXPECT_GT(over_hole, 0u);
  EXPECT_NEAR(xy_area(cage), 100.0, 1e-6);

  const PrivateRun sample("convert '" + zrv_test::step_model_path("face_recognition_sample_part.stp") +
                          "' --faces 0 --all-regions --output obj --quiet --language en --answer OK --answer OK "
                          "--answer 1");
  ASSERT_EQ(sample.r.code, 0) << sample.r.err;
  EXPECT_TRUE(sample.logged("Region 1: VANTRO OK / faces=1 /")) << sample.log;
  EXPECT_TRUE(sample.logged("loops=2 filledHoles=1")) << sample.log;
  EXPECT_FALSE(sample.logged("VANTRO hole rim:")) << sample.log;
  expect_quad_only_sheets(line_after(sample.r.out, "OBJ: "), 1);
}

}  // namespace

namespace {

// Angle of a point about the z axis in degrees, in [-20, 340): the notched wrap's open side
// (340 .. 360 degrees) is split in the middle, so the face's own angles run 0 .. 340.
double wrap_angle_deg(const zve::Vec3& p) {
  double a = std::atan2(p[1], p[0]) * 180.0 / std::acos(-1.0);
  if (a < -20.0) a += 360.0;
  if (a >= 340.0) a -= 360.0;
  return a;
}

// Distance of a point of the cylinder r = 3 from the notched wrap's outline (measured along the
// surface in angle times radius and height): 0 .. 340 degrees, z 0 .. 8, less 300 .. 340 above 5.
double distance_to_wrap_outline(const zve::Vec3& p) {
  constexpr double r = 3.0;
  const double u = wrap_angle_deg(p) * std::acos(-1.0) / 180.0 * r, z = p[2];
  const double u300 = 300.0 * std::acos(-1.0) / 180.0 * r, u340 = 340.0 * std::acos(-1.0) / 180.0 * r;
  auto seg = [&](double ua, double za, double ub, double zb) {
    const double du = ub - ua, dz = zb - za;
    const double t = std::clamp(((u - ua) * du + (z - za) * dz) / (du * du + dz * dz), 0.0, 1.0);
    return std::hypot(u - (ua + t * du), z - (za + t * dz));
  };
  return std::min({seg(0, 0, u340, 0), seg(u340, 0, u340, 5), seg(u340, 5, u300, 5), seg(u300, 5, u300, 8),
                   seg(u300, 8, 0, 8), seg(0, 8, 0, 0)});
}

}  // namespace

TEST(ZrvantroRegionStrategy, TheNotchedCylinderWrapConvertsWithoutFolds) {
  // One face of a cylinder r = 3 wrapped over 340 degrees, its corner 300 .. 340 degrees above
  // z = 5 cut away: an L in its exact parameters whose reflex corner's cut along z = 5 runs 300
  // degrees round, while the straight model segment between its ends crosses the open side.
  const PrivateRun run("convert fixture:cylinderNotchedWrap --faces all --language en --output obj --quiet");
  EXPECT_FALSE(run.logged("LEGACY FALLBACK OK")) << run.log;
  EXPECT_FALSE(run.logged("locally inverted quads")) << run.log;
  const auto cages = one_region_cages(run);
  ASSERT_TRUE(cages);
  // The raw cage lies on the cylinder within 20 surface-mesh tolerances (0.01 mm each: chords of
  // the sampled outline); the compensated one is moved off it by less than half a millimetre.
  for (const auto& [m, allowed] : {std::pair{&cages->raw, 0.02}, std::pair{&cages->cage, 0.05}}) {
    const zrv_test::CageTopology t = zrv_test::cage_topology(*m);
    double off_cylinder = 0.0, off_outline = 0.0, area = 0.0;
    for (const auto& v : m->verts) off_cylinder = std::max(off_cylinder, std::abs(std::hypot(v[0], v[1]) - 3.0));
    for (int v : t.boundary_vertices) off_outline = std::max(off_outline, distance_to_wrap_outline(m->verts[v]));
    EXPECT_LE(off_cylinder, allowed);
    EXPECT_LE(off_outline, allowed);
    // Every quad faces out of the cylinder, as the face does, and they cover the face once:
    // 3 x 340 degrees x 8 less the notch 3 x 40 degrees x 3.
    int inward = 0;
    for (const auto& q : m->quads) {
      const zve::Vec3 n = m->quad_normal(q);
      zve::Vec3 c{0, 0, 0};
      for (int v : q)
        for (int a = 0; a < 3; ++a) c[a] += m->verts[v][a] / 4.0;
      if (n[0] * c[0] + n[1] * c[1] <= 0.0) ++inward;
      area += 0.5 * std::sqrt(zve::_dot(n, n));
    }
    EXPECT_EQ(inward, 0);
    const double deg = std::acos(-1.0) / 180.0;
    const double face_area = 3.0 * 340.0 * deg * 8.0 - 3.0 * 40.0 * deg * 3.0;
    EXPECT_NEAR(area, face_area, 0.01 * face_area);
    const zve::SelfIntersectionReport crossing =
        zve::quad_mesh_self_intersections(m->verts, m->quads, std::nullopt, 8, 4000000);
    EXPECT_FALSE(crossing.truncated);
    EXPECT_TRUE(crossing.intersections.empty()) << crossing.intersections.size();
    EXPECT_TRUE(crossing.self_crossing_quads.empty()) << crossing.self_crossing_quads.size();
  }
}
