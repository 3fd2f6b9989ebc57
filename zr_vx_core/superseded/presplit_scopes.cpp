/*
 * Confines the neck candidate search to disjoint sets of face tokens and maps what each search
 * finds back to positions in the whole face list. The normalising step is the common gate: both
 * the replacement after a cut and the scoped grouping send their sets through it, so the scope
 * lists they return are disjoint and cover the readable live tokens. No state is kept between
 * calls, so the caller carries the scope list from one cut to the next.
 */
#include "zr_vx_core/superseded/presplit_scopes.hpp"

#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/neck/presplit_candidates.hpp"

namespace zr_vx_core {

namespace {

SearchScope non_empty(const SearchScope& tokens) {
  SearchScope out;
  for (const auto& t : tokens)
    if (!t.empty()) out.insert(t);
  return out;
}

}  // namespace

// Earlier scopes win a shared token: {A,B} and {B,C} with live tokens A, B, C, D give {A,B}, {C},
// {D}.
std::vector<SearchScope> _normalize_presplit_scopes_v1755(const std::vector<SearchScope>& scope_token_sets,
                                                          const std::vector<std::string>& live_tokens) {
  std::vector<std::string> live_order;
  for (const auto& t : live_tokens)
    if (!t.empty()) live_order.push_back(t);
  const SearchScope live(live_order.begin(), live_order.end());
  SearchScope claimed;
  std::vector<SearchScope> out;
  for (const auto& scope : scope_token_sets) {
    SearchScope kept;
    for (const auto& t : scope)
      if (live.count(t) && !claimed.count(t)) kept.insert(t);
    if (kept.empty()) continue;
    claimed.insert(kept.begin(), kept.end());
    out.push_back(std::move(kept));
  }
  for (const auto& t : live_order) {
    if (claimed.count(t)) continue;
    out.push_back(SearchScope{t});
    // Claiming here too keeps a token listed twice among the live ones from getting two scopes.
    claimed.insert(t);
  }
  return out;
}

// With scopes {A,B,X} and {C}, component {A,B} and children {P} and {Q}, the proposal is {P}, {Q},
// {X}, {C}. A component token that is still live but in no child comes back from the normalising
// as a scope of its own.
std::vector<SearchScope> _replace_presplit_scopes_v1755(const std::vector<SearchScope>& scope_token_sets,
                                                        const SearchScope& component_tokens,
                                                        const std::vector<SearchScope>& child_token_sets,
                                                        const std::vector<std::string>& live_tokens) {
  const SearchScope component = non_empty(component_tokens);
  std::vector<SearchScope> proposed;
  bool inserted = false;
  auto append_children = [&] {
    for (const auto& child : child_token_sets) {
      SearchScope c = non_empty(child);
      if (!c.empty()) proposed.push_back(std::move(c));
    }
  };
  for (const auto& raw : scope_token_sets) {
    const SearchScope scope = non_empty(raw);
    bool touches = false;
    SearchScope residual;
    for (const auto& t : scope) {
      if (component.count(t))
        touches = true;
      else
        residual.insert(t);
    }
    // A component can touch several scopes; the flag puts the children in at the first one only,
    // while the later ones just lose their component tokens.
    if (touches && !inserted) {
      append_children();
      inserted = true;
    }
    if (!residual.empty()) proposed.push_back(std::move(residual));
  }
  if (!inserted) append_children();
  return _normalize_presplit_scopes_v1755(proposed, live_tokens);
}

std::vector<std::int64_t> _scope_global_indices(const std::vector<std::int64_t>& local,
                                                const std::vector<std::int64_t>& global) {
  std::vector<std::int64_t> out;
  for (const std::int64_t i : local)
    if (i >= 0 && i < static_cast<std::int64_t>(global.size())) out.push_back(global[static_cast<std::size_t>(i)]);
  return out;
}

ScopedCandidateGroups _presplit_scoped_candidate_groups_v1755(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                                              const std::vector<SearchScope>& scope_token_sets,
                                                              double tol_cm, double corner_deg, double crease_deg) {
  std::vector<std::string> tokens;
  tokens.reserve(faces.size());
  for (const auto& f : faces) tokens.push_back(_entity_token(f));
  ScopedCandidateGroups out;
  out.scopes = _normalize_presplit_scopes_v1755(scope_token_sets, tokens);
  out.stats.scopes = static_cast<std::int64_t>(out.scopes.size());
  for (std::size_t s = 0; s < out.scopes.size(); ++s) {
    const SearchScope& scope = out.scopes[s];
    std::vector<std::int64_t> global;
    std::vector<platform::Ptr<platform::BRepFace>> local;
    // Walking the faces rather than the token set keeps both lists in face order and in step:
    // global[k] is the whole-list position of local[k]. With faces 1, 3 and 4 in scope, local
    // positions {0, 2} map to {1, 4}.
    for (std::size_t i = 0; i < faces.size(); ++i) {
      if (!tokens[i].empty() && scope.count(tokens[i])) {
        global.push_back(static_cast<std::int64_t>(i));
        local.push_back(faces[i]);
      }
    }
    if (global.empty()) continue;
    const auto [candidates, stats] = _presplit_candidate_groups_v1753(local, tol_cm, corner_deg, crease_deg);
    out.stats.groups += stats.groups;
    if (stats.smooth) out.stats.crease_edges += stats.smooth->crease_edges;
    if (stats.fallback) out.stats.fallback = true;
    for (const auto& c : candidates) {
      std::vector<std::int64_t> mapped = _scope_global_indices(c.indices, global);
      if (mapped.empty()) continue;
      ScopedPresplitCandidate sc;
      // This copies the local indices as well, so the mapped ones must be assigned after it.
      static_cast<PresplitCandidate&>(sc) = c;
      sc.indices = std::move(mapped);
      sc.scope_index = static_cast<std::int64_t>(s);
      sc.scope_tokens = scope;
      out.candidates.push_back(std::move(sc));
    }
  }
  return out;
}

}  // namespace zr_vx_core
