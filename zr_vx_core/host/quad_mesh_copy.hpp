#pragma once
// Point keys on a tolerance lattice, copies of engine cages, and the record of what a follow
// compensation did to a cage.
#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "zr_vantro_engine/quad_mesh.hpp"

namespace zr_vx_core {

// The lattice cell of a point: each of its first three coordinates (all of them when fewer)
// divided by max(tolerance, 1e-10) and rounded to the nearest integer, halves to even. A
// quotient that does not fit a 64-bit integer throws std::overflow_error.
std::array<std::int64_t, 3> _qpoint_key_v152(std::span<const double> point, double tolerance);
std::array<std::int64_t, 3> _qpoint_key_v152(const std::array<double, 3>& point, double tolerance);

// A new cage holding copies of the vertex positions, locked flags and quads of `mesh`, without
// point keys; later moves of either cage leave the other alone.
zr_vantro_engine::QuadMesh _clone_vantro_mesh_v151(const zr_vantro_engine::QuadMesh& mesh);

// True when no quad of `moved` faces against the same quad of `reference` (the two cages hold
// the same quads; only vertex positions differ). A degenerate quad counts as turned.
bool _no_quad_turned(const zr_vantro_engine::QuadMesh& moved, const zr_vantro_engine::QuadMesh& reference);

// What a follow compensation did. The first eight entries exist in every record; the others are
// written by the guards of the synchronized block build only on the paths that set them.
struct FollowCompensationInfo {
  bool requested = false;  // compensation was asked for
  bool applied = false;    // the cage handed on carries the surface compensation
  bool reverted = false;   // a guard discarded a compensated cage and the raw cage was taken
  bool failed = false;     // the compensation ended with an error and the raw cage was taken
  double max_shift = 0.0;     // cm, largest vertex move of the kept pass
  double max_residual = 0.0;  // cm, largest remaining limit residual of the kept pass
  double fold_scale = 1.0;    // global scale kept by the fold guard (1.0 = none)
  std::int64_t local_retreat_vertices = 0;

  std::optional<bool> boundary_only;
  std::optional<bool> reverted_for_pitch;
  std::optional<double> post_compensation_min_pitch;
  std::optional<std::int64_t> pitch_retreat_vertices;
  std::optional<std::int64_t> boundary_enforced_vertices;
  std::optional<double> boundary_residual_before_cm;
  std::optional<double> boundary_residual_cm;
  std::optional<bool> boundary_reverted;
  std::optional<bool> boundary_contract_reverted;
  std::optional<bool> boundary_failed;
};

}  // namespace zr_vx_core
