#pragma once
// The OK/Cancel box that asks the user to accept a calculated neck plan before the next step.
#include <cstdint>
#include <string>

namespace zr_vx_core {

struct NeckPlan;

// Shows the warning box for a plan with `total_cuts` planned cuts, `total_parts` candidate
// regions and `ambiguous_count` ambiguous references (cuts text, ambiguous-only text or
// no-split text), on the running application's user interface. Answers "accepted" for OK and
// "cancelled" for any other answer. A host failure passes to the caller.
std::string _confirm_neck_plan_counts_v1772(std::int64_t total_cuts, std::int64_t total_parts,
                                            std::int64_t ambiguous_count);

// The box for a calculated plan (its cuts, candidate regions and ambiguous references; a
// missing plan counts as one with none).
std::string _confirm_calculated_neck_plan_v1772(const NeckPlan* plan);

}  // namespace zr_vx_core
