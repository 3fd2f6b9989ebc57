#pragma once
// Grading of a finished quad cage: degenerate quads, folded quads and the spread of edge lengths.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zr_vantro_engine/quad_mesh.hpp"

namespace zr_vx_core {

struct MeshQuality {
  std::int64_t degenerate = 0;   // quads with a repeated index, a non-finite corner or failing the cell test
  std::int64_t mixed_folds = 0;  // folded quads by the rule in use (0 when none applies)
  double edge_min = 0.0;         // cm, over the four sides of every quad
  double edge_max = 0.0;
  double edge_avg = 0.0;
  double edge_ratio = 0.0;       // edge_max / edge_min, +infinity when edge_min <= 1e-14
};

// "{degenerate=0, mixed_folds=0, edge_min=..., edge_max=..., edge_avg=..., edge_ratio=...}".
std::string mesh_quality_text(const MeshQuality& q);

// Quads of `mesh` whose normal (diagonal cross product) points against that of the same quad of
// `reference_mesh`; quads whose normal has a squared length of 1e-28 or less in either cage are
// skipped. std::runtime_error "relative fold check requires identical Quad counts" or "relative
// fold check topology changed at Quad {k}" (1-based) when the two cages' quads differ.
std::int64_t _relative_fold_count_v17102(const zr_vantro_engine::QuadMesh& mesh,
                                         const zr_vantro_engine::QuadMesh& reference_mesh);

using NormalAtFn = std::function<zr_vantro_engine::Vec3(const zr_vantro_engine::Vec3&)>;

// The quads of `mesh` that the output contract's self-intersection search refuses (bow-ties and
// quads crossing another quad of the cage, at 1e-4 x the fit tolerance, at least 1e-9 cm), each
// counted once; the search stops after kCrossingHits crossing pairs. Quads without four distinct
// valid indices, and a cage with a non-finite vertex, are left to the degenerate count.
constexpr long long kCrossingHits = 64;
std::int64_t _crossing_quad_count(const zr_vantro_engine::QuadMesh& mesh, double fit_tol_cm);

// The crossings of `mesh` as _crossing_quad_count finds them that have a quad among `among`: each
// pair of crossing quads (lower index first), a bow-tie as a pair of itself, in ascending order.
// Searched round those quads alone where that search lists every such pair, else taken from the
// search of the whole cage, which stops after kCrossingHits pairs.
std::vector<std::pair<std::size_t, std::size_t>> _crossing_pairs_among(const zr_vantro_engine::QuadMesh& mesh,
                                                                       const std::vector<std::size_t>& among,
                                                                       double fit_tol_cm);

// The grade of `mesh` at the fit tolerance. Folds: against reference_mesh when given (its errors
// pass through); else the minority orientation against normal_at (a failure there gives 0, and
// without normal_at it is 0) plus the quads that cross the cage (_crossing_quad_count), which a
// cage without a reference has no other test for and the output contract would refuse. Reads
// only.
MeshQuality _vantro_mesh_quality_v50(const zr_vantro_engine::QuadMesh& mesh, const NormalAtFn& normal_at,
                                     double fit_tol_cm,
                                     const zr_vantro_engine::QuadMesh* reference_mesh = nullptr);

}  // namespace zr_vx_core
