// Dihedral angles along shared edges and smooth face groups, against an independent flood fill.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include "region_support.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/region/smooth_components.hpp"

using namespace regiontest;
using namespace zr_vx_core;
using platform::workbench::Faults;
using platform::workbench::FaultKind;

namespace {

class Grouping : public RegionTest {};

// The edge that faces a and b share (by token), or none.
Ptr<platform::BRepEdge> shared_edge(const Ptr<platform::BRepFace>& a, const Ptr<platform::BRepFace>& b) {
  for (const auto& ea : _face_edges(a))
    for (const auto& eb : _face_edges(b))
      if (ea->entityToken() == eb->entityToken()) return ea;
  return nullptr;
}

// Outward normal from the face evaluator's own normal and the reversed flag (the platform's
// stated convention), independent of containment probes.
std::optional<Vec3> flag_normal(const Ptr<platform::BRepFace>& f, const Vec3& p) {
  auto ev = f->evaluator();
  Ptr<platform::Point2D> uv;
  if (!ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv) || !uv) return std::nullopt;
  Ptr<platform::Vector3D> n;
  if (!ev->getNormalAtParameter(uv, n) || !n) return std::nullopt;
  const double s = f->isParamReversed() ? -1.0 : 1.0;
  return Vec3{s * n->x(), s * n->y(), s * n->z()};
}

// Largest angle between the two faces' outward normals along the edge (folded above 150), or
// -1 when nothing was measured.
double reference_dihedral(const Ptr<platform::BRepFace>& a, const Ptr<platform::BRepFace>& b,
                          const Ptr<platform::BRepEdge>& e) {
  auto ev = e->evaluator();
  double t0 = 0, t1 = 0;
  if (!ev->getParameterExtents(t0, t1)) return -1.0;
  double worst = -1.0;
  for (double t : {0.15, 0.35, 0.5, 0.65, 0.85}) {
    Ptr<platform::Point3D> q;
    if (!ev->getPointAtParameter(t0 + (t1 - t0) * t, q)) continue;
    const Vec3 p{q->x(), q->y(), q->z()};
    auto na = flag_normal(a, p), nb = flag_normal(b, p);
    if (!na || !nb) continue;
    const double c = std::clamp(((*na)[0] * (*nb)[0] + (*na)[1] * (*nb)[1] + (*na)[2] * (*nb)[2]) /
                                    (std::hypot((*na)[0], (*na)[1], (*na)[2]) * std::hypot((*nb)[0], (*nb)[1], (*nb)[2])),
                                -1.0, 1.0);
    double ang = std::acos(c) * 180.0 / M_PI;
    if (ang > 150.0) ang = 180.0 - ang;
    worst = std::max(worst, ang);
  }
  return worst;
}

// Flood fill over faces joined by shared edges (edge -> faces, by token) whose reference dihedral
// is at most crease_deg or unmeasurable. Groups as sets of positions.
std::set<std::set<std::size_t>> flood_fill_groups(const Faces& faces, double crease_deg) {
  std::map<std::string, std::size_t> pos;
  for (std::size_t i = 0; i < faces.size(); ++i) pos[faces[i]->entityToken()] = i;
  std::vector<std::vector<std::size_t>> adj(faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) {
    for (const auto& e : _face_edges(faces[i])) {
      auto efaces = e->faces();
      for (std::size_t k = 0; k < efaces->count(); ++k) {
        auto it = pos.find(efaces->item(k)->entityToken());
        if (it == pos.end() || it->second == i) continue;
        const double d = reference_dihedral(faces[i], faces[it->second], e);
        if (d <= crease_deg) adj[i].push_back(it->second);  // -1 (unmeasured) joins too
      }
    }
  }
  std::vector<bool> seen(faces.size(), false);
  std::set<std::set<std::size_t>> out;
  for (std::size_t s = 0; s < faces.size(); ++s) {
    if (seen[s]) continue;
    std::set<std::size_t> g;
    std::vector<std::size_t> stack{s};
    seen[s] = true;
    while (!stack.empty()) {
      const std::size_t f = stack.back();
      stack.pop_back();
      g.insert(f);
      for (std::size_t n : adj[f])
        if (!seen[n]) seen[n] = true, stack.push_back(n);
    }
    out.insert(g);
  }
  return out;
}

double group_area(const Faces& faces, const std::vector<std::size_t>& g) {
  double a = 0;
  for (auto i : g) a += faces[i]->area();
  return a;
}

}  // namespace

TEST_F(Grouping, DihedralAlongSharedEdges) {
  const Faces box = faces_of(fx::box());
  const auto top = faces_where(box, [](const Vec3& lo, const Vec3&) { return lo[2] > 4.9; })[0];
  const auto side = faces_where(box, [](const Vec3&, const Vec3& hi) { return hi[0] < 0.1; })[0];
  const Faces fb = faces_of(fx::boxFilletedVerticalEdges());
  const auto fillet = faces_of_type(fb, platform::SurfaceTypes::CylinderSurfaceType)[0];
  Ptr<platform::BRepFace> flat_next;
  for (const auto& f : faces_of_type(fb, platform::SurfaceTypes::PlaneSurfaceType)) {
    auto [lo, hi] = face_box(f);
    if (hi[2] - lo[2] > 4.9 && shared_edge(fillet, f)) flat_next = f;
  }
  ASSERT_TRUE(flat_next);
  const auto fillet_top = faces_where(fb, [](const Vec3& lo, const Vec3&) { return lo[2] > 4.9; })[0];
  const Faces split = faces_of(fx::lPlateSplitTop());
  const auto tops = faces_where(split, [](const Vec3& lo, const Vec3&) { return lo[2] > 0.9; });
  ASSERT_EQ(tops.size(), 3u);
  Ptr<platform::BRepFace> ta, tb;
  for (const auto& a : tops)
    for (const auto& b : tops)
      if (a != b && shared_edge(a, b)) ta = a, tb = b;
  struct Case {
    const char* what;
    Ptr<platform::BRepFace> a, b;
    double expected;
  };
  for (const Case& c : {Case{"box top / side", top, side, 90.0}, Case{"fillet / flat side", fillet, flat_next, 0.0},
                        Case{"fillet / top", fillet, fillet_top, 90.0}, Case{"coplanar split top", ta, tb, 0.0}}) {
    const auto e = shared_edge(c.a, c.b);
    ASSERT_TRUE(e) << c.what;
    EXPECT_NEAR(_edge_dihedral_deg_v50(c.a, c.b, e), c.expected, 1e-6) << c.what;
    EXPECT_NEAR(_edge_dihedral_deg_v50(c.b, c.a, e), c.expected, 1e-6) << c.what;
  }
  const auto e = shared_edge(top, side);
  // The probes' verdict decides the side: every probe reported inside turns both normals
  // inward, which leaves the angle between them unchanged.
  Faults::instance().force("BRepBody.pointContainment", static_cast<int>(platform::PointContainment::PointInsidePointContainment));
  EXPECT_NEAR(_edge_dihedral_deg_v50(top, side, e), 90.0, 1e-6);
  Faults::instance().clear();
  // Nothing measurable: -1.
  Faults::instance().arm("BRepEdge.evaluator", FaultKind::Empty);
  EXPECT_EQ(_edge_dihedral_deg_v50(top, side, e), -1.0);
  Faults::instance().arm("CurveEvaluator3D.getParameterExtents", FaultKind::Fail);
  EXPECT_EQ(_edge_dihedral_deg_v50(top, side, e), -1.0);
  Faults::instance().arm("SurfaceEvaluator.getNormalAtPoint", FaultKind::Fail, 100);
  EXPECT_EQ(_edge_dihedral_deg_v50(top, side, e), -1.0);
  Faults::instance().clear();
  // Only some samples measured: the maximum of those.
  Faults::instance().arm("CurveEvaluator3D.getPointAtParameter", FaultKind::Fail, 3);
  EXPECT_NEAR(_edge_dihedral_deg_v50(top, side, e), 90.0, 1e-6);
}

TEST_F(Grouping, FaceSideFromItsOwnPointMeasuresEveryEdgeOfARealPartAsThePerPointProbesDo) {
  // On a closed solid a face shows its side alike everywhere: the side its own point shows gives,
  // at every shared edge of the lever, the very angle that probing the solid at each edge sample
  // gives.
  const Faces faces = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("bm2_ec_lever-A.stp")));
  ASSERT_GT(faces.size(), 40u);
  std::vector<std::optional<bool>> sides;
  for (const auto& f : faces) {
    sides.push_back(_face_side_at_own_point(f));
    ASSERT_TRUE(sides.back()) << "face " << sides.size() - 1;
    // The side is the solid's: a short step from the face's own point along the normal it gives
    // leaves the body, a step against it enters it.
    const auto own = f->pointOnFace();
    const Vec3 p{own->x(), own->y(), own->z()};
    const auto n = _face_normal_turned(f, p, *sides.back());
    ASSERT_TRUE(n);
    const auto at = [&](double s) {
      return f->body()->pointContainment(platform::Point3D::create(p[0] + s * (*n)[0], p[1] + s * (*n)[1], p[2] + s * (*n)[2]));
    };
    EXPECT_EQ(at(1e-3), platform::PointContainment::PointOutsidePointContainment) << "face " << sides.size() - 1;
    EXPECT_EQ(at(-1e-3), platform::PointContainment::PointInsidePointContainment) << "face " << sides.size() - 1;
  }
  int edges = 0, creases = 0;
  for (std::size_t a = 0; a < faces.size(); ++a)
    for (std::size_t b = a + 1; b < faces.size(); ++b) {
      const auto e = shared_edge(faces[a], faces[b]);
      if (!e) continue;
      ++edges;
      const double probed = _edge_dihedral_deg_v50(faces[a], faces[b], e);
      EXPECT_EQ(_edge_dihedral_deg_v50(faces[a], faces[b], e, sides[a], sides[b]), probed) << a << " / " << b;
      if (probed > 20.0) ++creases;
    }
  EXPECT_GT(edges, 60);
  EXPECT_GT(creases, 10);  // the part's sharp edges are measured, not only its smooth ones
}

TEST_F(Grouping, OutwardNormalsOfARealPartAreProbedWithinEachFaceAndNeedNoBoxOfTheWholeBody) {
  // The probes step off a face by a fraction of the face's own box, so that probing a few
  // selected faces never measures the whole body. With the body's box unreadable, every face of
  // the soap box (planes, cylinders, cones, tori and free-form faces) still shows its side at its
  // own point, and that side is the solid's: a short step along the normal leaves the body, a
  // step against it enters it.
  const Faces faces = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("ec_soapbox-A.stp")));
  ASSERT_EQ(faces.size(), 86u);
  const auto at = [](const Ptr<platform::BRepFace>& f, const Vec3& p, const Vec3& n, double s) {
    return f->body()->pointContainment(platform::Point3D::create(p[0] + s * n[0], p[1] + s * n[1], p[2] + s * n[2]));
  };
  Faults::instance().arm("BRepBody.boundingBox", FaultKind::Throw, 1000);
  for (std::size_t i = 0; i < faces.size(); ++i) {
    SCOPED_TRACE("face " + std::to_string(i));
    const auto own = faces[i]->pointOnFace();
    const Vec3 p{own->x(), own->y(), own->z()};
    for (const bool confirm : {true, false}) {
      const auto probed = _face_outward_normal_probed(faces[i], p, confirm);
      ASSERT_TRUE(probed);
      if (confirm) {
        EXPECT_TRUE(probed->probed);
      }
      EXPECT_NEAR(std::hypot(probed->normal[0], probed->normal[1], probed->normal[2]), 1.0, 1e-9);
      EXPECT_EQ(at(faces[i], p, probed->normal, 1e-3), platform::PointContainment::PointOutsidePointContainment);
      EXPECT_EQ(at(faces[i], p, probed->normal, -1e-3), platform::PointContainment::PointInsidePointContainment);
    }
  }
  Faults::instance().clear();
  // A face whose own box cannot be read is not probed: the flag decides, which on this valid
  // solid still gives the outward normal, and the face's side is left to each point.
  const auto own = faces[0]->pointOnFace();
  const Vec3 p{own->x(), own->y(), own->z()};
  Faults::instance().arm("BRepFace.boundingBox", FaultKind::Empty, 1);
  const int probes = Faults::instance().calls("BRepBody.pointContainment");
  const auto flagged = _face_outward_normal_probed(faces[0], p, true);
  EXPECT_EQ(Faults::instance().calls("BRepBody.pointContainment"), probes);
  ASSERT_TRUE(flagged);
  EXPECT_FALSE(flagged->probed);
  const Vec3 outward = flag_outward(faces[0], p);
  EXPECT_NEAR(dot3(flagged->normal, outward), 1.0, 1e-9);
  Faults::instance().clear();
}

TEST_F(Grouping, FaceSideIsUnknownWhereNoSolidShowsIt) {
  // A sheet has no inside, and probes that all land on the boundary say nothing: the side is
  // left to be decided at each point.
  EXPECT_FALSE(_face_side_at_own_point(faces_of(fx::plateWithHole(1.0))[0]));
  const Faces box = faces_of(fx::box());
  const auto top = faces_where(box, [](const Vec3& lo, const Vec3&) { return lo[2] > 4.9; })[0];
  const auto side = _face_side_at_own_point(top);
  ASSERT_TRUE(side);
  const auto up = _face_normal_turned(top, Vec3{2.0, 2.0, 5.0}, *side);
  ASSERT_TRUE(up);
  EXPECT_NEAR((*up)[2], 1.0, 1e-12);
  Faults::instance().force("BRepBody.pointContainment", static_cast<int>(platform::PointContainment::PointOnPointContainment));
  EXPECT_FALSE(_face_side_at_own_point(top));
  Faults::instance().clear();
  for (const FaultKind kind : {FaultKind::Throw, FaultKind::Empty}) {
    Faults::instance().arm("BRepFace.pointOnFace", kind, 1);
    EXPECT_FALSE(_face_side_at_own_point(top));
    Faults::instance().clear();
  }
}

TEST_F(Grouping, OutwardNormalUsesThePointNormalAndFallsBackToTheFlagWhenProbesStayOnTheBoundary) {
  // The reversed hole wall: its outward normal points at the axis.
  const Faces faces = faces_of(fx::boxWithHole(2.0));
  const auto wall = faces_of_type(faces, platform::SurfaceTypes::CylinderSurfaceType)[0];
  const Vec3 p{7.0, 5.0, 2.0};
  auto n = _face_outward_normal_near(wall, p);
  ASSERT_TRUE(n);
  EXPECT_NEAR((*n)[0], -1.0, 1e-9);
  // A point beside the trim (far above the box): both probes lie outside the solid, which says
  // nothing about the face's side, so the flag decides and the answer agrees with the face.
  n = _face_outward_normal_near(wall, Vec3{7.0, 5.0, 40.0});
  ASSERT_TRUE(n);
  EXPECT_NEAR((*n)[0], -1.0, 1e-9);
  // Every probe on the boundary: the flag decides (reversed face, so the negated surface normal,
  // which is outward too).
  Faults::instance().force("BRepBody.pointContainment", static_cast<int>(platform::PointContainment::PointOnPointContainment));
  const int before = Faults::instance().calls("BRepBody.pointContainment");
  n = _face_outward_normal_near(wall, p);
  EXPECT_EQ(Faults::instance().calls("BRepBody.pointContainment") - before, 3);
  ASSERT_TRUE(n);
  EXPECT_NEAR((*n)[0], -1.0, 1e-9);
  // Probes ahead and behind in one state (both outside, or both inside) do not decide either:
  // one probe on each side, then the flag. A probe ahead inside turns the normal as the
  // reversed wall's flag does, so the probe behind could not change the answer and is not asked.
  for (const auto& [state, probes] :
       {std::pair{platform::PointContainment::PointOutsidePointContainment, 2},
        std::pair{platform::PointContainment::PointInsidePointContainment, 1}}) {
    Faults::instance().force("BRepBody.pointContainment", static_cast<int>(state));
    const int calls = Faults::instance().calls("BRepBody.pointContainment");
    n = _face_outward_normal_near(wall, p);
    EXPECT_EQ(Faults::instance().calls("BRepBody.pointContainment") - calls, probes);
    ASSERT_TRUE(n);
    EXPECT_NEAR((*n)[0], -1.0, 1e-9);
  }
  Faults::instance().clear();
}

TEST_F(Grouping, OutwardNormalOverAHoleAgreesWithTheFaceAroundIt) {
  // Over the through hole of the top and the bottom face (a hole the region build fills) there
  // is no material on either side: the normal there must still point the way the face does.
  const Faces faces = faces_of(fx::boxWithHole(2.0));
  int holed = 0;
  for (const auto& f : faces) {
    if (f->loops()->count() != 2) continue;
    ++holed;
    const auto [lo, hi] = face_box(f);
    const double z = 0.5 * (lo[2] + hi[2]);
    const auto on_material = _face_outward_normal_near(f, Vec3{lo[0] + 0.5, lo[1] + 0.5, z});
    const auto over_hole = _face_outward_normal_near(f, Vec3{5.0, 5.0, z});
    ASSERT_TRUE(on_material && over_hole);
    // Outward: up on the top face, down on the bottom one.
    EXPECT_NEAR((*on_material)[2], z > 0.0 ? 1.0 : -1.0, 1e-9) << "face at z=" << z;
    EXPECT_NEAR((*over_hole)[2], (*on_material)[2], 1e-9) << "face at z=" << z << " reversed=" << f->isParamReversed();
  }
  EXPECT_EQ(holed, 2);
}

TEST_F(Grouping, BoxAndFilletedBoxGroups) {
  struct Case {
    const char* name;
    Ptr<platform::workbench::WorkbenchDesign> design;
    std::size_t groups;
    std::int64_t interior, crease;
  };
  for (const Case& c : {Case{"box", fx::box(), 6, 12, 12}, Case{"filleted", fx::boxFilletedVerticalEdges(), 3, 24, 16}}) {
    const Faces faces = faces_of(c.design);
    const auto r = _smooth_region_components_v50(faces);
    EXPECT_EQ(r.groups.size(), c.groups) << c.name;
    EXPECT_EQ(r.stats.groups, static_cast<std::int64_t>(c.groups));
    EXPECT_EQ(r.stats.interior_edges, c.interior) << c.name;
    EXPECT_EQ(r.stats.crease_edges, c.crease) << c.name;
    EXPECT_EQ(r.stats.failed_edges, 0);
    EXPECT_NEAR(r.stats.max_dihedral, 90.0, 1e-6);
    EXPECT_EQ(r.stats.crease_deg, 20.0);
    for (std::size_t g = 1; g < r.groups.size(); ++g)
      EXPECT_GE(group_area(faces, r.groups[g - 1]), group_area(faces, r.groups[g]));
    EXPECT_EQ(flood_fill_groups(faces, 20.0).size(), c.groups);
  }
  // Filleted box: the four sides and four fillets form one ring group, the largest.
  const Faces faces = faces_of(fx::boxFilletedVerticalEdges());
  const auto r = _smooth_region_components_v50(faces);
  EXPECT_EQ(r.groups[0].size(), 8u);
  // A crease angle of 90 joins everything.
  EXPECT_EQ(_smooth_region_components_v50(faces, 90.0).groups.size(), 1u);
  // Failed measurements join and are counted.
  Faults::instance().arm("BRepEdge.evaluator", FaultKind::Empty, 1000);
  const auto f = _smooth_region_components_v50(faces);
  EXPECT_EQ(f.groups.size(), 1u);
  EXPECT_EQ(f.stats.failed_edges, 24);
  EXPECT_EQ(f.stats.max_dihedral, 0.0);
  Faults::instance().clear();
  // Equal areas keep the order of their smallest face index; an unreadable area counts 0.
  const Faces box = faces_of(fx::box(4, 4, 4));
  const auto eq = _smooth_region_components_v50(box);
  for (std::size_t g = 0; g < eq.groups.size(); ++g) EXPECT_EQ(eq.groups[g], std::vector<std::size_t>{g});
  Faults::instance().arm("BRepFace.area", FaultKind::Throw, 1);
  const auto z = _smooth_region_components_v50(box);
  EXPECT_EQ(z.groups.back(), std::vector<std::size_t>{0});
  EXPECT_TRUE(_smooth_region_components_v50({}).groups.empty());
}

TEST_F(Grouping, SamplePartGroupsEqualAFloodFillOverSmoothSharedEdges) {
  const Faces faces = faces_of(platform::workbench::WorkbenchDesign::fromStepFile(step_path("face_recognition_sample_part.stp")));
  ASSERT_GT(faces.size(), 20u);
  const auto r = _smooth_region_components_v50(faces);
  std::set<std::set<std::size_t>> got;
  std::size_t total = 0;
  for (const auto& g : r.groups) {
    EXPECT_TRUE(std::is_sorted(g.begin(), g.end()));
    got.insert(std::set<std::size_t>(g.begin(), g.end()));
    total += g.size();
  }
  EXPECT_EQ(total, faces.size());
  const auto expected = flood_fill_groups(faces, 20.0);
  EXPECT_EQ(got, expected);
  EXPECT_LT(r.groups.size(), faces.size());  // some faces do join
  for (std::size_t g = 1; g < r.groups.size(); ++g)
    EXPECT_GE(group_area(faces, r.groups[g - 1]), group_area(faces, r.groups[g]) - 1e-12);
  EXPECT_EQ(r.stats.interior_edges - r.stats.crease_edges - r.stats.failed_edges >= 0, true);
  std::cout << "sample part: faces=" << faces.size() << " groups=" << r.groups.size()
            << " interior=" << r.stats.interior_edges << " crease=" << r.stats.crease_edges
            << " failed=" << r.stats.failed_edges << " maxDihedral=" << r.stats.max_dihedral << "\n";
}
