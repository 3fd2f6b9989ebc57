/*
 * Packs a chosen set of neck parts into a job for splitting the source faces, then checks and
 * reads the faces after the split. The job carries outlines in 3-D and 2-D, face tokens and the
 * region's surface functions. After a split, _job_after_split_v1754 widens the token list with the
 * feature's output faces; validation and selection then both sort the job's faces with
 * _classify_job_faces_v152, one reporting a verdict and the other throwing.
 */
#include "zr_vx_core/neck/neck_topology_job.hpp"

#include <fmt/format.h>

#include <set>
#include <stdexcept>

#include "zr_vantro_engine/plane_mapping.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/face_classification.hpp"
#include "zr_vx_core/host/face_identity.hpp"
#include "zr_vx_core/neck/neck_plan.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"

namespace zr_vx_core {

SourceTopologyJob _neck_topology_job_v1754(const RegionPrep* prep,
                                           const std::vector<platform::Ptr<platform::BRepFace>>& comp_faces,
                                           const std::vector<zr_vantro_engine::WaistPart>& parts,
                                           const std::vector<std::int64_t>& selected_indices,
                                           const std::string& label) {
  SourceTopologyJob job;
  job.label = label.empty() ? "Source neck" : label;
  if (prep) job.source_boundary3 = prep->loop_pts;
  std::function<Vec2(const Vec3&)> to2d = prep ? _neck_domain_to2d(*prep) : nullptr;
  // The best-fit plane of the perimeter steps in when the region offers no mapping of its own.
  if (!to2d) to2d = zr_vantro_engine::make_plane_mapping(job.source_boundary3).to2d_fn();

  for (const std::int64_t index : selected_indices) {
    // The sign is tested before the cast, since a negative index would turn into a huge unsigned
    // one. One bad index rejects the whole job.
    if (index < 0 || static_cast<std::size_t>(index) >= parts.size())
      throw std::out_of_range(fmt::format("selected neck part {} is outside the {} part(s)", index, parts.size()));
    job.selected_boundaries3.push_back(parts[static_cast<std::size_t>(index)].points3);
  }
  // The outlines are mapped again from their 3-D points instead of taking the parts' own 2-D
  // points, so they share one domain with the source boundary mapped below.
  for (const auto& outline : job.selected_boundaries3) {
    std::vector<Vec2> mapped;
    mapped.reserve(outline.size());
    for (const Vec3& p : outline) mapped.push_back(to2d(p));
    job.selected_boundaries2.push_back(std::move(mapped));
  }
  for (const auto& face : comp_faces) {
    std::string token = _entity_token(face);
    if (!token.empty()) job.face_tokens.push_back(std::move(token));
  }
  std::vector<Vec2> boundary2;
  boundary2.reserve(job.source_boundary3.size());
  for (const Vec3& p : job.source_boundary3) boundary2.push_back(to2d(p));
  job.source_boundary2 = std::move(boundary2);
  job.to2d = to2d;
  if (prep) {
    job.project = prep->project;
    if (prep->normal_at) {
      // The function is copied into the lambda, so the job does not depend on prep staying alive;
      // the wrapper only adapts the result to an optional.
      auto normal_at = prep->normal_at;
      job.normal_at = [normal_at](const Vec3& p) -> std::optional<Vec3> { return normal_at(p); };
    }
    job.mesh_tol = prep->mesh_tol;
    job.diag = prep->diag;
  }
  return job;
}

// Base tokens come first and repeats are dropped at their second appearance: base A, B with
// feature faces B, C gives A, B, C.
std::vector<std::string> _feature_face_tokens_v1754(const platform::Ptr<platform::Feature>& feature,
                                                    const std::vector<std::string>& base_tokens) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  auto add = [&](const std::string& token) {
    if (token.empty() || !seen.insert(token).second) return;
    out.push_back(token);
  };
  for (const auto& token : base_tokens) add(token);
  try {
    // A missing feature or face list is thrown inside the try on purpose of sharing its handler:
    // it is logged, and the tokens gathered so far are still returned.
    if (!feature) throw platform::HostError("the Split Face feature is missing");
    const auto faces = feature->faces();
    if (!faces) throw platform::HostError("the Split Face feature lists no faces");
    const std::size_t count = faces->count();
    for (std::size_t i = 0; i < count; ++i) add(_entity_token(faces->item(i)));
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
    absorb_failure([&] {
      _log("Split Face output tokens could not be enumerated:\n" + traceback_text(std::current_exception()));
    });
  }
  return out;
}

// Works on a copy, so the caller's job keeps its tokens from before the split; outlines and
// functions carry over unchanged.
SourceTopologyJob _job_after_split_v1754(const SourceTopologyJob& job, const platform::Ptr<platform::Feature>& feature) {
  SourceTopologyJob copy = job;
  copy.face_tokens = _feature_face_tokens_v1754(feature, job.face_tokens);
  return copy;
}

// The split counts as good only if faces lie on both sides and none is ambiguous. Two descendants
// with one on each side pass; a single uncut face on side A fails because side B is empty. The
// text is returned in both cases.
std::pair<bool, std::string> _validate_source_split_v1754(const platform::Ptr<platform::Design>& design,
                                                          const SourceTopologyJob& job) {
  const JobFaceClassification c = _classify_job_faces_v152(design, job);
  std::string diagnostic = fmt::format("descendants={} / sideA={} / sideB={} / ambiguous={}", c.descendants.size(),
                                       c.inside.size(), c.outside.size(), c.ambiguous.size());
  if (!c.ambiguous.empty()) {
    std::string entries;
    // At most six ambiguous faces are spelled out, which keeps the message short; the ambiguous
    // count before it still covers them all.
    for (std::size_t k = 0; k < c.ambiguous.size() && k < 6; ++k) {
      const auto& [face, counts] = c.ambiguous[k];
      // Captured by name: Clang 14 cannot capture a structured binding.
      const std::string id = absorb_failure(
          [&face = face] {
            if (!face) throw platform::HostError("no face");
            const int temp_id = face->tempId();
            return _is_temp_id(temp_id) ? std::to_string(temp_id) : std::string("?");
          },
          std::string("?"));
      if (k) entries += ',';
      entries += fmt::format("T{}:in{}/out{}/edge{}/fail{}", id, counts[0], counts[1], counts[2], counts[3]);
    }
    diagnostic += " / ambiguousCounts=[" + entries + "]";
  }
  const bool ok = !c.descendants.empty() && !c.inside.empty() && !c.outside.empty() && c.ambiguous.empty();
  return {ok, diagnostic};
}

// Checks run from the broadest cause to the narrowest, so the error names the first thing that
// went wrong: no faces at all, then pieces still crossed by the cut, then an empty selection. Each
// message ends with the same counts.
SelectedSourceFaces _selected_source_faces_v1754(const platform::Ptr<platform::Design>& design,
                                                 const SourceTopologyJob& job, bool require_outside) {
  const JobFaceClassification c = _classify_job_faces_v152(design, job);
  const std::string diagnostic = fmt::format("descendants={} / selected={} / unselected={} / ambiguous={}",
                                             c.descendants.size(), c.inside.size(), c.outside.size(),
                                             c.ambiguous.size());
  if (c.descendants.empty()) throw std::runtime_error("no descendant source faces found; " + diagnostic);
  if (!c.ambiguous.empty())
    throw std::runtime_error(
        fmt::format("the neck cut still crosses {} face piece(s); {}", c.ambiguous.size(), diagnostic));
  if (c.inside.empty()) throw std::runtime_error("no source face lies in the selected neck part; " + diagnostic);
  // Without require_outside, a selection that leaves no face on the other side is accepted.
  if (require_outside && c.outside.empty())
    throw std::runtime_error("partial neck selection did not retain an opposite side; " + diagnostic);
  return {c.inside, c.outside, diagnostic};
}

}  // namespace zr_vx_core
