/*
 * Splits a cut polyline into consecutive segments that each belong to one face. The cut is thinned
 * and resampled, every sample gets a list of candidate faces, and one owner is chosen per sample
 * with a preference for the previous owner. Samples in a row with the same owner form a run, and
 * neighbouring runs are joined at a crossing on their shared edge. A stage that cannot finish
 * returns no segments, only a note with the reason, so callers get the whole cut or nothing.
 */
#include "zr_vx_core/host/cut_partition.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <map>

#include "zr_vantro_engine/polyline.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/host/vx_calls.hpp"
#include "zr_vx_core/host/cut_polyline.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/face_membership.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/host/shared_edge_crossing.hpp"

namespace zr_vx_core {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

CutPartition failed(std::string note) { return CutPartition{{}, std::move(note)}; }

// Distances to the faces' display meshes, each mesh built on first use and a failed build
// remembered, for the samples that no face admits.
class MeshDistances {
 public:
  MeshDistances(const std::vector<platform::Ptr<platform::BRepFace>>& faces, const CutJobView& job)
      : faces_(faces), tol_(std::max({4.0 * job.mesh_tol, CUT_DISTANCE_DIAG_FRACTION * job.diag, CUT_DISTANCE_FLOOR})) {}

  double operator()(int face_index, const Vec3& p) {
    auto it = cache_.find(face_index);
    if (it == cache_.end()) it = cache_.emplace(face_index, build(face_index)).first;
    const ProjectionPtr& proj = it->second;
    // Infinity stands for "no distance available"; the caller's isfinite test then drops the face.
    if (!proj) return kInf;
    try {
      if (!proj->valid()) return kInf;
      const ProjectionHit hit = proj->project(p);
      return hit.ok ? hit.dist : kInf;
    } catch (...) {
      rethrow_interrupt();
      return kInf;
    }
  }

 private:
  ProjectionPtr build(int face_index) const {
    try {
      const FaceTessellation mesh = _triangle_mesh_nodes_and_indices(faces_[face_index], tol_);
      return _make_tri_projection(mesh.nodes, mesh.indices).first;
    } catch (...) {
      rethrow_interrupt();
      return nullptr;
    }
  }

  // Held by reference: the vector must outlive this object and keep its order, because the cache
  // keys are indices into it.
  const std::vector<platform::Ptr<platform::BRepFace>>& faces_;
  double tol_;
  std::map<int, ProjectionPtr> cache_;
};

// The candidates of one sample, nearest first (equal distances keep face order); empty when no
// face claims it.
std::vector<CutOwnerCandidate> sample_candidates(const std::vector<platform::Ptr<platform::BRepFace>>& held,
                                         const Vec3& sample, double assign_tol, MeshDistances& mesh_distance) {
  std::vector<CutOwnerCandidate> out;
  for (int fi = 0; fi < static_cast<int>(held.size()); ++fi) {
    const FaceMembership m = _face_point_membership_v1758(held[fi], sample);
    // Being on the face is not enough; the distance must also stay within six tolerances, so 0.06
    // cm for an assign_tol of 0.01 cm.
    if (m.on_face && m.distance <= 6.0 * assign_tol) out.push_back({fi, m.distance});
  }
  if (out.empty()) {
    // The trimmed test admits no face (typically on or just beside a shared edge): the display
    // meshes cover exactly the trimmed faces, so the nearest ones claim the sample.
    std::vector<CutOwnerCandidate> meshed;
    for (int fi = 0; fi < static_cast<int>(held.size()); ++fi) {
      const double d = mesh_distance(fi, sample);
      if (std::isfinite(d)) meshed.push_back({fi, d});
    }
    if (!meshed.empty()) {
      // The nearest mesh must lie within eight tolerances, and others join it only within a
      // quarter tolerance. With assign_tol 0.01 cm, distances of 0.030, 0.032 and 0.040 leave the
      // first two, since the limit is 0.0325.
      double best = kInf;
      for (const auto& c : meshed) best = std::min(best, c.distance);
      if (best <= 8.0 * assign_tol)
        for (const auto& c : meshed)
          if (c.distance <= best + 0.25 * assign_tol) out.push_back(c);
    }
  }
  // choose_cut_owners reads front() as the nearest face, so this order is part of what it relies
  // on.
  std::stable_sort(out.begin(), out.end(), [](const CutOwnerCandidate& a, const CutOwnerCandidate& b) { return a.distance < b.distance; });
  return out;
}

struct Run {
  int owner, first, last;
};

// Both ends of a run are inclusive. Owners 0,0,1,1,1,0 give face 0 for samples 0-1, face 1 for 2-4
// and face 0 again for 5-5, so one face can own several runs.
std::vector<Run> owner_runs(const std::vector<int>& owners) {
  std::vector<Run> runs;
  for (int i = 0; i < static_cast<int>(owners.size()); ++i) {
    if (runs.empty() || runs.back().owner != owners[i])
      runs.push_back({owners[i], i, i});
    else
      runs.back().last = i;
  }
  return runs;
}

}  // namespace

// One owner per sample: the nearest candidate, except that the previous owner keeps the cut
// while it stays a candidate within `switch_margin` of the nearest.
std::vector<int> choose_cut_owners(const std::vector<std::vector<CutOwnerCandidate>>& candidates, double switch_margin) {
  // Every candidate list must be non-empty and sorted by distance, since front() is read without a
  // check. The partition returns early on an empty list for this reason.
  std::vector<int> owners;
  std::optional<int> previous;
  for (const auto& cands : candidates) {
    int owner = cands.front().face_index;
    if (previous) {
      for (const auto& c : cands)
        if (c.face_index == *previous) {
          // With a margin of 0.01 and the nearest face at 0.002, the previous owner keeps the
          // sample at 0.009 but loses it at 0.013. This stops the owner from flickering where two
          // faces are almost equally near.
          if (c.distance <= cands.front().distance + switch_margin) owner = *previous;
          break;
        }
    }
    owners.push_back(owner);
    previous = owner;
  }
  return owners;
}

// Removes single-sample spikes in place, in at most three passes.
void smooth_owner_spikes(std::vector<int>& owners) {
  // Changes are made in place, so later samples in the same pass see them: 0,1,0,1,0 becomes all 0
  // in one pass. The first and last samples never change, and a pair such as 0,1,1,0 stays.
  const int n = static_cast<int>(owners.size());
  for (int pass = 0; pass < 3; ++pass) {
    bool changed = false;
    for (int i = 1; i + 1 < n; ++i) {
      if (owners[i - 1] == owners[i + 1] && owners[i] != owners[i - 1]) {
        owners[i] = owners[i - 1];
        changed = true;
      }
    }
    if (!changed) break;
  }
}

CutPartition _partition_cut_by_faces_v1758(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                           const std::vector<Vec3>& cut_points, const CutJobView& job) {
  const double mesh_tol = job.mesh_tol;
  const double diag = job.diag;

  // From here on face indices refer to this filtered list, including the owner index stored in the
  // segments; they differ from positions in the input once an invalid face has been dropped.
  std::vector<platform::Ptr<platform::BRepFace>> held;
  for (const auto& f : faces)
    if (f && f->isValid()) held.push_back(f);
  if (held.size() < 2) return failed("single target face");

  const std::vector<Vec3> cleaned = _decimate_open_polyline_v152(cut_points, 160, std::max(0.01 * mesh_tol, PARTITION_DECIMATE_FLOOR));
  if (cleaned.size() < 2) return failed("cut polyline is too short");
  const double cut_length = std::max(_polyline_length3(cleaned), PARTITION_CUT_LENGTH_FLOOR);
  const int face_count = static_cast<int>(held.size());
  // The count grows with the number of faces but never falls below the points already in the
  // cleaned cut. Two faces ask for 56 samples; seven would ask for 196 and are capped at 192.
  const int target_count =
      std::max(static_cast<int>(cleaned.size()), std::min(192, std::max(48, 28 * face_count)));
  vx_require_engine();
  const std::vector<Vec3> dense = zr_vantro_engine::resample_polyline3(cleaned, target_count);
  const int n = static_cast<int>(dense.size());
  // The later thresholds are multiples of this value, so changing it shifts candidate limits,
  // owner switching, the crossing search and point spacing together.
  const double assign_tol = std::max({8.0 * mesh_tol, CUT_ASSIGN_FRACTION * diag, CUT_ASSIGN_FRACTION * cut_length, CUT_ASSIGN_FLOOR});

  std::vector<std::string> tokens;
  for (const auto& f : held) {
    // Tokens stay parallel to held and are checked before sampling the faces, so a face without
    // one fails early.
    tokens.push_back(_entity_token(f));
    if (tokens.back().empty()) return failed("one or more target faces have no entity token");
  }

  MeshDistances mesh_distance(held, job);
  std::vector<std::vector<CutOwnerCandidate>> candidates;
  candidates.reserve(n);
  for (int i = 0; i < n; ++i) {
    auto cands = sample_candidates(held, dense[i], assign_tol, mesh_distance);
    if (cands.empty())
      return failed(fmt::format("face ownership incomplete at sample {}/{} (tol={}cm)", i + 1, n,
                                zr_vantro_engine::py_format_g(assign_tol, 4)));
    candidates.push_back(std::move(cands));
  }

  std::vector<int> owners = choose_cut_owners(candidates, std::max(0.08 * assign_tol, WELD_TOLERANCE));
  // Smoothing must precede the runs: a lone stray sample would become a run of its own and need
  // two shared-edge crossings.
  smooth_owner_spikes(owners);
  const std::vector<Run> runs = owner_runs(owners);

  std::vector<Vec3> crossings;
  for (std::size_t k = 0; k + 1 < runs.size(); ++k) {
    const Run& a = runs[k];
    const Run& b = runs[k + 1];
    // The change of face lies between the last sample of one run and the first of the next, so
    // these two points bound the search.
    auto cross = _shared_edge_crossing_v1758(held[a.owner], held[b.owner], dense[a.last], dense[b.first], assign_tol);
    if (!cross)
      return failed(fmt::format("face run {} -> {} has no reliable shared-edge crossing", a.owner + 1, b.owner + 1));
    crossings.push_back(*cross);
  }

  const double min_step = 0.01 * assign_tol;
  CutPartition out;
  std::string run_text;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const Run& r = runs[k];
    // With R runs there are R - 1 crossings: run k starts at crossing k - 1 and ends at crossing
    // k, while the outer ends use the cut's own first and last samples.
    std::vector<Vec3> pts{k > 0 ? crossings[k - 1] : dense[r.first]};
    auto append = [&](const Vec3& p) {
      // Compares with the last point kept, not the last one seen, so a series of tiny steps still
      // adds a point once they add up to more than min_step.
      if (_dist(p, pts.back()) > min_step) pts.push_back(p);
    };
    for (int i = r.first; i <= r.last; ++i) append(dense[i]);
    // The end point passes the same filter; when it lies within min_step of the last kept point,
    // that point closes the segment.
    append(k + 1 < runs.size() ? crossings[k] : dense[r.last]);
    if (pts.size() < 2 || _polyline_length3(pts) <= DEGENERATE_CUT_SEGMENT) return failed("a per-face cut segment is degenerate");
    out.segments.push_back(FaceCutSegment{held[r.owner], tokens[r.owner], r.owner, std::move(pts), {r.first, r.last}});
    if (!run_text.empty()) run_text += ",";
    // The note counts from 1 while the segment fields count from 0: owner 0 with samples 0 to 20
    // reads "F1:1-21".
    run_text += fmt::format("F{}:{}-{}", r.owner + 1, r.first + 1, r.last + 1);
  }
  out.note = fmt::format("per-face runs={} / denseSamples={} / parentFaces={} / singleOwningFace={} / {}",
                         out.segments.size(), n, face_count, out.segments.size() == 1 ? "ON" : "OFF", run_text);
  return out;
}

}  // namespace zr_vx_core
