/*
 * Runs the host's Unstitch on a set of faces and accepts the outcome only when body states from
 * before and after bear it out. The entry point records the source bodies' topology and all body
 * tokens, lets the attempt routine work through the call forms, then sorts the resulting bodies
 * into opened sources and detached face surfaces. Bodies are matched by token throughout, so the
 * snapshots have to be taken before the feature is created. Names and visibility are touched only
 * after the final check has passed.
 */
#include "zr_vx_core/host/unstitch.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/api/surface_features.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/body_inventory.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/is_valid.hpp"
#include "zr_vx_core/host/source_surgery.hpp"
#include "zr_vx_core/host/topology_snapshot.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core {

namespace {

// A body whose isSolid call fails counts as not solid, so one unreadable body does not stop the
// count.
std::size_t valid_solid_count(const std::vector<platform::Ptr<platform::BRepBody>>& bodies) {
  std::size_t n = 0;
  for (const auto& b : bodies)
    if (_is_valid(b) && absorb_failure([&] { return b->isSolid(); }, false)) ++n;
  return n;
}

}  // namespace

UnstitchAttempt _try_unstitch_selected_faces(const platform::Ptr<platform::Component>& root_comp,
                                             const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  auto uf = member_or_empty(root_comp->features(), &platform::Features::unstitchFeatures);
  if (!uf) throw std::runtime_error("unstitchFeatures collection is not available");
  auto coll = _object_collection(faces);
  if (coll->count() < 1) throw std::runtime_error("unstitch collection is empty");
  const auto before = _all_root_brep_bodies(root_comp);
  const auto tokens_before = _all_body_tokens(before);
  const std::size_t solids_before = valid_solid_count(before);
  // Tokens are compared first, then the number of solids, which catches a body opened in place
  // under its old token: one solid T before and one open T after give equal tokens but counts 1
  // and 0. A failure while reading counts as no change.
  auto document_changed = [&] {
    return absorb_failure(
        [&] {
          const auto now = _all_root_brep_bodies(root_comp);
          if (_all_body_tokens(now) != tokens_before) return true;
          return valid_solid_count(now) != solids_before;
        },
        false);
  };
  using Form = std::pair<std::string, std::function<platform::Ptr<platform::UnstitchFeature>()>>;
  // The order matters: a later form runs only when the earlier ones gave neither a feature nor a
  // detected change. The lambdas hold uf and coll by reference, so they must not outlive this
  // call.
  const std::vector<Form> forms = {
      {"unstitchFeatures.add(ObjectCollection, False)", [&] { return uf->add(coll, false); }},
      {"unstitchFeatures.add(ObjectCollection)", [&] { return uf->add(coll); }},
      {"unstitchFeatures.add(createInput(ObjectCollection, False))", [&] { return uf->add(uf->createInput(coll, false)); }},
  };
  std::vector<std::string> errors;
  for (const auto& [label, call] : forms) {
    platform::Ptr<platform::UnstitchFeature> feat;
    try {
      feat = call();
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      // An interrupt leaves at once; recorded as an ordinary error, it would let the loop start
      // the next form.
      throw;
    } catch (...) {
      errors.push_back(fmt::format("{}: {}", label, error_message(std::current_exception())));
      continue;
    }
    pump_host_events();
    if (feat) {
      _name_feature(feat, "ZR Unstitch Selected Faces");
      return {feat, label};
    }
    // A null return alone does not prove failure. Without this test the next form would run on
    // bodies that this one had already altered.
    if (document_changed()) {
      _log(fmt::format("Unstitch: {} returned no feature but the document changed; accepted", label));
      return {nullptr, label + " [no feature object]"};
    }
    errors.push_back(fmt::format("{}: returned nothing and the document did not change", label));
  }
  std::string joined;
  for (std::size_t i = 0; i < errors.size(); ++i) joined += (i ? " | " : "") + errors[i];
  throw std::runtime_error("Unstitch attempts failed: " + joined);
}

namespace {

using BodyPtr = platform::Ptr<platform::BRepBody>;
using StatePair = std::pair<BodyPtr, BodyTopologyState>;

// Valid bodies, one per token: first position kept, later body wins.
std::vector<BodyPtr> clean_bodies(const std::vector<BodyPtr>& bodies, const std::set<std::string>& exclude) {
  // The vector keeps the order of first appearance and the map the latest handle: tokens A, B, A
  // give the second A, then B. A body that is null, invalid, excluded or fails to give its token
  // is left out.
  std::vector<std::string> order;
  std::map<std::string, BodyPtr> by_key;
  for (const auto& b : bodies) {
    absorb_failure([&] {
      if (!b || !b->isValid()) return;
      const std::string k = _body_token(b);
      if (exclude.count(k)) return;
      if (!by_key.count(k)) order.push_back(k);
      by_key[k] = b;
    });
  }
  std::vector<BodyPtr> out;
  for (const auto& k : order) out.push_back(by_key[k]);
  return out;
}

}  // namespace

VerifiedUnstitchResult _unstitch_selected_faces_from_source(const platform::Ptr<platform::Component>& root_comp,
                                                            const std::vector<platform::Ptr<platform::BRepFace>>& selected_faces,
                                                            bool show_detached_surfaces) {
  VerifiedUnstitchResult r;
  const auto sources = _unique_bodies_from_faces(selected_faces);
  // Keyed by token so that a source can be looked up again after the unstitch, when its earlier
  // state can no longer be read from the body.
  std::map<std::string, BodyTopologyState> source_states;
  for (const auto& b : sources) source_states[_body_token(b)] = _body_topology_state_v153(b);
  std::set<std::string> before_tokens;
  for (const auto& b : _all_root_brep_bodies(root_comp)) before_tokens.insert(_body_token(b));
  double selected_area = 0.0;
  // A face whose area cannot be read adds 0.0. If the sum stays 0.0, the area test further down is
  // switched off and the face count alone decides.
  for (const auto& f : selected_faces) selected_area += absorb_failure([&] { return f->area(); }, 0.0);

  const UnstitchAttempt attempt = _try_unstitch_selected_faces(root_comp, selected_faces);
  r.report.push_back(fmt::format("Unstitch feature created: faces={} method={}", selected_faces.size(), attempt.method));
  pump_host_events();

  std::vector<BodyPtr> new_bodies;
  for (const auto& b : _all_root_brep_bodies(root_comp))
    absorb_failure([&] {
      if (b && b->isValid() && !before_tokens.count(_body_token(b))) new_bodies.push_back(b);
    });
  const auto feat_bodies = attempt.feature ? _bodies_from_feature(attempt.feature) : std::vector<BodyPtr>{};
  std::vector<BodyPtr> candidates;
  std::set<std::string> seen;
  // Sources come first, then new bodies, then those of the feature; the first handle seen for a
  // token is kept, so a body found by several routes is judged once.
  for (const std::vector<BodyPtr>* list : std::initializer_list<const std::vector<BodyPtr>*>{&sources, &new_bodies, &feat_bodies})
    for (const auto& b : *list)
      absorb_failure([&] {
        if (!b || !b->isValid()) return;
        if (seen.insert(_body_token(b)).second) candidates.push_back(b);
      });

  // Empty for a token that was not a source, which is how new bodies are told from altered ones.
  auto before_of = [&](const std::string& token) -> std::optional<BodyTopologyState> {
    auto it = source_states.find(token);
    if (it == source_states.end()) return std::nullopt;
    return it->second;
  };
  for (const auto& b : sources)
    absorb_failure([&] {
      if (!b || !b->isValid()) return;
      const auto before = before_of(_body_token(b));
      const auto [ok, after] = _verified_open_source_v153(before, b);
      r.report.push_back(fmt::format("Source validation {}: before={} / after={} / open={}", _body_name(b),
                                     before ? format_topology_state(*before) : std::string("{}"),
                                     format_topology_state(after), ok ? "True" : "False"));
      if (ok) r.open_bodies.push_back(b);
    });
  std::set<std::string> open_tokens;
  for (const auto& b : r.open_bodies) open_tokens.insert(_body_token(b));
  std::vector<StatePair> non_original;
  for (const auto& b : candidates)
    absorb_failure([&] {
      const std::string k = _body_token(b);
      if (open_tokens.count(k)) return;
      const BodyTopologyState st = _body_topology_state_v153(b);
      if (!st.valid || st.is_solid) return;
      // A source that was already open and did not change is no result of this unstitch. New
      // bodies have no entry in source_states and pass straight on.
      if (source_states.count(k) && !_body_topology_changed_v153(before_of(k), st)) return;
      non_original.emplace_back(b, st);
    });
  const std::int64_t sel_count = std::max<std::int64_t>(1, static_cast<std::int64_t>(selected_faces.size()));
  for (const auto& [b, st] : non_original) {
    // Small bodies are taken as the removed faces. For one selected face of 10 cm^2, a body of up
    // to 3 faces is detached whatever its area, and a body of 5 faces is detached only up to 12.5
    // cm^2; larger ones count as open.
    const bool detached = st.faces <= sel_count + 2 || (selected_area > 0.0 && st.area <= selected_area * 1.25);
    (detached ? r.detached_bodies : r.open_bodies).push_back(b);
  }
  // Orders by area, with the face count deciding between equal areas.
  auto key_less = [](const StatePair& a, const StatePair& b) {
    return std::make_pair(a.second.area, a.second.faces) < std::make_pair(b.second.area, b.second.faces);
  };
  // When every remaining body passed as detached and no source was verified open, the largest is
  // taken as the opened source. Areas 12, 80 and 9 give 80 as open, then 12 and 9 as detached.
  // Swapping the arguments of key_less makes the sort descending.
  if (r.open_bodies.empty() && !non_original.empty()) {
    auto sorted = non_original;
    std::stable_sort(sorted.begin(), sorted.end(), [&](const StatePair& a, const StatePair& b) { return key_less(b, a); });
    r.open_bodies = {sorted.front().first};
    r.detached_bodies.clear();
    for (std::size_t i = 1; i < sorted.size(); ++i) r.detached_bodies.push_back(sorted[i].first);
  }
  if (r.detached_bodies.empty() && !non_original.empty()) {
    std::set<std::string> opens;
    for (const auto& b : r.open_bodies) opens.insert(_body_token(b));
    std::vector<StatePair> rest;
    for (const auto& p : non_original)
      if (!opens.count(_body_token(p.first))) rest.push_back(p);
    if (!rest.empty()) {
      std::stable_sort(rest.begin(), rest.end(), key_less);
      r.detached_bodies.push_back(rest.front().first);
    }
  }
  r.open_bodies = clean_bodies(r.open_bodies, {});
  // Collected after the open list is cleaned, so that a body standing in both lists stays open and
  // is dropped from the detached ones.
  std::set<std::string> opens;
  for (const auto& b : r.open_bodies) opens.insert(_body_token(b));
  r.detached_bodies = clean_bodies(r.detached_bodies, opens);

  std::vector<std::string> unchanged_solid;
  for (const auto& b : sources)
    absorb_failure([&] {
      if (!b || !b->isValid()) return;
      const auto before = before_of(_body_token(b));
      const BodyTopologyState after = _body_topology_state_v153(b);
      const bool was_solid = before && before->is_solid;
      // Only a source that was solid, still is and shows no topology change lands here; sources
      // that are no longer valid are passed over.
      if (was_solid && after.is_solid && !_body_topology_changed_v153(before, after)) unchanged_solid.push_back(_body_name(b));
    });
  // One untouched solid is enough to reject the whole result, even if another source was opened
  // properly. The rollback comes before the throw, and no body has been renamed or hidden by then.
  if (!unchanged_solid.empty() || r.open_bodies.empty() || r.detached_bodies.empty()) {
    _rollback_features_v153({attempt.feature});
    throw std::runtime_error(fmt::format(
        "Unstitch false-success rejected: unchangedSolid={} / openBodies={} / detachedBodies={}. The feature was rolled back.",
        quoted_name_list(unchanged_solid), r.open_bodies.size(), r.detached_bodies.size()));
  }
  // Numbers start at 001 and follow the cleaned list, in which sources verified open precede
  // bodies classified by size.
  for (std::size_t i = 0; i < r.open_bodies.size(); ++i) {
    _name_body(r.open_bodies[i], fmt::format("ZR_OpenSource_FacesRemoved_{:03d}", i + 1));
    _show_body(r.open_bodies[i]);
  }
  for (std::size_t i = 0; i < r.detached_bodies.size(); ++i) {
    _name_body(r.detached_bodies[i], fmt::format("ZR_Unstitched_SelectedFaceSurface_{:03d}", i + 1));
    if (show_detached_surfaces)
      _show_body(r.detached_bodies[i]);
    else
      _hide_body(r.detached_bodies[i]);
  }
  // The last two counts are of the raw lists, which can overlap and include bodies sorted out
  // later, so they need not add up to the first two.
  r.report.push_back(fmt::format("Unstitch VERIFIED: openBodies={} detachedBodies={} newBodies={} featureBodies={}",
                                 r.open_bodies.size(), r.detached_bodies.size(), new_bodies.size(), feat_bodies.size()));
  return r;
}

}  // namespace zr_vx_core
