// The region build driver's stages: preparation (1), the neck preflight and the split decision
// (2), and the quad budgets and part layouts (5, 6).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zr_vantro_engine/neck_preflight.hpp"
#include "zr_vx_core/region/cage_handover.hpp"
#include "zr_vx_core/region/one_part_layout.hpp"
#include "zr_vx_core/region/part_budgets.hpp"
#include "zr_vx_core/region/region_prep.hpp"
#include "zr_vx_core/neck/tolerances.hpp"

namespace zr_vx_core {

// The run's settings a region build hands to its preparation.
struct RegionBuildSettings {
  double u_div = 10;
  double v_div = 10;
  double samples_per_coedge = 24;
  double fit_tol_cm = DEFAULT_FIT_TOL_CM;
  double boundary_tol_cm = 0.01;
  double boundary_auto_max_div = 48;
  double max_face_div = 48;
  std::int64_t relax_iters = 40;
  // The region's walled holes are opened in its cage afterwards, its rims taking the vertices of
  // the cages beside it: its layouts raise a thin first row along their open rim first.
  bool raise_rim_slivers = false;
  // The region is one face of a region built one by one, converted whole: a neck split of it
  // keeps every part without asking which (a part left out would leave the cages of the faces
  // beside it without a cage to meet).
  bool keep_every_part = false;
  // The run's settings (element-length limits, block loop, boundary division).
  RunSettings run{};
};

// Stage 1: logs the opening line, prepares the region and logs its domain and loop sizes.
RegionPrep _region_stage_prepare_v52(const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                     const RegionBuildSettings& settings, const std::string& selection_label);

// The engine's neck preflight as the driver calls it; tests swap it.
using NeckPreflightCall = std::function<std::optional<zr_vantro_engine::NeckPreflight>(
    const std::vector<Vec3>&, const zr_vantro_engine::NeckPreflightOptions&)>;

// The record of one layout call of stage 6.
struct PartBuildInfo {
  std::int64_t source_index = 0;
  std::int64_t boundary_pts = 0;
  std::int64_t k = 0;
  std::int64_t requested_k = 0;
  std::int64_t patch_factor = 0;
  std::int64_t estimated_quads = 0;
  std::optional<std::int64_t> quad_budget;
  bool budget_limited = false;
  std::int64_t decompose_calls = 0;
  std::int64_t decompose_leaves = 0;
  std::vector<zr_vantro_engine::SubRegionInfo> sub_regions;
  MeshQuality quality;
  std::int64_t relax_iters = 0;
  FollowCompensationInfo compensation;
};

// One outline pair: the closed outline as 3-D points and, when the region has a domain, as 2-D
// points.
struct RegionPartOutline {
  std::vector<Vec3> points3;
  std::optional<std::vector<Vec2>> points2;
};

// Stage 2, the split decision and, after an accepted split, stages 3 and 4.
struct RegionNeckStage {
  std::optional<zr_vantro_engine::NeckPreflight> preflight;
  bool neck_detected = false;
  // "not_detected", "void_candidate_not_split", "prompt_disabled_whole_region", "split_and_select",
  // "whole_region" (an accepted split whose cut leaves no part of its own).
  std::string split_decision = "not_detected";
  // True when the region was decomposed and parts were chosen.
  bool split_applied = false;
  // The whole region (loop_pts and its 2-D points) unless split; else the candidate parts in
  // their final order.
  std::vector<RegionPartOutline> parts;
  std::vector<std::int64_t> selected_indices{0};
};

// Runs the preflight on the prep's loop (its mapping's points and lift when both exist, neck
// ratio 0.18, the prep's projection) inside a guard that logs a failure and goes on without a
// candidate; logs the record's fifteen keys, or "no candidate". A fired record with
// confirm_neck_split false builds the whole region. With it true the proposed cut is confirmed
// (OperationCancelled unless the user accepts it), the region is decomposed at its waists and
// the parts to convert are chosen (stages 3 and 4); a decomposition without two usable parts
// keeps the region whole. With `keep_every_part`, every part is kept without asking.
RegionNeckStage _region_neck_stage_v52(const RegionPrep& prep, bool confirm_neck_split,
                                       const NeckPreflightCall& preflight_call = {},
                                       const std::string& selection_label = "", bool keep_every_part = false);

// The one-part layout as stage 6 calls it; tests swap it.
using OnePartCall = std::function<OnePartResult(
    const RegionPrep&, const std::vector<Vec3>&, const std::optional<std::vector<Vec2>>&,
    std::optional<std::int64_t>, std::int64_t, double, std::optional<double>, zr_vantro_engine::ProgressFn,
    bool, bool)>;

struct RegionPartBuilds {
  std::int64_t total_quad_budget = 12000;
  std::vector<std::int64_t> part_quad_budgets;
  bool connected_neck_mesh = false;
  zr_vantro_engine::QuadMesh mesh;
  zr_vantro_engine::QuadMesh raw_mesh;
  std::vector<PartRange> part_ranges;
  std::vector<PartRange> raw_part_ranges;
  std::vector<FollowCompensationInfo> compensation_infos;
  std::vector<PartBuildInfo> part_infos;
  std::vector<std::int64_t> part_k_values;
  std::vector<std::int64_t> relax_used_values;
};

// Stages 5 and 6: the region's total budget shared among the selected parts by perimeter, then
// either one layout of the whole loop with neck splitting (a split region whose parts are all
// selected) or one layout per selected part under its own 120 s monitor, joined by the assembly
// (final and uncompensated cages), every range given its part's source index and k.
RegionPartBuilds _region_part_builds_v52(const RegionPrep& prep, const std::vector<RegionPartOutline>& parts,
                                         const std::vector<std::int64_t>& selected_indices,
                                         bool split_applied, const QuadBudgetValue& quad_budget,
                                         std::int64_t relax_iters, double fit_tol_cm,
                                         bool surface_follow_comp, const std::string& selection_label,
                                         const OnePartCall& one_part = {});

}  // namespace zr_vx_core
