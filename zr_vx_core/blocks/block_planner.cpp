#include "zr_vx_core/blocks/block_planner.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <array>
#include <map>
#include <set>
#include <unordered_map>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/boundary_chains.hpp"
#include "zr_vx_core/blocks/division_targets.hpp"
#include "zr_vx_core/blocks/face_corners.hpp"
#include "zr_vx_core/blocks/interval_inputs.hpp"
#include "zr_vx_core/blocks/outer_loop.hpp"
#include "zr_vx_core/blocks/polyline_fractions.hpp"
#include "zr_vx_core/blocks/reachability.hpp"
#include "zr_vx_core/host/face_tessellation.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

using platform::Ptr;
using zr_vantro_engine::py_bool_str;
using zr_vantro_engine::py_format_g;
using zr_vantro_engine::py_round;
using zr_vantro_engine::round_half_even;

constexpr std::int64_t NO_CAP = 1000000000;

std::tuple<double, std::int64_t, double> _face_tolerance_cell_v1751(const Ptr<platform::BRepFace>& face,
                                                                     double surface_tol_cm, double fallback_cell) {
  try {
    const FaceTessellation mesh = _triangle_mesh_nodes_and_indices(face, std::max(surface_tol_cm, 1e-07));
    if (mesh.nodes.size() < 3 || mesh.indices.size() < 3) return {fallback_cell, 0, 0.0};
    std::vector<double> lengths;
    lengths.reserve(mesh.indices.size());
    std::int64_t triangles = 0;
    const long long n_nodes = static_cast<long long>(mesh.nodes.size());
    for (std::size_t offset = 0; offset + 2 < mesh.indices.size(); offset += 3) {
      const long long a = mesh.indices[offset], b = mesh.indices[offset + 1], c = mesh.indices[offset + 2];
      if (a < 0 || b < 0 || c < 0 || a >= n_nodes || b >= n_nodes || c >= n_nodes) continue;
      ++triangles;
      const Vec3& pa = mesh.nodes[a];
      const Vec3& pb = mesh.nodes[b];
      const Vec3& pc = mesh.nodes[c];
      for (double d : {_dist(pa, pb), _dist(pb, pc), _dist(pc, pa)})
        if (d > 1e-10) lengths.push_back(d);
    }
    if (lengths.empty()) return {fallback_cell, triangles, 0.0};
    std::sort(lengths.begin(), lengths.end());
    const auto k = static_cast<std::size_t>(round_half_even(static_cast<double>(lengths.size() - 1) * 0.35));
    const double sample = lengths[std::min(k, lengths.size() - 1)];
    return {std::min(fallback_cell, std::max(sample, 1e-07)), triangles, sample};
  } catch (...) {
    rethrow_interrupt();
    return {fallback_cell, 0, 0.0};
  }
}

namespace {

// One selected face as the planner records it.
struct FaceRecord {
  std::int64_t face_index = 0;
  Ptr<platform::BRepFace> face;
  std::vector<OuterLoopEdge> items;
  double perimeter = 0.0;
  double density_cell = 0.0;
  double target_cell = 0.0;
  double raw_density_cell = 0.0;
  double raw_target_cell = 0.0;
  std::int64_t tolerance_triangles = 0;
  double tolerance_cell = 0.0;
  std::vector<CornerSpec> corner_specs;
  FaceCornerInfo corner_info;
  struct SegmentItem {
    SegmentKey key;
    Polyline3 points;
    bool corner = false;
    std::string physical_key;
    double start_fraction = 0.0;
  };
  std::vector<SegmentItem> segment_items;
};

std::string g4(double x) { return py_format_g(x, 4); }
std::string g6(double x) { return py_format_g(x, 6); }
std::string num(std::int64_t v) { return std::to_string(v); }

std::int64_t ceil_count(double x) {
  const double c = std::ceil(x);
  if (!(c < 9.0e18)) return std::numeric_limits<std::int64_t>::max() / 4;
  return static_cast<std::int64_t>(c);
}

// The smallest of a list, raised to 1e-09.
double min_cell(const std::vector<double>& v) { return std::max(1e-09, *std::min_element(v.begin(), v.end())); }

std::string bounds_text(const std::vector<IAInfeasibleBound>& bounds) {
  std::string s = "[";
  for (std::size_t i = 0; i < bounds.size(); ++i) {
    if (i) s += ", ";
    s += "(" + bounds[i].class_key.literal_form() + ", " + std::to_string(bounds[i].lower) + ", " +
         std::to_string(bounds[i].upper) + ", [";
    for (std::size_t j = 0; j < bounds[i].members.size(); ++j) {
      if (j) s += ", ";
      s += bounds[i].members[j].literal_form();
    }
    s += "])";
  }
  return s + "]";
}

}  // namespace

std::optional<BlockPlan> _face_block_analysis_v1752(const std::vector<Ptr<platform::BRepFace>>& faces,
                                                    double edge_tol_in, double surface_tol_in, double u_div,
                                                    double v_div, const BlockAnalysisOptions& options) {
  // ---- engine and normalisation ----------------------------------------------------------------
  if (!_ensure_engine()) return std::nullopt;
  double edge_tol_cm = std::max(1e-07, edge_tol_in);
  double surface_tol_cm = std::max(1e-08, surface_tol_in);
  const double sampling_tol_cm = std::max(1e-08, options.sampling_tol_cm.value_or(edge_tol_cm));
  const std::string density_mode =
      options.density_mode && !options.density_mode->empty() ? *options.density_mode : std::string("mixed");
  if (density_mode == "uv") {
    edge_tol_cm = 1e9;
    surface_tol_cm = 1e9;
  }
  const double min_mesh_pitch_cm = std::max(0.0, options.min_mesh_pitch_cm.value_or(0.0));
  const bool verbose = options.verbose;
  auto vlog = [verbose](const std::string& msg) {
    if (verbose) _log(msg);
  };
  const std::int64_t u_req = std::max<std::int64_t>(2, _int_trunc(u_div));
  const std::int64_t v_req = std::max<std::int64_t>(2, _int_trunc(v_div));
  const double density_sum = std::max(4.0, static_cast<double>(u_req) + static_cast<double>(v_req));
  const std::int64_t quad_limit = options.quad_limit ? _int_trunc(*options.quad_limit) : 0;

  // ---- face records, corners and physical edges -------------------------------------------------
  EdgePolylineCache physical_cache;
  EdgeObjectMap physical_objects;
  std::int64_t counter = 0;
  std::vector<FaceRecord> per_face;
  PhysicalMap<std::int64_t> physical_share;
  PhysicalMap<double> physical_lengths;
  PhysicalMap<std::vector<double>> physical_face_cells, physical_raw_face_cells, physical_density_cells,
      physical_raw_density_cells;
  PhysicalMap<std::vector<double>> physical_cuts;  // kept sorted and distinct

  auto add_cut = [](std::vector<double>& cuts, double v) {
    auto it = std::lower_bound(cuts.begin(), cuts.end(), v);
    if (it == cuts.end() || *it != v) cuts.insert(it, v);
  };

  for (std::size_t fi = 0; fi < faces.size(); ++fi) {
    const auto& face = faces[fi];
    FaceRecord rec;
    rec.face_index = static_cast<std::int64_t>(fi + 1);
    rec.face = face;
    rec.items = _face_outer_edges_v1751(face, sampling_tol_cm, physical_cache, counter, physical_objects);
    for (const auto& it : rec.items) rec.perimeter += _polyline_length_v1734(it.points);
    double raw_density_cell = rec.perimeter > 1e-12 ? std::max(1e-06, rec.perimeter / (2.0 * density_sum)) : 1e-06;
    if (density_mode == "tolerance") raw_density_cell = 1000000000.0;
    if (options.max_element_len_cm > 0.0) raw_density_cell = std::min(raw_density_cell, options.max_element_len_cm);
    const auto [raw_face_cell, triangles, tessellation_cell] =
        _face_tolerance_cell_v1751(face, surface_tol_cm, raw_density_cell);
    rec.raw_density_cell = raw_density_cell;
    rec.raw_target_cell = raw_face_cell;
    rec.density_cell = std::max(raw_density_cell, min_mesh_pitch_cm);
    rec.target_cell = std::max(raw_face_cell, min_mesh_pitch_cm);
    rec.tolerance_triangles = triangles;
    rec.tolerance_cell = tessellation_cell;
    std::tie(rec.corner_specs, rec.corner_info) =
        _face_corner_specs_v1752(face, rec.items, physical_cache, options.corner_deg);
    _log("BLOCKS 5.25 face" + num(rec.face_index) + " corner preflight: outerEdges=" + num(rec.items.size()) +
         " / rawCorners=" + num(rec.corner_info.raw_corners) + " / virtualCorners=" +
         num(rec.corner_info.virtual_corners) + " / finalCorners=" + num(rec.corner_info.final_corners) + " / " +
         (rec.corner_info.method.empty() ? std::string("?") : rec.corner_info.method));
    if (triangles == 0 && !rec.items.empty())
      _log("BLOCKS 5.25 face" + num(rec.face_index) + ": no display mesh; tolerance cell = density cell " +
           g4(raw_face_cell) + "cm");
    for (const auto& [key, points] : rec.items) {
      std::int64_t* share = physical_share.find(key);
      physical_share.set(key, (share ? *share : 0) + 1);
      if (!physical_lengths.contains(key)) physical_lengths.set(key, _polyline_length_v1734(points));
      auto append = [&key](PhysicalMap<std::vector<double>>& table, double v) {
        std::vector<double>* list = table.find(key);
        if (!list) list = &table.set(key, {});
        list->push_back(v);
      };
      append(physical_face_cells, rec.target_cell);
      append(physical_raw_face_cells, rec.raw_target_cell);
      append(physical_density_cells, rec.density_cell);
      append(physical_raw_density_cells, rec.raw_density_cell);
      if (!physical_cuts.contains(key)) physical_cuts.set(key, {0.0, 1.0});
    }
    for (const auto& corner_spec : rec.corner_specs) {
      std::vector<double>* cuts = physical_cuts.find(corner_spec.physical_edge_key);
      if (cuts) add_cut(*cuts, py_round(std::min(1.0, std::max(0.0, corner_spec.canonical_arc_fraction)), 9));
    }
    per_face.push_back(std::move(rec));
  }

  if (std::none_of(per_face.begin(), per_face.end(), [](const FaceRecord& r) { return !r.items.empty(); })) {
    _log("BLOCKS 5.25: no usable outer loop");
    return std::nullopt;
  }

  PhysicalMap<std::pair<std::string, std::string>> physical_endpoints;
  for (const auto& [key, edge] : physical_objects) {
    Ptr<platform::BRepVertex> sv, ev;
    try {
      sv = edge ? edge->startVertex() : nullptr;
    } catch (...) {
      rethrow_interrupt();
      sv = nullptr;
    }
    try {
      ev = edge ? edge->endVertex() : nullptr;
    } catch (...) {
      rethrow_interrupt();
      ev = nullptr;
    }
    physical_endpoints.set(key, {_vertex_key_v1751(sv, key + ":start"), _vertex_key_v1751(ev, key + ":end")});
  }

  // ---- logical segments ---------------------------------------------------------------------
  BlockPlan plan;
  SegmentMap<std::vector<double>> edge_face_cells, edge_raw_face_cells, edge_density_cells, edge_raw_density_cells;

  for (const auto& [physical_key, points] : physical_cache) {
    const std::vector<double>* cut_set = physical_cuts.find(physical_key);
    std::vector<double> cuts;
    for (double v : cut_set ? *cut_set : std::vector<double>{0.0, 1.0}) cuts.push_back(std::min(1.0, std::max(0.0, v)));
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    std::vector<double> clean;
    for (double v : cuts)
      if (clean.empty() || v > clean.back() + 1e-08) clean.push_back(v);
    if (clean.empty() || clean.front() > 1e-10) clean.insert(clean.begin(), 0.0);
    if (clean.back() < 0.9999999999) clean.push_back(1.0);

    const auto* ends = physical_endpoints.find(physical_key);
    auto endpoint_key = [&](double fraction) -> std::string {
      if (fraction <= 1e-10) return ends ? ends->first : std::string();
      if (fraction >= 0.9999999999) return ends ? ends->second : std::string();
      char buf[32];
      std::snprintf(buf, sizeof buf, "%09lld", static_cast<long long>(_fraction_code_v1752(fraction)));
      return "virtual:" + physical_key + ":" + buf;
    };
    const Ptr<platform::BRepEdge>* edge_obj = physical_objects.find(physical_key);
    const std::int64_t* share = physical_share.find(physical_key);
    auto cells_of = [&physical_key](const PhysicalMap<std::vector<double>>& table) {
      const std::vector<double>* v = table.find(physical_key);
      return v ? *v : std::vector<double>{};
    };
    std::vector<std::tuple<double, double, SegmentKey>> segments;
    for (std::size_t i = 0; i + 1 < clean.size(); ++i) {
      const double start = clean[i], end = clean[i + 1];
      if (end - start <= 1e-08) continue;
      const SegmentKey key = _segment_key_v1752(physical_key, start, end);
      Polyline3 segment_points = _polyline_slice_fraction_v1752(points, start, end);
      const double length = _polyline_length_v1734(segment_points);
      plan.edge_cache.set(key, std::move(segment_points));
      plan.edge_objects.set(key, edge_obj ? *edge_obj : nullptr);
      plan.edge_share.set(key, share ? *share : 1);
      plan.edge_lengths.set(key, length);
      edge_face_cells.set(key, cells_of(physical_face_cells));
      edge_raw_face_cells.set(key, cells_of(physical_raw_face_cells));
      edge_density_cells.set(key, cells_of(physical_density_cells));
      edge_raw_density_cells.set(key, cells_of(physical_raw_density_cells));
      plan.segment_bounds.set(key, {physical_key, start, end});
      plan.edge_endpoints.set(key, {endpoint_key(start), endpoint_key(end)});
      segments.emplace_back(start, end, key);
    }
    plan.physical_segments.set(physical_key, std::move(segments));
  }
  for (const auto& [physical_key, segments] : plan.physical_segments) {
    std::vector<SegmentKey> keys;
    for (const auto& s : segments) keys.push_back(std::get<2>(s));
    plan.cap_groups.set(physical_key, std::move(keys));
  }

  for (FaceRecord& rec : per_face) {
    std::set<std::pair<std::string, std::int64_t>> corner_set;
    for (const auto& corner_spec : rec.corner_specs)
      corner_set.emplace(corner_spec.physical_edge_key, _fraction_code_v1752(corner_spec.canonical_arc_fraction));
    for (const auto& [physical_key, oriented] : rec.items) {
      const Polyline3* canonical = physical_cache.find(physical_key);
      if (!canonical || canonical->size() < 2 || oriented.size() < 2) continue;
      const bool forward = _loop_runs_edge_forward(oriented, *canonical);
      const auto* segs = plan.physical_segments.find(physical_key);
      std::vector<std::tuple<double, double, SegmentKey>> list = segs ? *segs : decltype(list){};
      if (!forward) std::reverse(list.begin(), list.end());
      for (const auto& [start, end, key] : list) {
        FaceRecord::SegmentItem item;
        item.key = key;
        const Polyline3* pts = plan.edge_cache.find(key);
        if (pts) item.points = *pts;
        if (forward) {
          item.start_fraction = start;
        } else {
          std::reverse(item.points.begin(), item.points.end());
          item.start_fraction = end;
        }
        item.corner = corner_set.count({physical_key, _fraction_code_v1752(item.start_fraction)}) != 0;
        item.physical_key = physical_key;
        rec.segment_items.push_back(std::move(item));
      }
    }
  }

  double selected_perimeter = 0.0;
  for (const auto& [key, length] : plan.edge_lengths) {
    const std::int64_t* share = plan.edge_share.find(key);
    if (share && *share == 1) selected_perimeter += length;
  }
  if (selected_perimeter <= 1e-09) {
    selected_perimeter = 0.0;
    for (const auto& [key, length] : plan.edge_lengths) selected_perimeter += length;
  }
  std::vector<double> face_cells, raw_face_cells;
  for (const auto& rec : per_face) {
    face_cells.push_back(rec.target_cell);
    raw_face_cells.push_back(rec.raw_target_cell);
  }
  std::sort(face_cells.begin(), face_cells.end());
  std::sort(raw_face_cells.begin(), raw_face_cells.end());
  const double median_cell = face_cells[face_cells.size() / 2];

  // ---- division requirements ------------------------------------------------------------------
  const std::int64_t cap = std::max<std::int64_t>(1, _int_trunc(options.max_face_div));
  state().GLOBAL_TARGET_CELL = 0.0;
  vlog("BLOCKS 5.25: outerPerimeter=" + g4(selected_perimeter) + "cm / edgeTol=" + g4(edge_tol_cm) +
       "cm / surfaceTol=" + g4(surface_tol_cm) + "cm / perFaceCell(min/med/max)=" + g4(face_cells.front()) + "/" +
       g4(median_cell) + "/" + g4(face_cells.back()) + "cm / rawMin=" + g4(raw_face_cells.front()) +
       "cm / minMeshPitch=" + g4(min_mesh_pitch_cm) + "cm / maxBRepEdgeDiv=" + num(cap));

  std::vector<std::pair<SegmentKey, double>> by_length(plan.edge_lengths.begin(), plan.edge_lengths.end());
  std::stable_sort(by_length.begin(), by_length.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [key, length] : by_length) {
    const std::string label = "e" + num(static_cast<std::int64_t>(plan.short_.size() + 1));
    plan.short_.set(key, label);
    const Polyline3* cached = plan.edge_cache.find(key);
    static const Polyline3 kEmpty;
    const Polyline3& points = cached ? *cached : kEmpty;

    std::int64_t by_tolerance = 1;
    if (points.size() >= 3) {
      try {
        by_tolerance = _uniform_edge_divisions_v1756(points, edge_tol_cm, label);
      } catch (...) {
        rethrow_interrupt();
        by_tolerance = _ia_target_from_tolerance(points, edge_tol_cm);
      }
    }
    const std::vector<double>& own_cells = *edge_face_cells.find(key);
    const std::vector<double>& incident_cells = own_cells.empty() ? face_cells : own_cells;
    const double edge_cell = min_cell(incident_cells);
    plan.edge_cells.set(key, edge_cell);
    const std::int64_t by_surface = length > 0.0 ? ceil_count(length / edge_cell) : 1;
    const std::vector<double>& own_raw = *edge_raw_face_cells.find(key);
    const double raw_surface_cell = min_cell(own_raw.empty() ? incident_cells : own_raw);
    const std::int64_t by_surface_accuracy = length > 0.0 ? ceil_count(length / raw_surface_cell) : 1;
    const std::vector<double>& own_density = *edge_density_cells.find(key);
    const std::vector<double> incident_density = own_density.empty() ? std::vector<double>{edge_cell} : own_density;
    const double density_cell = min_cell(incident_density);
    const std::int64_t by_density = length > 0.0 ? ceil_count(length / density_cell) : 1;
    const std::vector<double>& own_raw_density = *edge_raw_density_cells.find(key);
    const double raw_density_cell = min_cell(own_raw_density.empty() ? incident_density : own_raw_density);
    const std::int64_t by_density_accuracy = length > 0.0 ? ceil_count(length / raw_density_cell) : 1;
    const std::int64_t accuracy_required =
        std::max<std::int64_t>({1, by_tolerance, by_surface_accuracy, by_density_accuracy});
    const std::int64_t pitch_cap = (min_mesh_pitch_cm > 0.0 && length > 0.0)
                                       ? _uniform_pitch_division_cap_v1761(points, min_mesh_pitch_cm)
                                       : NO_CAP;
    plan.pitch_caps.set(key, pitch_cap);
    std::int64_t required = std::min(accuracy_required, pitch_cap);
    const std::int64_t* share = plan.edge_share.find(key);
    const bool is_outer_boundary = (share ? *share : 0) == 1;
    if (is_outer_boundary && by_tolerance > 1) {
      const std::int64_t boundary_required = std::max<std::int64_t>(1, by_tolerance);
      plan.boundary_accuracy_minima_v17110.set(key, boundary_required);
      required = std::max(required, boundary_required);
    }
    const std::int64_t* minimum = plan.boundary_accuracy_minima_v17110.find(key);
    plan.solver_pitch_caps_v17110.set(key, std::max(pitch_cap, minimum ? *minimum : 1));
    plan.accuracy_requirements.set(key, {by_tolerance, by_surface_accuracy, by_density_accuracy, accuracy_required});
    plan.requirements.set(key, {is_outer_boundary ? by_tolerance : std::min(by_tolerance, pitch_cap),
                                std::min(by_surface, pitch_cap), std::min(by_density, pitch_cap)});
    if (accuracy_required > pitch_cap) plan.pitch_limited_edges.set(key, {accuracy_required, pitch_cap, length});
    plan.targets.set(key, required);
    plan.hard_min.set(key, minimum ? *minimum : (min_mesh_pitch_cm > 0.0 ? 1 : required));
    plan.weights.set(key, std::max(1.0, length / density_cell));
    vlog("BLOCKS 5.25 edge " + label + ": len=" + g4(length) + "cm shared=" + num(share ? *share : 0) +
         " faceCell=" + g4(edge_cell) + "cm byEdgeTol=" + num(by_tolerance) + " bySurfaceTol=" + num(by_surface) +
         "/" + num(by_surface_accuracy) + " byDensity=" + num(by_density) + "/" + num(by_density_accuracy) +
         " -> cage=" + num(required) + " / pitchCap=" + num(pitch_cap) +
         (accuracy_required > pitch_cap ? " (PITCH LIMITED)" : "") + (required > cap ? " (OVER CAP)" : ""));
  }
  for (const auto& [key, minimum] : plan.boundary_accuracy_minima_v17110) {
    const std::int64_t pc = plan.pitch_caps.at(key);
    if (minimum > pc) plan.boundary_accuracy_overrides_v17110.emplace_back(key, minimum, pc);
  }
  std::sort(plan.boundary_accuracy_overrides_v17110.begin(), plan.boundary_accuracy_overrides_v17110.end(),
            pitch_exception_less);
  if (!plan.boundary_accuracy_overrides_v17110.empty())
    _log("BLOCKS 5.39 v1.7.110 outer-boundary chord priority: " +
         num(plan.boundary_accuracy_overrides_v17110.size()) +
         " curved logical edge(s) exceed the 1 mm editing cap; counts are local accuracy minima and completed short "
         "cells will not propagate to another direction/component");

  // ---- face blocks and boundary loops ---------------------------------------------------------
  {
    std::vector<const Polyline3*> boundary;
    for (const auto& [key, length] : plan.edge_lengths) {
      const std::int64_t* share = plan.edge_share.find(key);
      if ((share ? *share : 0) == 1) boundary.push_back(plan.edge_cache.find(key));
    }
    plan.boundary_loops = _boundary_chain_count(boundary, median_cell);
  }

  for (const FaceRecord& rec : per_face) {
    const auto& items = rec.segment_items;
    std::vector<std::size_t> corner_positions;
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].corner) corner_positions.push_back(i);
    if (corner_positions.size() != 4) {
      plan.irregular.push_back(rec.face_index);
      _log("BLOCKS 5.25 face" + num(rec.face_index) + ": segmentedEdges=" + num(items.size()) +
           " / corners=" + num(corner_positions.size()) + " -> non-tensor face");
      continue;
    }
    std::vector<std::vector<SegmentKey>> sides(4);
    std::vector<std::vector<OrientedSegment>> oriented_sides(4);
    int side_index = -1;
    for (std::size_t offset = 0; offset < items.size(); ++offset) {
      const auto& item = items[(corner_positions.front() + offset) % items.size()];
      if (item.corner) ++side_index;
      sides[side_index].push_back(item.key);
      oriented_sides[side_index].push_back({item.key, item.points});
    }
    auto block = std::make_shared<const IABlock>(IAKey("face" + num(rec.face_index)), sides);
    plan.blocks.push_back(block);
    FaceBlockPlan fp;
    fp.face_index = rec.face_index;
    fp.face = rec.face;
    fp.block = block;
    fp.sides = sides;
    fp.oriented_sides = std::move(oriented_sides);
    fp.perimeter = rec.perimeter;
    fp.target_cell = rec.target_cell;
    fp.density_cell = rec.density_cell;
    fp.raw_target_cell = rec.raw_target_cell;
    fp.raw_density_cell = rec.raw_density_cell;
    fp.requested_u_div = u_req;
    fp.requested_v_div = v_req;
    fp.tolerance_triangles = rec.tolerance_triangles;
    fp.corner_info = rec.corner_info;
    plan.face_plans.push_back(std::move(fp));
    std::string side_text;
    for (int s = 0; s < 4; ++s) {
      if (s) side_text += " | ";
      for (std::size_t j = 0; j < sides[s].size(); ++j) {
        if (j) side_text += "+";
        side_text += plan.short_.at(sides[s][j]);
      }
    }
    vlog("BLOCKS 5.25 face" + num(rec.face_index) + ": physicalEdges=" + num(rec.items.size()) +
         " segmentedEdges=" + num(items.size()) + " corners=4 sides=[" + side_text + "]");
  }

  // ---- interval solve, topology exceptions and edge caps --------------------------------------
  if (plan.blocks.empty()) {
    BlockPlan reduced;
    reduced.full = false;
    reduced.irregular = std::move(plan.irregular);
    reduced.edge_share = std::move(plan.edge_share);
    reduced.edge_cache = std::move(plan.edge_cache);
    reduced.edge_objects = std::move(plan.edge_objects);
    reduced.edge_endpoints = std::move(plan.edge_endpoints);
    reduced.short_ = std::move(plan.short_);
    reduced.boundary_loops = plan.boundary_loops;
    return reduced;
  }

  const std::vector<IABlock> solve_blocks = ia_blocks(plan.blocks);
  const IAValueMap targets_v = ia_values(plan.targets);
  const IAValueMap weights_v = ia_values(plan.weights);
  const IAValueMap hard_min_v = ia_values(plan.hard_min);
  const IAValueMap solver_caps_v = ia_values(plan.solver_pitch_caps_v17110);

  IntervalSolution solution;
  IntervalSolveReport solve_report;
  try {
    IASolveOptions opts;
    opts.weights = &weights_v;
    opts.min_n = &hard_min_v;
    opts.max_n = min_mesh_pitch_cm > 0.0 ? &solver_caps_v : nullptr;
    std::tie(solution, solve_report) = _ia_solve_intervals(solve_blocks, targets_v, opts);
  } catch (const std::exception& e) {
    rethrow_interrupt();
    _log(std::string("BLOCKS 5.25: interval solve failed:\n") + e.what());
    return std::nullopt;
  } catch (...) {
    _log("BLOCKS 5.25: interval solve failed:\nunknown error");
    return std::nullopt;
  }
  plan.pitch_bound_report = solve_report;

  std::vector<PitchCapException> short_exceptions;
  if (min_mesh_pitch_cm > 0.0) {
    for (const auto& [key, length] : plan.edge_lengths) {
      if (length + std::max(1e-10, min_mesh_pitch_cm * 1e-09) < min_mesh_pitch_cm) {
        const std::int64_t* pc = plan.pitch_caps.find(key);
        short_exceptions.emplace_back(key, 1, pc ? *pc : 1);
      }
    }
    std::sort(short_exceptions.begin(), short_exceptions.end(), pitch_exception_less);
  }
  plan.pitch_topology_exceptions = short_exceptions;
  plan.pitch_solver_fallback = false;

  if (min_mesh_pitch_cm > 0.0 && !solve_report.ok) {
    _log("BLOCKS 5.25 pitch-bounded interval system is infeasible: residual=" +
         ia_residual_text(plan.pitch_bound_report->residual) +
         " / bounds=" + bounds_text(plan.pitch_bound_report->infeasible_bounds));
    IntervalSolution fallback_solution;
    IntervalSolveReport fallback_report;
    bool raised = false;
    try {
      IASolveOptions opts;
      opts.weights = &weights_v;
      opts.min_n = &hard_min_v;
      std::tie(fallback_solution, fallback_report) = _ia_solve_intervals(solve_blocks, targets_v, opts);
    } catch (...) {
      rethrow_interrupt();
      raised = true;
      fallback_solution = IntervalSolution();
      fallback_report = IntervalSolveReport();
      fallback_report.ok = false;
    }
    if (!fallback_report.ok) {
      _log("BLOCKS 5.37: topology-exception solve also failed: " +
           (raised ? std::string("None") : ia_residual_text(fallback_report.residual)));
      // The plan goes back marked, so that the run stops with its interval-failure message.
      plan.interval_solve_failed = true;
      plan.solution = std::move(fallback_solution);
      plan.report = std::move(fallback_report);
      plan.target_cell = median_cell;
      plan.face_target_cells = face_cells;
      plan.raw_face_target_cells = raw_face_cells;
      plan.min_mesh_pitch = min_mesh_pitch_cm;
      plan.edge_tolerance = edge_tol_cm;
      plan.boundary_fit_tol_cm = edge_tol_cm;
      plan.surface_tolerance = surface_tol_cm;
      plan.cap = cap;
      plan.quad_limit = quad_limit;
      return plan;
    }
    solution = fallback_solution;
    solve_report = fallback_report;
    std::vector<PitchCapException> fallback_exceptions;
    for (const auto& [key, count] : solution) {
      const std::int64_t* pc = plan.pitch_caps.find(key);
      const std::int64_t c = pc ? *pc : count;
      if (count > c) fallback_exceptions.emplace_back(key, count, c);
    }
    std::sort(fallback_exceptions.begin(), fallback_exceptions.end(), pitch_exception_less);
    InsertionMap<SegmentKey, PitchCapException> by_key;
    for (const auto& e : short_exceptions) by_key.set(std::get<0>(e), e);
    for (const auto& e : fallback_exceptions) by_key.set(std::get<0>(e), e);
    std::vector<std::pair<std::string, PitchCapException>> texted;
    for (const auto& [k, e] : by_key) texted.emplace_back(k.text_form(), e);
    std::stable_sort(texted.begin(), texted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    plan.pitch_topology_exceptions.clear();
    for (auto& [t, e] : texted) plan.pitch_topology_exceptions.push_back(e);
    plan.pitch_solver_fallback = true;
  }
  if (!plan.pitch_topology_exceptions.empty())
    _log("BLOCKS 5.37 v1.7.108 minimum-length topology exceptions: " + num(plan.pitch_topology_exceptions.size()) +
         " logical edge(s) / unavoidable short segment or exact shared-opposite equation");

  for (const auto& [key, minimum] : plan.boundary_accuracy_minima_v17110) {
    const std::int64_t count = solution_count(solution, key, minimum);
    const std::int64_t* pc = plan.pitch_caps.find(key);
    const std::int64_t c = pc ? *pc : minimum;
    if (count > c) plan.boundary_accuracy_exceptions_v17110.emplace_back(key, count, c);
  }
  std::sort(plan.boundary_accuracy_exceptions_v17110.begin(), plan.boundary_accuracy_exceptions_v17110.end(),
            pitch_exception_less);
  if (!plan.boundary_accuracy_exceptions_v17110.empty()) {
    std::size_t propagated = 0;
    for (const auto& [key, count] : solution) {
      if (plan.boundary_accuracy_minima_v17110.contains(key)) continue;
      const std::int64_t* pc = plan.pitch_caps.find(key);
      if (count > (pc ? *pc : count)) ++propagated;
    }
    _log("BLOCKS 5.39 v1.7.110 boundary-accuracy exceptions accepted: direct=" +
         num(plan.boundary_accuracy_exceptions_v17110.size()) + " / coupledSharedOpposite=" + num(propagated) +
         " / outer chord tolerance remains authoritative / component feedback=OFF");
  }
  plan.directional_prebalance.clear();
  if (min_mesh_pitch_cm > 0.0 && solve_report.ok) _log("BLOCKS 5.37 v1.7.108: minimum-length-priority totals retained");

  {
    std::vector<std::pair<std::string, double>> by_edge_length;
    for (const auto& [pk, segs] : plan.physical_segments) {
      const double* len = physical_lengths.find(pk);
      by_edge_length.emplace_back(pk, len ? *len : 0.0);
    }
    std::stable_sort(by_edge_length.begin(), by_edge_length.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    for (const auto& [pk, len] : by_edge_length) {
      const std::string label = "B" + num(static_cast<std::int64_t>(plan.physical_short.size() + 1));
      plan.physical_short.set(pk, label);
      plan.short_.set(SegmentKey(pk), label);
    }
  }

  for (const auto& [pk, members] : plan.cap_groups) {
    std::int64_t total = 0;
    for (const auto& k : members) total += solution_count(solution, k, 0);
    if (total <= cap) continue;
    std::int64_t edge_need = 0, surface_need = 0, density_need = 0, local_need = 0;
    for (const auto& k : members) {
      const SegmentRequirement* r = plan.requirements.find(k);
      const SegmentRequirement req = r ? *r : SegmentRequirement{};
      edge_need += req.edge;
      surface_need += req.surface;
      density_need += req.density;
      local_need += std::max({req.edge, req.surface, req.density});
    }
    std::string reason;
    if (total > local_need)
      reason = "constraint";
    else if (edge_need >= surface_need && edge_need >= density_need)
      reason = "edge";
    else if (surface_need >= density_need)
      reason = "surface";
    else
      reason = "density";
    plan.over_cap.emplace_back(pk, total, cap, reason);
    const std::string* label = plan.physical_short.find(pk);
    _log("BLOCKS 5.25 BRep " + (label ? *label : pk) + ": logicalSegments=" + num(members.size()) +
         " / totalDivisions=" + num(total) + " > cap" + num(cap) + " (" + reason + ")");
  }

  std::int64_t total_quads = 0;
  for (FaceBlockPlan& fp : plan.face_plans) {
    const std::int64_t gu = solution_side_total(fp.block->sides()[0], solution);
    const std::int64_t gv = solution_side_total(fp.block->sides()[1], solution);
    fp.grid_u = gu;
    fp.grid_v = gv;
    total_quads += gu * gv;
    vlog("BLOCKS 5.25 " + fp.block->key().text_form() + ": grid " + num(gu) + "x" + num(gv) + "=" + num(gu * gv) +
         " quads");
  }
  plan.solution = std::move(solution);
  plan.report = std::move(solve_report);
  plan.estimated_quads = total_quads;

  // ---- reachability -----------------------------------------------------------------------------
  plan.reachable_cap = _reachable_tolerance_v1752(plan.blocks, plan.accuracy_requirements, plan.weights,
                                                  surface_tol_cm, cap, std::nullopt, &plan.cap_groups, false,
                                                  &plan.solver_pitch_caps_v17110);
  if (!plan.reachable_cap)
    plan.reachable_cap = _reachable_tolerance_v1752(plan.blocks, plan.accuracy_requirements, plan.weights,
                                                    surface_tol_cm, cap, std::nullopt, &plan.cap_groups, true,
                                                    &plan.solver_pitch_caps_v17110);
  if (quad_limit > 0)
    plan.reachable_quads = _reachable_tolerance_v1752(plan.blocks, plan.accuracy_requirements, plan.weights,
                                                      surface_tol_cm, cap, quad_limit, &plan.cap_groups, true,
                                                      &plan.solver_pitch_caps_v17110);
  const std::string cap_text = plan.reachable_cap ? g6(plan.reachable_cap->tolerance_cm * 10.0) + "mm (quads=" +
                                                        num(plan.reachable_cap->quads) + ")"
                                                  : std::string("unavailable");
  const std::string quad_text = plan.reachable_quads ? g6(plan.reachable_quads->tolerance_cm * 10.0) +
                                                           "mm (maxDiv=" + num(plan.reachable_quads->max_division) + ")"
                                                     : std::string("unavailable");
  _log("BLOCKS 5.25 reachability: requested=" + g6(surface_tol_cm * 10.0) +
       "mm / pitchBound=" + py_bool_str(!plan.pitch_caps.empty()) + " / cap" + num(cap) + "=" + cap_text +
       " / quadLimit" + num(quad_limit) + "=" + quad_text);
  std::int64_t virtual_corners = 0;
  for (const auto& fp : plan.face_plans) virtual_corners += fp.corner_info.virtual_corners;
  std::int64_t shared_segments = 0;
  for (const auto& [k, s] : plan.edge_share)
    if (s > 1) ++shared_segments;
  _log("BLOCKS 5.25 summary: blocks=" + num(plan.blocks.size()) + " / irregular=" + num(plan.irregular.size()) +
       " / virtualCorners=" + num(virtual_corners) + " / sharedSegments=" + num(shared_segments) +
       " / estimatedQuads=" + num(plan.estimated_quads) + " / solverOK=" + py_bool_str(plan.report->ok) +
       " / boundaryLoops=" + num(plan.boundary_loops));

  plan.target_cell = median_cell;
  plan.face_target_cells = std::move(face_cells);
  plan.raw_face_target_cells = std::move(raw_face_cells);
  plan.target_cell_pitch_limited = false;
  if (min_mesh_pitch_cm > 0.0)
    for (const auto& rec : per_face)
      if (rec.raw_target_cell < min_mesh_pitch_cm || rec.raw_density_cell < min_mesh_pitch_cm) {
        plan.target_cell_pitch_limited = true;
        break;
      }
  plan.min_mesh_pitch = min_mesh_pitch_cm;
  plan.edge_tolerance = edge_tol_cm;
  plan.boundary_fit_tol_cm = edge_tol_cm;
  plan.surface_tolerance = surface_tol_cm;
  plan.cap = cap;
  plan.quad_limit = quad_limit;
  return plan;
}

}  // namespace zr_vx_core
