#include "zr_vx_core/region/shared_rims.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "zr_vantro_engine/cage_boundary.hpp"
#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/host/quad_mesh_copy.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/cage_handover.hpp"
#include "zr_vx_core/region/open_holes.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

namespace {

// A rim vertex's way into the cage: the unit direction towards the vertices joined to it off the
// rim (towards the far corners of its quads when all its neighbours lie on the rim), and how far
// it may go.
struct Inward {
  Vec3 direction{0.0, 0.0, 0.0};
  double reach = 0.0;
};

std::map<int, Inward> inward_of(const zve::QuadMesh& mesh, const std::set<int>& vertices, const std::vector<bool>& on_rim) {
  std::map<int, std::vector<int>> joined, across;
  for (const zve::Quad& q : mesh.quads)
    for (int k = 0; k < 4; ++k) {
      const int v = q[static_cast<std::size_t>(k)];
      if (!vertices.count(v)) continue;
      joined[v].push_back(q[static_cast<std::size_t>((k + 1) % 4)]);
      joined[v].push_back(q[static_cast<std::size_t>((k + 3) % 4)]);
      across[v].push_back(q[static_cast<std::size_t>((k + 2) % 4)]);
    }
  std::map<int, Inward> out;
  for (int v : vertices) {
    std::vector<int> towards;
    for (int w : joined[v])
      if (!on_rim[static_cast<std::size_t>(w)]) towards.push_back(w);
    if (towards.empty()) towards = across[v];
    const Vec3& p = mesh.verts[static_cast<std::size_t>(v)];
    Vec3 sum{0.0, 0.0, 0.0};
    double shortest = std::numeric_limits<double>::infinity();
    for (int w : towards) {
      const Vec3 d = _sub(mesh.verts[static_cast<std::size_t>(w)], p);
      const double len = _length(d);
      if (!(len > ZERO_INWARD_LENGTH)) continue;
      sum = _add(sum, _scale(d, 1.0 / len));
      shortest = std::min(shortest, len);
    }
    const double len = _length(sum);
    if (!(len > ZERO_INWARD_LENGTH) || !std::isfinite(shortest)) continue;
    out[v] = Inward{_scale(sum, 1.0 / len), 0.25 * shortest};
  }
  return out;
}

}  // namespace

RimsDrawnOff _draw_rims_off_built(zve::QuadMesh& mesh, zve::QuadMesh* raw, const QuadObjBuilder& built,
                                  const QuadObjBuilder* raw_built, double step) {
  RimsDrawnOff out;
  const bool with_raw = raw && raw->verts.size() == mesh.verts.size() && raw->quads.size() == mesh.quads.size();
  auto crossing_quads = [&](const zve::QuadMesh& cage, const zve::QuadMesh* raw_cage) {
    std::vector<std::size_t> quads = _rim_crossing_quads_with_built(cage, built);
    if (raw_cage && raw_built) {
      const std::vector<std::size_t> more = _rim_crossing_quads_with_built(*raw_cage, *raw_built);
      quads.insert(quads.end(), more.begin(), more.end());
    }
    return quads;
  };
  std::vector<std::size_t> crossing = crossing_quads(mesh, with_raw ? raw : nullptr);
  out.crossings_before = out.crossings_after = crossing.size();
  if (crossing.empty() || !(step > 0.0)) return out;
  std::vector<bool> on_rim(mesh.verts.size(), false);
  for (const zve::BoundaryLoop& l : zve::mesh_boundary_loops(mesh))
    for (int v : l) on_rim[static_cast<std::size_t>(v)] = true;
  zve::QuadMesh moved = mesh, moved_raw = with_raw ? *raw : zve::QuadMesh{};
  std::map<int, double> drawn;  // how far each vertex has gone
  std::map<int, Inward> way, raw_way;
  double distance = step;
  for (int round = 0; round < 10 && !crossing.empty(); ++round, distance *= 2.0) {
    std::set<int> fresh;
    for (std::size_t q : crossing)
      for (int v : mesh.quads[q])
        if (on_rim[static_cast<std::size_t>(v)] && !way.count(v)) fresh.insert(v);
    for (auto& [v, w] : inward_of(mesh, fresh, on_rim)) way[v] = w;
    if (with_raw)
      for (auto& [v, w] : inward_of(*raw, fresh, on_rim)) raw_way[v] = w;
    std::set<int> pulled;
    for (std::size_t q : crossing)
      for (int v : mesh.quads[q])
        if (way.count(v)) pulled.insert(v);
    bool further = false;
    for (int v : pulled) {
      const double d = std::min(std::max(drawn[v], distance), way[v].reach);
      further = further || d > drawn[v];
      drawn[v] = d;
    }
    if (!further) break;
    zve::QuadMesh trial = mesh, trial_raw = with_raw ? *raw : zve::QuadMesh{};
    for (const auto& [v, d] : drawn) {
      const auto i = static_cast<std::size_t>(v);
      trial.verts[i] = _add(mesh.verts[i], _scale(way[v].direction, d));
      if (with_raw && raw_way.count(v))
        trial_raw.verts[i] = _add(raw->verts[i], _scale(raw_way[v].direction, std::min(d, raw_way[v].reach)));
    }
    if (!_no_quad_turned(trial, mesh) || (with_raw && !_no_quad_turned(trial_raw, *raw))) break;
    moved = std::move(trial);
    if (with_raw) moved_raw = std::move(trial_raw);
    crossing = crossing_quads(moved, with_raw ? &moved_raw : nullptr);
  }
  if (!crossing.empty()) return out;
  out.crossings_after = 0;
  out.moved_vertices = drawn.size();
  for (const auto& [v, d] : drawn) out.largest_move = std::max(out.largest_move, d);
  mesh = std::move(moved);
  if (with_raw) *raw = std::move(moved_raw);
  return out;
}

namespace {

// The crossings of `built` with `mesh` added beside it, as the output contract counts them,
// listing at most `limit`; no value when the mesh cannot be added.
std::optional<zve::SelfIntersectionReport> crossings_beside(const QuadObjBuilder& built, const zve::QuadMesh& mesh,
                                                            double fit_tol_cm, long long limit) {
  QuadObjBuilder trial = built;
  try {
    _builder_add_vantro_mesh_v52(trial, "shared rims check", mesh, fit_tol_cm);
  } catch (...) {
    rethrow_interrupt();
    return std::nullopt;
  }
  std::vector<std::array<std::int64_t, 4>> quads;
  quads.reserve(trial.quads.size());
  for (const auto& [group, ids] : trial.quads) quads.push_back({ids[0] - 1, ids[1] - 1, ids[2] - 1, ids[3] - 1});
  return _cage_self_intersections(trial.vertices, quads, std::max(OBJ_EPSILON_FLOOR, trial._tol * OBJ_EPSILON_FRACTION),
                                  limit);
}

}  // namespace

bool _contract_accepts_beside(const QuadObjBuilder& built, const zve::QuadMesh& mesh, double fit_tol_cm) {
  // The first search stops at the first crossing: most cages keep clear of every other.
  const std::optional<zve::SelfIntersectionReport> first = crossings_beside(built, mesh, fit_tol_cm, 1);
  if (!first || first->truncated) return false;
  if (first->intersections.empty() && first->self_crossing_quads.empty()) return true;
  // Crossings among the cages built before it are no fault of this cage: where they cross, every
  // cage added beside them would be refused.
  const std::optional<zve::SelfIntersectionReport> report =
      crossings_beside(built, mesh, fit_tol_cm, ALL_CROSSINGS_LISTED);
  if (!report || report->truncated) return false;
  const auto own = [first_own = static_cast<std::int64_t>(built.quads.size())](std::int64_t q) { return q >= first_own; };
  for (const auto& [a, b] : report->intersections)
    if (own(a) || own(b)) return false;
  return std::none_of(report->self_crossing_quads.begin(), report->self_crossing_quads.end(),
                      [&](auto q) { return own(static_cast<std::int64_t>(q)); });
}

}  // namespace zr_vx_core
