#pragma once
// Planner options that several test folders use.
#include "zr_vx_core/blocks/block_planner.hpp"

namespace zrv_test {

// Tolerance-only divisions, quiet: flat faces stay at one or two divisions.
inline zr_vx_core::BlockAnalysisOptions coarse_planner_options() {
  zr_vx_core::BlockAnalysisOptions o;
  o.verbose = false;
  o.density_mode = "tolerance";
  return o;
}

}  // namespace zrv_test
