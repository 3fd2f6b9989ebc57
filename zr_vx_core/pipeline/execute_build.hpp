#pragma once
// The build run: the selected faces and the dialog's values, carried to a quad cage, OBJ files
// and imported mesh bodies.
#include "zr_vx_core/pipeline/build_run.hpp"

namespace zr_vx_core {

// Runs every stage in order and returns the run's outcome. A stage that stops the run throws,
// and the run undoes nothing it did: the caller rolls the command's transaction back.
//
// What leaves the run: std::runtime_error "Active product is not a Fusion Design." (nothing
// changed yet); ReachabilityStop with the bilingual reachability text; std::runtime_error with
// the display-language text of a stop (interval solution, non-four-sided face in a connected
// selection, a selection that needs a strategy this build does not have, the generation gates,
// the import contract) or the English text of an internal verification (OBJ verification, the
// synchronized build, the output-cage contract); any error of a service no stage catches.
//
// The stages run in order: setup, the source neck pre-split an accepted plan asks for, the
// block analysis, the tolerance-synchronized block build when the plan is clean, else the
// region strategy (with region mode on it also takes over a plan whose synchronized build cannot
// lay a face or whose interval solve finds no counts) or, with region mode off, the per-face
// strategy; then the generation gates, the OBJ, the mesh-body
// import, the removal of the converted faces from their source bodies, the stitching of the
// detached surfaces, the Form hand-off gate and the summary.
BuildOutcome _execute_build(const BuildRequest& request);

}  // namespace zr_vx_core
