#pragma once
// One cut across several faces divided into per-face runs. Every dense sample of the cut goes
// to one bounded face (the trimmed-face test first, the faces' display meshes for samples no
// face admits), the owner sequence is steadied against flicker, and neighbouring runs end at
// the point where the cut crosses the edge their faces share. Nothing in the design changes.
#include <string>
#include <utility>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/host/cut_job.hpp"

namespace zr_vx_core {

struct FaceCutSegment {
  platform::Ptr<platform::BRepFace> face;
  std::string face_token;
  int face_index = 0;        // among the usable faces, from 0
  std::vector<Vec3> points;  // at least 2, longer than 1e-09 cm
  std::pair<int, int> sample_range;  // first and last dense sample, inclusive, from 0
};

struct CutPartition {
  std::vector<FaceCutSegment> segments;  // empty on failure
  std::string note;                      // the summary, or the reason of the failure
};

// One face claiming one dense sample of a cut.
struct CutOwnerCandidate {
  int face_index;
  double distance;  // cm
};

// One owner per sample from its candidates (nearest first, never empty): the nearest, except
// that the previous sample's owner keeps the cut while it is a candidate within
// `switch_margin` of the nearest.
std::vector<int> choose_cut_owners(const std::vector<std::vector<CutOwnerCandidate>>& candidates,
                                   double switch_margin);

// Gives each single sample whose two neighbours share another owner to that owner, in place,
// left to right (a change is seen by the next index), in at most three passes. Runs of two or
// more samples stay.
void smooth_owner_spikes(std::vector<int>& owners);

// The runs of `cut_points` over `faces` (the usable ones: present and valid, in order, repeats
// kept), with the note "per-face runs={} / denseSamples={} / parentFaces={} /
// singleOwningFace={} / F{}:{}-{},..." on success. Reads the job's mesh_tol and diag. Fails
// with an empty list and one of "single target face", "cut polyline is too short", "one or more
// target faces have no entity token", "face ownership incomplete at sample {}/{} (tol={}cm)",
// "face run {} -> {} has no reliable shared-edge crossing", "a per-face cut segment is
// degenerate". Errors of the engine's resampling and of the crossing search reach the caller.
CutPartition _partition_cut_by_faces_v1758(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                           const std::vector<Vec3>& cut_points, const CutJobView& job);

}  // namespace zr_vx_core
