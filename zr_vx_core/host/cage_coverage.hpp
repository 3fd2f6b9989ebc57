#pragma once
// Whether a cage lies over the faces it was made from: points of each face, taken on a lattice of
// its parameter box where the host's evaluator says the parameter lies on the face, each held to
// the nearest point of the cage's quads (each quad as its two triangles). A face part over which
// no quad lies has points far from every quad.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/api/brep.hpp"
#include "platform/api/design.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/host/tolerances.hpp"

namespace zr_vx_core {

// The points (cm) of `face` at the nodes of an n x n lattice over its parameter box (each node
// at the middle of its cell) whose parameter lies on the face.
std::vector<zr_vantro_engine::Vec3> _face_sample_points(const platform::Ptr<platform::BRepFace>& face, int n);

// How one face lies under a cage: its sample points, those off the cage, and the farthest of
// those (cm).
struct FaceCoverage {
  std::size_t points = 0, uncovered = 0;
  double farthest = 0.0;
};

// The sample points of `faces` that lie farther than `reach` from every quad of `cage` (both
// in the same unit), and farther than `sag_share` of the longest side of the nearest triangle
// besides: in all, the farthest of them, the first face (its place in `faces`) that has one,
// and face by face.
struct CoverageGap {
  std::size_t points = 0, uncovered = 0;
  double farthest = 0.0;
  std::int64_t first_face = -1;
  std::vector<FaceCoverage> faces;
};
CoverageGap _cage_coverage_gap(const zr_vantro_engine::QuadMesh& cage,
                               const std::vector<platform::Ptr<platform::BRepFace>>& faces, double reach,
                               double sag_share = COVER_SAG_SHARE, int lattice = COVER_LATTICE);

// How far (cm) a sample point of a face may lie from the cage built over it: the run's tolerance
// `fit_tol_cm` (no finer than the surface floor), the follow compensation's largest move
// `max_shift` of the raw cage, and twice the cage's measured deviation `deviation` from its faces
// (a cage laid coarse stands off a curved face by as much, more where it cuts across a small face
// beside its samples; a bare part of a face lies farther).
inline double _coverage_reach(double fit_tol_cm, double max_shift, double deviation) {
  return std::max(SURFACE_TOLERANCE_FLOOR, fit_tol_cm) + max_shift + COVER_DEVIATION_FACTOR * deviation;
}

// The quads [first_quad, end) of `cage` as an engine mesh of the vertices they use.
zr_vantro_engine::QuadMesh _builder_quads_mesh(const QuadObjBuilder& cage, std::size_t first_quad = 0);

// A face as `zrvantro faces` numbers it: "B:F", its body's place among the bodies of `component`
// (the design's root) and the face's among its body's faces; "?" where either cannot be told.
std::string _face_place_label(const platform::Ptr<platform::BRepFace>& face,
                              const platform::Ptr<platform::Component>& component);

// The coverage an output cage must give before it is written: every sample point of `faces`
// within `reach` (cm) of `cage`, and the sag share of the nearest triangle besides. Fails with
// std::runtime_error naming the first face that is not covered (as B:F among the bodies of
// `component`), how many of its points lie off the cage and the farthest of them; answers the
// measure otherwise.
CoverageGap _cage_coverage_contract(const zr_vantro_engine::QuadMesh& cage,
                                    const std::vector<platform::Ptr<platform::BRepFace>>& faces, double reach,
                                    const platform::Ptr<platform::Component>& component);

}  // namespace zr_vx_core
