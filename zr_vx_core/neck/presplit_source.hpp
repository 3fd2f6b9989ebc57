#pragma once
// The source pre-split of one conversion run: the selected faces are split at their waists
// (necks) with Split Face features before the mesh is built, exactly along the cuts of the
// accepted neck plan (or of a fresh plan when none was given), only the cuts the kept parts
// need, all or nothing; the faces the run converts are returned.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/api/brep.hpp"
#include "platform/api/design.hpp"
#include "zr_vx_core/neck/neck_plan.hpp"

namespace zr_vx_core {

// The pre-split's result.
struct PresplitOutcome {
  std::vector<platform::Ptr<platform::BRepFace>> faces;  // the faces to convert
  std::int64_t cut_count = 0;  // cuts in force: splits made plus cuts already on existing edges
  bool fallback_needed = false;  // a candidate was left unsplit for the mesh side
  bool partial_selection = false;  // a split region kept only some of its parts
};

// Splits the selection at its necks. Every call first binds new empty answer maps and a new
// empty split-feature list and clears the damaged-run flag; every Split Face it makes is
// appended to that list (state().SOURCE_NECK_SPLIT_FEATURES_V1775), which it empties after
// deleting its own features when a cut fails. Appends its report lines to `report`.
// `run_values` are the run's settings its region preparations take.
// Raises: a stale plan, a missing or unmapped region click, a plan without the selected faces'
// component, a cut that cannot be made (after every feature of the run was deleted), and the
// user's cancellation of a confirmation.
PresplitOutcome _presplit_necks_on_source_v1757(
    const platform::Ptr<platform::Component>& root_comp, const platform::Ptr<platform::Design>& design,
    const std::vector<platform::Ptr<platform::BRepFace>>& faces, double u_div, double v_div, double samples_per_coedge,
    double fit_tol_cm, double boundary_tol_cm, double boundary_auto_max_div, double max_face_div,
    std::vector<std::string>& report, const std::shared_ptr<NeckRegionPick>& region_pick = nullptr,
    const std::string& multi_neck_scope = "picked_region", const std::shared_ptr<NeckPlan>& precomputed_plan = nullptr,
    const RunSettings& run_values = {});

// The first component of the plan whose indices and candidate tokens equal these, in this
// order; none when no component matches.
const NeckPlanComponent* _preview_component_v1772(const std::shared_ptr<NeckPlan>& plan,
                                                  const std::vector<std::int64_t>& indices,
                                                  const std::vector<std::string>& candidate_tokens);

// Whether the cut polyline runs along existing edges of the faces: three interior samples of
// the cut (its ends trimmed by max(1, n / 6) points) each lie within `tolerance` of a point of
// the faces' edges sampled at 13 equal parameter steps. False for fewer than 5 points.
bool _presplit_cut_on_existing_edges(const std::vector<platform::Ptr<platform::BRepFace>>& component_faces,
                                     const std::vector<Vec3>& points, double tolerance);

}  // namespace zr_vx_core
