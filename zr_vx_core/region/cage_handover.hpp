#pragma once
// Hand-over of an engine quad cage to the run's cage builder, and the record that says where
// one part of an assembled cage lies.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"

namespace zr_vx_core {

// One part of an assembled cage: its position among the assembled parts (from 1), its number in
// the region's decomposition, its layout parameter, and where its vertices and quads lie.
// The hand-over reads only quad_start, quad_count and source_index; missing values count as 0,
// 0 and the range's position in its list.
struct PartRange {
  std::optional<std::int64_t> part_index;
  std::optional<std::int64_t> source_index;
  std::optional<std::int64_t> k;
  std::optional<std::int64_t> vertex_start;
  std::optional<std::int64_t> vertex_count;
  std::optional<std::int64_t> quad_start;
  std::optional<std::int64_t> quad_count;
};

// Checks `mesh` and appends it to `builder`, vertices as they are (never welded), quads with ids
// offset by the builder's vertex count, every quad in `group`, or in "{group}_Part_{:03d}" where
// a part range covers it (later ranges win; starts and counts below 0 count as 0; ranges are
// clipped to the quads). Returns the number of quads appended, the mesh's quad count.
//
// The cage goes in whole or not at all: every vertex and every quad is checked before anything
// is appended, so a refused cage leaves the builder exactly as it was. Refusals, as
// std::runtime_error: "VANTRO mesh contains a non-finite vertex"; "VANTRO mesh contains
// non-quad/degenerate topology" (a repeated index, or an index outside the mesh's vertices);
// "VANTRO mesh contains a geometrically collapsed quad" (a side not longer than
// max(0.01 fit_tol_cm, 1e-9) or too little area; see _quad_geom_ok).
std::int64_t _builder_add_vantro_mesh_v52(QuadObjBuilder& builder, const std::string& group,
                                         const zr_vantro_engine::QuadMesh& mesh, double fit_tol_cm,
                                         const std::optional<std::vector<PartRange>>& part_ranges = std::nullopt);

}  // namespace zr_vx_core
