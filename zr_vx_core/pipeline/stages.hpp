#pragma once
// The stages of one build run, in the order _execute_build runs them. Each reads and updates
// the run's state; a stage that stops the run throws (see execute_build.hpp).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zr_vx_core/blocks/block_planner.hpp"
#include "zr_vx_core/blocks/synced_build.hpp"
#include "zr_vx_core/host/cage_contracts.hpp"
#include "zr_vx_core/region/component_fallback.hpp"
#include "zr_vx_core/pipeline/build_run.hpp"
#include "zr_vx_core/pipeline/region_road/ladder.hpp"
#include "zr_vx_core/neck/region_result.hpp"

namespace zr_vx_core {

// Set-up: design check, resets of the run settings, minimum element length, pitch basis, the
// two cage builders, resource limits and their log line, the timeline mark.
void stage_setup(BuildRunState& s);
// Source neck pre-split: clears the damaged-run flag and decides whether a pre-split is due.
void stage_presplit(BuildRunState& s);
// Block analysis: the block plan, the reachability stop, the clean verdict.
void stage_block_analysis(BuildRunState& s);
// What the block analysis plans the run's faces with, from its density settings as it set them:
// the surface tolerance and the planner's options.
double block_surface_tol(const BuildRunState& s);
BlockAnalysisOptions block_analysis_options(const BuildRunState& s);
// Synchronized block build, or the stops of a plan that is not clean. A clean plan whose build
// fails (not by a cancellation or the reachability stop) is handed to the other strategies when
// no two smooth regions of the selection share an edge; otherwise the failure ends the run.
void stage_synchronized_blocks(BuildRunState& s);
// The same with the synchronized build's passes given (tests swap them).
void stage_synchronized_blocks(BuildRunState& s, const SyncedBuildPasses& passes);
// What a run does when the block strategy did not build the cage: the region strategy when
// region_mode is on, else the per-face strategy.
void stage_other_strategies(BuildRunState& s);

// The builds the region and per-face strategies call; tests swap them. Empty entries are the
// add-in's own.
struct StrategyCalls {
  std::function<std::pair<zr_vantro_engine::QuadMesh, RegionMeshInfo>(
      const std::vector<platform::Ptr<platform::BRepFace>>&, const RegionBuildSettings&, const QuadBudgetValue&,
      bool, const std::string&, bool)>
      region_build;
  PerimeterGridCall perimeter_grid;  // the closed region's per-face patches, the per-face legacy grid
  EdgeGridsCall edge_grids;          // the closed region's patches laid on their faces' edges
  RegionGridCall region_grid;        // the legacy grid of a whole region
  // The block road's grid of a face of a region built one by one (build_face_blocks_on_rims: the
  // run, the face's position, its log label and group, whether it is follow-compensated).
  std::function<std::optional<std::int64_t>(BuildRunState&, std::size_t, const std::string&, const std::string&, bool)>
      face_blocks;
  // The tessellation cut of one face whose legacy grid folds (_split_triangle_cage: the face, the
  // grid's cell counts, the fit tolerance); no value where it cannot be made.
  std::function<std::optional<zr_vantro_engine::QuadMesh>(const platform::Ptr<platform::BRepFace>&, std::int64_t,
                                                         std::int64_t, double)>
      tessellation_cut;
  // The region road's rungs, by rung (pipeline/region_road/ladder.hpp); a rung not here is the
  // road's own.
  region_road::RungCalls rungs;
};

// The region strategy, the region road (pipeline/region_road/): smooth grouping at 20 degrees,
// then each region in its turn climbs the ladder of rungs (its own cage, its faces one by one,
// the legacy sheet, the closed region's patches, its crossing faces first, its faces built alone)
// until one is kept, each rung's build added to the cages whole or not at all; the reason a rung
// gives way says which rungs come next (ladder.cpp's tables), and a region no rung keeps is
// recorded in `failed`. The selection is then built again where its first build left coarse
// rims, crossed regions or crossing cages. A cancellation ends the run.
void stage_region_strategy(BuildRunState& s, const StrategyCalls& calls = {});
// The quad budget one region or face build gets from the run's quad limit: none for 0 or less
// (unlimited), else at least 64.
std::optional<std::int64_t> region_quad_budget(std::int64_t tspline_quad_limit);
// The per-face strategy: one region build per face, in list order (the walled holes' order), each
// added to both cages or, when it fails, to neither; a face whose build fails gets the legacy
// perimeter grid in the output cage, and a face both fail is recorded in `failed`. The region
// road's one loop for faces built alone builds them. A cancellation ends the run.
void stage_per_face_strategy(BuildRunState& s, const StrategyCalls& calls = {});
// Generation gates and the output-cage contract.
void stage_generation_gates(BuildRunState& s);
// OBJ files and their quad-only verification.
void stage_obj_output(BuildRunState& s);
// Mesh-body import with the one-body-per-component contract.
void stage_mesh_import(BuildRunState& s);
// Source-face removal and detached stitching.
void stage_source_removal(BuildRunState& s);
void stage_detached_stitching(BuildRunState& s);
// The Form hand-off gate: notes, labels, the quad safety limit and the completion title.
void stage_form_handoff_gate(BuildRunState& s);
// The run summary: the result block in the log and the outcome.
BuildOutcome stage_summary(BuildRunState& s);

// Appends a line to the report and logs it.
void report_line(BuildRunState& s, const std::string& line);

// Records the bodies of the faces of each item (positions in s.req.faces) under the group its
// quads take: "{item_name}_{n:03d}" for item n - 1.
void record_item_bodies(BuildRunState& s, const char* item_name, const std::vector<std::vector<std::size_t>>& items);
// The body token of each quad of `cage` (the run's cage or a copy of it): the one body its group
// was recorded with, empty for none or several.
std::vector<std::string> quad_body_tokens(const BuildRunState& s, const QuadObjBuilder& cage);
// `cage` (the run's cage or a copy of it) with the quads of `bodies` (body tokens) and of no known
// body alone, every vertex kept at its id.
QuadObjBuilder cage_of_bodies(const BuildRunState& s, const QuadObjBuilder& cage, const std::set<std::string>& bodies);
// The one body token of the faces at `positions` in s.req.faces, empty for none or several.
std::string faces_body_token(const BuildRunState& s, const std::vector<std::size_t>& positions);
// The body of each quad of the run's cage for the output contract's contact rule: the one body
// its group was recorded with (-1 for none or several), and as contact depth twice the largest
// deviation of the cages from their faces, at least the contract's epsilon. With `added_item`
// (positions in s.req.faces), `added_quads` more entries follow for a cage of those faces about
// to be added after the run's quads.
CageBodies cage_bodies(const BuildRunState& s, const std::vector<std::size_t>* added_item = nullptr,
                       std::size_t added_quads = 0);

// Writes `builder` as a new OBJ file "ZR_Vantro_{stamp}.obj" in `out_dir`, or, when something is
// at that name (or at its "_raw.obj" or "_c01.obj" companion) already, under the same name with
// "_2", "_3", ...: each name is made exclusively, so no earlier or simultaneous run's file is
// written over. Answers the stem used. A symbolic link at a name stops with a clear error.
std::string _create_cage_obj(const QuadObjBuilder& builder, const std::string& out_dir, const std::string& stamp,
                             const std::string& unit);
// Writes a companion file (raw or per-component) as a new file; throws when anything is at
// `path`, with a clear error for a symbolic link.
void _create_companion_obj(const QuadObjBuilder& builder, const std::string& path, const std::string& unit);

}  // namespace zr_vx_core
