/*
 * Works in two passes over the jobs: the first tries to split along every cut, the second sorts
 * the resulting face pieces against each job's outline and gathers the inside ones. One result
 * object collects features, faces and report lines across both passes. It also serves as the undo
 * list, since any exception from either pass ends in the handler that deletes the features
 * recorded so far.
 */
#include "zr_vx_core/host/partial_source_preparation.hpp"

#include <fmt/format.h>
#include <stdexcept>

#include "zr_vantro_engine/errors.hpp"

#include "zr_vx_core/host/face_classification.hpp"
#include "zr_vx_core/host/face_identity.hpp"
#include "zr_vx_core/host/split_cut_chain.hpp"
#include "zr_vx_core/host/topology_snapshot.hpp"

namespace zr_vx_core {

namespace {

// The job as the split-cut chain reads it: no straddling faces and no validator, so the chain
// skips its focused split and accepts a candidate on its face count.
NeckSplitJob split_job_of(const SourceTopologyJob& job) {
  NeckSplitJob out;
  out.label = job.label;
  out.face_tokens = job.face_tokens;
  out.source_boundary3 = job.source_boundary3;
  out.normal_at = job.normal_at;
  out.mesh_tol = job.mesh_tol;
  out.diag = job.diag;
  return out;
}

std::string counts_text(const std::vector<std::pair<platform::Ptr<platform::BRepFace>, ClassificationCounts>>& ambiguous) {
  std::string out = "[";
  // At most six entries are listed, to keep the error text short. Two entries with counts 1, 2, 0,
  // 3 and 0, 4, 1, 0 give "[(1, 2, 0, 3), (0, 4, 1, 0)]".
  for (std::size_t i = 0; i < ambiguous.size() && i < 6; ++i) {
    const auto& c = ambiguous[i].second;
    out += fmt::format("{}({}, {}, {}, {})", i ? ", " : "", c[0], c[1], c[2], c[3]);
  }
  return out + "]";
}

}  // namespace

PartialSourcePreparation _prepare_partial_source_faces_v152(const platform::Ptr<platform::Component>& root_comp,
                                                            const platform::Ptr<platform::Design>& design,
                                                            const std::vector<SourceTopologyJob>& jobs) {
  // Declared outside the try block so that the handler at the end can still read split_features.
  PartialSourcePreparation out;
  try {
    for (const auto& job : jobs) {
      const auto& cuts = job.cut_polylines3;
      if (cuts.empty()) throw std::runtime_error(fmt::format("{}: partial selection has no synthetic extraction cut", job.label));
      const NeckSplitJob split_job = split_job_of(job);
      // Counts from 1 because i appears in the messages as "cut 1/3"; the cut itself is cuts[i -
      // 1].
      for (std::size_t i = 1; i <= cuts.size(); ++i) {
        std::string failure;
        try {
          const SplitCutResult r = _try_split_cut_v152(root_comp, design, split_job, cuts[i - 1]);
          out.split_features.push_back(r.feature);
          out.report.push_back(fmt::format("{} cut {}/{} Split Face OK: {}", job.label, i, cuts.size(), r.label));
          continue;
        } catch (const zr_vantro_engine::EngineInterrupt&) {
          // An interrupt is not a failed split, so it must not reach the seam test below. The
          // outer handler still rolls back before passing it on.
          throw;
        } catch (const std::exception& e) {
          // The text is kept because the exception is gone once this handler ends, and the final
          // error quotes it.
          failure = e.what();
        }
        // The faces may already be split along the cut by edges of their own.
        const JobFaceClassification c = _classify_job_faces_v152(design, job);
        // The test covers the job's whole outline, not cut i alone: pieces must exist on both
        // sides and none may cross.
        if (!c.descendants.empty() && !c.inside.empty() && !c.outside.empty() && c.ambiguous.empty()) {
          out.report.push_back(fmt::format("{} cut {}/{} already follows existing BRep edges; Split Face was unnecessary.",
                                           job.label, i, cuts.size()));
          continue;
        }
        throw std::runtime_error(
            fmt::format("{} cut {}/{} could not split the source face and does not resolve to an existing BRep seam: {}",
                        job.label, i, cuts.size(), failure));
      }
    }
    // Starts only after the last split of the last job, so the faces collected here come from the
    // final topology and not from a state that a later cut changes.
    for (const auto& job : jobs) {
      const JobFaceClassification c = _classify_job_faces_v152(design, job);
      if (c.descendants.empty()) throw std::runtime_error(fmt::format("{}: no descendant source faces found", job.label));
      if (!c.ambiguous.empty())
        throw std::runtime_error(fmt::format(
            "{}: {} face piece(s) still cross the selected outline; source topology was restored. diagnostics={}",
            job.label, c.ambiguous.size(), counts_text(c.ambiguous)));
      // An empty outside list is accepted here, unlike in the seam test above: a job whose pieces
      // all lie inside is reported with keep=0.
      if (c.inside.empty())
        throw std::runtime_error(
            fmt::format("{}: no source face piece lies inside the selected conversion outline", job.label));
      out.target_faces.insert(out.target_faces.end(), c.inside.begin(), c.inside.end());
      out.report.push_back(fmt::format("{} outline classification OK: detach={} / keep={}", job.label, c.inside.size(),
                                       c.outside.size()));
    }
    // Jobs can yield the same face, which must be listed only once.
    out.target_faces = _dedupe_faces_v152(out.target_faces);
    return out;
  } catch (...) {
    // Runs for interrupts as well as errors, and before the rethrow, so the caller sees the
    // exception with its original type.
    _rollback_split_features_v152(out.split_features);
    throw;
  }
}

void _rollback_split_features_v152(const std::vector<platform::Ptr<platform::Feature>>& features) {
  // A batch deletes its own features and sketches, so both kinds go the same way.
  _rollback_features_v153(features);
}

}  // namespace zr_vx_core
