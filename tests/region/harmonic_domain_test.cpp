// The harmonic disk domain of face groups: one piece with one boundary loop, lifts back onto
// the faces, outward normals, host events pumped during the solve, and the failure texts.
#include <gtest/gtest.h>

#include "region_support.hpp"
#include "zr_vx_core/region/closed_loops.hpp"
#include "zr_vx_core/region/harmonic_domain.hpp"
#include "zr_vx_core/region/region_perimeter.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"

using namespace regiontest;
using namespace zr_vx_core;
using platform::workbench::Faults;
using platform::workbench::FaultKind;

namespace {

class HarmonicDomain : public RegionTest {};

// Points of the face: its pointOnFace and the surface points of a lattice over its parameter
// box that lie on the face.
std::vector<Vec3> face_points(const Ptr<platform::BRepFace>& f) {
  std::vector<Vec3> out;
  auto c = f->pointOnFace();
  out.push_back({c->x(), c->y(), c->z()});
  auto ev = f->evaluator();
  auto r = ev->parametricRange();
  const double u0 = r->minPoint()->x(), u1 = r->maxPoint()->x(), v0 = r->minPoint()->y(), v1 = r->maxPoint()->y();
  for (int i = 1; i < 6; ++i)
    for (int j = 1; j < 6; ++j) {
      auto uv = platform::Point2D::create(u0 + (u1 - u0) * i / 6, v0 + (v1 - v0) * j / 6);
      if (!ev->isParameterOnFace(uv)) continue;
      Ptr<platform::Point3D> p;
      if (ev->getPointAtParameter(uv, p)) out.push_back({p->x(), p->y(), p->z()});
    }
  return out;
}

double diag_of(const Faces& faces) {
  Vec3 lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
  for (const auto& f : faces) {
    auto [a, b] = face_box(f);
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], a[k]), hi[k] = std::max(hi[k], b[k]);
  }
  return dist(lo, hi);
}

struct Built {
  RegionPerimeter per;
  RegionDomain dom;
};

Built build(const Faces& faces, double mesh_tol) {
  RegionPerimeter per = _region_perimeter_loop(faces, 24, 1e-4);
  const auto loop = _densify_closed_loop_v50(per.outer_loop, _closed_perimeter_length_v50(per.outer_loop) / 300);
  std::vector<std::vector<Vec3>> holes(per.loops.begin() + 1, per.loops.end());
  RegionDomain d = _harmonic_domain_v50(faces, loop, holes, mesh_tol, diag_of(faces));
  per.outer_loop = loop;
  return {per, std::move(d)};
}

// What the domain promises on every face of its region.
void check_harmonic(const Faces& faces, const Built& b, const std::string& what) {
  const RegionDomain& d = b.dom;
  EXPECT_EQ(d.mode, "harmonic disk");
  EXPECT_EQ(d.stats.keys(), (std::vector<std::string>{"tess_tol", "weld_tol", "domain_verts", "domain_tris",
                                                      "domain_boundary_loops", "filled_inner_loops", "cap_tris"}));
  EXPECT_EQ(*d.stats.number("domain_boundary_loops"), 1.0) << what;
  ASSERT_EQ(d.mapping->pts2.size(), b.per.outer_loop.size());
  const double tess_tol = *d.stats.number("tess_tol");
  // The perimeter lies in the disk and lifts back onto its closest points of the mesh (the
  // densified perimeter's chords lie off curved surfaces).
  for (std::size_t i = 0; i < b.per.outer_loop.size(); ++i) {
    const Vec2& q = d.mapping->pts2[i];
    EXPECT_LE(std::hypot(q[0], q[1]), 1.0 + 1e-9) << what;
    EXPECT_LT(dist(d.mapping->to3d(q), d.project(b.per.outer_loop[i])), tess_tol) << what;
  }
  for (std::size_t i = 0; i < faces.size(); ++i) {
    for (const Vec3& p : face_points(faces[i])) {
      const Vec3 q = d.mapping->to3d(d.mapping->to2d(p));
      EXPECT_LT(dist(q, p), tess_tol) << what << " face " << i;
      EXPECT_LT(dist(d.project(p), p), tess_tol) << what;
      EXPECT_GT(dot3(d.normal_at(p), flag_outward(faces[i], p)), 0.8) << what << " face " << i;
    }
  }
}

}  // namespace

TEST_F(HarmonicDomain, FilletedBoxWithoutItsBottomIsOneDiskWithOneRim) {
  const Faces all = faces_of(fx::boxFilletedVerticalEdges());
  const Faces faces = faces_where(all, [](const Vec3&, const Vec3& hi) { return hi[2] > 0.1; });
  ASSERT_EQ(faces.size(), 9u);
  const int before = app->doEventsCalls();
  const Built b = build(faces, 0.01);
  EXPECT_GT(app->doEventsCalls(), before);
  check_harmonic(faces, b, "filleted box");
  EXPECT_EQ(*b.dom.stats.number("filled_inner_loops"), 0.0);
  EXPECT_EQ(*b.dom.stats.number("cap_tris"), 0.0);
  EXPECT_EQ(*b.dom.stats.number("tess_tol"), 0.01);
  EXPECT_LE(*b.dom.stats.number("domain_tris"), 12000.0);
}

TEST_F(HarmonicDomain, HoledPlateIsCappedIntoOneDisk) {
  // The cap joins the face's mesh where the hole loop's chords stay within the stitching
  // tolerance (4 x 0.35 tess_tol) of the face's own rim: 48 chords of the radius-2 hole sag by
  // 0.0043 cm, within 0.014 cm at a tolerance of 0.01 cm.
  const Faces plate = faces_of(fx::plateWithHole(2.0));
  const Built b = build(plate, 0.01);
  check_harmonic(plate, b, "holed plate");
  EXPECT_EQ(*b.dom.stats.number("filled_inner_loops"), 1.0);
  EXPECT_GT(*b.dom.stats.number("cap_tris"), 0.0);
  // The cap covers the hole: a point over the hole projects into it.
  const Vec3 q = b.dom.project({5.0, 4.0, 3.0});
  EXPECT_NEAR(q[2], 0.0, 1e-9);
  EXPECT_LT(std::hypot(q[0] - 5.0, q[1] - 4.0), 0.1);
  // Without the cap the hole stays a second rim; the tolerance has its floor of 1e-5 cm.
  const RegionDomain open = _harmonic_domain_v50(plate, b.per.outer_loop, std::nullopt, 1e-6, 12.9);
  EXPECT_EQ(*open.stats.number("tess_tol"), 1e-5);
  EXPECT_EQ(*open.stats.number("domain_boundary_loops"), 2.0);
  EXPECT_EQ(*open.stats.number("filled_inner_loops"), 0.0);
}

TEST_F(HarmonicDomain, FailureTexts) {
  // Two faces far apart stay two pieces at every weld tolerance.
  const Faces box = faces_of(fx::box());
  const Faces tb = faces_where(box, [](const Vec3& lo, const Vec3& hi) { return lo[2] > 4.9 || hi[2] < 0.1; });
  ASSERT_EQ(tb.size(), 2u);
  const RegionPerimeter per = _region_perimeter_loop({tb[0]}, 24, 1e-4);
  try {
    _harmonic_domain_v50(tb, per.outer_loop, std::nullopt, 0.01, 12.0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "harmonic domain is not connected: components=2");
  }
  // A closed region has no rim.
  try {
    _harmonic_domain_v50(box, per.outer_loop, std::nullopt, 0.01, 12.0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "harmonic domain is not connected: domain mesh has no boundary loop");
  }
  // Nothing to tessellate.
  try {
    _harmonic_domain_v50({}, per.outer_loop, std::nullopt, 0.01, 12.0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "combined tessellation extraction failed");
  }
  // A perimeter whose disk image has no area.
  try {
    _harmonic_domain_v50({tb[0]}, {per.outer_loop[0], per.outer_loop[1], per.outer_loop[0]}, std::nullopt, 0.01, 12.0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "harmonic perimeter mapping degenerated");
  }
  // A perimeter visited out of order crosses itself in the disk.
  std::vector<Vec3> twisted = per.outer_loop;
  std::swap(twisted[1], twisted[twisted.size() / 2]);
  try {
    _harmonic_domain_v50({tb[0]}, twisted, std::nullopt, 0.01, 12.0);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "harmonic perimeter mapping self-intersects");
  }
}

TEST_F(HarmonicDomain, WithoutTheEngineTheLoadErrorIsQuoted) {
  zr_vx_core::set_engine_load_failure_for_tests(true);
  reload();
  const Faces plate = faces_of(fx::plateWithHole(2.0));
  try {
    _harmonic_domain_v50(plate, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, std::nullopt, 0.01, 12.0);
    FAIL();
  } catch (const std::runtime_error& e) {
    ASSERT_FALSE(state().VANTRO_ENGINE_IMPORT_ERROR.empty());
    EXPECT_EQ(std::string(e.what()), "Geometry engine is unavailable: " + state().VANTRO_ENGINE_IMPORT_ERROR);
  }
}

TEST_F(HarmonicDomain, NormalsFollowTheFirstFaceOutward) {
  // A reversed face first: the domain's winding is turned to the face's outward side.
  for (const auto& f : faces_of(fx::box(10, 10, 10))) {
    const Built b = build({f}, 0.01);
    auto c = f->pointOnFace();
    const Vec3 p{c->x(), c->y(), c->z()};
    EXPECT_GT(dot3(b.dom.normal_at(p), flag_outward(f, p)), 0.999) << f->isParamReversed();
  }
}

TEST_F(HarmonicDomain, AFineTessellationIsCoarsenedToTheTriangleLimit) {
  // The hemisphere at 0.002 cm tessellates to about 25k triangles; at 2.5 times that tolerance
  // it fits the 12000.
  const Faces hemi = faces_of(fx::hemisphere(5.0));
  const Built b = build(hemi, 0.002);
  EXPECT_DOUBLE_EQ(*b.dom.stats.number("tess_tol"), 0.002 * 2.5);
  EXPECT_LE(*b.dom.stats.number("domain_tris"), 12000.0);
  EXPECT_GT(*b.dom.stats.number("domain_tris"), 4000.0);
  EXPECT_DOUBLE_EQ(*b.dom.stats.number("weld_tol"), 0.002 * 2.5 * 0.35);
  check_harmonic(hemi, b, "hemisphere");
}
