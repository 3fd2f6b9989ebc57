// Measures of block face grids and cages against their faces: bilinear cell samples and the
// five-sample deviation, directional pitch and directional chord deviation.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/tri_projection.hpp"

namespace zr_vx_core {

// The point at cell parameters (u, v) of the bilinear patch over corners (p00, p10, p11, p01);
// u and v are not clamped.
Vec3 _bilinear_quad_point_v1751(const std::array<Vec3, 4>& points, double u, double v);

// (largest projected distance, counted samples) over five samples per cell: the centre and the
// points halfway from it to the middles of the four edges. A sample whose projection fails or
// raises is skipped. No projection, or fewer than two rows: (0.0, 0).
std::pair<double, std::int64_t> _grid_surface_deviation_v1751(const PointGrid& grid, const Projection* projection);

// One face's run of quads [quad_start, quad_end) of a cage and its projection (or none).
struct FaceQuadRange {
  std::int64_t quad_start = 0;
  std::int64_t quad_end = 0;
  ProjectionPtr projection;
};

// The five-sample deviation of a finished cage, face by face. Every sample of a face with a
// projection must succeed: otherwise std::runtime_error "output-cage tolerance verification was
// incomplete: {}/{} samples".
std::pair<double, std::int64_t> _mesh_ranges_surface_deviation_v1763(const zr_vantro_engine::QuadMesh& mesh,
                                                                      const std::vector<FaceQuadRange>& ranges);

struct DirectionalPitch {
  double u = 0.0;        // shortest U edge (within a row) longer than 1e-15 cm, 0.0 without one
  double v = 0.0;        // shortest V edge (within a column), likewise
  double minimum = 0.0;  // the smaller positive of the two, 0.0 when neither is positive
};
DirectionalPitch _grid_directional_pitch_v1768(const PointGrid& grid);

// Evenly spread indices 0..count-1, both ends included, at most max(1, maximum) of them; the
// interior ones rounded half to even.
std::vector<std::int64_t> _sample_index_set_v1770(std::int64_t count, std::int64_t maximum);

struct DirectionalDeviation {
  double u = 0.0;  // largest distance of a sampled U-edge midpoint from the face
  double v = 0.0;  // the same for V edges
  std::int64_t u_samples = 0;
  std::int64_t v_samples = 0;
};
// Midpoints of at most 256 edges on each of at most 9 rows (U) and 9 columns (V), projected.
DirectionalDeviation _grid_directional_surface_deviation_v1770(const PointGrid& grid, const Projection* projection);

}  // namespace zr_vx_core
