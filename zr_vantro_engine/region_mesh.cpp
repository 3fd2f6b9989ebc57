#include "zr_vantro_engine/region_mesh.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>

#include "zr_vantro_engine/corner_augment.hpp"
#include "zr_vantro_engine/corner_reduction.hpp"
#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/item_slice.hpp"
#include "zr_vantro_engine/midpoint_layout.hpp"
#include "zr_vantro_engine/piece_junctions.hpp"
#include "zr_vantro_engine/plane_mapping.hpp"
#include "zr_vantro_engine/polyline.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tensor_layout.hpp"
#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

RegionLoop _region_mesh_loop(const std::vector<Vec3>& perimeter_pts3,
                             const std::optional<RegionMeshMapping>& mapping) {
  RegionLoop out;
  if (!mapping) {
    const PlaneMapping plane = make_plane_mapping(perimeter_pts3);
    out.to2d = plane.to2d_fn();
    out.to3d = plane.to3d_fn();
    out.loop = make_loop(perimeter_pts3, out.to2d);
    out.lift_project = true;
    return out;
  }
  if (!mapping->to3d) throw std::invalid_argument("mapping: to3d is missing");
  if (mapping->pts2.size() != perimeter_pts3.size())
    throw std::invalid_argument("mapping: 2-D and 3-D perimeter lengths differ");
  out.to3d = mapping->to3d;
  out.to2d = mapping->to2d;
  out.lift_project = false;
  out.loop.reserve(perimeter_pts3.size());
  for (std::size_t i = 0; i < perimeter_pts3.size(); ++i) {
    auto item = std::make_shared<LoopItem>();
    item->p3 = perimeter_pts3[i];
    item->p2 = {mapping->pts2[i][0], mapping->pts2[i][1]};
    item->locked = true;
    item->forced = false;
    out.loop.push_back(std::move(item));
  }
  return out;
}

double _longest_half_side(const std::vector<ConvexPiece>& pieces) {
  double longest_half = 0.0;
  for (const auto& piece : pieces) {
    const std::size_t n = piece.corners.size();
    for (std::size_t s = 0; s < n; ++s) {
      const ItemLoop side = _slice_items(piece.loop, piece.corners[s], piece.corners[(s + 1) % n]);
      std::vector<Vec3> pts;
      pts.reserve(side.size());
      for (const auto& it : side) pts.push_back(it->p3);
      longest_half = std::max(longest_half, 0.5 * polyline_length3(pts));
    }
  }
  return longest_half;
}

long long _region_division_count(double longest_half, std::optional<double> target_cell,
                                 std::optional<double> k, double k_max) {
  const double bound = static_cast<double>(std::max(2LL, py_int(k_max)));
  double raw;
  if (k) {
    raw = static_cast<double>(py_int(*k));
  } else {
    double cell = target_cell.value_or(0.0);
    if (!target_cell || !(*target_cell > 0.0)) cell = longest_half > 0.0 ? longest_half / 8.0 : 1.0;
    // Kept as a double: a huge quotient saturates at the bound instead of overflowing.
    raw = std::ceil(longest_half / std::max(cell, LENGTH_FLOOR));
  }
  return static_cast<long long>(std::max(2.0, std::min(raw, bound)));
}

std::vector<std::string> LayoutInfo::keys() const {
  std::vector<std::string> out{"sub_regions",     "k",
                               "requested_k",     "patch_factor",
                               "patch_count",     "estimated_quads",
                               "predicted_quads", "quad_budget",
                               "budget_limited",  "k_reduced",
                               "decompose_calls", "decompose_leaves",
                               "relax_iters_requested"};
  if (layout) out.push_back("layout");
  if (tensor_cu_cv) out.push_back("tensor_cu_cv");
  for (const char* key : {"relax_iters", "relax_actual", "vertices", "quads"}) out.push_back(key);
  return out;
}

namespace {

// The caller's corner positions as a sorted distinct list inside 0 .. n - 1; empty when an entry
// is not a finite number.
std::vector<long long> read_forced_corners(const std::vector<double>& entries, long long n) {
  std::vector<long long> cand;
  for (double v : entries) {
    if (!std::isfinite(v)) return {};
    const double t = std::trunc(v);
    if (t >= 0.0 && t < static_cast<double>(n)) cand.push_back(static_cast<long long>(t));
  }
  std::sort(cand.begin(), cand.end());
  cand.erase(std::unique(cand.begin(), cand.end()), cand.end());
  return cand;
}

// A quad on the cage's open rim is a sliver when its corners off the rim stand within this part of
// its rim edge's length from that edge's line: a first row laid a small part of a cell high, as a
// tensor grid leaves towards its corners where they stand on a rounded stretch of the outline (the
// soap box's tray, whose walls rise from the floor's edge). Relaxed for the usual rounds alone,
// such a row stays thin, and the rim's later moves fold it over at those corners.
constexpr double RIM_SLIVER_HEIGHT = 0.2;

// The most extra relaxation passes the slivers are given, and the part of their shortfall a pass
// takes away for it to be kept: past that, further passes barely raise them (the quads at the
// tensor grid's own corners stay thin whatever the relaxation does) and only cost time.
constexpr int RIM_SLIVER_PASSES = 12;
constexpr double RIM_SLIVER_GAIN = 0.1;

struct RimSlivers {
  std::size_t count = 0;   // sliver quads
  double shortfall = 0.0;  // summed over them: how far each stands below the sliver height
};

// The quads of `mesh` that have an edge no other quad shares (the open rim) and whose corners that
// lie on no such edge all stand within RIM_SLIVER_HEIGHT of that edge's length from its line.
RimSlivers rim_slivers(const QuadMesh& mesh) {
  std::map<std::pair<int, int>, int> uses;
  const auto key = [](int a, int b) { return std::make_pair(std::min(a, b), std::max(a, b)); };
  for (const Quad& q : mesh.quads)
    for (std::size_t e = 0; e < 4; ++e) ++uses[key(q[e], q[(e + 1) % 4])];
  std::vector<bool> on_rim(mesh.verts.size(), false);
  for (const auto& [edge, count] : uses)
    if (count == 1) on_rim[static_cast<std::size_t>(edge.first)] = on_rim[static_cast<std::size_t>(edge.second)] = true;
  RimSlivers out;
  for (const Quad& q : mesh.quads) {
    double lowest = 1.0;
    for (std::size_t e = 0; e < 4; ++e) {
      const int a = q[e], b = q[(e + 1) % 4];
      if (uses[key(a, b)] != 1) continue;
      const Vec3& pa = mesh.verts[static_cast<std::size_t>(a)];
      const Vec3 ab = _sub(mesh.verts[static_cast<std::size_t>(b)], pa);
      const double len = _length(ab);
      if (!(len > LENGTH_FLOOR)) continue;
      // A quad with all four corners on the rim has nothing to raise.
      double height = -1.0;
      for (int v : q)
        if (!on_rim[static_cast<std::size_t>(v)])
          height = std::max(height, _length(_cross(_sub(mesh.verts[static_cast<std::size_t>(v)], pa), ab)) / len);
      if (height >= 0.0) lowest = std::min(lowest, height / len);
    }
    if (lowest < RIM_SLIVER_HEIGHT) {
      ++out.count;
      out.shortfall += RIM_SLIVER_HEIGHT - lowest;
    }
  }
  return out;
}

// Relaxes a cage whose rim holds slivers further, `iters` rounds a pass cut to `update_budget`
// projections as the relaxation before it was, for as long as each pass leaves the slivers no
// more and their shortfall lower by RIM_SLIVER_GAIN of it, at most RIM_SLIVER_PASSES passes; a
// pass that does not raise them so is undone, and the passes end. Only a cage that asks for them
// (`wanted`: the region build's cage of a region whose walled holes it opens, whose rims then
// take the vertices of the cages beside it, moves that fold the slivers) and is laid on a surface
// whose normal the caller gives is given them; any other is left as relaxed. Returns the passes
// kept.
int relax_rim_slivers(QuadMesh& mesh, const RelaxProjection& project, int iters, bool wanted,
                      const ProgressFn& progress, std::optional<long long> update_budget) {
  if (!wanted || iters <= 0) return 0;
  RimSlivers slivers = rim_slivers(mesh);
  int kept = 0;
  for (int pass = 0; pass < RIM_SLIVER_PASSES && slivers.count > 0; ++pass) {
    const std::vector<Vec3> before = mesh.verts;
    if (mesh.relax(project, iters, 0.5, progress, update_budget) <= 0) break;
    const RimSlivers after = rim_slivers(mesh);
    if (after.count > slivers.count || !(after.shortfall <= (1.0 - RIM_SLIVER_GAIN) * slivers.shortfall)) {
      mesh.verts = before;
      break;
    }
    slivers = after;
    ++kept;
  }
  return kept;
}

long long to_int_clamped(double v, long long lo, long long hi) {
  if (std::isnan(v)) return py_int(v);  // raises: there is no count
  return static_cast<long long>(std::clamp(std::trunc(v), static_cast<double>(lo), static_cast<double>(hi)));
}

}  // namespace

std::pair<QuadMesh, LayoutInfo> build_region_ngon_quadmesh(const std::vector<Vec3>& perimeter_pts3,
                                                           const ProjectFn& project,
                                                           const RegionMeshOptions& options) {
  const RegionMeshOptions& o = options;
  if (perimeter_pts3.size() < 3) throw LayoutComplexityError("region perimeter has fewer than 3 points");
  if (!project.fn) throw std::invalid_argument("region mesh needs a projection onto the surface");
  auto notify = [&](const char* stage, ProgressData data) {
    if (o.progress) o.progress(stage, data);
  };
  const SurfaceProjectFn proj = project.fn;

  RegionLoop region = _region_mesh_loop(perimeter_pts3, o.mapping);
  ItemLoop& loop = region.loop;

  const long long m = std::max(1LL, std::min(to_int_clamped(o.max_subregions, LLONG_MIN / 8, LLONG_MAX / 8), 64LL));
  DecomposeBudget guard{0, 0, std::max(24LL, std::min(160LL, 4 * m)), m};
  notify("decompose_start", {{"boundary_points", static_cast<long long>(loop.size())},
                             {"split_necks", o.split_necks},
                             {"max_subregions", m}});

  std::optional<std::vector<long long>> forced;
  if (o.forced_corners && !o.forced_corners->empty()) {
    std::vector<long long> cand = read_forced_corners(*o.forced_corners, static_cast<long long>(loop.size()));
    if (cand.size() >= 3) forced = std::move(cand);
  }
  // The outline's own corners, as items: the trimming and the decomposition below rebuild the
  // loop, so a sub-region finds them by identity.
  ItemLoop outline_corners;
  if (o.outline_corners && !forced)
    for (long long i : read_forced_corners(*o.outline_corners, static_cast<long long>(loop.size())))
      outline_corners.push_back(loop[static_cast<std::size_t>(i)]);
  std::vector<OutlineTongue> trimmed;
  if (o.trim_thin_tongues && !forced) {
    trimmed = trim_thin_tongues(loop, thin_tongue_width(loop));
    if (!trimmed.empty())
      notify("tongues_trimmed", {{"tongues", static_cast<long long>(trimmed.size())},
                                 {"boundary_points", static_cast<long long>(loop.size())}});
  }
  std::vector<ConvexPiece> subs;
  std::optional<std::vector<double>> forced_grid;
  if (forced) {
    subs.push_back(ConvexPiece{loop, *forced});
    forced_grid = o.forced_grid;
  } else {
    DecomposeOptions dopt;
    dopt.reflex_thresh_deg = o.reflex_thresh_deg;
    dopt.corner_thresh_deg = o.corner_thresh_deg;
    dopt.normal_at = o.normal_at;
    dopt.to2d = region.to2d;
    dopt.split_necks = o.split_necks;
    subs = decompose_convex(loop, proj, region.to3d, dopt, &guard);
    // A fan landing on a cut that an earlier piece shares joins that piece's loop too.
    _insert_junction_items(subs);
  }
  if (static_cast<long long>(subs.size()) > m)
    throw LayoutComplexityError("quad decomposition produced too many regions (" +
                                std::to_string(subs.size()) + "/" + std::to_string(m) + ")");
  notify("decompose_complete", {{"subregions", static_cast<long long>(subs.size())},
                                {"calls", guard.calls},
                                {"leaves", guard.leaves}});

  // Corner normalisation: completion below 3, sorting, optional reduction, then 3 .. 64.
  const bool limit_corners = o.max_corners && *o.max_corners != 0.0;
  std::vector<ConvexPiece> norm_subs;
  std::vector<bool> augmented;
  long long corners_capped = 0;
  for (const auto& piece : subs) {
    ConvexPiece ns = piece;
    augmented.push_back(ns.corners.size() < 3);
    std::vector<long long> own;
    if (augmented.back() && outline_corners.size() >= 3)
      for (const LoopItemPtr& c : outline_corners) {
        const auto at = std::find(ns.loop.begin(), ns.loop.end(), c);
        if (at == ns.loop.end()) break;
        own.push_back(static_cast<long long>(at - ns.loop.begin()));
      }
    if (augmented.back() && own.size() == outline_corners.size() && !own.empty()) {
      for (long long i : own) ns.loop[static_cast<std::size_t>(i)]->forced = true;
      ns.corners = std::move(own);
    } else if (augmented.back()) {
      ns.corners = _augment_corners_to_four(ns.loop, ns.corners, o.corner_thresh_deg, o.normal_at);
    }
    std::sort(ns.corners.begin(), ns.corners.end());
    ns.corners.erase(std::unique(ns.corners.begin(), ns.corners.end()), ns.corners.end());
    if (limit_corners) {
      const long long want = py_int(*o.max_corners);
      if (static_cast<long long>(ns.corners.size()) > want) {
        try {
          std::vector<long long> reduced = _reduce_corners_to_v1744(ns.loop, ns.corners, want);
          if (reduced != ns.corners) ++corners_capped;
          ns.corners = std::move(reduced);
        } catch (const EngineInterrupt&) {
          throw;
        } catch (...) {
          // The sub-region keeps its corners; the checks below decide.
        }
      }
    }
    if (ns.corners.size() < 3) throw LayoutComplexityError("sub-region has fewer than 3 usable corners");
    norm_subs.push_back(std::move(ns));
  }
  // Neighbouring sub-regions break their shared boundary into sides at the same corners, so the
  // layouts put the same vertices on it.
  _share_junction_corners(norm_subs);
  for (const auto& ns : norm_subs)
    if (ns.corners.size() > 64)
      throw LayoutComplexityError("sub-region corner count is excessive (" +
                                  std::to_string(ns.corners.size()) + ")");

  // One division count for the whole region, lowered up front to fit the quad budget.
  long long corner_sum = 0;
  for (const auto& ns : norm_subs) corner_sum += static_cast<long long>(ns.corners.size());
  const long long requested_k =
      _region_division_count(_longest_half_side(norm_subs), o.target_cell, o.k, o.k_max);
  long long actual_k = requested_k;
  const long long patch_factor = std::max(3LL, corner_sum);
  bool budget_limited = false;
  std::optional<long long> budget;
  if (o.quad_budget) {
    const long long qb = py_int(*o.quad_budget);
    if (qb > 0) {
      budget = std::max(16LL, qb);
      const long long max_k_for_budget = static_cast<long long>(
          std::floor(std::sqrt(static_cast<double>(*budget) / static_cast<double>(patch_factor))));
      if (max_k_for_budget < 2)
        throw LayoutComplexityError("minimum quad layout exceeds generation budget (patches=" +
                                    std::to_string(patch_factor) + ", minimum=" +
                                    std::to_string(4 * patch_factor) + ", budget=" +
                                    std::to_string(*budget) + ")");
      if (actual_k > max_k_for_budget) {
        actual_k = std::max(2LL, max_k_for_budget);
        budget_limited = true;
      }
    }
  }
  const long long estimated_quads = patch_factor * actual_k * actual_k;
  notify("layout_plan",
         {{"subregions", static_cast<long long>(norm_subs.size())},
          {"patch_factor", patch_factor},
          {"requested_k", requested_k},
          {"actual_k", actual_k},
          {"estimated_quads", estimated_quads},
          {"quad_budget", budget ? ProgressValue(*budget) : ProgressValue(std::monostate{})},
          {"budget_limited", budget_limited}});

  QuadMesh mesh;
  SideCache side_cache;
  LayoutInfo info;
  info.k = actual_k;
  info.requested_k = requested_k;
  info.patch_factor = patch_factor;
  info.patch_count = patch_factor;
  info.estimated_quads = estimated_quads;
  info.predicted_quads = estimated_quads;
  info.quad_budget = budget;
  info.budget_limited = budget_limited;
  info.k_reduced = budget_limited;
  info.decompose_calls = guard.calls;
  info.decompose_leaves = guard.leaves;
  info.trimmed_tongues = std::move(trimmed);
  info.corners_capped = corners_capped;
  info.relax_iters_requested = std::max(0LL, to_int_clamped(o.relax_iters, LLONG_MIN / 8, LLONG_MAX / 8));

  for (std::size_t idx = 0; idx < norm_subs.size(); ++idx) {
    const ConvexPiece& ns = norm_subs[idx];
    const std::string tag = "sub" + std::to_string(idx);
    bool tensor_done = false;
    if (norm_subs.size() == 1 && ns.corners.size() == 4) {
      try {
        const GridSize cucv =
            build_tensor_layout(mesh, ns.loop, ns.corners, actual_k, proj, region.to3d, tag,
                                region.to2d, o.progress, region.lift_project, estimated_quads,
                                forced_grid);
        info.layout = "tensor4";
        info.tensor_cu_cv = cucv;
        info.patch_factor = 1;
        info.patch_count = 1;
        tensor_done = true;
      } catch (const EngineInterrupt&) {
        throw;
      } catch (...) {
        // A failed tensor attempt leaves nothing behind: the midpoint layout starts afresh.
        mesh = QuadMesh();
        side_cache = SideCache();
        tensor_done = false;
      }
    }
    if (!tensor_done) {
      if (!region.to2d)
        throw std::invalid_argument(
            "midpoint layout needs to2d to place the centre of sub-region " + tag +
            ", and the mapping has none (a mapping of 2-D points and to3d only fits a single "
            "four-cornered region)");
      build_midpoint_layout(mesh, ns.loop, ns.corners, actual_k, proj, region.to3d, side_cache, tag,
                            region.to2d, o.progress, region.lift_project);
    }
    info.sub_regions.push_back({static_cast<long long>(ns.corners.size()), augmented[idx],
                                static_cast<long long>(ns.loop.size())});
  }

  const long long quads = static_cast<long long>(mesh.quads.size());
  if (quads > estimated_quads)
    throw LayoutComplexityError("generated quad count exceeded the precomputed bound (" +
                                std::to_string(quads) + ">" + std::to_string(estimated_quads) + ")");

  std::optional<long long> update_budget;
  if (o.relax_update_budget)
    update_budget = std::max(0LL, to_int_clamped(*o.relax_update_budget, LLONG_MIN / 8, LLONG_MAX / 8));
  const int iters = static_cast<int>(to_int_clamped(o.relax_iters, INT_MIN, INT_MAX));
  const int sweeps = mesh.relax(project, iters, 0.5, o.progress, update_budget);
  relax_rim_slivers(mesh, project, sweeps, o.raise_rim_slivers && static_cast<bool>(o.normal_at), o.progress,
                    update_budget);

  info.relax_iters = sweeps;
  info.relax_actual = sweeps;
  info.vertices = static_cast<long long>(mesh.verts.size());
  info.quads = static_cast<long long>(mesh.quads.size());
  notify("build_complete", {{"vertices", info.vertices},
                            {"quads", info.quads},
                            {"actual_k", actual_k},
                            {"relax_iters", info.relax_iters}});
  return {std::move(mesh), std::move(info)};
}

long long estimate_region_k(const std::vector<Vec3>& perimeter_pts3, const SurfaceProjectFn& project,
                            std::optional<double> target_cell, double k_max,
                            const std::optional<RegionMeshMapping>& mapping,
                            const std::function<Vec3(const Vec3&)>& normal_at,
                            double corner_thresh_deg, double reflex_thresh_deg, bool split_necks) {
  RegionLoop region = _region_mesh_loop(perimeter_pts3, mapping);
  DecomposeOptions dopt;
  dopt.reflex_thresh_deg = reflex_thresh_deg;
  dopt.corner_thresh_deg = corner_thresh_deg;
  dopt.normal_at = normal_at;
  dopt.to2d = region.to2d;
  dopt.split_necks = split_necks;
  std::vector<ConvexPiece> pieces = decompose_convex(region.loop, project, region.to3d, dopt);
  _insert_junction_items(pieces);
  for (auto& piece : pieces)
    if (piece.corners.size() < 3)
      piece.corners = _augment_corners_to_four(piece.loop, piece.corners, corner_thresh_deg, normal_at);
  _share_junction_corners(pieces);
  return _region_division_count(_longest_half_side(pieces), target_cell, std::nullopt, k_max);
}

}  // namespace zr_vantro_engine
