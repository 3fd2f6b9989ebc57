// The tolerance-cell, four-side Coons and triangle-split builders and the unmasked evaluation
// on real faces, each result checked against the face itself: points on the surface, counters
// and figures recounted, orientation against the surface normal, the cage output whole, and
// every reachable failure text reached by a switch without a quad added.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <stdexcept>

#include "tests/superseded/superseded_util.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/host/boundary_polylines.hpp"
#include "zr_vx_core/superseded/four_side_coons.hpp"
#include "zr_vx_core/superseded/grid_metrics.hpp"
#include "zr_vx_core/superseded/strict_uv_grid.hpp"
#include "zr_vx_core/superseded/tol_cell_grid.hpp"
#include "zr_vx_core/superseded/triangle_split.hpp"

namespace {

using namespace superseded_test;
using namespace zr_vx_core;

// Half the length of the cross product of two edges, so the result carries no orientation and
// collinear corners give 0. For (0,0,0), (6,0,0), (0,6,0) the cross product is (0,0,36) and the
// area 18.
double tri_area(const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 n = cross3(sub3(b, a), sub3(c, a));
  return 0.5 * std::sqrt(dot3(n, n));
}

// Distance from p to the closed polyline through `loop`.
double loop_distance(const std::vector<Vec3>& loop, const Vec3& p) {
  // An empty loop leaves this at infinity, so a caller's upper bound fails instead of passing for
  // want of segments.
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t k = 0; k < loop.size(); ++k) {
    const Vec3& a = loop[k];
    // The modulo adds the closing edge from the last point back to the first, so the loop must not
    // be read as an open chain.
    const Vec3& b = loop[(k + 1) % loop.size()];
    const Vec3 ab = sub3(b, a);
    const double l2 = dot3(ab, ab);
    // The clamp keeps the foot on the segment, and a repeated point (zero length) uses a itself
    // rather than dividing by zero. For the edge (0,0,0) to (2,0,0) and p = (3,1,0), 6/4 = 1.5 is
    // clamped to 1 and the distance is the square root of 2.
    const double t = l2 > 0 ? std::clamp(dot3(sub3(p, a), ab) / l2, 0.0, 1.0) : 0.0;
    best = std::min(best, dist3(p, Vec3{a[0] + ab[0] * t, a[1] + ab[1] * t, a[2] + ab[2] * t}));
  }
  return best;
}

// The outward normal of the face at the surface parameters of p.
Vec3 outward_normal(const Ptr<platform::BRepFace>& face, const Vec3& p) {
  Vec3 n = surface_normal(face, uv_of_point(face, p));
  // The surface normal follows the parameter directions; a face whose parametrisation is reversed
  // points the other way, so the sign is flipped here. Callers use only the sign of a dot product
  // with it.
  if (face->isParamReversed()) n = Vec3{-n[0], -n[1], -n[2]};
  return n;
}

class GeometryGridsTest : public HostTest {};

// Each face is built once, then every reported figure is recomputed from the returned grid and
// mask alone, so a counter that drifts from the data it describes is caught. The flag and the cage
// output are checked last, on the same grid.
TEST_F(GeometryGridsTest, ToleranceCellGridsFollowTheSurfaceAndWriteWholeCages) {
  const ModelFaces models = model_faces();
  int built = 0, centres_checked = 0, flags_checked = 0;
  for (const auto& nf : models.faces) {
    const auto& face = nf.face;
    const double tol = 0.01;
    TolCellGridResult r;
    try {
      r = _build_tol_cell_uv_grid(face, 4, 4, 12, tol, 32);
    } catch (const std::runtime_error& e) {
      // A face that fails to build is recorded and skipped so the others still run; the comparison
      // of built with the face count at the end then fails too.
      ADD_FAILURE() << nf.name << ": " << e.what();
      continue;
    }
    ++built;
    const TolCellGridInfo& info = r.info;
    // Points sit on cell corners, so there is one more row than there are cell rows. These sizes
    // are asserted, not merely expected, because the loops below index j + 1 and i + 1 without
    // checks.
    ASSERT_EQ(r.grid.size(), static_cast<std::size_t>(info.final_v + 1)) << nf.name;
    ASSERT_EQ(r.mask.size(), static_cast<std::size_t>(info.final_v)) << nf.name;
    // rfind with start position 0 can only match at the beginning, which makes this a prefix test;
    // the sample count after it differs between faces.
    EXPECT_EQ(info.bbox_source.rfind("outer-loop UV cell clip / samples=", 0), 0u) << nf.name;
    EXPECT_EQ(info.eval_label, "underlying surface");
    // Every point on the surface; the face's own evaluator placed them all.
    for (const auto& row : r.grid) {
      ASSERT_EQ(row.size(), static_cast<std::size_t>(info.final_u + 1));
      for (const Vec3& p : row) EXPECT_LT(off_surface(face, p), 1e-6) << nf.name;
    }
    EXPECT_EQ(info.eval_fail + info.fallback + info.underlying, 0) << nf.name;

    // Recount of the kept cells and of the measured figures on the lattice values.
    const auto [u0, u1, v0, v1] = info.bbox;
    // Captured by name: Clang 14 cannot capture a structured binding.
    auto uval = [&, u0 = u0, u1 = u1](long long i) { return u0 + ((u1 - u0) * double(i)) / double(info.final_u); };
    auto vval = [&, v0 = v0, v1 = v1](long long j) { return v0 + ((v1 - v0) * double(j)) / double(info.final_v); };
    long long kept = 0;
    for (const auto& row : r.mask) kept += std::count(row.begin(), row.end(), true);
    EXPECT_EQ(info.expected_quads, kept);
    EXPECT_EQ(info.mask_included, kept);
    // The recount has to thin exactly as the builder does, or it would take its maxima over other
    // cells. Up to 2500 kept cells the step is 1; 9,999 still give 1 because the root of 3.9996
    // truncates, and 10,000 give 2.
    const long long step = kept > 2500 ? std::max(1LL, (long long)std::sqrt(double(kept) / 2500.0)) : 1;
    double max_err = 0.0, max_edge = 0.0;
    long long sampled = 0;
    auto surface = face->geometry()->evaluator();
    for (long long j = 0; j < info.final_v; ++j) {
      for (long long i = 0; i < info.final_u; ++i) {
        // The step applies to lattice indices, not to a running count of kept cells, so with step
        // 2 a kept cell in an odd row or column is never measured.
        if (!r.mask[j][i] || j % step || i % step) continue;
        const Vec3 &a = r.grid[j][i], &b = r.grid[j][i + 1], &c = r.grid[j + 1][i], &d = r.grid[j + 1][i + 1];
        const Vec3 mean{(a[0] + b[0] + c[0] + d[0]) / 4, (a[1] + b[1] + c[1] + d[1]) / 4, (a[2] + b[2] + c[2] + d[2]) / 4};
        // The surface point at the middle of the cell's parameters is compared with the mean of
        // its four corners, which is where a bilinear patch has its middle. Their distance is the
        // cell's deviation from the surface.
        const Vec3 centre = eval(surface, {(uval(i) + uval(i + 1)) * 0.5, (vval(j) + vval(j + 1)) * 0.5});
        max_err = std::max(max_err, dist3(centre, mean));
        // The corners are walked as a, b, d, c, around the cell's rim. Pairing a with d or b with
        // c would measure diagonals and overstate the edge length.
        max_edge = std::max({max_edge, dist3(a, b), dist3(b, d), dist3(d, c), dist3(c, a)});
        ++sampled;
      }
    }
    EXPECT_NEAR(info.max_err, max_err, 1e-9) << nf.name;
    EXPECT_NEAR(info.max_edge, max_edge, 1e-9) << nf.name;
    EXPECT_EQ(info.sampled, sampled) << nf.name;

    // On faces without holes a kept cell's centre is on the face, or within one cell of the
    // sampled outer loop (the loop is a polygon through samples of the true trim).
    if (face->loops()->count() == 1) {
      // Sampled with the same count and tolerance as were passed to the builder, so the distances
      // are taken to a matching outline.
      const std::vector<Vec3> loop = _sample_outer_boundary(face, 12, tol).pts;
      for (long long j = 0; j < info.final_v; ++j) {
        for (long long i = 0; i < info.final_u; ++i) {
          if (!r.mask[j][i]) continue;
          const Vec2 c = _wrap_uv(surface, {(uval(i) + uval(i + 1)) * 0.5, (vval(j) + vval(j + 1)) * 0.5});
          ++centres_checked;
          if (!on_face(face, c)) {
            EXPECT_LT(loop_distance(loop, eval(surface, c)), info.max_edge) << nf.name;
          }
        }
      }
    }

    // The deciding cell is the middle one; the normal is the surface's at the box centre.
    const std::size_t jc = std::min(r.grid.size() / 2, r.grid.size() - 2);
    // Capping at size - 2 keeps the cell's far corner inside the grid. Five points per row give
    // min(2, 3) = 2, while two points give min(1, 0) = 0, the only cell.
    const std::size_t ic = std::min(r.grid[0].size() / 2, r.grid[0].size() - 2);
    // The result is optional: a cell that gives no verdict is passed over, and the floor on
    // flags_checked at the end keeps that from emptying the check.
    if (auto against = cell_faces_against(r.grid, jc, ic, surface_normal(face, {(u0 + u1) * 0.5, (v0 + v1) * 0.5}))) {
      EXPECT_EQ(r.reverse, *against) << nf.name;
      ++flags_checked;
    }

    // Into a welding builder: quads only, vertices shared, each shared edge run both ways, no
    // neighbouring quads folded against each other.
    QuadObjBuilder b(1e-6);
    const long long quads = _builder_add_masked_grid(b, "face", r.grid, &r.mask, r.reverse);
    // Welding may merge corners but must not drop a cell: every kept cell yields one quad.
    EXPECT_EQ(quads, kept);
    EXPECT_LT(b.vertices.size(), static_cast<std::size_t>(4 * quads)) << nf.name;
    // Edges are keyed by direction. Quads wound alike run a shared edge in opposite senses:
    // (1,2,5,4) contains 2 to 5 and its neighbour (2,3,6,5) contains 5 to 2. The same directed key
    // twice therefore means one quad is flipped or duplicated.
    std::map<std::pair<long long, long long>, std::vector<std::size_t>> edges;
    for (std::size_t q = 0; q < b.quads.size(); ++q) {
      const QuadIds& ids = b.quads[q].second;
      for (int k = 0; k < 4; ++k) edges[{ids[k], ids[(k + 1) % 4]}].push_back(q);
    }
    auto normal_of = [&](std::size_t q) {
      const QuadIds& ids = b.quads[q].second;
      // Vertex ids start at 1, as in OBJ files, while the vector starts at 0.
      auto p = [&](int k) { const auto& v = b.vertices[ids[k] - 1]; return Vec3{v[0], v[1], v[2]}; };
      // The cross product of the two diagonals gives a normal for a quad that is not planar, and
      // it still works when two neighbouring corners coincide.
      return cross3(sub3(p(2), p(0)), sub3(p(3), p(1)));
    };
    for (const auto& [e, qs] : edges) {
      EXPECT_EQ(qs.size(), 1u) << nf.name << ": an edge run twice the same way";
      auto back = edges.find({e.second, e.first});
      // An edge with no opposite partner lies on the rim of the kept cells, so there is no
      // neighbour to compare.
      if (back == edges.end()) continue;
      // A positive dot product means the two normals differ by less than 90 degrees.
      EXPECT_GT(dot3(normal_of(qs.front()), normal_of(back->second.front())), 0.0) << nf.name << ": fold";
    }
    // The process id keeps test processes running at the same time from overwriting each other's
    // file.
    const auto path = std::filesystem::temp_directory_path() / ("zrv_superseded_" + std::to_string(::getpid()) + ".obj");
    b.write_obj(path.string());
    const ObjFaceCounts counts = _verify_obj_quad_only(path.string());
    std::filesystem::remove(path);
    EXPECT_EQ(counts.quad, quads);
    // Total faces equal to quads rules out triangles or larger polygons in the written file.
    EXPECT_EQ(counts.faces, quads);
  }
  EXPECT_EQ(built, static_cast<int>(models.faces.size()));
  // The centre and flag checks sit behind conditions, so these floors stop the test from passing
  // when hardly any of them ran.
  EXPECT_GT(centres_checked, 100);
  EXPECT_GT(flags_checked, 20);
}

// The border is taken from the finished grid and the interior rebuilt from it, point by point,
// with the same Coons formula and projection. This ties the interior to the border actually
// returned, not to a second construction of it.
TEST_F(GeometryGridsTest, FourSideCoonsGridsKeepTheirBorderOnTheLoopAndInteriorOnTheFace) {
  const ModelFaces models = model_faces();
  int built = 0, flags_checked = 0;
  for (const auto& nf : models.faces) {
    const auto& face = nf.face;
    const double tol = 0.01;
    FourSideCoonsResult r;
    try {
      r = _build_four_side_coons_grid(face, 6, 5, 12, tol, 32);
    } catch (const std::runtime_error& e) {
      ADD_FAILURE() << nf.name << ": " << e.what();
      continue;
    }
    ++built;
    const FourSideCoonsInfo& info = r.info;
    const std::vector<Vec3> loop = _sample_outer_boundary(face, 12, tol).pts;
    EXPECT_EQ(info.boundary_pts, static_cast<long long>(loop.size()));
    EXPECT_EQ(info.bbox_source, "outer-loop 3D four-side Coons / samples=" + std::to_string(loop.size()));
    // Five cells along v need six rows; the match with the six cells along u is a coincidence of
    // the chosen counts.
    ASSERT_EQ(r.grid.size(), 6u);
    const long long U = 6, V = 5;
    std::vector<Vec3> bottom = r.grid[0], top = r.grid[V], left, right;
    for (long long j = 0; j <= V; ++j) {
      left.push_back(r.grid[j][0]);
      right.push_back(r.grid[j][U]);
    }
    for (long long j = 0; j <= V; ++j) {
      for (long long i = 0; i <= U; ++i) {
        if (j == 0 || j == V || i == 0 || i == U) {
          EXPECT_LT(loop_distance(loop, r.grid[j][i]), 1e-9) << nf.name;
        }
      }
    }
    // Interior: the Coons point of the border, projected onto the face's display mesh.
    auto [proj, note] = _build_projection_for_face(face, tol);
    // Asserted because the projection is dereferenced for every interior point below.
    ASSERT_TRUE(proj) << nf.name;
    EXPECT_EQ(info.eval_label, note);
    long long projected = 0, kept_coons = 0;
    double max_err = 0.0, max_edge = 0.0;
    for (long long j = 1; j < V; ++j) {
      for (long long i = 1; i < U; ++i) {
        const Vec3 p0 = _coons_point(bottom, top, left, right, i, j, U, V);
        const ProjectionHit hit = proj->project(p0);
        if (hit.ok) {
          ++projected;
          max_err = std::max(max_err, hit.dist);
          EXPECT_LT(dist3(r.grid[j][i], hit.q), 1e-9) << nf.name;
          // The projected point lies on a display mesh that may stray from the true surface by the
          // tolerance, hence a bound of tol and not the tight one used for points evaluated on the
          // surface.
          EXPECT_LT(off_surface(face, r.grid[j][i]), tol + 1e-9) << nf.name;
        } else {
          ++kept_coons;
          // A missed projection leaves the Coons point untouched, so exact equality is right here.
          EXPECT_EQ(r.grid[j][i], p0);
        }
      }
    }
    // In this builder the underlying counter holds the number of projected interior points, and
    // max_err the longest projection distance, unlike the tolerance-cell builder, where max_err is
    // measured at cell centres.
    EXPECT_EQ(info.underlying, projected) << nf.name;
    EXPECT_EQ(projected + kept_coons, (U - 1) * (V - 1));
    EXPECT_NEAR(info.max_err, max_err, 1e-12) << nf.name;
    for (long long j = 0; j < V; ++j)
      for (long long i = 0; i < U; ++i)
        max_edge = std::max({max_edge, dist3(r.grid[j][i], r.grid[j][i + 1]), dist3(r.grid[j][i + 1], r.grid[j + 1][i + 1]),
                             dist3(r.grid[j + 1][i + 1], r.grid[j + 1][i]), dist3(r.grid[j + 1][i], r.grid[j][i])});
    EXPECT_NEAR(info.max_edge, max_edge, 1e-12);
    // No mask applies, so all 6 x 5 cells count, and sampled and degenerate_total carry the same
    // 30.
    EXPECT_EQ(info.expected_quads, 30);
    EXPECT_EQ(info.sampled, 30);
    EXPECT_EQ(info.degenerate_total, 30);
    EXPECT_EQ(info.fit_tol_cm, tol);
    // The first cell against the surface normal at the face's point-on-face.
    const Vec3 pof = _p3(face->pointOnFace());
    if (auto against = cell_faces_against(r.grid, 0, 0, surface_normal(face, uv_of_point(face, pof)))) {
      EXPECT_EQ(r.reverse, *against) << nf.name;
      ++flags_checked;
    }
  }
  EXPECT_EQ(built, static_cast<int>(models.faces.size()));
  EXPECT_GT(flags_checked, 20);
}

// Each used triangle becomes three quads, each running corner, edge midpoint, centroid, edge
// midpoint. Counts and area are compared with a mesh calculated separately here, and orientation
// with the face itself.
TEST_F(GeometryGridsTest, TriangleSplitCoversTheDisplayMeshAndFacesOutward) {
  const ModelFaces models = model_faces();
  for (const auto& nf : models.faces) {
    const auto& face = nf.face;
    const double mesh_tol = 0.05, geom_tol = 0.001;
    QuadObjBuilder b;
    const TriangleSplitReport r = _face_triangle_mesh_to_three_quad_obj(b, face, "tri", mesh_tol, geom_tol);
    // The host's own mesh at the same tolerance.
    auto calc = face->meshManager()->createMeshCalculator();
    calc->surfaceTolerance(mesh_tol);
    auto mesh = calc->calculate();
    ASSERT_TRUE(mesh);
    const auto nodes = mesh->nodeCoordinates();
    const auto idx = mesh->nodeIndices();
    auto node = [&](int k) { return Vec3{nodes[k]->x(), nodes[k]->y(), nodes[k]->z()}; };
    double mesh_area = 0.0;
    // The bound t + 2 ignores an incomplete triple at the end, matching the integer division used
    // for the triangle count.
    for (std::size_t t = 0; t + 2 < idx.size(); t += 3) mesh_area += tri_area(node(idx[t]), node(idx[t + 1]), node(idx[t + 2]));
    EXPECT_EQ(r.nodes, static_cast<long long>(nodes.size()));
    EXPECT_EQ(r.source_triangles, static_cast<long long>(idx.size() / 3));
    EXPECT_EQ(r.used_triangles + r.skipped_triangles, r.source_triangles);
    EXPECT_EQ(r.quads, static_cast<long long>(b.quads.size()));
    EXPECT_EQ(r.quads, 3 * r.used_triangles - r.bad_quads) << nf.name;
    double quad_area = 0.0;
    int inward = 0;
    for (const auto& [group, ids] : b.quads) {
      // Captured by name: Clang 14 cannot capture a structured binding.
      auto p = [&, &ids = ids](int k) { const auto& v = b.vertices[ids[k] - 1]; return Vec3{v[0], v[1], v[2]}; };
      // Splitting along the diagonal from corner to centroid is exact, since the quad is flat and
      // convex. In the triangle (0,0), (6,0), (0,6) the first quad is (0,0), (3,0), (2,2), (0,3):
      // 3 + 3 = 6, a third of 18.
      quad_area += tri_area(p(0), p(1), p(2)) + tri_area(p(0), p(2), p(3));
      const Vec3 qn = cross3(sub3(p(2), p(0)), sub3(p(3), p(1)));
      // Corner 2 is the triangle's centroid, so the normal is taken away from the triangle's
      // edges, where a neighbouring face could meet. A zero dot product counts as inward too.
      if (dot3(qn, outward_normal(face, p(2))) <= 0.0) ++inward;
    }
    // Area is preserved to rounding only when no triangle or quad was dropped; the looser bound
    // below holds regardless and also absorbs the gap between flat triangles and a curved face.
    if (r.skipped_triangles == 0 && r.bad_quads == 0) {
      EXPECT_NEAR(quad_area, mesh_area, 1e-9 * mesh_area) << nf.name;
    }
    EXPECT_NEAR(quad_area, face->area(), 0.02 * face->area()) << nf.name;
    EXPECT_EQ(inward, 0) << nf.name;
  }
}

TEST_F(GeometryGridsTest, UnmaskedEvaluationCountsItsSourcesAndMeasuresLikeAFullMask) {
  const ModelFaces models = model_faces();
  for (const auto& nf : {models.faces.front(), models.faces.back()}) {
    const auto& face = nf.face;
    const StrictUvGridResult strict = _build_strict_uv_grid(face, 8, 6, 12, 0.001);
    // The lattice, read back from the grid's points.
    UvGrid lattice;
    for (const auto& row : strict.grid) {
      std::vector<Vec2> uv_row;
      // The parameters are recovered by inverting points, so they carry a small error; that is why
      // the re-evaluated grid is compared within 1e-7 and not exactly.
      for (const Vec3& p : row) uv_row.push_back(uv_of_point(face, p));
      lattice.push_back(uv_row);
    }
    const UvGridTrimEvaluation ev = _grid_eval_from_uv(face, lattice);
    // 8 x 6 cells have 9 x 7 = 63 corners, all placed by the face's own evaluator.
    EXPECT_EQ(ev.trim_count, 63) << nf.name;
    EXPECT_EQ(ev.eval_fail + ev.underlying_count + ev.fallback_count, 0);
    for (std::size_t j = 0; j < lattice.size(); ++j)
      for (std::size_t i = 0; i < lattice[j].size(); ++i) EXPECT_LT(dist3(ev.grid[j][i], strict.grid[j][i]), 1e-7);
    // The face's evaluator failing on every other call: those nodes come from the surface.
    arm("SurfaceEvaluator.getPointAtParameter", FaultKind::Fail, 1);
    const UvGridTrimEvaluation once = _grid_eval_from_uv(face, lattice);
    // The single armed failure moves exactly one of the 63 nodes to the surface evaluator, and no
    // node is lost or counted twice.
    EXPECT_EQ(once.underlying_count, 1);
    EXPECT_EQ(once.trim_count, 62);
    // Cleared before measuring, so that the metrics below run on an evaluator with no fault armed.
    Faults::instance().clear();

    auto surface = face->geometry()->evaluator();
    const GridMetrics unmasked = _unmasked_grid_metrics(surface, face->evaluator(), ev.grid, lattice, std::nullopt);
    EXPECT_EQ(unmasked.sampled, 48);
    // A rectangular lattice of the same values measured with every cell kept.
    std::vector<double> us, vs;
    for (const Vec2& p : lattice[0]) us.push_back(p[0]);
    for (const auto& row : lattice) vs.push_back(row[0][1]);
    // The masked metrics take one list of u values and one of v, so they can only be compared
    // where every row repeats the same u values and every column the same v. Inverted points need
    // not do so, for instance at a pole, where u is arbitrary.
    bool rectangular = true;
    for (std::size_t j = 0; j < lattice.size(); ++j)
      for (std::size_t i = 0; i < lattice[j].size(); ++i)
        rectangular = rectangular && std::fabs(lattice[j][i][0] - us[i]) < 1e-9 && std::fabs(lattice[j][i][1] - vs[j]) < 1e-9;
    if (rectangular) {
      // The mask has one entry per cell, 6 rows of 8, one fewer each way than the points.
      const CellMask full(6, std::vector<bool>(8, true));
      const GridMetrics masked = _masked_grid_metrics(surface, face->evaluator(), ev.grid, full, us, vs, std::nullopt);
      EXPECT_NEAR(masked.max_err, unmasked.max_err, 1e-9);
      EXPECT_NEAR(masked.max_edge, unmasked.max_edge, 1e-12);
    }
    EXPECT_GT(unmasked.max_edge, 0.0);
  }
}

TEST_F(GeometryGridsTest, FailureTextsAreReachedBySwitchesAndAddNoQuad) {
  auto d = platform::workbench::fixtures::bsplinePatch();
  auto face = faces_of(d).front();
  // No outer loop.
  arm("BRepFace.loops", FaultKind::Empty, 100000);
  EXPECT_EQ(failure_text([&] { _build_tol_cell_uv_grid(face, 4, 4, 12, 0.01, 16); }),
            "Outer-loop cell source failed: outer loop samples < 4");
  EXPECT_EQ(failure_text([&] { _build_four_side_coons_grid(face, 4, 4, 12, 0.01, 16); }), "outer loop 3D samples < 4");
  // The box fallbacks, allowed: the display mesh's box serves.
  const TolCellGridResult boxed = _build_tol_cell_uv_grid(face, 4, 4, 12, 0.01, 16, true);
  EXPECT_EQ(boxed.info.bbox_source, "mesh/outer bbox fallback cell clip");
  for (const auto& row : boxed.grid)
    for (const Vec3& p : row) EXPECT_LT(off_surface(face, p), 1e-6);
  const FourSideCoonsResult coons_boxed = _build_four_side_coons_grid(face, 4, 4, 12, 0.01, 16, true);
  EXPECT_EQ(coons_boxed.info.bbox_source, "bbox fallback four-side 3D Coons");
  // The outline is then just the four corners of the box.
  EXPECT_EQ(coons_boxed.info.boundary_pts, 4);
  // No display mesh either.
  arm("MeshCalculator.calculate", FaultKind::Empty, 100000);
  // The loop fault is still armed, so with the mesh gone as well both sources of a box fail.
  EXPECT_EQ(failure_text([&] { _build_tol_cell_uv_grid(face, 4, 4, 12, 0.01, 16, true); }), "UV bbox fallback failed");
  EXPECT_EQ(failure_text([&] { _build_four_side_coons_grid(face, 4, 4, 12, 0.01, 16, true); }),
            "outer loop and bbox fallback failed");
  QuadObjBuilder b;
  EXPECT_EQ(failure_text([&] { _face_triangle_mesh_to_three_quad_obj(b, face, "t", 0.05, 0.001); }),
            "trimmed face mesh extraction failed");
  // The missing mesh is reported before anything reaches the builder, which lets the same builder
  // be reused below.
  EXPECT_TRUE(b.vertices.empty());
  Faults::instance().clear();

  // The faults must be cleared first, or the missing mesh would be reported instead. A geometric
  // tolerance of 100 makes every triangle too small to use.
  EXPECT_EQ(failure_text([&] { _face_triangle_mesh_to_three_quad_obj(b, face, "t", 0.05, 100.0); }),
            "triangle-to-quad produced no usable quads");
  EXPECT_TRUE(b.quads.empty());
  arm("MeshCalculator.calculate.nonFiniteNode", FaultKind::Fail);
  QuadObjBuilder b2;
  EXPECT_EQ(failure_text([&] { _face_triangle_mesh_to_three_quad_obj(b2, face, "t", 0.05, 0.001); }),
            "trimmed face mesh has a non-finite node");
  // Not even the finite nodes may have been added: the check comes before the first vertex.
  EXPECT_TRUE(b2.vertices.empty());
  EXPECT_TRUE(b2.quads.empty());

  // A face whose parameter box's centre lies outside its outer loop: one cell at the seeds,
  // none kept, unless the cells touching the loop count.
  auto part = step_design("face_recognition_sample_part.stp");
  // The face is picked by its position in the part, so this case depends on the order in which
  // faces_of lists them.
  auto notched = faces_of(part).at(10);
  EXPECT_EQ(failure_text([&] { _build_tol_cell_uv_grid(notched, 1, 1, 12, 0.01, 32); }),
            "outer-loop cell mask produced no cells");
  // The last argument also keeps cells that the outline touches, which rescues the single cell;
  // the one before it leaves the box fallback off.
  EXPECT_GT(_build_tol_cell_uv_grid(notched, 1, 1, 12, 0.01, 32, false, true).info.expected_quads, 0);

  // A real grid with one point made non-finite fails in the vertex step of the cage output.
  TolCellGridResult r = _build_tol_cell_uv_grid(face, 4, 4, 12, 0.01, 16);
  r.grid[1][1][2] = std::numeric_limits<double>::infinity();
  QuadObjBuilder b3(1e-6);
  EXPECT_THROW(_builder_add_masked_grid(b3, "g", r.grid, &r.mask, r.reverse), std::invalid_argument);
  // Only quads are checked: vertices are added before any quad, so points ahead of the bad one may
  // already be in the builder.
  EXPECT_TRUE(b3.quads.empty());
}

}  // namespace

