#pragma once
// One build run of the conversion pipeline: the request (the selected faces and the dialog's
// values), the run's state shared by its stages, its accuracy record and its result.
//
// The stages run in a fixed order inside _execute_build (execute_build.hpp): set-up, source neck
// pre-split, block analysis, synchronized block build, generation gates and output-cage
// contract, OBJ output, mesh-body import, source-face removal, detached stitching, the Form
// hand-off gate and the summary. Each stage is a function over BuildRunState so that it can be
// driven and checked on its own.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_set>
#include <string>
#include <vector>

#include "platform/api/application.hpp"
#include "platform/api/brep.hpp"
#include "platform/api/design.hpp"
#include "platform/api/features.hpp"
#include "platform/api/mesh_body.hpp"
#include "zr_vx_core/blocks/block_plan.hpp"
#include "zr_vx_core/blocks/density_mode.hpp"
#include "zr_vx_core/host/mesh_import.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/host/source_topology_job.hpp"
#include "zr_vx_core/pipeline/output_mode.hpp"
#include "zr_vx_core/pipeline/tolerances.hpp"
#include "zr_vx_core/shell/run_settings_value.hpp"

namespace zr_vx_core {

struct NeckPlan;
struct NeckRegionPick;

// The request of one run. Lengths in cm. The first nineteen values are the ones the command
// always passes; their defaults here are the dialog's defaults. The last eleven have the
// defaults of the call.
struct BuildRequest {
  std::vector<platform::Ptr<platform::BRepFace>> faces;
  std::int64_t u_div = 24;
  std::int64_t v_div = 24;
  std::int64_t samples_per_coedge = 48;
  double fit_tol_cm = DEFAULT_FIT_TOL_CM;
  std::optional<double> min_element_len_cm = 0.1;  // no value counts as 0.0
  double boundary_tol_cm = 0.001;
  std::int64_t boundary_auto_max_div = 1024;
  std::int64_t tspline_quad_limit = 0;  // 0 or less: unlimited
  std::int64_t max_face_div = 512;
  double weld_tol_cm = 0.0;
  double stitch_tol_cm = 0.005;
  bool use_unstitch = true;
  bool fallback_extract_delete = true;
  bool stitch_detached_surfaces = true;
  bool show_detached_surfaces = false;
  OutputMode output_mode = OutputMode::organic_form;
  bool allow_mesh_bbox = false;
  bool abort_on_quad_failure = true;
  // Keyword values.
  std::string obj_unit = "mm";
  bool region_mode = true;
  std::int64_t relax_iters = 30;
  bool lock_internal_seams = false;
  double internal_seam_lock_tol_cm = 0.0;
  bool confirm_neck_split = true;
  bool surface_follow_comp = true;
  bool strict_min_pitch = false;  // not read by the run
  std::shared_ptr<NeckRegionPick> neck_region_pick;
  std::string multi_neck_scope = "picked_region";
  std::shared_ptr<NeckPlan> precomputed_neck_plan;
  // The run's settings, as the command built them from the dialog (the minimum element length
  // the run keeps is min_element_len_cm above).
  RunSettings run{};

  // Told the name of each stage as it begins ("set-up", "block analysis", ...), for a caller
  // that shows progress. Not part of the command's call; empty by default.
  std::function<void(const std::string&)> on_stage;
};

// What the run returns to the command.
struct BuildOutcome {
  std::string summary;                       // the user lines joined with "\n"
  std::string obj_path;                      // the written cage file
  std::vector<std::string> mesh_body_names;  // imported bodies still valid, in import order
  bool do_deferred_tspline = false;          // the run asks for the deferred T-spline step
  std::string raw_obj_path;                  // the uncompensated cage file, or ""
  std::int64_t converted_faces = 0;          // faces the cage converted (after any neck pre-split)
};

// One entry of the run's `failed` list as the user is told of it: what failed (a region, one face
// of a closed region, or a face built on its own), the faces it covers and the first failure the
// run logged for it (a region whose own build and legacy grid both failed: its own build's).
struct FailureCause {
  enum class Item { region, region_face, face };
  Item item = Item::region;
  std::int64_t region = 0;  // the region's number from 1 (region, region_face)
  std::int64_t face = 0;    // the face's number from 1, within its region (region_face) or the run (face)
  std::vector<platform::Ptr<platform::BRepFace>> faces;
  std::string reason;
};

// The stop of a run in which faces failed quad generation: what() is the user's message, and
// causes() holds one entry per failed item, in the order the run recorded them.
class QuadGenerationStop : public std::runtime_error {
 public:
  QuadGenerationStop(const std::string& message, std::vector<FailureCause> causes)
      : std::runtime_error(message), causes_(std::make_shared<const std::vector<FailureCause>>(std::move(causes))) {}
  const std::vector<FailureCause>& causes() const noexcept { return *causes_; }

 private:
  std::shared_ptr<const std::vector<FailureCause>> causes_;
};

// `requested_tolerance_met` of the accuracy record: absent, present without a value, or a verdict.
enum class ToleranceState { NotRecorded, Undetermined, Met, NotMet };

// The cubic Form support figures that the summary shows.
struct AccuracyFormSupport {
  std::optional<std::int64_t> minimum_divisions;
  std::optional<std::int64_t> requests;  // number of raised face directions
};

// The run's accuracy record. Absent values are the keys that no stage has written.
struct MeshAccuracyInfo {
  // The pitch basis.
  double requested_min_mesh_pitch = 0.0;
  bool minimum_element_length_explicit = true;
  double maximum_element_length = 0.0;
  // From the cage build.
  std::optional<double> actual_min_mesh_pitch;
  std::optional<bool> pitch_limit_active;
  ToleranceState requested_tolerance_met = ToleranceState::NotRecorded;
  std::optional<double> max_surface_deviation;
  std::optional<double> max_edge_deviation;
  std::optional<double> raw_cage_max_surface_deviation;
  std::optional<double> raw_cage_max_edge_deviation;
  std::optional<bool> raw_cage_tolerance_met;
  std::optional<AccuracyFormSupport> form_direction_support;
  std::optional<std::vector<PitchCapException>> pitch_topology_exceptions;
  std::optional<std::size_t> boundary_accuracy_minima_v17110;  // number of entries
  std::optional<std::vector<PitchCapException>> boundary_accuracy_exceptions_v17110;
  std::optional<PitchCoarseningExceptions> boundary_accuracy_pitch_exceptions_v17110;
  std::optional<ReachabilityEstimate> reachable_tolerance_at_cap;
  std::optional<ReachabilityEstimate> reachable_tolerance_at_quad_limit;
  // From the output-cage contract.
  std::optional<bool> minimum_pitch_met;
  std::optional<bool> minimum_element_length_priority;
  std::optional<bool> outer_boundary_accuracy_priority_v17110;
  std::optional<std::int64_t> output_components;
  // From the import.
  std::optional<std::int64_t> imported_mesh_body_count;
  std::optional<bool> one_body_import_verified;
  std::optional<bool> component_body_contract_verified;
};

// The pitch facts of one region or single-face build, as merge_fallback_pitch_info reads them.
struct BuildPitchFacts {
  std::optional<double> actual_min_mesh_pitch;
  std::optional<bool> pitch_limit_active;
};

// The largest deviations (cm) from their faces of the cages the region and per-face strategies
// built, item by item, and how many items were measured and could not be.
struct DeviationTotals {
  double surface = 0.0;  // five samples per quad of the output cage
  double rim = 0.0;      // middles of the output cage's rim edges
  double raw_surface = 0.0;
  double raw_rim = 0.0;
  std::int64_t measured = 0;
  std::int64_t unmeasured = 0;
  double uncertainty = 0.0;  // the largest of the items measured (CageDeviation::uncertainty)
};

// The record the output-cage contract returns, as far as the run reads it.
struct CageContractFigures {
  std::int64_t vertices = 0;
  std::int64_t quads = 0;
  std::int64_t components = 0;
  std::int64_t open_edges = 0;
  std::int64_t nonmanifold_edges = 0;
  double minimum_pitch = 0.0;
  bool minimum_pitch_met = false;
};

// The state of one run, created by the set-up and shared by every stage.
struct BuildRunState {
  explicit BuildRunState(const BuildRequest& request);

  BuildRequest req;  // the request; the pre-split may replace req.faces
  // The run's settings: the request's, with the minimum element length the set-up keeps. One
  // value for the run: a copy of the state (a snapshot a stage restores) shares it.
  std::shared_ptr<RunSettings> run;
  platform::Ptr<platform::Application> app;
  platform::Ptr<platform::Design> design;
  platform::Ptr<platform::Component> root;

  std::vector<std::string> report;
  QuadObjBuilder builder;
  QuadObjBuilder raw_builder;
  bool compensation_applied_any = false;
  bool compensation_reverted_any = false;
  bool compensation_failed_any = false;
  double compensation_max_shift = 0.0;  // cm, the largest move of a raw cage's vertex by follow compensation
  std::vector<std::pair<std::string, std::string>> failed;
  std::vector<FailureCause> failure_causes;  // one per entry of `failed`, in the same order
  std::int64_t ok_faces = 0;
  std::int64_t total_fallback = 0;
  std::int64_t total_internal_seams = 0;
  std::int64_t total_internal_seams_locked = 0;
  bool partial_region_selection = false;
  bool source_presplit_partial_selection = false;
  std::int64_t neck_split_regions = 0;
  std::int64_t configured_max_face_div = 8;
  std::int64_t generation_quad_limit = 0;
  std::int64_t max_face_div = 1024;  // the effective cap
  std::vector<std::string> converted_full_face_tokens;
  // The jobs of the regions converted only in part, in region order.
  std::vector<SourceTopologyJob> partial_source_topology_jobs;
  MeshAccuracyInfo pitch_basis_info;
  MeshAccuracyInfo mesh_accuracy_info;
  DeviationTotals item_deviation;
  // The bodies (entity tokens) of the faces each region or face item was built from, by the
  // group its quads take in the cages ("Region_001" for "Region_001_Part_001" and the like).
  std::map<std::string, std::set<std::string>> bodies_by_group;

  // Whether a region whose builds all cross the cages built before it has its coarsest build
  // drawn off them before its densest, and how many regions kept theirs so. Such a build keeps
  // clear of the cages built before it, not of those built after it: a run whose cage then
  // crosses itself is built again without it.
  bool coarsest_drawn_off_first = true;
  std::int64_t coarsest_builds_drawn_off = 0;

  // Block analysis.
  std::string block_fatal;
  double follow_tol_cm = SURFACE_TOLERANCE_FLOOR;
  DensityMode _density_mode = DensityMode::mixed;
  double _density_tol = 0.0;
  std::optional<BlockPlan> _bres;
  bool _quad_over = false;
  bool synchronized_done = false;

  // Gates and output.
  std::optional<CageContractFigures> builder_contract;
  std::string out_dir;
  std::string out_path;
  std::string raw_out_path;
  std::int64_t faces_n = 0, quad_n = 0, tri_n = 0, other_n = 0;

  // Import.
  std::vector<platform::Ptr<platform::MeshBody>> imported_mesh_bodies;
  MeshImportRoute mesh_import_path = MeshImportRoute::none;
  std::string mesh_name;
  std::string mesh_note;
  std::vector<QuadObjBuilder> component_parts;

  // Source-face removal and stitching.
  std::string topology_note;
  bool topology_completed = false;
  std::vector<platform::Ptr<platform::BRepBody>> open_bodies;
  std::vector<platform::Ptr<platform::BRepBody>> detached_bodies;
  std::string stitch_note;
  std::vector<platform::Ptr<platform::BRepBody>> stitched_detached_bodies;
  std::vector<platform::Ptr<platform::Feature>> source_split_features;
  std::vector<platform::Ptr<platform::BRepFace>> faces_to_unstitch;
  bool source_outline_prepared = true;
  // Tokens of the opened source bodies right after a verified removal; none otherwise.
  std::optional<std::vector<std::string>> _open_tokens_early;
  std::string _primary_removal_error;
  std::vector<platform::Ptr<platform::BRepFace>> fallback_faces;

  // Hand-off gate.
  std::string tspline_note = "OFF";
  bool mesh_triangulated = false;
  std::int64_t q_limit = 0;
  bool auto_tspline_blocked = false;
  std::string unit_label;
  std::string mode_label;
  bool _form_deferred_expected = false;
  std::string _completion_title;

  // Folds the pitch facts of one built region or face into mesh_accuracy_info.
  void merge_fallback_pitch_info(const BuildPitchFacts* info);

  // Tells req.on_stage, when set, that `stage` begins.
  void stage(const std::string& name) const;
};

// --- bookkeeping helpers ---------------------------------------------------------------------

// The non-empty entity tokens of the faces, in face order.
std::vector<std::string> collect_face_tokens(const std::vector<platform::Ptr<platform::BRepFace>>& faces);
// True when some segment's share count is above 1 (some edge is used by two selected faces).
bool any_edge_shared(const SegmentMap<std::int64_t>* edge_share);
// True when no stitched body has the body's key.
bool matches_no_stitched_body(const platform::Ptr<platform::BRepBody>& body,
                              const std::vector<platform::Ptr<platform::BRepBody>>& stitched_detached_bodies);
// The edge keys (first elements) of the direct boundary-accuracy exceptions.
std::unordered_set<SegmentKey> direct_exception_keys(const std::vector<PitchCapException>& boundary_direct_exceptions);

}  // namespace zr_vx_core
