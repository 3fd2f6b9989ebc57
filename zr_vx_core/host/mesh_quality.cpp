/*
 * Grades a quad cage on cell shape, folding and edge lengths. _vantro_mesh_quality_v50 puts the
 * grade together and takes its folds either from a reference cage or from normals plus the
 * self-intersection search. That search is given well-formed quads alone, so the two crossing
 * functions first copy those into a compact list and keep a table that leads back to the cage's
 * own quad numbers. No state is kept between calls, and the cage is passed as const throughout.
 */
#include "zr_vx_core/host/mesh_quality.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/tolerances.hpp"

namespace zr_vx_core {

namespace {

bool finite3(const zr_vantro_engine::Vec3& p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

bool distinct4(const zr_vantro_engine::Quad& q) {
  return q[0] != q[1] && q[0] != q[2] && q[0] != q[3] && q[1] != q[2] && q[1] != q[3] && q[2] != q[3];
}

bool in_range(const zr_vantro_engine::Quad& q, std::size_t n) {
  for (int i : q)
    if (i < 0 || static_cast<std::size_t>(i) >= n) return false;
  return true;
}

}  // namespace

std::int64_t _crossing_quad_count(const zr_vantro_engine::QuadMesh& mesh, double fit_tol_cm) {
  for (const auto& p : mesh.verts)
    if (!finite3(p)) return 0;  // such quads count as degenerate already
  std::vector<std::array<std::int64_t, 4>> quads;
  // position[c] is the cage number of compact quad c. With four quads of which quad 1 repeats a
  // corner, quads holds cage quads 0, 2 and 3, and position is {0, 2, 3}.
  std::vector<std::size_t> position;
  for (std::size_t k = 0; k < mesh.quads.size(); ++k) {
    const auto& q = mesh.quads[k];
    if (!distinct4(q) || !in_range(q, mesh.verts.size())) continue;
    quads.push_back({q[0], q[1], q[2], q[3]});
    position.push_back(k);
  }
  if (quads.empty()) return 0;
  // A non-finite tolerance is replaced by 0, which leaves the floor as epsilon; an infinite one
  // would otherwise become the epsilon itself. A tolerance of 0.01 cm gives 1e-6 cm.
  const double epsilon = std::max(FOLD_EPSILON_FLOOR, FOLD_EPSILON_FRACTION * (std::isfinite(fit_tol_cm) ? fit_tol_cm : 0.0));
  const zr_vantro_engine::SelfIntersectionReport report =
      _cage_self_intersections(mesh.verts, quads, epsilon, kCrossingHits);
  // A set, because one quad can appear in several pairs: (0, 2) and (2, 5) make three crossing
  // quads, not four.
  std::set<std::size_t> crossing;
  for (long long q : report.self_crossing_quads) crossing.insert(position[static_cast<std::size_t>(q)]);
  for (const auto& [a, b] : report.intersections) {
    crossing.insert(position[static_cast<std::size_t>(a)]);
    crossing.insert(position[static_cast<std::size_t>(b)]);
  }
  return static_cast<std::int64_t>(crossing.size());
}

std::vector<std::pair<std::size_t, std::size_t>> _crossing_pairs_among(const zr_vantro_engine::QuadMesh& mesh,
                                                                       const std::vector<std::size_t>& among,
                                                                       double fit_tol_cm) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  if (among.empty()) return out;
  for (const auto& p : mesh.verts)
    if (!finite3(p)) return out;  // such quads count as degenerate already
  std::vector<std::array<std::int64_t, 4>> quads;
  std::vector<std::size_t> position;
  // The inverse of position, with -1 for a quad left out: keeping quads 0, 2 and 3 of four gives
  // {0, -1, 1, 2}.
  std::vector<long long> at(mesh.quads.size(), -1);
  for (std::size_t k = 0; k < mesh.quads.size(); ++k) {
    const auto& q = mesh.quads[k];
    if (!distinct4(q) || !in_range(q, mesh.verts.size())) continue;
    at[k] = static_cast<long long>(quads.size());
    quads.push_back({q[0], q[1], q[2], q[3]});
    position.push_back(k);
  }
  std::vector<long long> asked;
  for (const std::size_t k : among)
    if (k < at.size() && at[k] >= 0) asked.push_back(at[k]);
  // The binary_search further down relies on this order, and dropping repeats keeps a quad named
  // twice in among from being asked twice.
  std::sort(asked.begin(), asked.end());
  asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
  if (asked.empty()) return out;
  const double epsilon = std::max(FOLD_EPSILON_FLOOR, FOLD_EPSILON_FRACTION * (std::isfinite(fit_tol_cm) ? fit_tol_cm : 0.0));
  std::vector<std::pair<long long, long long>> pairs;
  std::vector<long long> bow_ties;
  // An empty optional means the local search gives no full answer. The whole-cage result that
  // replaces it needs the is_asked filter, since it can also hold pairs in which neither quad was
  // asked for.
  if (std::optional<CageCrossingsOf> of = _cage_crossings_of(mesh.verts, quads, asked, epsilon, kCrossingHits)) {
    pairs = std::move(of->intersections);
    bow_ties = std::move(of->self_crossing_quads);
  } else {
    const zr_vantro_engine::SelfIntersectionReport whole =
        _cage_self_intersections(mesh.verts, quads, epsilon, kCrossingHits);
    const auto is_asked = [&](long long q) { return std::binary_search(asked.begin(), asked.end(), q); };
    for (const auto& [a, b] : whole.intersections)
      if (is_asked(a) || is_asked(b)) pairs.emplace_back(a, b);
    for (const long long q : whole.self_crossing_quads)
      if (is_asked(q)) bow_ties.push_back(q);
  }
  // Back to cage numbers. std::minmax returns references here; they point into position and are
  // copied into out at once.
  for (const auto& [a, b] : pairs)
    out.emplace_back(std::minmax(position[static_cast<std::size_t>(a)], position[static_cast<std::size_t>(b)]));
  for (const long long q : bow_ties) out.emplace_back(position[static_cast<std::size_t>(q)], position[static_cast<std::size_t>(q)]);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string mesh_quality_text(const MeshQuality& q) {
  using zr_vantro_engine::py_repr;
  return "{degenerate=" + std::to_string(q.degenerate) + ", mixed_folds=" + std::to_string(q.mixed_folds) +
         ", edge_min=" + py_repr(q.edge_min) + ", edge_max=" + py_repr(q.edge_max) +
         ", edge_avg=" + py_repr(q.edge_avg) + ", edge_ratio=" + py_repr(q.edge_ratio) + "}";
}

std::int64_t _relative_fold_count_v17102(const zr_vantro_engine::QuadMesh& mesh,
                                         const zr_vantro_engine::QuadMesh& reference_mesh) {
  if (mesh.quads.size() != reference_mesh.quads.size())
    throw std::runtime_error("relative fold check requires identical Quad counts");
  std::int64_t folds = 0;
  for (std::size_t k = 0; k < mesh.quads.size(); ++k) {
    const auto& quad = mesh.quads[k];
    const auto& reference_quad = reference_mesh.quads[k];
    // Corners are compared as sets, so a quad may start at another corner or run the other way.
    // {1,2,3,0} against {0,1,2,3} keeps the normal; {3,2,1,0} turns it over and, with equal vertex
    // positions, counts as a fold.
    const std::set<int> a(quad.begin(), quad.end());
    const std::set<int> b(reference_quad.begin(), reference_quad.end());
    if (a != b) throw std::runtime_error("relative fold check topology changed at Quad " + std::to_string(k + 1));
    if (!in_range(quad, mesh.verts.size()) || !in_range(reference_quad, reference_mesh.verts.size()))
      throw std::out_of_range("relative fold check: Quad " + std::to_string(k + 1) + " references a missing vertex");
    const auto current_normal = mesh.quad_normal(quad);
    const auto reference_normal = reference_mesh.quad_normal(reference_quad);
    const double current_size = zr_vantro_engine::_dot(current_normal, current_normal);
    const double reference_size = zr_vantro_engine::_dot(reference_normal, reference_normal);
    // A nearly vanishing normal has no usable direction. A NaN size passes this line, but its dot
    // product then fails the < 0 test and adds no fold.
    if (current_size <= ZERO_SQUARED_NORMAL || reference_size <= ZERO_SQUARED_NORMAL) continue;
    if (zr_vantro_engine::_dot(current_normal, reference_normal) < 0.0) ++folds;
  }
  return folds;
}

MeshQuality _vantro_mesh_quality_v50(const zr_vantro_engine::QuadMesh& mesh, const NormalAtFn& normal_at,
                                     double fit_tol_cm, const zr_vantro_engine::QuadMesh* reference_mesh) {
  MeshQuality out;
  for (const auto& q : mesh.quads) {
    if (!distinct4(q) || !in_range(q, mesh.verts.size())) {
      ++out.degenerate;
      continue;
    }
    std::vector<Vec3> pts;
    bool finite = true;
    for (int i : q) {
      const auto& p = mesh.verts[static_cast<std::size_t>(i)];
      finite = finite && finite3(p);
      pts.push_back(Vec3{p[0], p[1], p[2]});
    }
    if (!finite || !_quad_geom_ok(pts, fit_tol_cm)) ++out.degenerate;
  }
  if (reference_mesh && !mesh.quads.empty()) {
    out.mixed_folds = _relative_fold_count_v17102(mesh, *reference_mesh);
  } else if (normal_at && !mesh.quads.empty()) {
    try {
      const std::int64_t raw = mesh.fold_count(normal_at);
      // The cage as a whole may face either way, so the smaller group counts as folded: with 10
      // quads, a raw count of 9 gives min(9, 1) = 1, and a raw count of 10 gives 0.
      out.mixed_folds = std::min<std::int64_t>(raw, static_cast<std::int64_t>(mesh.quads.size()) - raw);
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
      out.mixed_folds = 0;
    }
  }
  // Stands outside the try, so an error from the search reaches the caller instead of turning into
  // 0. The two counts are added, so a quad picked by both tests contributes two.
  if (!reference_mesh && !mesh.quads.empty()) out.mixed_folds += _crossing_quad_count(mesh, fit_tol_cm);
  const zr_vantro_engine::EdgeLengthStats stats = mesh.edge_stats();
  out.edge_min = stats.shortest;
  out.edge_max = stats.longest;
  out.edge_avg = stats.mean;
  out.edge_ratio = out.edge_min > ZERO_SHORTEST_EDGE ? out.edge_max / out.edge_min : std::numeric_limits<double>::infinity();
  return out;
}

}  // namespace zr_vx_core
