/*
 * Records the meshes a conversion is about to work on and later compares them with the mesh bodies
 * the root component reports. The targets are read first, with token and name kept as text,
 * because a body handle may no longer be valid once the design has changed. The evidence object
 * then matches its copy of that set by handle, token or name. Mesh readings that fail become -1,
 * an empty string or a missing value rather than an error for the caller.
 */
#include "zr_vx_core/host/conversion_evidence.hpp"

#include <algorithm>
#include <iterator>

#include "zr_vx_core/host/form_session.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {
namespace {

using platform::Ptr;

// A token or name read on its own; empty when it is absent or cannot be read.
template <class Fn>
std::string read_text(Fn&& read) {
  return absorb_failure([&] { return std::string(read()); }, std::string());
}

// The inputs are sets because set_intersection needs both ranges sorted; a text shared by both
// counts once.
std::size_t shared_count(const std::set<std::string>& a, const std::set<std::string>& b) {
  std::vector<std::string> both;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
  return both.size();
}

}  // namespace

QuadMeshTargetSet _prepare_quad_mesh_targets(const std::vector<Ptr<platform::MeshBody>>& mesh_bodies) {
  QuadMeshTargetSet set;
  for (const auto& m : mesh_bodies) {
    if (_is_valid(m)) set.valid.push_back(m);
  }
  for (const auto& body : set.valid) {
    TargetMeshRecord record{body, read_text([&] { return body->entityToken(); }), read_text([&] { return body->name(); })};
    if (!record.token.empty()) set.target_tokens.insert(record.token);
    if (!record.name.empty()) set.target_names.insert(record.name);
    set.target_records.push_back(std::move(record));
  }
  return set;
}

QuadMeshConversionEvidence::QuadMeshConversionEvidence(Ptr<platform::Application> app, Ptr<platform::Component> root_comp,
                                                       std::optional<int> baseline_form_count,
                                                       const QuadMeshTargetSet& targets, Ptr<platform::FormFeature> form_feat)
    : app_(std::move(app)),
      root_comp_(std::move(root_comp)),
      baseline_form_count_(baseline_form_count),
      targets_(targets),
      form_feat_(std::move(form_feat)) {}

int QuadMeshConversionEvidence::_mesh_count() const {
  // Missing handles are raised as HostError so that they end in -1 just like a failed host call; 0
  // then means a collection that was read and is empty.
  return absorb_failure(
      [&] {
        if (!root_comp_) throw platform::HostError("no root component");
        auto meshes = root_comp_->meshBodies();
        if (!meshes) throw platform::HostError("no mesh bodies");
        return static_cast<int>(meshes->count());
      },
      -1);
}

int QuadMeshConversionEvidence::_ts_bodies_now() {
  // The handle found by the lookup replaces the member, so form_feat() returns the replacement
  // after this call.
  if (!_is_valid(form_feat_)) form_feat_ = _resolve_open_form_feature(app_, root_comp_, baseline_form_count_).feature;
  return _form_tspline_count(form_feat_);
}

TargetMeshStatus QuadMeshConversionEvidence::_target_mesh_status() const {
  std::set<std::string> current_tokens, current_names;
  bool readable = false;
  try {
    if (!root_comp_) throw platform::HostError("no root component");
    auto meshes = root_comp_->meshBodies();
    if (!meshes) throw platform::HostError("no mesh bodies");
    const std::size_t count = meshes->count();
    for (std::size_t i = 0; i < count; ++i) {
      auto item = meshes->item(i);
      if (!_is_valid(item)) continue;
      const std::string token = read_text([&] { return item->entityToken(); });
      if (!token.empty()) current_tokens.insert(token);
      const std::string name = read_text([&] { return item->name(); });
      if (!name.empty()) current_names.insert(name);
      // Set even if both token and name came back empty: one valid body is enough for the
      // inventory to count as readable.
      readable = true;
    }
  } catch (...) {
    // This has to come first in the catch-all, or an interrupt would be reported as an unreadable
    // inventory.
    rethrow_interrupt();
    return {std::nullopt, "root mesh inventory unreadable"};
  }
  int remaining = 0, direct_valid = 0;
  for (const auto& r : targets_.target_records) {
    const bool still_valid = _is_valid(r.body);
    if (still_valid) ++direct_valid;
    // A record counts once whichever test matches, and an empty token or name matches nothing.
    // With three records, one still valid, one found only by name and one not found, remaining is
    // 2 and direct_valid is 1.
    const bool present = still_valid || (!r.token.empty() && current_tokens.count(r.token)) ||
                         (!r.name.empty() && current_names.count(r.name));
    if (present) ++remaining;
  }
  // The two match figures compare sets while the first one counts records, so they can differ: one
  // body passed in twice can give exactTargets=2/2 with tokenMatches=1.
  std::string detail = "exactTargets=" + std::to_string(remaining) + "/" + std::to_string(targets_.target_records.size()) +
                       " / directValid=" + std::to_string(direct_valid) +
                       " / tokenMatches=" + std::to_string(shared_count(targets_.target_tokens, current_tokens)) +
                       " / nameMatches=" + std::to_string(shared_count(targets_.target_names, current_names));
  // A collection that reports bodies none of which can be read tells nothing about the targets.
  if (!readable && _mesh_count() > 0) return {std::nullopt, detail + " / inventory not readable"};
  // An empty collection also gets here, so a remaining count of 0 is a real answer and differs
  // from having no value.
  return {remaining, detail};
}

void QuadMeshConversionEvidence::_hide_source_meshes() const {
  int hidden = 0;
  for (const auto& body : targets_.valid) {
    // Absorbed body by body, so that a failure on one mesh does not leave the following ones
    // visible.
    absorb_failure([&] {
      if (body && body->isValid() && body->isLightBulbOn(false)) ++hidden;
    });
  }
  if (hidden > 0) _log("AUTOB[6] retained source MeshBody hidden after successful New Body conversion: " + std::to_string(hidden));
}

}  // namespace zr_vx_core
