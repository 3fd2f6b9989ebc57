// Block analysis and the synchronized block stage.
#include <chrono>
#include <stdexcept>

#include <fmt/format.h>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/block_planner.hpp"
#include "zr_vx_core/blocks/reachability.hpp"
#include "zr_vx_core/blocks/synced_build.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/pipeline/tolerances.hpp"
#include "zr_vx_core/region/cage_handover.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/host/region_topology.hpp"
#include "zr_vx_core/region/smooth_components.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

using zr_vantro_engine::py_bool_str;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

std::string max_len_text(double max_len_cm) {
  return max_len_cm <= 0.0 ? std::string("off") : fmt::format("{:.6g}mm", max_len_cm * 10.0);
}

// Faces whose loop count is above one (a face whose loops cannot be read counts as one).
std::int64_t faces_with_inner_loops(const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  std::int64_t n = 0;
  for (const auto& f : faces) {
    try {
      auto loops = f ? f->loops() : nullptr;
      if (loops && loops->count() > 1) ++n;
    } catch (const std::exception&) {
      rethrow_interrupt();
    }
  }
  return n;
}

}  // namespace

// ---------------------------------------------------------------- block analysis

double block_surface_tol(const BuildRunState& s) {
  return s.run->BOUNDARY_DIV_MODE == 1 ? s._density_tol : std::max(s.req.fit_tol_cm, SURFACE_TOLERANCE_FLOOR);
}

BlockAnalysisOptions block_analysis_options(const BuildRunState& s) {
  BlockAnalysisOptions opt;
  opt.max_face_div = s.max_face_div;
  opt.quad_limit = s.generation_quad_limit;
  opt.verbose = s.run->BLOCK_ANALYSIS;
  opt.min_mesh_pitch_cm = s.run->MIN_MESH_PITCH_CM;
  opt.sampling_tol_cm = s.run->BOUNDARY_DIV_TOL_CM;
  opt.density_mode = density_mode_code(s._density_mode);
  opt.max_element_len_cm = s.run->BOUNDARY_DIV_MODE == 1 ? s.run->MAX_ELEMENT_LEN_CM : 0.0;
  return opt;
}

void stage_block_analysis(BuildRunState& s) {
  auto& st = state();
  s.stage("block analysis");
  s.block_fatal.clear();
  const int mode = s.run->BOUNDARY_DIV_MODE;
  s.follow_tol_cm = mode == 1 ? std::max(s.run->DENSITY_TOL_CM, SURFACE_TOLERANCE_FLOOR) : std::max(s.req.fit_tol_cm, SURFACE_TOLERANCE_FLOOR);
  const auto t0 = std::chrono::steady_clock::now();
  const auto nfaces = s.req.faces.size();
  try {
    s._density_mode = mode == 1 ? DensityMode::tolerance : DensityMode::uv;
    s._density_tol = mode == 1 ? s.run->DENSITY_TOL_CM : s.run->BOUNDARY_DIV_TOL_CM;
    _log(fmt::format("BLOCKS 5.25 density source v1.7.79: mode={} / densityTol={:.6g}mm / evalTol={:.6g}mm / "
                     "maxElementLen={}",
                     density_mode_code(s._density_mode), s._density_tol * 10.0, s.run->BOUNDARY_DIV_TOL_CM * 10.0,
                     max_len_text(s.run->MAX_ELEMENT_LEN_CM)));
    const double surface_tol = block_surface_tol(s);
    const BlockAnalysisOptions opt = block_analysis_options(s);
    // The face grids measure on the faces' own surfaces and make a face's fine tessellation only
    // where a model-space grid needs it, so no projection is made while the plan is made.
    const std::int64_t holed = faces_with_inner_loops(s.req.faces);
    s._bres = _face_block_analysis_v1752(s.req.faces, s._density_tol, surface_tol, static_cast<double>(s.req.u_div),
                                         static_cast<double>(s.req.v_div), opt);
    st.BLOCK_RESULT.reset();
    const BlockPlan* plan = s._bres ? &*s._bres : nullptr;
    s._quad_over = plan && s.generation_quad_limit > 0 && plan->estimated_quads > s.generation_quad_limit;
    if (plan && (!plan->over_cap.empty() || s._quad_over))
      s.block_fatal = _reachability_stop_message_v1752(*plan, s.follow_tol_cm, plan->over_cap);
    st.BLOCK_CLEAN = plan && s.block_fatal.empty() && plan->irregular.empty() && !plan->blocks.empty() &&
                     plan->report && plan->report->ok && !plan->interval_solve_failed;
    // A block covers its face's outer loop: a face with a hole cannot be one (its cage would
    // span the hole), so such a selection is not clean for the block strategy.
    if (st.BLOCK_CLEAN) {
      if (holed > 0) {
        st.BLOCK_CLEAN = false;
        _log(fmt::format("BLOCKS 5.27 v1.7.97: {} selected face(s) have inner loops; a four-sided block covers the "
                         "outer loop only, so the synchronized block strategy does not serve this selection",
                         holed));
      }
    }
    _log(fmt::format("BLOCKS 5.27 v1.7.97: synchronizedPlanReady={} / faces={} / followTolerance={:.6g}cm (drives "
                     "density) / meshEvalTolerance={:.6g}cm (projection/weld/report only)",
                     py_bool_str(st.BLOCK_CLEAN), nfaces, s.follow_tol_cm, s.req.fit_tol_cm));
    _log(fmt::format("PERF 5.41 interval/block analysis / +{:.3f}s / faces={} / plannedQuads={}", seconds_since(t0),
                     nfaces, plan ? plan->estimated_quads : 0));
  } catch (const std::exception& e) {
    rethrow_interrupt();
    st.BLOCK_CLEAN = false;
    _log("BLOCKS 5.25 analysis raised:\n" + traceback_text(e));
    _log(fmt::format("PERF 5.41 interval/block analysis FAILED / +{:.3f}s / faces={}", seconds_since(t0), nfaces));
  }
  if (!s.block_fatal.empty()) throw ReachabilityStop(s.block_fatal);
  s.synchronized_done = false;
}

// ---------------------------------------------------------------- synchronized block stage

namespace {

MeshAccuracyInfo accuracy_from(const SyncedBuildInfo& b, const MeshAccuracyInfo& basis) {
  MeshAccuracyInfo a;
  a.actual_min_mesh_pitch = b.actual_min_mesh_pitch;
  a.pitch_limit_active = b.pitch_limit_active;
  a.requested_tolerance_met = b.requested_tolerance_met ? ToleranceState::Met : ToleranceState::NotMet;
  a.max_surface_deviation = b.max_surface_deviation;
  a.max_edge_deviation = b.max_edge_deviation;
  a.raw_cage_max_surface_deviation = b.raw_cage_max_surface_deviation;
  a.raw_cage_max_edge_deviation = b.raw_cage_max_edge_deviation;
  a.raw_cage_tolerance_met = b.raw_cage_tolerance_met;
  if (b.form_direction_support)
    a.form_direction_support = AccuracyFormSupport{b.form_direction_support->minimum_divisions,
                                                   static_cast<std::int64_t>(b.form_direction_support->requests.size())};
  a.pitch_topology_exceptions = b.pitch_topology_exceptions;
  a.boundary_accuracy_minima_v17110 = b.boundary_accuracy_minima_v17110.size();
  a.boundary_accuracy_exceptions_v17110 = b.boundary_accuracy_exceptions_v17110;
  a.boundary_accuracy_pitch_exceptions_v17110 = b.boundary_accuracy_pitch_exceptions_v17110;
  a.reachable_tolerance_at_cap = b.reachable_tolerance_at_cap;
  a.reachable_tolerance_at_quad_limit = b.reachable_tolerance_at_quad_limit;
  // The run's pitch basis is laid over what the build reported.
  a.requested_min_mesh_pitch = basis.requested_min_mesh_pitch;
  a.minimum_element_length_explicit = basis.minimum_element_length_explicit;
  a.maximum_element_length = basis.maximum_element_length;
  return a;
}

// True when no two smooth regions (20 degrees) of the selection share an edge: the smooth
// regions are then exactly its edge-connected groups, each of which the region strategy can
// serve as a sheet of its own.
bool smooth_regions_share_no_edge(const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  return _smooth_region_components_v50(faces, 20.0).groups.size() == _region_components(faces).size();
}

// The synchronized build of a clean plan. When it raises (a cancellation and the reachability
// stop excepted), the failure is logged and no value is answered when another strategy can serve
// the selection: the region strategy always can, since it builds each smooth region on its own
// and meets its neighbours on their shared rims; the per-face strategy only when no two smooth
// regions share an edge, since its faces do not share the blocks' nodes. Otherwise the build's
// failure ends the run.
std::optional<SyncedBuildResult> synced_build_or_handover(BuildRunState& s, BlockPlan& plan,
                                                          const SyncedBuildPasses& passes) {
  try {
    return _build_synced_face_blocks_v1751(plan, s.follow_tol_cm, std::max(s.req.boundary_tol_cm, 0.0),
                                           std::max<std::int64_t>(0, s.req.relax_iters), s.req.surface_follow_comp,
                                           false, passes);
  } catch (const ReachabilityStop&) {
    throw;
  } catch (...) {
    rethrow_interrupt();
    const std::exception_ptr error = std::current_exception();
    bool separate = false;
    if (!s.req.region_mode) {
      try {
        separate = smooth_regions_share_no_edge(s.req.faces);
      } catch (...) {
        rethrow_interrupt();  // the grouping failed: the build's own failure ends the run
      }
      if (!separate) std::rethrow_exception(error);
    }
    _log(fmt::format("SYNC BLOCKS 5.25 build failed; the selection goes to the {} strategy ({}):\n{}",
                     s.req.region_mode ? "region" : "per-face",
                     s.req.region_mode ? "it builds each smooth region on its own"
                                       : "no two smooth regions share an edge",
                     traceback_text(error)));
    return std::nullopt;
  }
}

}  // namespace

void stage_synchronized_blocks(BuildRunState& s) { stage_synchronized_blocks(s, default_synced_build_passes()); }

void stage_synchronized_blocks(BuildRunState& s, const SyncedBuildPasses& passes) {
  auto& st = state();
  s.synchronized_done = false;
  BlockPlan* plan = s._bres ? &*s._bres : nullptr;
  if (st.BLOCK_CLEAN && plan) {
    s.stage("synchronized block build");
    const auto t0 = std::chrono::steady_clock::now();
    std::optional<SyncedBuildResult> built = synced_build_or_handover(s, *plan, passes);
    if (!built) return;
    SyncedBuildResult& r = *built;
    const SyncedBuildInfo& info = r.info;
    s.mesh_accuracy_info = accuracy_from(info, s.pitch_basis_info);
    const double collapse_tol = std::max(s.req.fit_tol_cm, SURFACE_TOLERANCE_FLOOR);
    const std::int64_t quads =
        _builder_add_vantro_mesh_v52(s.builder, "Tolerance_Synchronized_Blocks", r.mesh, collapse_tol);
    _builder_add_vantro_mesh_v52(s.raw_builder, "Tolerance_Synchronized_Blocks", r.raw_mesh, collapse_tol);
    if (quads <= 0) throw std::runtime_error("synchronized tolerance mesh produced no usable quads");
    if (info.topology.components > 1) {
      s.builder.preserve_groups = true;
      s.raw_builder.preserve_groups = true;
    }
    s.compensation_applied_any = info.compensation.applied;
    s.compensation_reverted_any = info.compensation.reverted;
    s.compensation_failed_any = info.compensation.failed;
    if (info.compensation.applied) s.compensation_max_shift = info.compensation.max_shift;
    const std::int64_t form_short = info.form_direction_support ? info.form_direction_support->minimum_divisions : 0;
    const std::int64_t form_dirs =
        info.form_direction_support ? static_cast<std::int64_t>(info.form_direction_support->requests.size()) : 0;
    const auto nfaces = s.req.faces.size();
    s.ok_faces = static_cast<std::int64_t>(nfaces);
    for (auto& t : collect_face_tokens(s.req.faces)) s.converted_full_face_tokens.push_back(std::move(t));
    s.synchronized_done = true;

    report_line(
        s, fmt::format(
               "SYNC BLOCKS 5.25 OK / faces={} / quads={} / verts={} / sharedEdges={} / sharedNodes={} / components={} "
               "/ openEdges={}/expected{} / rawCageSurfaceDeviation={:.6g}cm / outputCageSurfaceDeviation={:.6g}cm / "
               "outputCageEdgeDeviationBound={:.6g}cm / requestedTolerance={:.6g}cm / outputCageToleranceMet={} / "
               "finalTsplineToleranceVerified={} / requestedMinPitch={:.6g}cm / actualMinPitch={:.6g}cm / "
               "pitchLimitActive={} / formShortSideDiv={} / formSupportDirections={} / directionalPrebalanceFaces={} "
               "/ directionalRebalances={} / refinements={} / followComp={}:applied={}/reverted={}/failed={}/"
               "pitchRetreat={} / method={}",
               nfaces, quads, info.vertices, info.shared_edges, info.shared_nodes, info.topology.components,
               info.topology.open_edges, info.expected_open_edges, info.raw_cage_max_surface_deviation,
               info.max_surface_deviation, info.max_edge_deviation, s.req.fit_tol_cm,
               py_bool_str(info.requested_tolerance_met), py_bool_str(info.final_tspline_tolerance_verified),
               info.requested_min_mesh_pitch, info.actual_min_mesh_pitch, py_bool_str(info.pitch_limit_active),
               form_short, form_dirs, info.directional_prebalance_faces, info.directional_rebalance_rounds,
               info.refinement_rounds, info.compensation.requested ? "ON" : "OFF",
               py_bool_str(info.compensation.applied), py_bool_str(info.compensation.reverted),
               py_bool_str(info.compensation.failed), info.compensation.pitch_retreat_vertices.value_or(0),
               info.method));
    _log(fmt::format("PERF 5.41 synchronized stage including OBJ builder / +{:.3f}s / faces={} / quads={}",
                     seconds_since(t0), nfaces, quads));
    if (!info.requested_tolerance_met) {
      report_line(s, fmt::format(
                         fmt::runtime(_tr(
                             "WARNING: 指定偏差 {:.6g} mmに対し、実際にOBJへ出力するQuadケージの標本面偏差は{:.6g} "
                             "mm、共有エッジ偏差の保守上限は{:.6g} mmです。追従補正または最小ピッチ{:.6g} "
                             "mmが優先されています。最終T-spline面の偏差は未検証です。",
                             "WARNING: requested deviation {:.6g} mm; the Quad cage actually written to OBJ has a "
                             "sampled surface deviation of {:.6g} mm and a conservative shared-edge deviation bound "
                             "of {:.6g} mm. Follow compensation or the {:.6g} mm minimum pitch has priority. Final "
                             "T-spline surface deviation is not verified.")),
                         s.req.fit_tol_cm * 10.0, info.max_surface_deviation * 10.0, info.max_edge_deviation * 10.0,
                         info.requested_min_mesh_pitch * 10.0));
    }
    for (const auto& f : info.face_infos) {
      report_line(s, fmt::format("Face {}: SYNC RAW-CAGE MEASURED / grid={}x{} / quads={} / targetCell={:.6g}cm / "
                                 "rawDeviation={:.6g}cm / mapping={} / directionalDeviation(U/V)={:.6g}/{:.6g}cm / "
                                 "tolerancePriority={} / interiorLayout={} / relax={} / boundarySpacingRatio={:.4g} / "
                                 "oppositeArcMismatch={:.4g} / minGridPitch(U/V)={:.6g}/{:.6g}cm",
                                 f.face_index, f.grid_u, f.grid_v, f.quads, f.target_cell, f.max_surface_deviation,
                                 f.mapping.empty() ? "?" : f.mapping, f.u_surface_deviation, f.v_surface_deviation,
                                 f.dominant_tolerance_direction.empty() ? "?" : f.dominant_tolerance_direction,
                                 f.interior_layout.empty() ? "-" : f.interior_layout, f.relax_iters,
                                 f.boundary_spacing_ratio, f.opposite_arc_mismatch, f.minimum_u_pitch,
                                 f.minimum_v_pitch));
    }
    return;
  }

  if (plan && ((plan->report && !plan->report->ok) || plan->interval_solve_failed)) {
    // No division counts balance the blocks. The region strategy needs none: when it is on it
    // takes the selection.
    if (!s.req.region_mode)
      throw std::runtime_error(
          _tr("共有辺・対向辺を一致させる区間数を解けませんでした。最小要素長のトポロジ例外でも解決できないため、処理を中止し、コマンド変更をロールバックします。",
              "No interval solution could preserve shared/opposite sides and the topology-exception solve also "
              "failed. Processing stops and the command changes are rolled back."));
    _log("BLOCKS 5.25 interval solve failed; the selection goes to the region strategy, which needs no balanced "
         "division counts");
  }
  // A face that did not become a block leaves the plan's shared sides without common nodes. The
  // region strategy builds each smooth region on its own and meets its neighbours on their shared
  // rims, so with it on the selection goes there; the per-face strategy cannot share nodes along
  // an edge, so with it off a connected selection stops.
  if (plan && !plan->irregular.empty() && any_edge_shared(&plan->edge_share)) {
    if (s.req.region_mode) {
      _log(fmt::format("BLOCKS 5.25 {} face(s) of a connected selection are not four-sided blocks; the selection goes "
                       "to the region strategy, which meets neighbouring regions on their shared rims",
                       plan->irregular.size()));
      return;
    }
    throw std::runtime_error(
        _tr("4辺化できない面が接続領域に残っています。くびれ分割を実行するか、対象面を分けてください。共有辺節点を一致できないFallbackは実行しません。",
            "A non-four-sided face remains in a connected selection. Split the detected neck or select it "
            "separately. The unsynchronized fallback was not run."));
  }
}

}  // namespace zr_vx_core
