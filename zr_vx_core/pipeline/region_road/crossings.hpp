#pragma once
// The crossings of the run's cage as the road measures them.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "zr_vantro_engine/self_intersection.hpp"
#include "zr_vx_core/pipeline/region_road/road.hpp"

namespace zr_vx_core::region_road {

// Logs the cages' crossings by the groups of the two quads, each pair of groups with its count and
// the centre of its first crossing quad, so that a refused run says where its cages cross.
void log_crossing_groups(const QuadObjBuilder& cage, const zve::SelfIntersectionReport& report);

// The crossings of the run's cage as the output check counts them: quads of different bodies'
// cages that only touch where the bodies touch do not cross. `limit` at most.
zve::SelfIntersectionReport output_crossings(const BuildRunState& s, long long limit);

// Whether the run's cage crosses itself as the output check counts it, asked as that check asks
// (its first eight crossings), so that the check after the region stage finds the answer kept.
bool output_crosses(const BuildRunState& s);

// Whether a quad of the run's cage from `first_quad` on crosses another as the output check
// counts crossings.
bool crosses_from(const BuildRunState& s, std::size_t first_quad);

// Where the cages with open holes fail the output contract as they stand after every item is
// built: each hole as the stop names it with why, and the cages at fault (positions in the holed
// quads' ranges).
struct OpenHolesFailure {
  std::vector<std::string> found;
  std::set<std::size_t> at_fault;
};

// After every item of a run with open holes is built: the cages must meet the output contract
// (no self-intersection above all) as they stand, or the open holes are refused, with the same
// stop, instead of the run failing later at the output. Quads that cross only where no cage with
// an open hole takes part (two other regions' cages), away from the open holes, or where bodies
// touch are no fault of the holes: the run goes on and the output's own check stops it with its
// own message. The failure, where the open holes are at fault; the stop is check_open_holes'.
std::optional<OpenHolesFailure> open_holes_failure(const BuildRunState& s, const OpenHoleBuilds& open_holes);

// Stops the run where open_holes_failure finds the open holes at fault.
void check_open_holes(const BuildRunState& s, const OpenHoleBuilds& open_holes);

// The regions whose cages cross the cages of regions built after them in `report` (crossings of
// `cage`), each crossing naming the one of its two regions whose first quad came first. Crossings
// within one region, or with a region of `passed` (one whose own cage is at fault), name none.
std::set<std::size_t> regions_crossed_by_later(const QuadObjBuilder& cage, const zve::SelfIntersectionReport& report,
                                               const std::set<std::size_t>& passed);

}  // namespace zr_vx_core::region_road
