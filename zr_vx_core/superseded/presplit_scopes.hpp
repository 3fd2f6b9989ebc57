#pragma once
// Search scopes of the neck pre-split: disjoint sets of face tokens inside which neck candidates
// are searched, so that the two sides of a fresh cut (joined by a smooth seam) are never grouped
// into one candidate again, while later stages still see the whole selection.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/neck/neck_plan.hpp"

namespace zr_vx_core {

// One scope: face token texts, never the empty text.
using SearchScope = std::set<std::string>;

// The scopes reduced to `live_tokens` (the current faces' tokens, in face order): each scope in
// order keeps its live tokens that no earlier scope took and is dropped when none remain; then
// every live token no scope holds gets a scope of its own, in live order. Empty texts never
// enter a scope.
std::vector<SearchScope> _normalize_presplit_scopes_v1755(const std::vector<SearchScope>& scope_token_sets,
                                                          const std::vector<std::string>& live_tokens);

// The scopes after a cut of the component `component_tokens`: the non-empty child sets (one per
// kept part, in order) take the place of the first scope the component touched, ahead of that
// scope's remainder (at the end when no scope touched it); every scope loses the component's
// tokens; the list is then normalised against `live_tokens`.
std::vector<SearchScope> _replace_presplit_scopes_v1755(const std::vector<SearchScope>& scope_token_sets,
                                                        const SearchScope& component_tokens,
                                                        const std::vector<SearchScope>& child_token_sets,
                                                        const std::vector<std::string>& live_tokens);

// Local positions (in a scope's own face list) mapped through `global` (the scope's positions in
// the whole face list), in order; a position outside the scope is dropped.
std::vector<std::int64_t> _scope_global_indices(const std::vector<std::int64_t>& local,
                                                const std::vector<std::int64_t>& global);

// A candidate found inside one scope: its indices are positions in the whole face list.
struct ScopedPresplitCandidate : PresplitCandidate {
  std::int64_t scope_index = -1;  // position of its scope in the normalised list
  SearchScope scope_tokens;
};

struct ScopedGroupingStats {
  std::int64_t groups = 0;        // summed over the searched scopes
  std::int64_t crease_edges = 0;  // summed over the searched scopes
  bool fallback = false;          // some scope fell back to the edge-connected grouping
  std::int64_t scopes = 0;        // scopes of the normalised list, searched or not
};

struct ScopedCandidateGroups {
  std::vector<ScopedPresplitCandidate> candidates;
  ScopedGroupingStats stats;
  std::vector<SearchScope> scopes;  // the normalised scope list
};

// The pre-split candidates of each normalised scope on its own, scope by scope in list order
// (within a scope in the grouping's order). A face whose token cannot be read is in no scope and
// never grouped. Failures of the grouping reach the caller.
ScopedCandidateGroups _presplit_scoped_candidate_groups_v1755(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                                              const std::vector<SearchScope>& scope_token_sets,
                                                              double tol_cm, double corner_deg = 32.0,
                                                              double crease_deg = 20.0);

}  // namespace zr_vx_core
