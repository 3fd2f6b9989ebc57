/*
 * Keeps a build's records: the report, the merged pitch facts and the body behind each cage quad.
 * record_item_bodies files body tokens in bodies_by_group under numbered item names, and the quad
 * queries later match a quad's group name against those keys, so items must be recorded before
 * their quads are asked about. One shared walk over the quads serves the token list, the cage
 * filter and the body numbering. An empty token stands for a body that is unknown or ambiguous.
 */
#include <algorithm>
#include <map>
#include <set>

#include <fmt/format.h>

#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

// The run settings are copied out of the request, so later changes to `run` leave request.run as
// it was.
BuildRunState::BuildRunState(const BuildRequest& request)
    : req(request), run(std::make_shared<RunSettings>(request.run)), builder(request.weld_tol_cm), raw_builder(request.weld_tol_cm) {}

void report_line(BuildRunState& s, const std::string& line) {
  s.report.push_back(line);
  _log(line);
}

void BuildRunState::stage(const std::string& name) const {
  if (req.on_stage) req.on_stage(name);
}

void BuildRunState::merge_fallback_pitch_info(const BuildPitchFacts* info) {
  if (!info) return;
  const double actual = info->actual_min_mesh_pitch.value_or(0.0);
  const double prior = mesh_accuracy_info.actual_min_mesh_pitch.value_or(0.0);
  // Keeps the smallest positive pitch: prior 0.05 and actual 0.03 give 0.03, while a missing or
  // zero actual leaves the prior value alone.
  if (actual > 0.0) mesh_accuracy_info.actual_min_mesh_pitch = prior > 0.0 ? std::min(prior, actual) : actual;
  mesh_accuracy_info.requested_min_mesh_pitch = run->MIN_MESH_PITCH_CM;
  mesh_accuracy_info.pitch_limit_active =
      mesh_accuracy_info.pitch_limit_active.value_or(false) || info->pitch_limit_active.value_or(false);
  // A verdict already recorded survives the merge; only an unset one becomes Undetermined.
  if (mesh_accuracy_info.requested_tolerance_met == ToleranceState::NotRecorded)
    mesh_accuracy_info.requested_tolerance_met = ToleranceState::Undetermined;
}

void record_item_bodies(BuildRunState& s, const char* item_name, const std::vector<std::vector<std::size_t>>& items) {
  for (std::size_t n = 0; n < items.size(); ++n) {
    // Numbering starts at 001. The entry is created even when no body can be read, so its quads
    // still match a key and get the empty token.
    auto& bodies = s.bodies_by_group[fmt::format("{}_{:03d}", item_name, n + 1)];
    for (const std::size_t f : items[n]) {
      const auto body = absorb_failure([&] { return s.req.faces.at(f)->body(); }, platform::Ptr<platform::BRepBody>());
      if (body) bodies.insert(absorb_failure([&] { return body->entityToken(); }, std::string()));
    }
  }
}

namespace {

// The one body token of `tokens`, empty for none or several.
std::string one_token(const std::set<std::string>& tokens) {
  return tokens.size() == 1 ? *tokens.begin() : std::string();
}

}  // namespace

namespace {

// The body token of the quads of group `group`: that of the first item whose group it is or whose
// name and "_" it starts with, empty for none or several bodies.
std::string group_body_token(const BuildRunState& s, const std::string& group) {
  for (const auto& [key, tokens] : s.bodies_by_group) {
    // The underscore test keeps numbers apart: key "X_100" takes group "X_100_a" but not "X_1000",
    // whose next character is '0'.
    const bool of_item = group == key || (group.size() > key.size() && group[key.size()] == '_' &&
                                          group.compare(0, key.size(), key) == 0);
    if (of_item) return one_token(tokens);
  }
  return {};
}

// Calls `each(q, token)` for each quad of `cage` in order with its body token, found once per
// group: a cage of many items holds a hundred thousand quads in a few hundred groups, and its
// bodies are asked for again as each face of a closed region is laid.
template <class Each>
void for_each_quad_body(const BuildRunState& s, const QuadObjBuilder& cage, Each each) {
  // Map nodes stay put on insertion, so the pointers below remain valid, and callers may tell a
  // change of group by the token's address.
  std::map<std::string, std::string> body_of_group;
  const std::string* group = nullptr;
  const std::string* token = nullptr;
  for (std::size_t q = 0; q < cage.quads.size(); ++q) {
    const std::string& g = cage.quads[q].first;
    if (!group || g != *group) {
      const auto [it, fresh] = body_of_group.try_emplace(g);
      if (fresh) it->second = group_body_token(s, g);
      group = &it->first;
      token = &it->second;
    }
    each(q, *token);
  }
}

}  // namespace

std::vector<std::string> quad_body_tokens(const BuildRunState& s, const QuadObjBuilder& cage) {
  std::vector<std::string> out;
  out.reserve(cage.quads.size());
  for_each_quad_body(s, cage, [&](std::size_t, const std::string& token) { out.push_back(token); });
  return out;
}

QuadObjBuilder cage_of_bodies(const BuildRunState& s, const QuadObjBuilder& cage, const std::set<std::string>& bodies) {
  QuadObjBuilder out(cage._tol);
  // All vertices are kept, even those no remaining quad uses, so vertex positions are the same as
  // in `cage`.
  out.vertices = cage.vertices;
  const std::string* last = nullptr;
  bool keep = false;
  for_each_quad_body(s, cage, [&](std::size_t q, const std::string& token) {
    if (&token != last) {
      last = &token;
      // A quad whose body is unknown is kept whatever `bodies` holds.
      keep = token.empty() || bodies.count(token) > 0;
    }
    if (keep) out.quads.push_back(cage.quads[q]);
  });
  return out;
}

std::string faces_body_token(const BuildRunState& s, const std::vector<std::size_t>& positions) {
  std::set<std::string> tokens;
  for (const std::size_t f : positions) {
    const auto body = absorb_failure([&] { return s.req.faces.at(f)->body(); }, platform::Ptr<platform::BRepBody>());
    // A face without a readable body adds the empty token, so mixed with a readable one it makes
    // two tokens and the answer is empty.
    tokens.insert(body ? absorb_failure([&] { return body->entityToken(); }, std::string()) : std::string());
  }
  return one_token(tokens);
}

CageBodies cage_bodies(const BuildRunState& s, const std::vector<std::size_t>* added_item, std::size_t added_quads) {
  CageBodies out;
  std::map<std::string, int> numbers;
  auto number = [&](const std::string& token) {
    // Numbers follow first appearance: tokens A, B, A give 0, 1, 0, and an empty token gives -1.
    return token.empty() ? -1 : numbers.try_emplace(token, static_cast<int>(numbers.size())).first->second;
  };
  out.quad_body.reserve(s.builder.quads.size() + added_quads);
  const std::string* last = nullptr;
  int last_number = -1;
  for_each_quad_body(s, s.builder, [&](std::size_t, const std::string& token) {
    if (&token != last) {
      last = &token;
      last_number = number(token);
    }
    out.quad_body.push_back(last_number);
  });
  // The added item's quads are numbered last, so they must follow the builder's quads in the
  // caller's order too.
  if (added_item) out.quad_body.insert(out.quad_body.end(), added_quads, number(faces_body_token(s, *added_item)));
  const double epsilon = std::max(OBJ_EPSILON_FLOOR, s.builder._tol * OBJ_EPSILON_FRACTION);
  out.contact_depth = std::max(epsilon, 2.0 * s.item_deviation.surface);
  return out;
}

std::vector<std::string> collect_face_tokens(const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  std::vector<std::string> out;
  for (const auto& f : faces) {
    std::string t = _entity_token(f);
    // Faces without a token are dropped, so positions in the result need not match those in
    // `faces`.
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

bool any_edge_shared(const SegmentMap<std::int64_t>* edge_share) {
  if (!edge_share) return false;
  for (const auto& [key, count] : *edge_share)
    if (count > 1) return true;
  return false;
}

bool matches_no_stitched_body(const platform::Ptr<platform::BRepBody>& body,
                              const std::vector<platform::Ptr<platform::BRepBody>>& stitched_detached_bodies) {
  // Bodies are compared by token, not by pointer; an empty stitched list gives true.
  const std::string key = _body_token(body);
  for (const auto& s : stitched_detached_bodies)
    if (_body_token(s) == key) return false;
  return true;
}

// Exceptions that share a segment key collapse into one entry.
std::unordered_set<SegmentKey> direct_exception_keys(const std::vector<PitchCapException>& boundary_direct_exceptions) {
  std::unordered_set<SegmentKey> keys;
  for (const auto& e : boundary_direct_exceptions) keys.insert(std::get<0>(e));
  return keys;
}

}  // namespace zr_vx_core
