#pragma once
// The run's settings: the dialog's choices (or the command line's) for one conversion run. The
// command layer builds the one value of a run and hands it down with the run's request; every
// stage and service below it reads its settings from that value, none from the add-in's state,
// which keeps only a record of the last run's for the dialog. Lengths in cm.
#include "zr_vx_core/shell/tolerances.hpp"

namespace zr_vx_core {

struct RunSettings {
  bool UNSTITCH_REMOVAL = true;
  bool KEEP_SOURCE_SOLID = false;
  bool USE_BLOCK_LOOP = true;
  bool UNIFY_TARGET_CELL = false;
  bool BLOCK_ANALYSIS = false;  // verbose planner logging only
  int BOUNDARY_DIV_MODE = 1;    // 1 = tolerance, 0 = uniform divisions
  double BOUNDARY_DIV_TOL_CM = DEFAULT_BOUNDARY_DIV_TOL_CM;
  double DENSITY_TOL_CM = 0.005;
  double MIN_MESH_PITCH_CM = 0.1;
  double MAX_ELEMENT_LEN_CM = 0.0;  // 0 = no limit
};

}  // namespace zr_vx_core
