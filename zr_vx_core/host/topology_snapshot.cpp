/*
 * Reads bodies through the host into plain snapshots and compares them, to tell whether a removal
 * opened a body and whether a rollback restored it. Both snapshot kinds take flags and counts from
 * one helper and differ only in area: one measures the whole body, the other a removal's faces and
 * their neighbours. A local snapshot must be taken before the removal, since its face tokens are
 * what the later reading looks up. Host reads are wrapped one by one, so a failed read costs one
 * value and not the snapshot. Deleting features and finding the target faces again serve the path
 * after a failed removal.
 */
#include "zr_vx_core/host/topology_snapshot.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/api/application.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/face_classification.hpp"
#include "zr_vx_core/host/face_identity.hpp"
#include "zr_vx_core/host/is_valid.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/shell/handles.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

// Doubled braces are fmt's escape for literal ones; flags are spelled True and False, and the area
// goes through py_repr, so the text reads as a Python dict.
std::string format_topology_state(const BodyTopologyState& s) {
  auto b = [](bool v) { return v ? "True" : "False"; };
  return fmt::format("{{'valid': {}, 'is_solid': {}, 'faces': {}, 'edges': {}, 'shells': {}, 'open_edges': {}, 'area': {}}}",
                     b(s.valid), b(s.is_solid), s.faces, s.edges, s.shells, s.open_edges,
                     zr_vantro_engine::py_repr(s.area));
}

// An empty list gives "[]". Names are not escaped, so a quote inside a name appears as it is.
std::string quoted_name_list(const std::vector<std::string>& names) {
  std::string s = "[";
  for (std::size_t i = 0; i < names.size(); ++i) s += (i ? ", '" : "'") + names[i] + "'";
  return s + "]";
}

namespace {

// Every field but the area.
BodyTopologyState counts_of(const platform::Ptr<platform::BRepBody>& body) {
  // The area stays 0.0 here, and both callers that measure rely on that: the local ones add to it
  // face by face.
  BodyTopologyState s;
  if (!_is_valid(body)) return s;
  s.valid = true;
  absorb_failure([&] { s.is_solid = body->isSolid(); });
  absorb_failure([&] { s.faces = static_cast<std::int64_t>(require_handle(body->faces(), "body faces")->count()); });
  absorb_failure([&] {
    auto edges = require_handle(body->edges(), "body edges");
    s.edges = static_cast<std::int64_t>(edges->count());
    std::int64_t open = 0;
    for (std::int64_t i = 0; i < s.edges; ++i) {
      // Wrapped per edge, so an edge that cannot be read is left out of the open count and the
      // others are still examined.
      absorb_failure([&] {
        auto edge = require_handle(edges->item(static_cast<std::size_t>(i)), "edge");
        if (require_handle(edge->faces(), "edge faces")->count() < 2) ++open;
      });
    }
    s.open_edges = open;
  });
  absorb_failure([&] { s.shells = static_cast<std::int64_t>(require_handle(body->shells(), "body shells")->count()); });
  return s;
}

double face_area(const platform::Ptr<platform::BRepFace>& face) {
  return absorb_failure([&] { return face->area(); }, 0.0);
}

}  // namespace

BodyTopologyState _body_topology_state_v153(const platform::Ptr<platform::BRepBody>& body) {
  BodyTopologyState s = counts_of(body);
  if (s.valid) absorb_failure([&] { s.area = body->area(); });
  return s;
}

LocalTopologySnapshot _local_topology_snapshot(const platform::Ptr<platform::BRepBody>& body,
                                               const std::vector<platform::Ptr<platform::BRepFace>>& removed) {
  LocalTopologySnapshot snap;
  snap.body_token = _body_token(body);
  snap.state = counts_of(body);
  if (!snap.state.valid) return snap;
  std::set<std::string> seen;
  std::vector<platform::Ptr<platform::BRepFace>> faces;
  // Admits a face once, and only if it belongs to this body and has a token. It appends to both
  // lists together, so faces[i] always matches face_tokens[i].
  const auto take = [&](const platform::Ptr<platform::BRepFace>& f) {
    if (!f || _body_token(_body_from_face(f)) != snap.body_token) return;
    const std::string t = _entity_token(f);
    if (t.empty() || !seen.insert(t).second) return;
    snap.face_tokens.push_back(t);
    faces.push_back(f);
  };
  for (const auto& f : removed) take(f);
  // Fixed before the walk because take() appends to the same list. With 2 removed faces and 3
  // neighbours the list grows to 5, yet only the first 2 are expanded, so the snapshot stops at
  // one ring of neighbours.
  const std::size_t own = faces.size();
  for (std::size_t i = 0; i < own; ++i)
    absorb_failure([&] {
      auto edges = require_handle(faces[i]->edges(), "face edges");
      for (std::size_t e = 0; e < edges->count(); ++e)
        absorb_failure([&] {
          auto beside = require_handle(require_handle(edges->item(e), "edge")->faces(), "edge faces");
          for (std::size_t k = 0; k < beside->count(); ++k) take(beside->item(k));
        });
    });
  for (const auto& f : faces) snap.state.area += face_area(f);
  return snap;
}

std::optional<BodyTopologyState> _local_topology_state(const platform::Ptr<platform::Design>& design,
                                                       const platform::Ptr<platform::BRepBody>& body,
                                                       const LocalTopologySnapshot& snap) {
  BodyTopologyState s = counts_of(body);
  if (!s.valid) return s;
  for (const auto& token : snap.face_tokens) {
    std::vector<platform::Ptr<platform::BRepFace>> found;
    // One token can yield several entities, so the results are narrowed to faces of the snapshot's
    // body. A failed lookup counts as finding nothing.
    for (const auto& e : absorb_failure([&] { return design->findEntityByToken(token); },
                                        std::vector<platform::Ptr<platform::Base>>{}))
      if (auto f = std::dynamic_pointer_cast<platform::BRepFace>(e); f && _body_token(_body_from_face(f)) == snap.body_token)
        found.push_back(f);
    // None found means the face is gone, several that it was divided; either way the areas are not
    // comparable, and _body_topology_changed_v153 reads the empty result as a change.
    if (found.size() != 1) return std::nullopt;
    s.area += face_area(found.front());
  }
  return s;
}

bool _body_topology_changed_v153(const std::optional<BodyTopologyState>& before,
                                 const std::optional<BodyTopologyState>& after) {
  if (!before || !after) return true;
  const auto& a = *before;
  const auto& b = *after;
  if (a.valid != b.valid || a.is_solid != b.is_solid || a.faces != b.faces || a.edges != b.edges ||
      a.shells != b.shells || a.open_edges != b.open_edges)
    return true;
  const double a0 = a.area, a1 = b.area;
  // The limit grows with the area: at 50 cm² it is 5e-7, while below 0.1 cm² the floor of 1e-9
  // governs. A difference exactly at the limit is no change.
  return std::abs(a1 - a0) > std::max(AREA_CHANGE_FLOOR, AREA_CHANGE_FRACTION * std::max(std::abs(a0), std::abs(a1)));
}

std::pair<bool, BodyTopologyState> _verified_open_source_v153(const std::optional<BodyTopologyState>& before,
                                                              const platform::Ptr<platform::BRepBody>& body) {
  // This measures the whole body's area, so `before` must come from _body_topology_state_v153; a
  // local snapshot's partial area would register as a change by itself. An absent `before` also
  // counts as changed, leaving only the open and not-solid tests to decide.
  const BodyTopologyState after = _body_topology_state_v153(body);
  if (!after.valid) return {false, after};
  const bool changed = _body_topology_changed_v153(before, after);
  return {!after.is_solid && after.open_edges > 0 && changed, after};
}

void pump_host_events() {
  absorb_failure([] {
    auto app = state()._app ? state()._app : platform::Application::get();
    if (app) app->doEvents();
  });
}

void _rollback_features_v153(const std::vector<platform::Ptr<platform::Feature>>& features) {
  for (auto it = features.rbegin(); it != features.rend(); ++it) {
    const auto& f = *it;
    // Validity is checked at each turn, as deleting a later feature may already have invalidated
    // this one. A failure is confined to its feature, so the earlier ones are still deleted.
    absorb_failure([&] {
      if (f && f->isValid()) f->deleteMe();
    });
  }
  pump_host_events();
}

std::vector<platform::Ptr<platform::BRepFace>> _resolve_source_target_faces_v153(
    const platform::Ptr<platform::Design>& design, const std::vector<SourceTopologyJob>& partial_jobs,
    const std::vector<std::string>& full_tokens) {
  std::vector<platform::Ptr<platform::BRepFace>> out;
  for (const auto& job : partial_jobs) {
    // Classified afresh against the current design, since face handles held from before the
    // rollback may no longer be valid.
    const JobFaceClassification c = _classify_job_faces_v152(design, job);
    if (c.descendants.empty() || c.inside.empty() || !c.ambiguous.empty())
      throw std::runtime_error(
          fmt::format("{}: conversion-area faces could not be re-resolved after Unstitch rollback", job.label));
    out.insert(out.end(), c.inside.begin(), c.inside.end());
  }
  for (const auto& f : _resolve_faces_from_tokens_v152(design, full_tokens)) out.push_back(f);
  // A face can be both inside a partial job and named by a whole-face token, so the joined list
  // may hold it twice until here.
  return _dedupe_faces_v152(out);
}

}  // namespace zr_vx_core
