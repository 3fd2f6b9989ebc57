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
// This build converts by the tolerance-synchronized block strategy only. A run whose plan is
// not clean, or that asks for the source neck pre-split, stops before it changes the design;
// source-face removal and detached stitching are not run (the source faces stay), and the
// summary and the log say so.
BuildOutcome _execute_build(const BuildRequest& request);

}  // namespace zr_vx_core
