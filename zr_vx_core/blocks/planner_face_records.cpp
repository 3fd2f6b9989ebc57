// Face records, corners and physical edges of one planning run.
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/blocks/division_targets.hpp"
#include "zr_vx_core/blocks/polyline_fractions.hpp"
#include "zr_vx_core/blocks/tolerances.hpp"
#include "zr_vx_core/host/polyline_distances.hpp"
#include "zr_vx_core/host/projection_factory.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/blocks/planner_run.hpp"

namespace zr_vx_core::planner_steps {

using zr_vantro_engine::py_round;

void PlanningRun::read_face_records() {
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
    for (const auto& it : rec.items) rec.perimeter += _polyline_length3(it.points);
    double raw_density_cell = rec.perimeter > ZERO_LENGTH ? std::max(DENSITY_CELL_FLOOR, rec.perimeter / (2.0 * density_sum)) : DENSITY_CELL_FLOOR;
    if (density_mode == DensityMode::tolerance) raw_density_cell = 1000000000.0;
    if (options.max_element_len_cm > 0.0) raw_density_cell = std::min(raw_density_cell, options.max_element_len_cm);
    rec.raw_density_cell = raw_density_cell;
    rec.density_cell = std::max(raw_density_cell, min_mesh_pitch_cm);
    std::tie(rec.corner_specs, rec.corner_info) =
        _face_corner_specs_v1752(face, rec.items, physical_cache, options.corner_deg);
    _log("BLOCKS 5.25 face" + num(rec.face_index) + " corner preflight: outerEdges=" + num(rec.items.size()) +
         " / rawCorners=" + num(rec.corner_info.raw_corners) + " / virtualCorners=" +
         num(rec.corner_info.virtual_corners) + " / finalCorners=" + num(rec.corner_info.final_corners) + " / " +
         (rec.corner_info.method.empty() ? std::string("?") : rec.corner_info.method));
    for (const auto& [key, points] : rec.items) {
      std::int64_t* share = physical_share.find(key);
      physical_share.set(key, (share ? *share : 0) + 1);
      if (!physical_lengths.contains(key)) physical_lengths.set(key, _polyline_length3(points));
      if (!physical_cuts.contains(key)) physical_cuts.set(key, {0.0, 1.0});
    }
    for (const auto& corner_spec : rec.corner_specs) {
      std::vector<double>* cuts = physical_cuts.find(corner_spec.physical_edge_key);
      if (cuts) add_cut(*cuts, py_round(std::min(1.0, std::max(0.0, corner_spec.canonical_arc_fraction)), 9));
    }
    per_face.push_back(std::move(rec));
  }
}

bool PlanningRun::has_usable_outer_loop() const {
  return std::any_of(per_face.begin(), per_face.end(), [](const FaceRecord& r) { return !r.items.empty(); });
}

void PlanningRun::read_edge_end_vertices() {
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
}

}  // namespace zr_vx_core::planner_steps

namespace zr_vx_core::planner_steps {

bool PlanningRun::edge_tolerance_exceeds_cap() {
  // A segment on the selection's outer boundary keeps its edge-tolerance count as a hard minimum
  // of the solve, so a BRep edge whose segments' counts add up past the cap is over the cap
  // whatever the surface cells turn out to be, as long as a block holds it.
  PhysicalMap<bool> in_block;
  for (const FaceRecord& rec : per_face) {
    const auto corners = std::count_if(rec.segment_items.begin(), rec.segment_items.end(),
                                       [](const FaceRecord::SegmentItem& item) { return item.corner; });
    if (corners != 4) continue;
    for (const auto& item : rec.segment_items) in_block.set(item.physical_key, true);
  }
  for (const auto& [physical_key, segments] : plan.physical_segments) {
    if (!in_block.contains(physical_key)) continue;
    const std::int64_t* share = physical_share.find(physical_key);
    if (!share || *share != 1) continue;
    std::int64_t total = 0;
    for (const auto& segment : segments) {
      const SegmentKey& key = std::get<2>(segment);
      const Polyline3* points = plan.edge_cache.find(key);
      if (!points || points->size() < 3) {
        total += 1;
        continue;
      }
      // Kept for the segment's requirement, which needs the very same count.
      total += edge_tolerance_counts.set(key, _uniform_edge_division_count(*points, edge_tol_cm));
    }
    if (total > cap) {
      edge_bound_over_cap = physical_key;
      edge_bound_divisions = total;
      return true;
    }
  }
  return false;
}

namespace {

// The helper threads that measure the faces' tolerance cells on the meshes the planner's thread
// fetches, and the most fetched meshes left waiting for them.
constexpr unsigned CELL_MEASURING_HELPERS = 3;
constexpr std::size_t CELL_MESHES_WAITING = 3;

// Indices handed from the caller's thread to a few helper threads, each done once by `work`,
// which must not throw and touches plain data alone. The caller never waits for a helper while
// it has more to hand out: when more than `limit` indices wait, it does the oldest itself, so
// the work handed out and not yet done stays small, and with no helper it does every one.
class HelperQueue {
 public:
  HelperQueue(std::function<void(std::size_t)> work, unsigned helpers, std::size_t limit)
      : work_(std::move(work)), limit_(limit) {
    for (unsigned t = 0; t < helpers; ++t) {
      try {
        helpers_.emplace_back([this] {
          while (const auto i = take(true)) work_(*i);
        });
      } catch (const std::system_error&) {
        break;  // no thread to spare: the others, or the caller, do its share
      }
    }
  }
  HelperQueue(const HelperQueue&) = delete;
  HelperQueue& operator=(const HelperQueue&) = delete;
  ~HelperQueue() { finish(); }

  void push(std::size_t index) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      waiting_.push_back(index);
    }
    ready_.notify_one();
    for (;;) {
      std::optional<std::size_t> oldest;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (waiting_.size() <= limit_ && !helpers_.empty()) return;
        if (waiting_.empty()) return;
        oldest = waiting_.front();
        waiting_.pop_front();
      }
      work_(*oldest);
    }
  }

  // Does what still waits beside the helpers, and joins them.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (closed_) return;
      closed_ = true;
    }
    ready_.notify_all();
    while (const auto i = take(false)) work_(*i);
    for (std::thread& h : helpers_) h.join();
  }

 private:
  std::optional<std::size_t> take(bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (wait) ready_.wait(lock, [&] { return !waiting_.empty() || closed_; });
    if (waiting_.empty()) return std::nullopt;
    const std::size_t i = waiting_.front();
    waiting_.pop_front();
    return i;
  }

  std::function<void(std::size_t)> work_;
  std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::size_t> waiting_;
  bool closed_ = false;
  std::vector<std::thread> helpers_;
};

}  // namespace

PlanningRun::PendingCell PlanningRun::fetch_face_cell(const FaceRecord& rec, bool bounded) const {
  PendingCell out;
  // The measurement at the surface tolerance an earlier run of the analysis kept, if any.
  auto kept_at = [&](double tol) -> const MeasuredToleranceCell* {
    if (!kept_cells || tol != surface_tol_cm) return nullptr;
    const auto at = kept_cells->by_face.find(rec.face_index);
    if (at == kept_cells->by_face.end() || at->second.tolerance_cm != tol ||
        at->second.fallback_cell != rec.raw_density_cell)
      return nullptr;
    return &at->second.measured;
  };
  auto measure = [&](double tol) -> std::tuple<double, std::int64_t, double> {
    if (const MeasuredToleranceCell* m = kept_at(tol)) {
      if (m->failure) out.failures.push_back(*m->failure);
      return {m->cell, m->triangles, m->sample};
    }
    MeasuredToleranceCell m = _face_tolerance_cell_unlogged(rec.face, tol, rec.raw_density_cell);
    if (m.failure) out.failures.push_back(*m.failure);
    std::tuple<double, std::int64_t, double> answer{m.cell, m.triangles, m.sample};
    if (kept_cells && tol == surface_tol_cm) out.kept = std::move(m);
    return answer;
  };
  try {
    if (bounded) {
      out.measured = _face_tolerance_cell_within(surface_tol_cm, rec.raw_density_cell, ESTIMATED_CELL_TRIANGLES, measure);
    } else if (kept_at(surface_tol_cm)) {
      std::tie(out.measured.cell, out.measured.triangles, out.measured.sample) = measure(surface_tol_cm);
    } else {
      std::optional<std::string> failure;
      out.mesh = _face_tolerance_mesh_unlogged(rec.face, surface_tol_cm, failure);
      if (failure) out.failures.push_back(*failure);
      out.keep_measured = kept_cells != nullptr;
    }
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    // An interrupt is carried to the face's turn and raised there.
    out.error = std::current_exception();
    out.mesh.reset();
  } catch (...) {
    // Any other error likewise: read_face_cells throws it again (rethrow_exception) at the
    // face's turn, as it does an EngineInterrupt caught above.
    out.error = std::current_exception();
    out.mesh.reset();
  }
  return out;
}

void PlanningRun::measure_fetched_cell(PendingCell& cell, double fallback_cell) {
  MeasuredToleranceCell m = _face_tolerance_cell_of_mesh(*cell.mesh, fallback_cell);
  cell.mesh.reset();
  std::tie(cell.measured.cell, cell.measured.triangles, cell.measured.sample) = std::tie(m.cell, m.triangles, m.sample);
  if (cell.keep_measured) {
    if (!cell.failures.empty()) m.failure = cell.failures.front();
    cell.kept = std::move(m);
  }
}

std::vector<PlanningRun::PendingCell> PlanningRun::measure_face_cells(bool bounded) const {
  // The host meshes the faces one after another here, on the planner's thread; each mesh, plain
  // data once fetched, is measured on a helper thread while the next face is meshed. What each
  // face's measurements log is kept for its turn.
  std::vector<PendingCell> cells(per_face.size());
  auto measure = [&](std::size_t i) {
    try {
      measure_fetched_cell(cells[i], per_face[i].raw_density_cell);
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      cells[i].error = std::current_exception();  // raised again at the face's turn
    } catch (...) {
      cells[i].error = std::current_exception();  // likewise
    }
  };
  HelperQueue measuring(measure, per_face.size() > 1 ? CELL_MEASURING_HELPERS : 0, CELL_MESHES_WAITING);
  // After an interrupt no face is fetched, so every face left without a cell comes after the one
  // that raised it, and no turn reaches it.
  for (std::size_t i = 0; i < per_face.size(); ++i) {
    cells[i] = fetch_face_cell(per_face[i], bounded);
    if (cells[i].error) break;
    if (cells[i].mesh) measuring.push(i);
  }
  measuring.finish();
  return cells;
}

void PlanningRun::read_face_cells(bool estimates) {
  const bool bounded = estimates && edge_tolerance_exceeds_cap();
  std::vector<PendingCell> cells = measure_face_cells(bounded);
  for (std::size_t i = 0; i < per_face.size(); ++i) {
    FaceRecord& rec = per_face[i];
    PendingCell& pending = cells[i];
    for (const std::string& line : pending.failures) _log(line);
    if (pending.error) std::rethrow_exception(pending.error);
    if (pending.kept) kept_cells->by_face[rec.face_index] = {surface_tol_cm, rec.raw_density_cell, std::move(*pending.kept)};
    const FaceToleranceCell& measured = pending.measured;
    const double raw_face_cell = measured.cell;
    const std::int64_t triangles = measured.triangles;
    rec.raw_target_cell = raw_face_cell;
    rec.target_cell = std::max(raw_face_cell, min_mesh_pitch_cm);
    rec.tolerance_triangles = triangles;
    rec.tolerance_cell = measured.sample;
    if (measured.estimated) {
      cells_estimated = true;
      _log("BLOCKS 5.25 face" + num(rec.face_index) + ": BRep edge " + edge_bound_over_cap + " needs " +
           num(edge_bound_divisions) + " > cap" + num(cap) +
           " divisions by the edge tolerance alone; tolerance cell " + g4(raw_face_cell) +
           "cm estimated from a coarser mesh instead of meshing about " + num(triangles) + " triangles");
    }
    if (triangles == 0 && !rec.items.empty())
      _log("BLOCKS 5.25 face" + num(rec.face_index) + ": no display mesh; tolerance cell = density cell " +
           g4(raw_face_cell) + "cm");
    for (const auto& [key, points] : rec.items) {
      // Captured by name: Clang 14 cannot capture a structured binding.
      auto append = [&key = key](PhysicalMap<std::vector<double>>& table, double v) {
        std::vector<double>* list = table.find(key);
        if (!list) list = &table.set(key, {});
        list->push_back(v);
      };
      append(physical_face_cells, rec.target_cell);
      append(physical_raw_face_cells, rec.raw_target_cell);
      append(physical_density_cells, rec.density_cell);
      append(physical_raw_density_cells, rec.raw_density_cell);
    }
  }
  for (const auto& [physical_key, segments] : plan.physical_segments) {
    // Captured by name: Clang 14 cannot capture a structured binding.
    auto cells_of = [&physical_key = physical_key](const PhysicalMap<std::vector<double>>& table) {
      const std::vector<double>* v = table.find(physical_key);
      return v ? *v : std::vector<double>{};
    };
    for (const auto& segment : segments) {
      const SegmentKey& key = std::get<2>(segment);
      edge_face_cells.set(key, cells_of(physical_face_cells));
      edge_raw_face_cells.set(key, cells_of(physical_raw_face_cells));
      edge_density_cells.set(key, cells_of(physical_density_cells));
      edge_raw_density_cells.set(key, cells_of(physical_raw_density_cells));
    }
  }
}

}  // namespace zr_vx_core::planner_steps
