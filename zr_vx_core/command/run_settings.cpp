/*
 * Reads the command dialog into one settings record, derives the effective tolerances from it and
 * copies the result into a build request. Reading runs in a fixed order, because the shared
 * settings record and the boundary tolerance box are written partway through and later reads
 * depend on that. Required inputs end the run by exception when they hold no value, while tolerant
 * ones fall back to a default. Lengths are kept in centimetres and multiplied by ten only for
 * messages and the log.
 */
#include "zr_vx_core/command/run_settings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "zr_vx_core/command/dialog_settings.hpp"
#include "zr_vx_core/command/tolerances.hpp"
#include "zr_vx_core/shell/dialog_reader.hpp"
#include "zr_vx_core/shell/dialog_values.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {
namespace {

using InputsPtr = platform::Ptr<platform::CommandInputs>;

// A value the run cannot do without: no value ends the run.
template <class T>
T required(const std::optional<T>& value, const std::string& id) {
  // The id goes into the message because the readers below share this one failure, and it is the
  // only clue to which input stopped the run.
  if (!value) throw std::runtime_error("the dialog input " + id + " is missing or holds no value");
  return *value;
}
std::int64_t integer(const InputsPtr& inputs, const std::string& id) { return required(_dialog_integer(inputs, id), id); }
double real(const InputsPtr& inputs, const std::string& id) { return required(_dialog_number(inputs, id), id); }
bool flag(const InputsPtr& inputs, const std::string& id) { return required(_dialog_flag(inputs, id), id); }

// Tolerant reads: the fallback when there is no value.
bool flag_or(const InputsPtr& inputs, const std::string& id, bool fallback) {
  // A flag that is present but off stays off; the fallback replaces only a missing value.
  return _dialog_flag(inputs, id).value_or(fallback);
}
std::string item_text(const InputsPtr& inputs, const std::string& id) {
  // No selection becomes empty text, which the callers below turn into their defaults:
  // organic_form for the output mode and "mm" for the unit.
  return _dialog_selected_name(inputs, id).value_or(std::string());
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

// Maps the visible text of a list item to a mode by the first matching fragment, so the order of
// the tests decides when a text holds several. "Open Fusion Convert Mesh" has to be caught before
// the general "Mesh" test, or it would give mesh. A text naming both "Form" and "T-Spline" gives
// organic_form. Rewording a list item can therefore change its mode.
OutputMode _output_mode_from_item_text(const std::string& text) {
  std::string lower = text;
  // The unsigned char parameter matters: the Japanese texts hold bytes above 127, and passing
  // those to tolower as negative values is undefined.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (contains(text, "OBJ")) return OutputMode::obj;
  if (contains(text, "ダイアログ") || contains(lower, "dialog") || text == "Open Fusion Convert Mesh" ||
      text == "Fusionのメッシュ変換画面を開く")
    return OutputMode::mesh_convert_dialog;
  if (contains(text, "有機") || contains(text, "Form") || contains(text, "フォーム") || contains(lower, "open form"))
    return OutputMode::organic_form;
  if (contains(text, "T-spline") || contains(text, "T-Spline") || contains(text, "自動変換")) return OutputMode::tspline;
  if (contains(text, "Mesh") || contains(text, "メッシュ")) return OutputMode::mesh;
  // Unrecognised text, the empty one included, ends here as well.
  return OutputMode::organic_form;
}

// Derives the run's tolerances from plain values, without touching the dialog or the stored
// record. That lets the dialog reader call it twice, first with only part of the values filled in.
DialogTolerances _tolerances_from_dialog_values(const DialogToleranceValues& values) {
  DialogTolerances out;
  RunSettings& run = out.run;
  run.USE_BLOCK_LOOP = values.use_block_loop;
  // Per-face tolerance cells are never used, whatever the hidden box holds.
  run.UNIFY_TARGET_CELL = false;
  run.KEEP_SOURCE_SOLID = values.keep_source_solid;
  // The dialog asks for the old way and the run stores the opposite, so an unticked legacyRemoval
  // gives UNSTITCH_REMOVAL true.
  run.UNSTITCH_REMOVAL = !values.legacy_removal;
  run.BLOCK_ANALYSIS = values.block_analysis;
  // Out-of-range indices are pulled to the nearer end: -1 becomes 0 (uniform divisions) and 4
  // becomes 1 (tolerance method).
  run.BOUNDARY_DIV_MODE = std::clamp(values.boundary_div_mode, 0, 1);
  // A missing shared tolerance takes the default, whereas a present one that is too small, zero or
  // negative is raised to the floor.
  const double shared_tol_cm = values.shared_tol_cm ? std::max(EDGE_TOLERANCE_FLOOR, *values.shared_tol_cm)
                                                    : DEFAULT_BOUNDARY_DIV_TOL_CM;
  // The pair holds the surface tolerance first and the shared edge tolerance second; swapping them
  // would compile without a warning.
  const MeshTolerancePair pair =
      _effective_mesh_tolerances_v1755(shared_tol_cm, values.separate_fit_tol_cm, values.use_separate_fit_tol);
  out.fit_tol_cm = pair.first;
  run.BOUNDARY_DIV_TOL_CM = pair.second;
  // Uses the clamped mode and the effective shared tolerance, so it must come after both are set.
  run.DENSITY_TOL_CM = _follow_tolerance_cm(run.BOUNDARY_DIV_TOL_CM, run.BOUNDARY_DIV_MODE, values.boundary_fit_tol_cm);
  // Negative lengths become 0, which the order check and the log treat as no limit.
  run.MIN_MESH_PITCH_CM = std::max(0.0, values.min_element_len_cm);
  run.MAX_ELEMENT_LEN_CM = std::max(0.0, values.max_element_len_cm);
  // The tolerance method's boundary tolerance is its follow tolerance (the dialog mirrors it).
  out.boundary_tol_cm = run.BOUNDARY_DIV_MODE == 1 ? run.DENSITY_TOL_CM : values.boundary_fit_tol_cm.value_or(0.0);
  return out;
}

// Compares the lengths only when both are set. A minimum of 0.2 cm with a maximum of 0.1 cm
// throws, reporting 2 mm and 1 mm; equal lengths pass, and so does a maximum of 0 with any
// minimum.
void _check_element_length_order(const RunSettings& run) {
  if (run.MIN_MESH_PITCH_CM > 0.0 && run.MAX_ELEMENT_LEN_CM > 0.0 && run.MAX_ELEMENT_LEN_CM < run.MIN_MESH_PITCH_CM)
    throw std::runtime_error(fmt::format(
        fmt::runtime(_tr("最大要素長は最小要素長以上、または0（無効）にしてください。現在: 最小 {:.6g} mm / 最大 {:.6g} mm。",
                         "Maximum element length must be at least the minimum element length, or zero (off). "
                         "Current: minimum {:.6g} mm / maximum {:.6g} mm.")),
        run.MIN_MESH_PITCH_CM * 10.0, run.MAX_ELEMENT_LEN_CM * 10.0));
}

// Logs the effective values after flooring and pairing, so they can differ from what the dialog
// shows.
void _log_tolerance_input(const DialogTolerances& tolerances, bool separate_surface) {
  const RunSettings& run = tolerances.run;
  _log(fmt::format(
      "Tolerance input v1.7.73: surface={:.6g}mm / sharedEdge={:.6g}mm / minElementLen={:.6g}mm / maxElementLen={} "
      "/ minimumPriority=ON / separateSurface={}",
      tolerances.fit_tol_cm * 10.0, run.BOUNDARY_DIV_TOL_CM * 10.0, run.MIN_MESH_PITCH_CM * 10.0,
      run.MAX_ELEMENT_LEN_CM <= 0 ? std::string("off") : fmt::format("{:.6g}mm", run.MAX_ELEMENT_LEN_CM * 10.0),
      separate_surface ? "True" : "False"));
}

DialogRunSettings _run_settings_from_dialog(const InputsPtr& inputs) {
  DialogRunSettings out;
  // These three required reads come before any write, so a failure here leaves the stored record
  // as it was.
  out.u_div = integer(inputs, "uDiv");
  out.v_div = integer(inputs, "vDiv");
  out.samples = integer(inputs, "edgeSamples");
  out.auto_form_finish = flag_or(inputs, "autoFormFinish", false);
  DialogToleranceValues values;
  values.use_block_loop = flag_or(inputs, "useBlockLoop", true);
  values.keep_source_solid = flag_or(inputs, "keepSourceSolid", false);
  values.legacy_removal = flag_or(inputs, "legacyRemoval", false);
  values.block_analysis = flag_or(inputs, "blockAnalysis", false);
  // No selection counts as the tolerance method.
  values.boundary_div_mode = _dialog_selected_index(inputs, "boundaryDivMode").value_or(1);
  values.shared_tol_cm = _dialog_number(inputs, "boundaryDivTol");
  // The switches and the shared tolerance are in the dialog's record before the surface
  // tolerance is read: an unreadable one ends the run with them written.
  {
    // Only the fields whose inputs have been read so far are copied. The follow tolerance and the
    // element lengths of this early result rest on values not yet filled in, so the record keeps
    // its previous ones until the full assignment below.
    const RunSettings early = _tolerances_from_dialog_values(values).run;
    RunSettings& record = state().run_settings;
    record.USE_BLOCK_LOOP = early.USE_BLOCK_LOOP;
    record.UNIFY_TARGET_CELL = early.UNIFY_TARGET_CELL;
    record.KEEP_SOURCE_SOLID = early.KEEP_SOURCE_SOLID;
    record.UNSTITCH_REMOVAL = early.UNSTITCH_REMOVAL;
    record.BLOCK_ANALYSIS = early.BLOCK_ANALYSIS;
    record.BOUNDARY_DIV_MODE = early.BOUNDARY_DIV_MODE;
    record.BOUNDARY_DIV_TOL_CM = early.BOUNDARY_DIV_TOL_CM;
  }
  values.separate_fit_tol_cm = out.separate_fit_tol_cm = real(inputs, "fitTol");
  values.use_separate_fit_tol = out.use_separate_fit_tol = flag_or(inputs, "separateSurfaceTolerance", false);
  // Only uniform divisions follow the boundary tolerance the dialog holds; the tolerance method
  // writes its own into that box below, so it is not read here.
  if (values.boundary_div_mode <= 0) values.boundary_fit_tol_cm = _dialog_number(inputs, "boundaryFitTol");
  values.min_element_len_cm = _read_min_element_len_cm_v17108(inputs);
  values.max_element_len_cm = _read_max_element_len_cm_v1779(inputs);

  // The run's settings go into the dialog's record of them before their order is checked.
  const DialogTolerances tolerances = _tolerances_from_dialog_values(values);
  // Replaces the whole record, including the fields written early. If the order check then throws,
  // the new lengths stay in the record.
  state().run_settings = tolerances.run;
  out.fit_tol_cm = tolerances.fit_tol_cm;
  if (tolerances.run.BOUNDARY_DIV_MODE == 1) _mirror_follow_tolerance(inputs, tolerances.run.DENSITY_TOL_CM);
  _check_element_length_order(tolerances.run);
  _log_tolerance_input(tolerances, values.use_separate_fit_tol);
  // Has to follow the mirroring above: with the tolerance method this box now holds the follow
  // tolerance, and an earlier read would return the old content.
  out.boundary_tol_cm = real(inputs, "boundaryFitTol");
  // From here on a missing input still ends the run, but the record is already updated.
  out.boundary_auto_max_div = integer(inputs, "boundaryAutoMaxDiv");
  out.tspline_quad_limit = integer(inputs, "autoTsplineQuadLimit");
  out.max_face_div = integer(inputs, "maxFaceDiv");
  out.weld_tol_cm = real(inputs, "weldTol");
  out.stitch_tol_cm = real(inputs, "stitchTol");
  out.use_unstitch = flag(inputs, "useUnstitch");
  out.fallback_extract_delete = flag(inputs, "fallbackExtractDelete");
  out.stitch_detached_surfaces = flag(inputs, "stitchDetachedSurfaces");
  out.show_detached_surfaces = flag(inputs, "showDetachedSurfaces");
  out.allow_mesh_bbox = flag(inputs, "allowMeshBBox");
  out.abort_on_quad_failure = flag(inputs, "abortOnQuadFailure");
  out.region_mode = flag(inputs, "regionMode");
  out.confirm_neck_split = flag(inputs, "confirmNeckSplit");
  out.lock_internal_seams = flag(inputs, "lockInternalSeams");
  out.internal_seam_lock_tol_cm = real(inputs, "internalSeamLockTol");
  out.relax_iters = integer(inputs, "relaxIters");
  out.surface_follow_comp = flag(inputs, "surfaceFollowComp");
  out.open_merge_dialog = flag(inputs, "openMergeDialog");
  out.open_internal_freeze = flag(inputs, "openInternalFreezeCommand");
  out.brep_face_limit = integer(inputs, "brepFaceLimit");
  const std::string mode_text = item_text(inputs, "outputMode");
  out.output_mode = mode_text.empty() ? OutputMode::organic_form : _output_mode_from_item_text(mode_text);
  // Anything without "cm" in its text, a missing selection included, gives "mm".
  out.obj_unit = contains(item_text(inputs, "objUnit"), "cm") ? "cm" : "mm";
  out.run = tolerances.run;
  return out;
}

// Copies settings without checking or converting them, so the values must already have passed
// through the dialog reader. The follow-up choices, such as auto_form_finish, open_merge_dialog,
// open_internal_freeze and brep_face_limit, are not passed on and have to be taken from the
// settings themselves.
BuildRequest _build_request_from_dialog(const DialogRunSettings& s,
                                        const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  BuildRequest req;
  req.faces = faces;
  req.u_div = s.u_div;
  req.v_div = s.v_div;
  req.samples_per_coedge = s.samples;
  req.fit_tol_cm = s.fit_tol_cm;
  // The request carries this length twice, here and inside run; both come from the same field and
  // must stay equal.
  req.min_element_len_cm = s.run.MIN_MESH_PITCH_CM;
  req.run = s.run;
  req.boundary_tol_cm = s.boundary_tol_cm;
  req.boundary_auto_max_div = s.boundary_auto_max_div;
  req.tspline_quad_limit = s.tspline_quad_limit;
  req.max_face_div = s.max_face_div;
  req.weld_tol_cm = s.weld_tol_cm;
  req.stitch_tol_cm = s.stitch_tol_cm;
  req.use_unstitch = s.use_unstitch;
  req.fallback_extract_delete = s.fallback_extract_delete;
  req.stitch_detached_surfaces = s.stitch_detached_surfaces;
  req.show_detached_surfaces = s.show_detached_surfaces;
  req.output_mode = s.output_mode;
  req.allow_mesh_bbox = s.allow_mesh_bbox;
  req.abort_on_quad_failure = s.abort_on_quad_failure;
  req.obj_unit = s.obj_unit;
  req.region_mode = s.region_mode;
  req.relax_iters = s.relax_iters;
  req.lock_internal_seams = s.lock_internal_seams;
  req.internal_seam_lock_tol_cm = s.internal_seam_lock_tol_cm;
  req.confirm_neck_split = s.confirm_neck_split;
  req.surface_follow_comp = s.surface_follow_comp;
  return req;
}

}  // namespace zr_vx_core
