// The progress callback a region build hands to the engine's layouts: it stops the layout once
// its time budget is spent, lets the host process pending events at most every 0.12 s, and
// writes a throttled progress line to the log.
#pragma once

#include <string>

#include "zr_vantro_engine/frame.hpp"

namespace zr_vx_core {

// A callback whose clock starts now (one reading of the host's monotonic clock). Its budget is
// max(15, time_limit_sec) seconds; once more than that has passed every event raises
// std::runtime_error "VANTRO build time budget exceeded ({:.1f}s / {:.1f}s) at {stage}. Density
// was bounded and the operation was stopped before modifying the source BRep." Seven important
// stages are always logged, the first and last patch, row and relaxation step when the stage
// changes, everything else at most every 2 s. A failing event pump is ignored (a user abort
// passes).
zr_vantro_engine::ProgressFn _vantro_progress_monitor_v54(const std::string& label,
                                                          double time_limit_sec = 120.0);

}  // namespace zr_vx_core
