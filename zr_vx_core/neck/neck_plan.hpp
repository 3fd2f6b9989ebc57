#pragma once
// The records of the neck flow that the dialog and the conversion run share: the candidate
// groups that may need a split at a neck, the signature of the inputs a neck plan was made
// from, the neck plan itself (its components with their prepared regions, cuts and parts),
// the numbered regions of an accepted plan and the user's keep-region pick.
//
// A plan is held by shared pointer (the dialog's active plan and the run's argument are the
// same object); it holds the prepared regions and the engine's cuts and parts by value or
// shared pointer and is never copied deeply.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "zr_vantro_engine/waist_decompose.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/region_prep.hpp"
#include "zr_vx_core/region/smooth_components.hpp"
#include "zr_vx_core/neck/tolerances.hpp"

namespace zr_vx_core {

// Model space (cm) to a component's 2-D domain; empty: none.
using NeckTo2dFn = std::function<Vec2(const Vec3&)>;
// A component's 2-D domain back to model space; empty: none.
using NeckTo3dFn = std::function<Vec3(const Vec2&)>;

// The map of a prepared region's points into the 2-D domain its parts are measured and picked
// in: the region's own mapping, or, for a region laid out in the best-fit plane of its perimeter
// (no mapping), that plane. Empty only for a region without a perimeter.
NeckTo2dFn _neck_domain_to2d(const RegionPrep& prep);

// The source of a keep-region pick made with the dialog's region input; readers accept a pick
// only with this source.
inline constexpr const char* NECK_PICK_SOURCE_EXPLICIT = "explicit-region-input";

// One candidate group of selected faces that may need a pre-split.
struct PresplitCandidate {
  // Positions in the face list given to the grouping (0-based).
  std::vector<std::int64_t> indices;
  std::string kind;      // "multi-face-region" or "single-face"
  std::string reason;    // "smoothConnectedFaceCount>1", "outerEdges>4" or "corners!=4"
  std::string grouping;  // "smooth connected regions", "edge-connected fallback", "individual topology"
  std::optional<std::int64_t> outer_edges;  // single-face candidates only
  std::optional<std::int64_t> corners;      // single-face candidates only
  bool operator==(const PresplitCandidate&) const = default;
};

// The grouping statistics that come with a candidate list: the smooth grouping's record
// unchanged, or after the edge-connected fallback exactly groups, crease_deg and fallback.
struct PresplitGroupingStats {
  std::optional<SmoothComponentStats> smooth;  // no value after the fallback
  std::int64_t groups = 0;
  double crease_deg = 20.0;
  bool fallback = false;
};

// The identity of everything that can move a proposed cut: compared as a whole.
struct NeckPreviewSignature {
  std::string version = "neck-preview-v1772";
  std::vector<std::string> face_tokens;  // selection order, empty tokens left out
  std::int64_t u_div = 0;
  std::int64_t v_div = 0;
  std::int64_t samples_per_coedge = 0;
  double fit_tol_cm = DEFAULT_FIT_TOL_CM;  // rounded to 12 decimals
  double shared_tol_cm = 0.0;  // rounded to 12 decimals
  std::int64_t boundary_div_mode = 0;
  double boundary_tol_cm = 0.0;  // rounded to 12 decimals
  std::int64_t boundary_auto_max_div = 0;
  std::int64_t max_face_div = 0;
  std::vector<Vec3> guide_points;         // always empty
  std::vector<std::string> guide_tokens;  // always empty
  bool operator==(const NeckPreviewSignature&) const = default;
};

// The plan of one candidate group. A failed component (its region preparation raised) has no
// prep, no parts, cuts or diagnostics, no to2d and a non-empty error.
struct NeckPlanComponent {
  std::vector<std::int64_t> indices;  // valid positions in the selection, candidate order
  PresplitCandidate candidate;
  std::vector<std::string> candidate_tokens;
  std::string label;
  std::shared_ptr<RegionPrep> prep;
  std::vector<zr_vantro_engine::WaistPart> parts;  // outlines of 4 points or more
  std::vector<zr_vantro_engine::WaistLineage> part_paths;
  std::vector<zr_vantro_engine::WaistCut> cuts;  // cuts of 2 points or more, acceptance order
  // Regions where no waist fired although valid coarse candidates were measured, none of them
  // automatic; narrowest first.
  std::vector<zr_vantro_engine::WaistDiagnostic> ambiguous;
  std::vector<zr_vantro_engine::WaistDiagnostic> diagnostics;
  NeckTo2dFn to2d;  // empty: none
  std::string error;
};

// One numbered candidate region of an accepted plan: a part of a component with cuts, with a
// representative interior point proven to resolve to that part.
struct NeckRegionEntry {
  std::int64_t component_index = -1;
  std::int64_t part_index = -1;
  std::string face_token;
  std::optional<Vec3> point;  // cm
  // The outline's area in the component's 2-D domain: in cm2 only where the domain preserves
  // areas (a one-face region's scaled parameters do on a plane; a multi-face region's unit disk
  // does not).
  double area_cm2 = 0.0;
  // The region's area on the surface (cm2), the area shown to the user; no value when it could
  // not be measured (no inverse mapping, or the mapping failed): area_cm2 is shown instead.
  std::optional<double> surface_area_cm2;
  std::pair<std::string, std::string> colour;  // (Japanese, English) colour names
  bool verified = false;
  std::string detail;
};

// A region of an accepted plan that could not be proven and is left out of the chooser.
struct DroppedRegionNote {
  double area_mm2 = 0.0;
  std::string detail;
};

// The user's keep-region choice, carried into one conversion run.
struct NeckRegionPick {
  std::string face_token;     // the face that holds the chosen region; empty when none
  std::optional<Vec3> point;  // the chosen region's interior point, cm
  std::string source = NECK_PICK_SOURCE_EXPLICIT;
};

// One recorded dialog value: a number, a check box's flag or a text.
using NeckInputValue = std::variant<double, bool, std::string>;
// The split-relevant dialog values at the moment the plan was accepted, by input id (no value
// where reading failed).
using GeometryInputSnapshot = std::map<std::string, std::optional<NeckInputValue>>;

struct NeckPlan {
  std::string version = "v1.7.76";
  NeckPreviewSignature signature;
  std::vector<std::string> face_tokens;
  std::vector<PresplitCandidate> candidates;  // the planned candidates
  std::vector<NeckPlanComponent> components;  // one per planned candidate
  std::int64_t total_cuts = 0;
  std::int64_t total_parts = 0;  // parts of the components with cuts
  std::int64_t ambiguous_count = 0;
  std::int64_t multiple_cut_components = 0;
  bool requires_region_pick = false;
  bool manual = false;
  std::optional<PresplitGroupingStats> stats;

  // Written after the calculation by the dialog and the command execution.
  bool accepted = false;
  std::optional<std::vector<NeckRegionEntry>> region_catalog;  // no value before acceptance
  std::vector<DroppedRegionNote> region_catalog_dropped;
  std::optional<GeometryInputSnapshot> geometry_input_snapshot;
  // The dialog set the all-regions scope itself because the plan has no cut.
  bool zero_cut_auto_scope_v17109 = false;
  bool _preview_suppressed_after_execute_v201 = false;
};

// A candidate's faces as the user numbers them: each position plus 1, joined by "," without
// spaces (positions 0, 2 and 3 give "1,3,4").
std::string _face_number_text(const std::vector<std::int64_t>& indices);

// A cut lineage as the logs print it: "((0, 'a'), (1, 'b'))", a one-step lineage "((0, 'a'),)",
// the whole region "()".
std::string _lineage_text(const zr_vantro_engine::WaistLineage& lineage);

// A list of lineages: "[((0, 'a'),), ((0, 'b'),)]".
std::string _lineages_text(const std::vector<zr_vantro_engine::WaistLineage>& lineages);

// The ambiguous diagnostics among `diagnostics`, in order: no waist fired, at least one coarse
// candidate valid by the width metric, no automatic metric candidate.
std::vector<zr_vantro_engine::WaistDiagnostic> _ambiguous_waist_diagnostics(
    const std::vector<zr_vantro_engine::WaistDiagnostic>& diagnostics);

// Sorts ambiguous diagnostics narrowest first by (width, score), stably; a width or a score
// that the record does not hold counts as positive infinity.
void _sort_ambiguous_diagnostics(std::vector<zr_vantro_engine::WaistDiagnostic>& diagnostics);

}  // namespace zr_vx_core

namespace zr_vx_core {

// Keyed readings of a waist diagnosis: a record where no waist fired keeps its measurements in
// the search's own diagnostics, a fired record in its own fields. No value: the record does not
// hold the key.
std::optional<double> _preflight_width(const zr_vantro_engine::NeckPreflight& pf);
std::optional<double> _preflight_score(const zr_vantro_engine::NeckPreflight& pf);
std::int64_t _preflight_metric_valid_count(const zr_vantro_engine::NeckPreflight& pf);
std::int64_t _preflight_automatic_metric_count(const zr_vantro_engine::NeckPreflight& pf);
std::int64_t _preflight_stationary_metric_count(const zr_vantro_engine::NeckPreflight& pf);
// The perimeter indices of the waist's two ends (ia/ib of a fired record, else i/j of the
// search); no value when the record holds none, as a void record never does.
std::optional<std::pair<long long, long long>> _preflight_end_indices(const zr_vantro_engine::NeckPreflight& pf);
// A copy of the record whose ia and ib are its end indices (-1 each when it holds none), as the
// cut preview line reads them.
zr_vantro_engine::NeckPreflight _preflight_with_end_indices(const zr_vantro_engine::NeckPreflight& pf);

}  // namespace zr_vx_core
