// A literal solver for the interval problem that scores every trial move from scratch, used
// to check that the production solver takes exactly the same moves.
#pragma once

#include "zr_vx_core/blocks/interval_solver.hpp"

namespace faceloops_test {

std::pair<zr_vx_core::IntervalSolution, zr_vx_core::IntervalSolveReport> reference_solve(
    const std::vector<zr_vx_core::IABlock>& blocks, const zr_vx_core::IAValueMap& targets,
    const zr_vx_core::IASolveOptions& options = {});

}  // namespace faceloops_test
