#pragma once
// What the split-cut tools read of a split job. Both kinds of job (a region's source topology
// job and a neck cut's job) carry these values; the tools take this view so that they serve
// either. A value a job does not carry reads as its default.
#include <vector>

#include "zr_vx_core/host/face_normal_sampler.hpp"
#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/host/neck_split_job.hpp"

namespace zr_vx_core {

struct CutJobView {
  double mesh_tol = 0.0;  // cm
  double diag = 0.0;      // cm
  NormalAtFn normal_at;   // empty: none
  std::vector<Vec3> source_boundary3;
};

inline CutJobView cut_job_view(const NeckSplitJob& job) {
  return CutJobView{job.mesh_tol, job.diag, job.normal_at, job.source_boundary3};
}

}  // namespace zr_vx_core
