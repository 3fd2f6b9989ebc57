#pragma once
// One region or face build added to the run's cages, the calls it is built with, and the lines
// the report gives of it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zr_vx_core/pipeline/cage_deviation.hpp"
#include "zr_vx_core/pipeline/region_road/road.hpp"

namespace zr_vx_core::region_road {

// The faces of region `n`, in its order.
Faces faces_of(const BuildRunState& s, const Road& road, std::size_t n);

// What one successful region-build attempt added.
struct RegionRoute {
  std::int64_t qn = 0;
  RegionMeshInfo info;
  std::optional<CageDeviation> deviation;  // of the cage it added, where that was measured
};

// The settings every region build gets from the run, each held to its floor.
RegionBuildSettings region_settings(const BuildRunState& s);
// The quad budget of a region or face build.
QuadBudgetValue budget_of(const BuildRequest& r);

// One attempt of the region build on `comp_faces`: the build, its pitch facts, both cages under
// `group`, the compensation flags, group preservation, the no-quads check, then the tokens (or the
// partial job), the neck counter and ok_faces. A failure takes the cages back to `before` (the
// run before the attempt, where the caller holds it; otherwise as the attempt found them) and
// leaves the rest as it set it; the caller decides what follows.
RegionRoute region_route(BuildRunState& s, const Faces& comp_faces, const RegionBuildSettings& settings,
                         const QuadBudgetValue& budget_value, const std::string& label, const std::string& group,
                         const char* no_quads_message, const StrategyCalls& calls, const Attempt* before = nullptr);

// The strategy's calls for item `n`: an item with walled holes hands over its build (once) in
// place of the region build, with its walled holes cut open and ringed to the vertices that the
// cages built so far (the faces on the rims) have there, and its other rims moved onto the
// vertices of those cages that lie on them. A hole that cannot be opened so stops the run; with
// `own_rims_last` (an item of one face, whose stop ends the run), it is first opened in the
// cage on the item's own rims (open_walled_holes_of_item). With `face_meets_rims`, a face's cage
// meets the cages beside it on their rim vertices as a region's does (build_sharing_rims).
StrategyCalls calls_for_item(BuildRunState& s, const StrategyCalls& calls, OpenHoleBuilds& open_holes,
                             std::size_t n, const std::vector<std::size_t>& item_faces, const char* item_name,
                             const RegionBuildSettings& settings, bool own_rims_last = false,
                             bool face_meets_rims = false);

// Whether a face of the item (positions `item_faces` in the run's face list) folds back at a
// knife edge onto a selected face outside the item: beside such an edge the two sheets stay
// within a hair of each other, and the follow compensation of a curved face moves its cage
// across the other face's sheet, where the other face's cage then crosses it.
bool folds_onto_other_selected(const Faces& faces, const std::vector<std::size_t>& item_faces);

// The report's lines of a built region (OK, follow-compensation, domain and neck lines) and of a
// built face, and the follow-compensation line of either, when compensation was requested.
void report_region(BuildRunState& s, std::size_t idx, std::size_t faces, std::int64_t qn, const RegionMeshInfo& i);
std::string face_ok_line(std::size_t idx, std::int64_t qn, const RegionMeshInfo& i);
void report_follow_compensation(BuildRunState& s, const std::string& item, const RegionMeshInfo& i);

// The grid counts every fallback gets from the run, each held to its floor.
struct GridCounts {
  std::int64_t u_div, v_div, samples_per_coedge, max_face_div;
  double fit_tol_cm;
};
GridCounts grid_counts(const BuildRequest& r, std::int64_t max_face_div);

// Records an item of which every attempt failed: its entry of `failed` and what the user is told
// of it.
void record_failure(BuildRunState& s, const std::string& item, const std::string& text, FailureCause cause);
FailureCause region_cause(std::size_t idx, const Faces& faces, const std::string& reason);

// The end of an item whose region build and legacy grid both failed: the cages go back to
// `before`, the item is recorded in `failed` with both failures, skipped in the report, and the
// legacy failure's traceback is logged.
void both_failed(BuildRunState& s, const Attempt& before, const char* item, std::size_t idx, const Faces& item_faces,
                 const std::string& vx_message, const std::exception_ptr& legacy_error, const char* fallback_name);

}  // namespace zr_vx_core::region_road
