#pragma once
// The directions along which a cut is swept into a ruled splitter: one normal for the whole
// cut, then the world axes ordered by how well they agree with the normals along the cut.
// Signs never matter: scores and the duplicate test use absolute dot products.
#include <utility>
#include <vector>

#include "zr_vx_core/host/cut_job.hpp"

namespace zr_vx_core {

// (primary normal, sampled normals): the job's normal query sampled at about 24 points along
// the cut (every max(1, n / 24)-th point from the first) and averaged without orienting the
// samples; samples that cancel give the middle sample. Without any sample, the normal of the
// job's outline (or of the cut when the outline is empty), else world Z; the sampled list is
// then empty. Never fails because of the query.
std::pair<Vec3, std::vector<Vec3>> _average_cut_normal_v152(const CutJobView& job, const std::vector<Vec3>& points);

// The primary normal first, then X, Y and Z by descending agreement with the sampled normals
// (equal scores keep that order), every direction within about 5.73 degrees of an earlier
// one's line dropped. One to four unit directions.
std::vector<Vec3> _candidate_split_directions_v152(const CutJobView& job, const std::vector<Vec3>& points);

}  // namespace zr_vx_core
