// The exact-parameter domain of one face: scales, the round trip, lifts onto the face, outward
// normals, seams and the failure paths.
#include <gtest/gtest.h>

#include "region_support.hpp"
#include "zr_vx_core/host/periodic.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/region/closed_loops.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"
#include "zr_vx_core/region/uv_domain.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"

using namespace regiontest;
using namespace zr_vx_core;
using platform::workbench::Faults;
using platform::workbench::FaultKind;

namespace {

class UvDomain : public RegionTest {};

// The square [0,10]^2 perimeter with m points evenly spaced by arc length, starting at a corner.
std::vector<Vec3> square_perimeter(std::size_t m, double side = 10.0) {
  std::vector<Vec3> out;
  for (std::size_t i = 0; i < m; ++i) {
    const double s = 4.0 * side * i / m;
    if (s < side) out.push_back({s, 0, 0});
    else if (s < 2 * side) out.push_back({side, s - side, 0});
    else if (s < 3 * side) out.push_back({3 * side - s, side, 0});
    else out.push_back({0, 4 * side - s, 0});
  }
  return out;
}

// Interior points of the face: its pointOnFace and surface points at the perimeter points
// pulled a little towards it, kept only where they lie on the face.
std::vector<Vec3> interior_points(const Ptr<platform::BRepFace>& f, const std::vector<Vec3>& loop) {
  auto c = f->pointOnFace();
  const Vec3 centre{c->x(), c->y(), c->z()};
  std::vector<Vec3> out{centre};
  for (std::size_t i = 0; i < loop.size(); i += std::max<std::size_t>(1, loop.size() / 12)) {
    const Vec3 q{0.7 * loop[i][0] + 0.3 * centre[0], 0.7 * loop[i][1] + 0.3 * centre[1], 0.7 * loop[i][2] + 0.3 * centre[2]};
    auto ev = f->evaluator();
    Ptr<platform::Point2D> uv;
    if (!ev->getParameterAtPoint(platform::Point3D::create(q[0], q[1], q[2]), uv) || !ev->isParameterOnFace(uv)) continue;
    Ptr<platform::Point3D> s;
    ev->getPointAtParameter(uv, s);
    out.push_back({s->x(), s->y(), s->z()});
  }
  return out;
}

// Every property the domain promises on a face and its perimeter.
void check_domain(const Ptr<platform::BRepFace>& face, const std::vector<Vec3>& loop, double mesh_tol,
                  const std::string& what) {
  const auto d = _single_face_uv_domain_v50(face, loop, mesh_tol);
  ASSERT_TRUE(d) << what;
  EXPECT_EQ(d->mode, "exact UV");
  EXPECT_EQ(d->stats.keys(), (std::vector<std::string>{"uv_reconstruction", "projection", "surface_evaluator"}));
  const double limit = std::max(10 * mesh_tol, 0.0001);
  EXPECT_LE(*d->stats.number("uv_reconstruction"), limit);
  ASSERT_EQ(d->mapping->pts2.size(), loop.size());
  double worst = 0;
  for (std::size_t i = 0; i < loop.size(); ++i) worst = std::max(worst, dist(d->mapping->to3d(d->mapping->pts2[i]), loop[i]));
  EXPECT_LE(worst, limit) << what;
  std::vector<Vec3> probes = interior_points(face, loop);
  probes.insert(probes.end(), loop.begin(), loop.end());
  for (const Vec3& p : probes) {
    const Vec3 q = d->mapping->to3d(d->mapping->to2d(p));
    EXPECT_TRUE(on_face(q, face, 1e-6)) << what << " " << p[0] << "," << p[1] << "," << p[2];
    EXPECT_LT(dist(q, p), limit) << what;
    EXPECT_LT(dist(d->project(p), p), limit) << what;
    const Vec3 n = d->normal_at(p);
    EXPECT_GT(dot3(n, flag_outward(face, p)), 0.99) << what;
  }
}

}  // namespace

TEST_F(UvDomain, UnitParameterSquareGetsScalesOfTen) {
  const auto face = faces_of(fx::unitSquarePatch())[0];
  const auto loop = square_perimeter(40);
  const auto d = _single_face_uv_domain_v50(face, loop, 0.001);
  ASSERT_TRUE(d);
  const auto& pts2 = d->mapping->pts2;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    EXPECT_NEAR(pts2[i][0], loop[i][0], 1e-9);
    EXPECT_NEAR(pts2[i][1], loop[i][1], 1e-9);
  }
  EXPECT_NEAR(d->mapping->to2d({2.5, 7.5, 3.0})[0], 2.5, 1e-9);
  EXPECT_NEAR(d->mapping->to2d({2.5, 7.5, 3.0})[1], 7.5, 1e-9);
  EXPECT_EQ(*d->stats.text("surface_evaluator"), "underlying surface");
  EXPECT_EQ(d->stats.text("projection")->rfind("projection mesh nodes=", 0), 0u);
  check_domain(face, loop, 0.001, "unit square");
}

TEST_F(UvDomain, RoundTripStridesAndLimits) {
  const auto face = faces_of(fx::unitSquarePatch())[0];
  struct Case {
    std::size_t m;
    int lifts;
  };
  for (const Case c : {Case{100, 100}, Case{160, 80}, Case{239, 120}, Case{240, 80}}) {
    const int before = Faults::instance().calls("SurfaceEvaluator.getPointAtParameter");
    ASSERT_TRUE(_single_face_uv_domain_v50(face, square_perimeter(c.m), 0.001)) << c.m;
    EXPECT_EQ(Faults::instance().calls("SurfaceEvaluator.getPointAtParameter") - before, c.lifts) << c.m;
  }
  // A perimeter 0.05 cm above the face: within the limit of mesh_tol 0.01 (0.1 cm), beyond that of
  // 0.001 (0.01 cm); a mesh_tol of 1e-5 still allows 1e-4.
  auto lifted = square_perimeter(40);
  for (auto& p : lifted) p[2] = 0.05;
  const auto d = _single_face_uv_domain_v50(face, lifted, 0.01);
  ASSERT_TRUE(d);
  EXPECT_NEAR(*d->stats.number("uv_reconstruction"), 0.05, 1e-12);
  EXPECT_FALSE(_single_face_uv_domain_v50(face, lifted, 0.001));
  for (auto& p : lifted) p[2] = 0.00009;
  EXPECT_TRUE(_single_face_uv_domain_v50(face, lifted, 1e-5));
  for (auto& p : lifted) p[2] = 0.00011;
  EXPECT_FALSE(_single_face_uv_domain_v50(face, lifted, 1e-5));
  EXPECT_TRUE(log_lines_starting("VANTRO UV domain rejected").empty());
}

TEST_F(UvDomain, DegenerateAndUnusablePerimetersGiveNoValue) {
  const auto face = faces_of(fx::unitSquarePatch())[0];
  EXPECT_FALSE(_single_face_uv_domain_v50(face, {}, 0.001));
  EXPECT_FALSE(_single_face_uv_domain_v50(face, {{0, 0, 0}, {5, 0, 0}}, 0.001));
  EXPECT_FALSE(_single_face_uv_domain_v50(face, {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {7, 0, 0}}, 0.001));
  // A thin sliver: area below 1 % of the circle of the same perimeter.
  // (10 x 0.03: area 0.30 against 0.3202; 10 x 0.034: 0.34 against 0.3205.)
  EXPECT_FALSE(_single_face_uv_domain_v50(face, {{0, 0, 0}, {10, 0, 0}, {10, 0.03, 0}, {0, 0.03, 0}}, 0.001));
  EXPECT_TRUE(_single_face_uv_domain_v50(face, {{0, 0, 0}, {10, 0, 0}, {10, 0.034, 0}, {0, 0.034, 0}}, 0.001));
  // A bow-tie crosses itself.
  EXPECT_FALSE(_single_face_uv_domain_v50(face, {{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}}, 0.001));
  // A point neither evaluator places.
  Faults::instance().arm("SurfaceEvaluator.getParameterAtPoint", FaultKind::Fail, 2, 5);
  EXPECT_FALSE(_single_face_uv_domain_v50(face, square_perimeter(12), 0.001));
  EXPECT_TRUE(log_lines_starting("VANTRO UV domain rejected").empty());
  // A host failure while building is logged with its text.
  Faults::instance().arm("SurfaceEvaluator.getPointAtParameter", FaultKind::Throw);
  EXPECT_FALSE(_single_face_uv_domain_v50(face, square_perimeter(12), 0.001));
  const auto entries = log_entries();
  const auto it = std::find(entries.begin(), entries.end(), "VANTRO UV domain rejected:");
  ASSERT_NE(it, entries.end());
  ASSERT_NE(it + 1, entries.end());
  EXPECT_EQ(*(it + 1), "injected fault: SurfaceEvaluator.getPointAtParameter");
}

TEST_F(UvDomain, WithoutTheEngineThereIsNoDomain) {
  zr_vx_core::set_engine_load_failure_for_tests(true);
  reload();
  EXPECT_FALSE(_single_face_uv_domain_v50(faces_of(fx::unitSquarePatch())[0], square_perimeter(40), 0.001));
  EXPECT_TRUE(log_lines_starting("VANTRO UV domain rejected").empty());
}

TEST_F(UvDomain, LiftFailuresAndFallbacks) {
  const auto face = faces_of(fx::unitSquarePatch())[0];
  // Built without a projection mesh.
  Faults::instance().arm("BRepFace.meshManager", FaultKind::Empty, 10);
  const auto d = _single_face_uv_domain_v50(face, square_perimeter(40), 0.001);
  ASSERT_TRUE(d);
  EXPECT_EQ(*d->stats.text("projection"), "no projection mesh");
  Faults::instance().clear();
  Faults::instance().arm("SurfaceEvaluator.getParameterAtPoint", FaultKind::Fail, 100);
  try {
    d->mapping->to2d({1, 2, 3});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "UV getParameterAtPoint failed");
  }
  EXPECT_EQ(d->project({1, 2, 3}), (Vec3{1, 2, 3}));
  Faults::instance().clear();
  Faults::instance().arm("SurfaceEvaluator.getPointAtParameter", FaultKind::Fail, 100);
  try {
    d->mapping->to3d({1, 2});
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "UV getPointAtParameter failed");
  }
  Faults::instance().clear();
  // A non-finite 2-D point cannot be lifted; it fails with the lift's own text.
  EXPECT_THROW(d->mapping->to3d({std::nan(""), 1}), std::runtime_error);
  // Open directions clamp lifted points into the parameter box.
  const Vec3 far = d->mapping->to3d({25, -4});
  EXPECT_NEAR(far[0], 10.0, 1e-9);
  EXPECT_NEAR(far[1], 0.0, 1e-9);

  // With a projection: a point the evaluators refuse at first is placed through its projection.
  const auto dp = _single_face_uv_domain_v50(face, square_perimeter(40), 0.001);
  ASSERT_TRUE(dp);
  Faults::instance().arm("SurfaceEvaluator.getParameterAtPoint", FaultKind::Fail, 2);
  const Vec2 q = dp->mapping->to2d({3, 4, 1});
  EXPECT_NEAR(q[0], 3.0, 1e-9);
  EXPECT_NEAR(q[1], 4.0, 1e-9);
  // And when nothing places it, project answers from the projection mesh.
  Faults::instance().arm("SurfaceEvaluator.getParameterAtPoint", FaultKind::Fail, 100);
  const Vec3 pj = dp->project({3, 4, 1});
  EXPECT_NEAR(pj[2], 0.0, 1e-9);
  EXPECT_NEAR(pj[0], 3.0, 1e-9);
}

TEST_F(UvDomain, NormalsStayOutwardThroughEveryFallback) {
  // A box face whose parameterisation is reversed.
  Ptr<platform::BRepFace> face;
  for (const auto& f : faces_of(fx::box(10, 10, 10)))
    if (f->isParamReversed()) face = f;
  ASSERT_TRUE(face);
  auto [lo, hi] = face_box(face);
  std::vector<Vec3> loop;
  // The face's own perimeter (a 10 x 10 square in its plane).
  const RegionPerimeter per = _region_perimeter_loop({face}, 8, 1e-5);
  const auto d = _single_face_uv_domain_v50(face, per.outer_loop, 0.001);
  ASSERT_TRUE(d);
  const Vec3 mid{(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
  const Vec3 out = flag_outward(face, mid);
  EXPECT_GT(dot3(d->normal_at(mid), out), 0.999);
  // No outward normal from the face: the signed surface normal.
  Faults::instance().arm("SurfaceEvaluator.getNormalAtPoint", FaultKind::Fail, 100);
  EXPECT_GT(dot3(d->normal_at(mid), out), 0.999);
  // No surface normal either: the outward anchor.
  Faults::instance().arm("SurfaceEvaluator.getNormalAtParameter", FaultKind::Fail, 100);
  EXPECT_GT(dot3(d->normal_at(mid), out), 0.999);
  Faults::instance().clear();
  // Built without anchors and asked with no normal at all: (0, 0, 1).
  Faults::instance().arm("BRepFace.pointOnFace", FaultKind::Empty, 100);
  const auto bare = _single_face_uv_domain_v50(face, per.outer_loop, 0.001);
  ASSERT_TRUE(bare);
  Faults::instance().arm("SurfaceEvaluator.getNormalAtPoint", FaultKind::Fail, 100);
  Faults::instance().arm("SurfaceEvaluator.getNormalAtParameter", FaultKind::Fail, 100);
  EXPECT_EQ(bare->normal_at(mid), (Vec3{0.0, 0.0, 1.0}));
}

TEST_F(UvDomain, AlignPeriod) {
  EXPECT_EQ(_align_period(3.5, 0.0, 1.0), 0.5);
  EXPECT_EQ(_align_period(-0.5, 0.0, 1.0), -0.5);
  EXPECT_EQ(_align_period(0.5, 0.0, 1.0), 0.5);
  EXPECT_EQ(_align_period(-1.75, 0.0, 1.0), 0.25);
  EXPECT_EQ(_align_period(7.25, 0.0, 0.0), 7.25);
  EXPECT_EQ(_align_period(7.25, 0.0, -2.0), 7.25);
  EXPECT_NEAR(_align_period(1e9 + 0.25, 0.0, 1.0), 0.25, 1e-6);  // no billion steps
  EXPECT_THROW(_align_period(1e300, 0.0, 1.0), PeriodicShiftError);
  EXPECT_THROW(_align_period(INFINITY, 0.0, 1.0), PeriodicShiftError);
}

TEST_F(UvDomain, FreeFormFacesLiftBackOntoThemselves) {
  const auto patch = faces_of(fx::bsplinePatch())[0];
  check_domain(patch, _region_perimeter_loop({patch}, 24, 1e-5).outer_loop, 0.001, "bspline patch");
  const Faces cage = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("splinecage.stp")));
  ASSERT_FALSE(cage.empty());
  int reversed = 0;
  for (std::size_t i = 0; i < cage.size(); ++i) {
    const RegionPerimeter per = _region_perimeter_loop({cage[i]}, 24, 1e-5);
    const auto loop = _densify_closed_loop_v50(per.outer_loop, _closed_perimeter_length_v50(per.outer_loop) / 400);
    check_domain(cage[i], loop, 0.001, "splinecage face " + std::to_string(i));
    reversed += cage[i]->isParamReversed() ? 1 : 0;
  }
  std::cout << "splinecage: faces=" << cage.size() << " reversed=" << reversed << "\n";
}

TEST_F(UvDomain, SeamStraddlingPatchWithCrowdedSamplesMapsItsOwnPointsOntoPts2) {
  const double half = 165.0 * M_PI / 180.0;
  const auto face = faces_of(fx::cylinderPatchAcrossSeam(3.0, 4.0, half))[0];
  const RegionPerimeter per = _region_perimeter_loop({face}, 24, 1e-5);
  // Crowd the samples at one end: densify the part of the perimeter at angles above 120 degrees
  // 40 times more finely than the rest.
  std::vector<Vec3> loop;
  const auto& o = per.outer_loop;
  for (std::size_t i = 0; i < o.size(); ++i) {
    const Vec3& a = o[i];
    const Vec3& b = o[(i + 1) % o.size()];
    loop.push_back(a);
    const bool crowded = std::atan2(a[1], a[0]) > 2.1 && std::atan2(b[1], b[0]) > 2.1;
    const int extra = crowded ? 40 : 0;
    for (int k = 1; k <= extra; ++k) {
      const double t = static_cast<double>(k) / (extra + 1);
      const double ang = std::atan2(a[1], a[0]) + t * (std::atan2(b[1], b[0]) - std::atan2(a[1], a[0]));
      loop.push_back({3.0 * std::cos(ang), 3.0 * std::sin(ang), a[2] + t * (b[2] - a[2])});
    }
  }
  ASSERT_GT(loop.size(), 3 * o.size());
  const auto d = _single_face_uv_domain_v50(face, loop, 0.001);
  ASSERT_TRUE(d);
  const auto& pts2 = d->mapping->pts2;
  // The 2-D perimeter has no jump of a period, and spans 330 degrees of arc (3 x 5.76 cm).
  double lo = pts2[0][0], hi = pts2[0][0], mean = 0;
  for (std::size_t i = 0; i < pts2.size(); ++i) {
    lo = std::min(lo, pts2[i][0]);
    hi = std::max(hi, pts2[i][0]);
    mean += pts2[i][0] / pts2.size();
    EXPECT_LT(std::abs(pts2[i][0] - pts2[(i + 1) % pts2.size()][0]), 1.0);
  }
  EXPECT_NEAR(hi - lo, 3.0 * 2 * half, 0.05 * 3.0);
  // The samples do crowd: their mean lies far from the middle of the range.
  EXPECT_GT(std::abs(mean - 0.5 * (lo + hi)), 0.25 * (hi - lo));
  for (std::size_t i = 0; i < loop.size(); ++i) {
    const Vec2 q = d->mapping->to2d(loop[i]);
    EXPECT_NEAR(q[0], pts2[i][0], 1e-6) << i;
    EXPECT_NEAR(q[1], pts2[i][1], 1e-6) << i;
  }
  check_domain(face, loop, 0.001, "330 degree patch");
}

TEST_F(UvDomain, FacesOfEitherOrientationLiftBackWithOutwardNormals) {
  // The box and the filleted box hold faces whose parameterisation is reversed (isParamReversed)
  // beside ones that are not, planar and cylindrical.
  int reversed = 0, checked = 0;
  for (const auto& design : {fx::box(), fx::boxFilletedVerticalEdges()}) {
    for (const auto& f : faces_of(design)) {
      const RegionPerimeter per = _region_perimeter_loop({f}, 24, 1e-5);
      const auto loop = _densify_closed_loop_v50(per.outer_loop, _closed_perimeter_length_v50(per.outer_loop) / 200);
      check_domain(f, loop, 0.001, "face " + std::to_string(checked));
      reversed += f->isParamReversed() ? 1 : 0;
      ++checked;
    }
  }
  EXPECT_GT(reversed, 0);
  EXPECT_LT(reversed, checked);
}

// A perimeter that runs once round a pole of its face (the cone's base circle round the apex, a
// hemisphere's rim round its pole) is an open line in (u, v); the domain takes its polar form
// round the pole: the perimeter a closed curve round the origin, the origin the pole, lengths
// along the rays those along the surface, and the round trip and the normals as in (u, v).
TEST_F(UvDomain, APerimeterRoundAPoleGetsThePolarForm) {
  const auto cone = fx::cone(3.0, 6.0);
  const auto hemi = fx::hemisphere(5.0);
  const struct {
    const char* name;
    Ptr<platform::BRepFace> face;
    double radius, z;  // of the perimeter circle
    Vec3 pole;
    double slant;  // surface distance from the pole to the perimeter
  } cases[] = {
      {"cone side", faces_of_type(faces_of(cone), platform::SurfaceTypes::ConeSurfaceType).at(0), 3.0, 0.0,
       {0.0, 0.0, 6.0}, std::sqrt(45.0)},
      {"hemisphere", faces_of(hemi).at(0), 5.0, 0.0, {0.0, 0.0, 5.0}, 5.0 * M_PI / 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Vec3> loop;
    for (int i = 0; i < 120; ++i)
      loop.push_back({c.radius * std::cos(2 * M_PI * i / 120), c.radius * std::sin(2 * M_PI * i / 120), c.z});
    const auto d = _single_face_uv_domain_v50(c.face, loop, 0.001);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->mode, "exact UV");
    EXPECT_EQ(d->stats.text("uv_form"), std::string(kPolarUvForm));
    EXPECT_LT(dist(d->mapping->to3d({0.0, 0.0}), c.pole), 1e-9);
    const auto& pts2 = d->mapping->pts2;
    ASSERT_EQ(pts2.size(), loop.size());
    double turn = 0.0;
    for (std::size_t i = 0; i < pts2.size(); ++i) {
      const Vec2 &a = pts2[i], &b = pts2[(i + 1) % pts2.size()];
      turn += std::atan2(a[0] * b[1] - a[1] * b[0], a[0] * b[0] + a[1] * b[1]);
      EXPECT_NEAR(std::hypot(a[0], a[1]), c.slant, 1e-3 * c.slant);
      EXPECT_LT(dist(d->mapping->to3d(a), loop[i]), 1e-6);
    }
    EXPECT_NEAR(std::abs(turn), 2 * M_PI, 1e-6);
    for (const Vec3& p : interior_points(c.face, loop)) {
      const Vec3 q = d->mapping->to3d(d->mapping->to2d(p));
      EXPECT_LT(dist(q, p), 1e-6);
      EXPECT_GT(dot3(d->normal_at(p), flag_outward(c.face, p)), 0.99);
    }
  }
}

// On the faces of a real moulded solid, planar with a hole, toroidal and free-form, of either
// orientation, the domain's normals are the ones each point's own containment probes give, at
// the face's own point, inside and along the perimeter; the solid is probed for the face's own
// point alone, so a cage's thousands of normal look-ups cost no containment probes. Where the
// probes at the face's own point show nothing of its side (all on the boundary), every point is
// probed on its own as before.
TEST_F(UvDomain, NormalsOfARealSolidsFacesTakeTheSideItsProbesShowAtTheFacesOwnPoint) {
  const Faces faces = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("ec_soapbox-A.stp")));
  int reversed = 0, checked = 0;
  for (const std::size_t index : {0, 1, 3, 20, 40, 63}) {
    ASSERT_LT(index, faces.size());
    const auto& face = faces[index];
    const std::string what = "face " + std::to_string(index);
    const RegionPerimeter per = _region_perimeter_loop({face}, 8, 1e-5);
    const auto d = _single_face_uv_domain_v50(face, per.outer_loop, 0.001);
    ASSERT_TRUE(d) << what;
    std::vector<Vec3> points = interior_points(face, per.outer_loop);
    points.insert(points.end(), per.outer_loop.begin(), per.outer_loop.end());
    const int probes_before = Faults::instance().calls("BRepBody.pointContainment");
    std::vector<Vec3> normals;
    for (const Vec3& p : points) normals.push_back(d->normal_at(p));
    EXPECT_EQ(Faults::instance().calls("BRepBody.pointContainment"), probes_before) << what;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const std::optional<Vec3> own = _face_outward_normal_near(face, points[i]);
      ASSERT_TRUE(own) << what << " point " << i;
      EXPECT_EQ(normals[i], *own) << what << " point " << i;
    }
    reversed += face->isParamReversed() ? 1 : 0;
    ++checked;
  }
  EXPECT_GT(reversed, 0);
  EXPECT_LT(reversed, checked);

  const auto& face = faces[0];
  const RegionPerimeter per = _region_perimeter_loop({face}, 8, 1e-5);
  Faults::instance().force("BRepBody.pointContainment", static_cast<int>(platform::PointContainment::PointOnPointContainment));
  const auto undecided = _single_face_uv_domain_v50(face, per.outer_loop, 0.001);
  Faults::instance().clear();
  ASSERT_TRUE(undecided);
  const Vec3 p = interior_points(face, per.outer_loop).back();
  const int probes_before = Faults::instance().calls("BRepBody.pointContainment");
  EXPECT_EQ(undecided->normal_at(p), *_face_outward_normal_near(face, p));
  EXPECT_GT(Faults::instance().calls("BRepBody.pointContainment"), probes_before);
}

// A free-form face's perimeter points follow one another closely, so most of them take their
// parameters from Newton started at the point before instead of the host's search over the
// whole surface: the cornetta's trimmed spline faces (a plain one, the crescent one pinched in
// its middle, one with a short edge) ask the host for a fraction of their points, and every
// perimeter point's 2-D point still lifts onto the foot that the host's own search finds for it.
TEST_F(UvDomain, FreeFormPerimetersTakeTheHostsFeetWithFewerSearches) {
  const Faces faces = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("bug27693_cornetta-step.stp")));
  ASSERT_EQ(faces.size(), 110u);
  for (const std::size_t i : {0u, 2u, 4u}) {
    const std::string what = "cornetta face " + std::to_string(i);
    const auto& face = faces[i];
    ASSERT_EQ(face->geometry()->surfaceType(), platform::SurfaceTypes::NurbsSurfaceType) << what;
    const RegionPerimeter per = _region_perimeter_loop({face}, 24, 1e-5);
    const auto loop = _densify_closed_loop_v50(per.outer_loop, _closed_perimeter_length_v50(per.outer_loop) / 400);
    const int before = Faults::instance().calls("SurfaceEvaluator.getParameterAtPoint");
    const auto d = _single_face_uv_domain_v50(face, loop, 0.001);
    const int searches = Faults::instance().calls("SurfaceEvaluator.getParameterAtPoint") - before;
    ASSERT_TRUE(d) << what;
    EXPECT_LT(searches, static_cast<int>(loop.size()) / 2) << what;
    ASSERT_EQ(d->mapping->pts2.size(), loop.size()) << what;
    const auto ev = face->evaluator();
    double worst = 0.0;
    for (std::size_t k = 0; k < loop.size(); ++k) {
      Ptr<platform::Point2D> uv;
      ASSERT_TRUE(ev->getParameterAtPoint(platform::Point3D::create(loop[k][0], loop[k][1], loop[k][2]), uv)) << what;
      Ptr<platform::Point3D> foot;
      ASSERT_TRUE(ev->getPointAtParameter(uv, foot)) << what;
      worst = std::max(worst, dist(d->mapping->to3d(d->mapping->pts2[k]), Vec3{foot->x(), foot->y(), foot->z()}));
    }
    EXPECT_LT(worst, 1e-9) << what;
    EXPECT_LE(*d->stats.number("uv_reconstruction"), 0.01) << what;
  }
}
