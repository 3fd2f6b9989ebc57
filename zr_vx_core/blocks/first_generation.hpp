// The first generation of the face outer-loop reading and of the block report, kept beside
// their successors (no current caller uses them), and the retired automatic pitch rule.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/blocks/interval_solver.hpp"
#include "zr_vx_core/blocks/outer_loop.hpp"
#include "zr_vx_core/host/face_signature.hpp"

namespace zr_vx_core {

// Strokes at the tolerance itself (at least 1e-6 cm), in the host's order, unchanged; empty
// when unavailable.
Polyline3 _edge_polyline_v1734(const platform::Ptr<platform::BRepEdge>& edge, double tol_cm);
// The entityToken, else "tid:<tempId>", else "idx:<index>".
std::string _edge_key_v1734(const platform::Ptr<platform::BRepEdge>& edge, std::int64_t index);
// The outer loop's edges in loop order, each polyline reversed on opposed coedges; the cache
// keeps the host's direction. All or nothing: empty on any failure of the walk.
std::vector<OuterLoopEdge> _face_outer_edges_v1734(const platform::Ptr<platform::BRepFace>& face, double tol_cm,
                                                   EdgePolylineCache& edge_cache, std::int64_t& counter);

// The edge's length: the evaluator's arc length, else the strokes' length, else `length`;
// 0.0 when nothing above 1e-12 cm can be measured.
double _source_edge_length_v1768(const platform::Ptr<platform::BRepEdge>& edge);

struct RetiredPitchResult {
  double shortest_source_element = 0.0;
  std::int64_t divisor = 10;
  double pitch = 0.0;
  std::int64_t edge_count = 0;
  std::string edge_token;
};
// The shortest source edge of the faces (each edge once) divided by the clamped divisor (2 to
// 100; absent gives 10), at least 1e-8 cm. Throws std::runtime_error (bilingual text) when no
// edge can be measured.
RetiredPitchResult _retired_automatic_form_pitch_v1768(const std::vector<platform::Ptr<platform::BRepFace>>& faces,
                                                       std::optional<double> divisor = 10.0);

struct FaceBlockEntry {
  std::vector<std::vector<std::string>> sides;
  std::vector<OuterLoopEdge> items;
  std::int64_t index = 0;
};

struct BlockAnalysisReport {
  std::vector<IABlock> blocks;
  IntervalSolution solution;
  IntervalSolveReport report;
  std::vector<std::int64_t> irregular;
  std::int64_t estimated_quads = 0;
  double target_cell = 0.0;
  std::map<std::string, std::string> short_names;
  // Face signature to its entry; no value where two block faces share one signature.
  std::map<FaceSignature, std::optional<FaceBlockEntry>> faces;
};

// Analysis only: four-cornered faces become blocks, the others are listed as irregular, edge
// targets come from the chord tolerance and a target cell, the interval problem is solved and
// everything is logged. No value when no face has a usable loop, no face is four-cornered or
// the solve raises. Writes the run setting GLOBAL_TARGET_CELL.
std::optional<BlockAnalysisReport> _face_block_analysis_v1734(
    const std::vector<platform::Ptr<platform::BRepFace>>& faces, double tol_cm, double u_div, double v_div,
    double max_face_div = 48, double corner_deg = 32.0, std::optional<double> quad_limit = std::nullopt,
    bool verbose = true);

}  // namespace zr_vx_core
