// TriMeshDomain on the per-face tessellations of real workbench shapes: the faces are meshed
// one by one (so their seams are sampled differently), joined into one soup, welded as the
// harmonic region domain does, stitched, solved and queried.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/workbench/fixtures.hpp"
#include "tests/support/design_faces.hpp"
#include "zr_vantro_engine/tri_mesh_domain.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"

using namespace zr_vantro_engine;
namespace fixtures = platform::workbench::fixtures;
using platform::Ptr;

namespace {

// One region's triangle soup: the faces' tessellations appended one after another.
struct Soup {
  std::vector<Vec3> verts;
  std::vector<TriIndices> tris;
  // Per face: the first triangle index and the number of its triangles.
  std::vector<std::pair<std::size_t, std::size_t>> face_tris;
  double tess_tol = 0.0;  // the coarsest tolerance used
};

void append_face(Soup& s, const Ptr<platform::BRepFace>& face, double tol) {
  const zr_vx_core::FaceTessellation t = zr_vx_core::_triangle_mesh_nodes_and_indices(face, tol);
  ASSERT_FALSE(t.indices.empty());
  const long long base = static_cast<long long>(s.verts.size());
  s.verts.insert(s.verts.end(), t.nodes.begin(), t.nodes.end());
  const std::size_t first = s.tris.size();
  for (const TriIndices& tri : index_triples(t.indices)) s.tris.push_back({tri[0] + base, tri[1] + base, tri[2] + base});
  s.face_tris.emplace_back(first, s.tris.size() - first);
  s.tess_tol = std::max(s.tess_tol, tol);
}

double soup_diag(const Soup& s) {
  Vec3 lo = s.verts.front(), hi = lo;
  for (const Vec3& p : s.verts)
    for (int i = 0; i < 3; ++i) {
      lo[i] = std::min(lo[i], p[i]);
      hi[i] = std::max(hi[i], p[i]);
    }
  return _dist(lo, hi);
}

// The region domain's welding: base tolerance max(0.35 x tessellation tolerance, 1e-8 x box
// diagonal, 1e-9), tried at 1x, 2x and 4x until the mesh is one component.
std::unique_ptr<TriMeshDomain> region_domain(const Soup& s, bool stitch = true) {
  const double weld = std::max({s.tess_tol * 0.35, soup_diag(s) * 1e-8, 1e-9});
  std::unique_ptr<TriMeshDomain> dom;
  for (double m : {1.0, 2.0, 4.0}) {
    dom = std::make_unique<TriMeshDomain>(s.verts, s.tris, weld * m, stitch);
    if (dom->stat("components") == 1) break;
  }
  return dom;
}

double area2(const Vec2& a, const Vec2& b, const Vec2& c) {
  return (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
}

Vec3 centroid(const std::vector<Vec3>& vs, const TriIndices& t) {
  return _scale(_add(_add(vs[t[0]], vs[t[1]]), vs[t[2]]), 1.0 / 3.0);
}

// The nearest mesh point by a scan of every triangle.
double brute_distance(const TriMeshDomain& d, const Vec3& p) {
  double best = std::numeric_limits<double>::infinity();
  for (const TriIndices& t : d.tris) best = std::min(best, _dist(p, _closest_on_tri(p, d.verts[t[0]], d.verts[t[1]], d.verts[t[2]])));
  return best;
}

// Everything a solved region domain promises, checked on `s` (the soup it was built from).
void check_solved_region(TriMeshDomain& dom, const Soup& s, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(dom.stat("components"), 1);
  ASSERT_EQ(dom.stat("boundary_loops"), 1);
  ASSERT_NO_THROW(dom.solve());
  const std::vector<Vec2>& uv = *dom.uv;

  // The boundary loop on the unit circle; no triangle flipped or flat in the disk.
  for (long long v : dom._loops[0]) EXPECT_NEAR(std::hypot(uv[v][0], uv[v][1]), 1.0, 1e-12);
  std::size_t bad = 0;
  for (const TriIndices& t : dom.tris)
    if (!(area2(uv[t[0]], uv[t[1]], uv[t[2]]) > 0.0)) ++bad;
  EXPECT_EQ(bad, 0u) << "flipped or flat disk triangles";

  const double size = soup_diag(s);
  // Every triangle vertex: its disk point and back.
  std::vector<char> used(dom.verts.size(), 0);
  for (const TriIndices& t : dom.tris) used[t[0]] = used[t[1]] = used[t[2]] = 1;
  double worst_uv = 0.0, worst_3d = 0.0;
  for (std::size_t v = 0; v < dom.verts.size(); ++v) {
    if (!used[v]) continue;
    const Vec2 got = dom.uv_of_point(dom.verts[v]);
    worst_uv = std::max(worst_uv, std::hypot(got[0] - uv[v][0], got[1] - uv[v][1]));
    worst_3d = std::max(worst_3d, _dist(dom.to3d(uv[v]), dom.verts[v]));
  }
  EXPECT_LT(worst_uv, 1e-9);
  EXPECT_LT(worst_3d, 1e-9 * size);

  // Random disk points inside the image: lifted and mapped back.
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<std::size_t> pick(0, dom.tris.size() - 1);
  double worst_round = 0.0;
  for (int k = 0; k < 400; ++k) {
    const TriIndices& t = dom.tris[pick(rng)];
    double a = unit(rng), b = unit(rng);
    if (a + b > 1.0) {
      a = 1.0 - a;
      b = 1.0 - b;
    }
    const Vec2 q{uv[t[0]][0] + a * (uv[t[1]][0] - uv[t[0]][0]) + b * (uv[t[2]][0] - uv[t[0]][0]),
                 uv[t[0]][1] + a * (uv[t[1]][1] - uv[t[0]][1]) + b * (uv[t[2]][1] - uv[t[0]][1])};
    const Vec2 back = dom.uv_of_point(dom.to3d(q));
    worst_round = std::max(worst_round, std::hypot(back[0] - q[0], back[1] - q[1]));
  }
  EXPECT_LT(worst_round, 1e-7);

  // The normal points to the same side as the host's own (outward) winding on every face.
  int agree = 0, disagree = 0;
  for (const auto& [first, count] : s.face_tris)
    for (std::size_t i = first; i < first + count; i += std::max<std::size_t>(1, count / 25)) {
      const TriIndices& t = s.tris[i];
      const Vec3 host_n = _cross(_sub(s.verts[t[1]], s.verts[t[0]]), _sub(s.verts[t[2]], s.verts[t[0]]));
      if (_length(host_n) < 1e-12) continue;
      (_dot(dom.normal_at(centroid(s.verts, t)), host_n) > 0.0 ? agree : disagree) += 1;
    }
  EXPECT_TRUE(agree == 0 || disagree == 0) << agree << " agree, " << disagree << " disagree";
  EXPECT_GT(agree + disagree, 20);

  // Projection of points on, near and far from the mesh against a brute-force scan.
  for (double offset : {0.0, 0.3 * dom._g3cell, 2.0 * dom._g3cell, 0.25 * size, 3.0 * size}) {
    double worst_excess = -1.0;
    for (int k = 0; k < 60; ++k) {
      const TriIndices& t = dom.tris[pick(rng)];
      Vec3 p = centroid(dom.verts, t);
      const Vec3 dir = _normalize(Vec3{unit(rng) - 0.5, unit(rng) - 0.5, unit(rng) - 0.5});
      p = _add(p, _scale(dir, offset));
      const Vec3 q = dom.project(p);
      const double got = _dist(p, q), best = brute_distance(dom, p);
      // On and near the mesh the fine pass answers; otherwise the coarse pass may.
      const double slack = 1.5 * (best <= dom._g3cell ? dom._g3cell : dom._g3coarse_cell);
      EXPECT_LE(got, best + slack) << "offset " << offset;
      worst_excess = std::max(worst_excess, got - best);
      // The answer is a point of the mesh.
      EXPECT_LT(brute_distance(dom, q), 1e-9 * size);
    }
    if (offset == 0.0) {
      EXPECT_LT(worst_excess, 1e-9 * size);
    }
  }

  // Determinism: a second solve and a second domain give the same disk points bit for bit.
  const std::vector<Vec2> first = uv;
  dom.solve();
  EXPECT_EQ(*dom.uv, first);
  std::unique_ptr<TriMeshDomain> again = region_domain(s);
  again->solve();
  EXPECT_EQ(*again->uv, first);
}

// Stitching joined seams that welding alone leaves open.
void expect_seams_stitched(const Soup& s, const TriMeshDomain& stitched) {
  const std::unique_ptr<TriMeshDomain> open = region_domain(s, false);
  EXPECT_GT(stitched.tris.size(), open->tris.size()) << "no T-junction was split";
  EXPECT_LT(stitched._boundary_edges().size(), open->_boundary_edges().size());
}

}  // namespace

TEST(DomainOnFaces, FilletedBoxTopFilletsAndSides) {
  auto design = fixtures::boxFilletedVerticalEdges();
  Soup s;
  int index = 0;
  for (const auto& f : zrv_test::design_faces(design)) {
    const auto [lo, hi] = zrv_test::face_bounds(f);
    if (hi[2] < 1e-9) continue;  // the bottom stays out: the region is open there
    // Neighbouring faces meshed at different tolerances sample their shared edges apart.
    append_face(s, f, index++ % 2 == 0 ? 0.002 : 0.00087);
  }
  ASSERT_EQ(s.face_tris.size(), 9u);
  std::unique_ptr<TriMeshDomain> dom = region_domain(s);
  expect_seams_stitched(s, *dom);
  check_solved_region(*dom, s, "filleted box");
}

TEST(DomainOnFaces, PlateWithHoleCappedByCentroidFan) {
  auto design = fixtures::plateWithHole(2.0);
  Soup plate;
  const auto faces = zrv_test::design_faces(design);
  ASSERT_EQ(faces.size(), 1u);
  append_face(plate, faces[0], 0.005);
  std::unique_ptr<TriMeshDomain> holed = region_domain(plate);
  ASSERT_EQ(holed->stat("boundary_loops"), 2);
  // The hole is the shorter loop: close it with a fan around its centroid.
  const std::vector<long long>& hole = holed->_loops[1];
  Soup capped;
  capped.verts = holed->verts;
  capped.tris = holed->tris;
  capped.face_tris.emplace_back(0, capped.tris.size());
  capped.tess_tol = plate.tess_tol;
  Vec3 c{0, 0, 0};
  for (long long v : hole) c = _add(c, capped.verts[v]);
  c = _scale(c, 1.0 / static_cast<double>(hole.size()));
  EXPECT_NEAR(c[0], 5.0, 1e-3);
  EXPECT_NEAR(c[1], 4.0, 1e-3);
  const long long centre = static_cast<long long>(capped.verts.size());
  capped.verts.push_back(c);
  for (std::size_t i = 0; i < hole.size(); ++i) capped.tris.push_back({hole[i], hole[(i + 1) % hole.size()], centre});
  std::unique_ptr<TriMeshDomain> dom = region_domain(capped);
  check_solved_region(*dom, capped, "capped plate");
  // The cap's centre lies inside the disk, away from the rim.
  const Vec2 cuv = (*dom->uv)[static_cast<std::size_t>(centre)];
  EXPECT_LT(std::hypot(cuv[0], cuv[1]), 0.9);
}

TEST(DomainOnFaces, HemisphereAndCapBeyondIt) {
  constexpr double kHalfPi = 1.5707963267948966, kCap = 2.2;
  auto hemi = fixtures::hemisphere(5.0);
  struct Region {
    std::string name;
    std::vector<std::pair<Ptr<platform::BRepFace>, double>> faces;
    double rim_polar;
  };
  const std::vector<Region> regions = {
      {"hemisphere", {{zrv_test::design_faces(hemi).at(0), 0.008}}, kHalfPi},
      {"cap", {{zrv_test::design_faces(fixtures::sphericalCap(5.0, kCap)).at(0), 0.008}}, kCap},
      // The same cap as two faces, hemisphere and band, meshed apart: the equator seam does
      // not match.
      {"hemisphere and band",
       {{zrv_test::design_faces(hemi).at(0), 0.008},
        {zrv_test::design_faces(fixtures::sphericalBand(5.0, kHalfPi, kCap)).at(0), 0.0031}},
       kCap},
  };
  for (const Region& r : regions) {
    SCOPED_TRACE(r.name);
    Soup s;
    for (const auto& [face, tol] : r.faces) append_face(s, face, tol);
    for (const Vec3& p : s.verts) ASSERT_NEAR(_length(p), 5.0, 1e-6);
    std::unique_ptr<TriMeshDomain> dom = region_domain(s);
    if (r.faces.size() > 1) expect_seams_stitched(s, *dom);
    // The rim is the circle of latitude at the polar angle.
    double rim_off = 0.0;
    for (long long v : dom->_loops.at(0)) rim_off = std::max(rim_off, std::fabs(dom->verts[v][2] - 5.0 * std::cos(r.rim_polar)));
    EXPECT_LT(rim_off, 1e-6);
    check_solved_region(*dom, s, r.name);
  }
}

TEST(DomainOnFaces, ClosedShapesHaveNoBoundaryLoop) {
  auto design = fixtures::box();
  Soup s;
  for (const auto& f : zrv_test::design_faces(design)) append_face(s, f, 0.01);
  ASSERT_EQ(s.face_tris.size(), 6u);
  std::unique_ptr<TriMeshDomain> dom = region_domain(s);
  EXPECT_EQ(dom->stat("components"), 1);
  EXPECT_EQ(dom->stat("boundary_loops"), 0);
  try {
    dom->solve();
    ADD_FAILURE() << "a closed box solved";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "domain mesh has no boundary loop");
  }
  EXPECT_FALSE(dom->uv.has_value());
}
