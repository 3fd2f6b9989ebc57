// Set-up, source neck pre-split, and the hand-over to the region or per-face strategy.
#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/api/design.hpp"
#include "zr_vx_core/blocks/reachability.hpp"
#include "zr_vx_core/blocks/synced_build.hpp"
#include "zr_vx_core/shell/timeline_group.hpp"
#include "zr_vx_core/neck/presplit_source.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core {

namespace {

// The bounds an accuracy record starts from, taken from the run settings in cm. It reads
// MIN_MESH_PITCH_CM as it stands, so the run's minimum must be settled before the call;
// stage_setup does it in that order.
MeshAccuracyInfo pitch_basis(const RunSettings& run) {
  MeshAccuracyInfo b;
  b.requested_min_mesh_pitch = run.MIN_MESH_PITCH_CM;
  b.minimum_element_length_explicit = true;
  b.maximum_element_length = run.MAX_ELEMENT_LEN_CM;
  return b;
}

// The maximum length for the log, turned from cm to mm: 0.25 gives "2.5mm", while 0 or a negative
// length means no limit and gives "off".
std::string max_len_text(double max_len_cm) {
  return max_len_cm <= 0.0 ? std::string("off") : fmt::format("{:.6g}mm", max_len_cm * 10.0);
}

}  // namespace

// Readies the run for the later stages: finds the design, clears what an earlier run left in the
// shared state, then settles the element length and division limits they read. Without an active
// design it throws before any of that clearing.
void stage_setup(BuildRunState& s) {
  auto& st = state();
  s.stage("set-up");
  // An application already held by the state is used first; the platform is asked when there is
  // none. Without an application the design stays null as well, so both cases end in the throw
  // below.
  s.app = st._app ? st._app : platform::Application::get();
  s.design = s.app ? platform::Design::cast(s.app->activeProduct()) : nullptr;
  if (!s.design) throw std::runtime_error("Active product is not a Fusion Design.");
  s.root = require_handle(s.design->rootComponent(), "root component of the design");

  // These values live in the shared state, not in the run, so they would carry over from the run
  // before if they were not reset here.
  st.BLOCK_CLEAN = false;
  st.GLOBAL_TARGET_CELL = 0.0;
  st.BLOCK_RESULT.reset();
  // The figures a synchronized build leaves for the stitching belong to one run only.
  st.LAST_EDGE_DEVIATION_BOUND_CM_V1785 = 0.0;
  st.LAST_BOUNDARY_FIT_TOL_CM_V1785 = 0.0;
  clear_last_stitch_figures();  // and the synchronized build's own copies
  // The run's minimum element length is the request's; the record keeps it for the dialog.
  s.run->MIN_MESH_PITCH_CM = std::max(0.0, s.req.min_element_len_cm.value_or(0.0));
  // The clamped value is copied, not the request's: a missing or negative request gives 0 in both
  // places.
  st.run_settings.MIN_MESH_PITCH_CM = s.run->MIN_MESH_PITCH_CM;
  st.NECK_PARTS_ALL_ANSWERED.clear();  // a part box's answer holds for the run that asked it
  st.NECK_SPLIT_LABELS.clear();
  st.NECK_ALL_PARTS_LABELS.clear();
  st.NECK_ANSWERS_HELD = false;

  // Must follow the setting of the minimum length above, which pitch_basis copies. The run's
  // accuracy record starts as this basis.
  s.pitch_basis_info = pitch_basis(*s.run);
  s.mesh_accuracy_info = s.pitch_basis_info;
  s.report.clear();
  // Both cages start empty with the request's weld tolerance; quads left in the builders are
  // dropped.
  s.builder = QuadObjBuilder(s.req.weld_tol_cm);
  s.raw_builder = QuadObjBuilder(s.req.weld_tol_cm);

  // The configured cap is at least 8: a request of 4 gives 8, one of 200 stays 200. max_face_div
  // is the cap worked out from it and the quad limit, and is the one the pre-split is given; both
  // appear in the summary.
  s.configured_max_face_div = std::max<std::int64_t>(8, s.req.max_face_div);
  s.generation_quad_limit = s.req.tspline_quad_limit;
  s.max_face_div = _effective_brep_edge_cap_v1760(static_cast<double>(s.configured_max_face_div),
                                                  static_cast<double>(s.generation_quad_limit));
  // generationQuadLimit and autoTsplineQuadLimit print the same number here, as the first was just
  // set from the second. Lengths are held in cm and printed in mm.
  _log(fmt::format(
      "Resource limits v1.7.73: configuredEdgeCap={} / effectiveTechnicalEdgeCap={} / generationQuadLimit={} / "
      "autoTsplineQuadLimit={} / minElementLen={:.6g}mm / maxElementLen={} / minimumPriority=ON",
      s.configured_max_face_div, s.max_face_div, s.generation_quad_limit, s.req.tspline_quad_limit,
      s.run->MIN_MESH_PITCH_CM * 10.0, max_len_text(s.run->MAX_ELEMENT_LEN_CM)));
  s.converted_full_face_tokens.clear();
  s.partial_source_topology_jobs.clear();
  _mark_timeline_group_start();
}

// Cuts the source at its necks before any mesh is built and puts the resulting faces in place of
// the selection. Needs the root, design and max_face_div that stage_setup sets. It leaves the
// selection as it is for the scope "merge_all", when there is neither a plan nor a wish to
// confirm, and when the engine is not available.
void stage_presplit(BuildRunState& s) {
  auto& st = state();
  s.stage("source neck pre-split");
  // Cleared ahead of the early returns, so that a run which skips the cut does not keep the flag
  // of an earlier one.
  st.LAST_RUN_DAMAGED = false;
  if (s.req.multi_neck_scope == "merge_all") {
    _log("presplit v1.7.97 skipped: scope=merge_all -- every region is converted, so no cut is needed to isolate "
         "one; the source stays uncut and the output stays one connected component");
    return;
  }
  // A plan made beforehand is enough to go on, even with the confirmation switched off.
  if (!s.req.precomputed_neck_plan && !s.req.confirm_neck_split) return;
  if (!_ensure_engine()) return;
  PresplitOutcome outcome;
  try {
    outcome = _presplit_necks_on_source_v1757(
        s.root, s.design, s.req.faces, static_cast<double>(s.req.u_div), static_cast<double>(s.req.v_div),
        static_cast<double>(s.req.samples_per_coedge), s.req.fit_tol_cm, s.req.boundary_tol_cm,
        static_cast<double>(s.req.boundary_auto_max_div), static_cast<double>(s.max_face_div), s.report,
        s.req.neck_region_pick, s.req.multi_neck_scope, s.req.precomputed_neck_plan, *s.run);
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;  // a cancelled confirmation (or the user's abort) ends the run without a line of this stage
  } catch (...) {
    // The trace is taken inside the handler, where the current exception still exists. After the
    // rethrow none of the assignments below run.
    _log(fmt::format("source-side neck presplit failed; command transaction must be aborted:\n{}",
                     traceback_text(std::current_exception())));
    throw;
  }
  // Taken over even when nothing was cut. Later stages name faces by their position in this list,
  // so a position noted before this line may no longer fit.
  s.req.faces = outcome.faces;
  s.partial_region_selection = outcome.partial_selection;
  s.source_presplit_partial_selection = outcome.partial_selection;
  if (outcome.cut_count > 0) {
    s.neck_split_regions = outcome.cut_count;
    const std::string line = fmt::format(
        "presplit: {} source-side neck split(s) / partialSelection={} / fallbackNeeded={} / all cuts planned before "
        "explicit pre-run scope",
        outcome.cut_count, outcome.partial_selection ? "True" : "False", outcome.fallback_needed ? "True" : "False");
    // Goes both to the report, which ends up at the foot of the full summary, and to the log.
    s.report.push_back(line);
    // Reached with no cut made; where some cuts succeeded and others still need handling, the line
    // above says so with fallbackNeeded=True.
    _log(line);
  } else if (outcome.fallback_needed) {
    const std::string line =
        "presplit: no source split completed; unresolved neck candidates remain enabled for mesh-side handling";
    s.report.push_back(line);
    _log(line);
  }
}

// Does nothing when the synchronized build has already made the cage, as a second strategy would
// add its quads on top.
void stage_other_strategies(BuildRunState& s) {
  if (s.synchronized_done) return;
  s.stage(s.req.region_mode ? "region strategy" : "per-face strategy");
  if (s.req.region_mode)
    stage_region_strategy(s);
  else
    stage_per_face_strategy(s);
}

}  // namespace zr_vx_core
