/*
 * Cuts a closed outline into parts at its narrow places, working through a first-in, first-out
 * queue of pieces. Each piece is either finished as it stands or split in two, and both halves go
 * to the back of the queue to be examined again. The optional first cut between two given indices
 * passes the same size check and split as the automatic ones, but a refusal there throws instead
 * of leaving the piece whole. The rounded end and chord points of earlier cuts are fed to later
 * neck searches, so the order of the queue can affect the result.
 */
#include "zr_vantro_engine/waist_decompose.hpp"

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>
#include <stdexcept>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/neck_search.hpp"
#include "zr_vantro_engine/neck_split.hpp"
#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/polyline.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"
#include "zr_vantro_engine/waist_measures.hpp"

namespace zr_vantro_engine {

namespace {

// An empty path marks the starting outline; the manual cut relies on this to recognise it.
struct WaistPiece {
  std::vector<Vec3> points3;
  std::optional<std::vector<Vec2>> points2;
  std::optional<PointTags> tags;
  WaistLineage path;
};

// Repeats the first point at the end so that the closing edge counts: the four corners of a unit
// square measure 4, not 3.
double closed_perimeter(const std::vector<Vec3>& pts) {
  std::vector<Vec3> closed = pts;
  if (!pts.empty()) closed.push_back(pts.front());
  return polyline_length3(closed);
}

// The record of a prescribed cut between the outline positions ia and ib.
NeckPreflight manual_record(const std::vector<Vec3>& points3,
                            const std::optional<std::vector<Vec2>>& points2, long long ia,
                            long long ib) {
  const std::size_t n = points3.size();
  ia = py_mod(ia, static_cast<long long>(n));
  ib = py_mod(ib, static_cast<long long>(n));
  if (points2 && !segment_inside_poly2(*points2, ia, ib)) {
    throw std::invalid_argument("manual waist chord does not stay inside the selected region");
  }
  // lens[k] is the distance along the outline from point 0 to point k, and lens[n] includes the
  // closing edge.
  std::vector<double> lens{0.0};
  lens.reserve(n + 1);
  for (std::size_t k = 0; k < n; ++k) lens.push_back(lens.back() + _dist(points3[k], points3[(k + 1) % n]));
  const double perimeter = lens[n];
  // Written as a negation so that a NaN perimeter is refused too.
  if (!(perimeter > 0.0)) {
    throw DegenerateInputError("manual waist selection on a perimeter of zero length");
  }
  NeckPreflight r;
  r.shape = NeckPreflight::Shape::fired;
  r.fired = true;
  r.ia = ia;
  r.ib = ib;
  // The modulo handles a forward walk past point 0: with a perimeter of 10, ia at 8 and ib at 1,
  // -7 becomes 3, leaving 7 for the way back.
  r.arc_fwd = py_mod(lens[static_cast<std::size_t>(ib)] - lens[static_cast<std::size_t>(ia)], perimeter);
  r.arc_back = perimeter - r.arc_fwd;
  r.width = _dist(points3[static_cast<std::size_t>(ia)], points3[static_cast<std::size_t>(ib)]);
  r.shortest_valid_width = r.width;
  r.arc_small = std::min(r.arc_fwd, r.arc_back);
  r.arc_big = std::max(r.arc_fwd, r.arc_back);
  r.disparity = r.arc_big / std::max(r.arc_small, LENGTH_FLOOR);
  r.score = r.width / std::max(r.arc_small, LENGTH_FLOOR);
  // Integer division keeps the stride at 1 up to 799 points; it becomes 2 at 800.
  const long long stride = std::max<long long>(1, static_cast<long long>(n) / 400);
  const LocalContrast lc = _neck_local_contrast3(points3, static_cast<double>(ia),
                                                 static_cast<double>(ib), static_cast<double>(stride));
  r.contrast = lc.contrast;
  r.prominence = lc.contrast;
  r.prominence_other = std::min(lc.side_a, lc.side_b);
  r.local_floor_a = lc.floor_a;
  r.local_floor_b = lc.floor_b;
  r.contrast_shift = lc.max_shift;
  r.selection_rule = "manual-two-elements";
  r.stationary_pair = true;
  r.automatic_confidence = true;
  r.manual_override = true;
  return r;
}

long long truncated_max_regions(const WaistDecomposeOptions& options) {
  return std::max<long long>(2, py_int(options.max_regions));
}

// Without an explicit limit this is four times the region limit after its own lower bound, so a
// max_regions of 1 counts as 2 and gives 8.
long long truncated_max_iterations(const WaistDecomposeOptions& options) {
  return std::max<long long>(
      4, options.max_iterations ? py_int(*options.max_iterations) : truncated_max_regions(options) * 4);
}

}  // namespace

// Tells whether the result of a finished run also holds for other limits. A run that ended by
// itself with 5 parts after examining 9 pieces also answers a region limit of 6 with its default
// of 24 iterations, but not a region limit of 4. Only the limits are compared, so the caller must
// know that the other inputs agree.
bool waist_run_answers(const WaistDecomposeRun& run, std::size_t part_count,
                       const WaistDecomposeOptions& options) {
  const long long max_regions = truncated_max_regions(options);
  const long long max_iterations = truncated_max_iterations(options);
  if (run.max_regions == max_regions && run.max_iterations == max_iterations) return true;
  // Unbounded, the count of pieces done and queued only grows, up to the part count at the end:
  // the asked region bound never stops the loop while it allows that many parts.
  return !run.bounded && static_cast<long long>(part_count) <= max_regions && run.examined <= max_iterations;
}

// Each side's perimeter is its arc plus the chord, and the smaller must reach both a share of the
// starting outline's perimeter and a multiple of the chord width. With width 1, arcs 3 and 20,
// orig_per 23 and a fraction of 0.05, the smaller side is 4 and the bar is max(1.15, 5), so the
// cut fails; under the corner rule the bar is 2.2 and it passes.
bool waist_size_check_passes(const NeckPreflight& pf, double orig_per, double min_region_fraction) {
  const double width = std::max(pf.width, LENGTH_FLOOR);
  const double per_a = pf.arc_fwd + width;
  const double per_b = pf.arc_back + width;
  const double degenerate_factor = pf.selection_rule == "corner-break-nearest" ? 2.2 : 5.0;
  return !(std::min(per_a, per_b) < std::max(min_region_fraction * orig_per, degenerate_factor * width));
}

WaistSignature waist_signature(const std::vector<Vec3>& points) {
  WaistSignature sig;
  sig.n = points.size();
  if (sig.n == 0) return sig;
  // Samples at most 12 points from the start of the list: 30 points give a step of 2 and the
  // indices 0 to 22.
  const std::size_t step = std::max<std::size_t>(1, sig.n / 12);
  for (std::size_t i = 0, used = 0; i < sig.n && used < 12; i += step, ++used) {
    for (int c = 0; c < 3; ++c) sig.flat.push_back(py_round(points[i][c], 8));
  }
  sig.per = py_round(closed_perimeter(points), 8);
  return sig;
}

std::vector<WaistPart> decompose_by_waists(const std::vector<Vec3>& loop_pts,
                                           const std::optional<std::vector<Vec2>>& pts2,
                                           const To3dFn& to3d, const To2dFn& to2d,
                                           const SurfaceProjectFn& project,
                                           const WaistDecomposeOptions& options) {
  if (options.run_out)
    *options.run_out = WaistDecomposeRun{0, false, truncated_max_regions(options), truncated_max_iterations(options)};
  // An outline too small to cut still gets an empty path, keeping one path for each part.
  if (loop_pts.size() < 4) {
    if (options.part_paths_out) options.part_paths_out->push_back({});
    return {WaistPart{loop_pts, pts2}};
  }
  const double orig_per = closed_perimeter(loop_pts);
  // Tags are matched to points by position, so a list of another length is ignored.
  std::optional<PointTags> root_tags;
  if (options.point_tags && options.point_tags->size() == loop_pts.size()) root_tags = options.point_tags;

  std::vector<WaistPiece> done;
  std::deque<WaistPiece> todo;
  todo.push_back(WaistPiece{loop_pts, pts2, root_tags, {}});

  const long long max_regions = truncated_max_regions(options);
  const double min_region_fraction = std::max(0.0, options.min_region_fraction);
  const long long max_iterations = truncated_max_iterations(options);

  long long iterations = 0;
  std::set<WaistSignature> seen;
  long long next_cut_id = 0;
  std::set<PointKey> consumed_points;
  std::set<PointKey> chord_points;
  std::optional<std::pair<long long, long long>> manual_first;
  bool manual_consumed = false;

  if (options.first_cut_indices) {
    const auto& idx = *options.first_cut_indices;
    // The magnitude limit keeps the later conversion within the range of long long, which ends
    // near 9.22e18.
    if (idx.size() < 2 || !std::isfinite(idx[0]) || !std::isfinite(idx[1]) ||
        std::fabs(idx[0]) >= 9.2e18 || std::fabs(idx[1]) >= 9.2e18) {
      throw std::invalid_argument("manual waist selection requires two perimeter indices");
    }
    const long long n = static_cast<long long>(loop_pts.size());
    const long long a = py_mod(py_int(idx[0]), n);
    const long long b = py_mod(py_int(idx[1]), n);
    // Compared after wrapping, so on a 10-point outline the indices 2 and 12 are refused as one
    // point.
    if (a == b) {
      throw std::invalid_argument("manual waist endpoints resolve to the same perimeter point");
    }
    manual_first = std::make_pair(a, b);
  }

  // Done plus queued is the number of parts if the loop stopped here; a cut raises it by one and a
  // finished piece leaves it unchanged.
  while (!todo.empty() &&
         static_cast<long long>(done.size() + todo.size()) < max_regions + 1) {
    ++iterations;
    if (iterations > max_iterations) {
      if (options.run_out) options.run_out->bounded = true;
      // Past the iteration limit the waiting pieces are kept uncut, so no area of the outline is
      // dropped. They are not counted as examined.
      while (!todo.empty()) {
        done.push_back(std::move(todo.front()));
        todo.pop_front();
      }
      break;
    }
    if (options.run_out) ++options.run_out->examined;
    WaistPiece piece = std::move(todo.front());
    todo.pop_front();

    const WaistSignature parent_sig = waist_signature(piece.points3);
    // A piece whose signature was met before is finished without another search, which stops
    // repeated work on the same shape.
    if (seen.count(parent_sig)) {
      done.push_back(std::move(piece));
      continue;
    }
    seen.insert(parent_sig);

    std::optional<NeckPreflight> pf;
    // The starting outline is the first piece taken, and no endpoint has been inserted yet, so the
    // checked indices still refer to loop_pts.
    const bool manual_cut = manual_first && !manual_consumed && piece.path.empty();
    if (manual_cut) {
      manual_consumed = true;
      pf = manual_record(piece.points3, piece.points2, manual_first->first, manual_first->second);
    } else if (piece.points3.size() >= 24) {
      try {
        NeckPreflightOptions po;
        if (piece.points2 && to3d) po.mapping = NeckPreflightMapping{*piece.points2, to3d};
        po.neck_ratio = options.neck_ratio;
        po.project = project;
        po.consumed_points.assign(consumed_points.begin(), consumed_points.end());
        po.chord_points.assign(chord_points.begin(), chord_points.end());
        po.point_tags = piece.tags;
        po.interior_edge_pairs = options.interior_edge_pairs;
        po.interior_edge_tol = options.interior_edge_tol;
        pf = neck_preflight(piece.points3, po);
      } catch (const EngineInterrupt&) {
        throw;
      } catch (...) {
        pf.reset();
      }
    }

    if (pf && pf->fired && !waist_size_check_passes(*pf, orig_per, min_region_fraction)) {
      if (manual_cut) {
        throw std::invalid_argument(
            "manual waist selection would create a region below the minimum safe size");
      }
      pf.reset();
    }
    // Records that did not fire are reported as well, while those dropped by the size check above
    // are not.
    if (options.diagnostics_out && pf) options.diagnostics_out->push_back({*pf, piece.path});
    if (!pf || !pf->fired) {
      done.push_back(std::move(piece));
      continue;
    }

    WaistEndpointInsertion ins =
        insert_waist_endpoint_v1798(piece.points3, piece.points2, *pf, piece.tags);
    // Insertion can shift indices, so points, tags and record are replaced together; the split
    // below reads pf->ia and pf->ib against the new list.
    if (ins.inserted) {
      piece.points3 = std::move(ins.pts3);
      piece.points2 = std::move(ins.pts2);
      piece.tags = std::move(ins.tags);
      pf = std::move(ins.preflight);
    }

    std::optional<std::pair<SplitSide, SplitSide>> sides;
    bool valid = false;
    try {
      sides = split_region_at_neck(piece.points3, piece.points2, to3d, to2d, project, pf->ia,
                                   pf->ib, piece.tags);
      const SplitSide& a = sides->first;
      const SplitSide& b = sides->second;
      const WaistSignature sig_a = waist_signature(a.points3);
      const WaistSignature sig_b = waist_signature(b.points3);
      const double parent_per = std::max(parent_sig.per, LENGTH_FLOOR);
      // Both halves must differ from the parent and from each other, or the queue could keep
      // cutting without progress. A half may be somewhat longer than its parent, but for a parent
      // perimeter of 20 it must stay under 25.
      valid = a.points3.size() >= 4 && b.points3.size() >= 4 && !(sig_a == parent_sig) &&
              !(sig_b == parent_sig) && !(sig_a == sig_b) && sig_a.per < parent_per * 1.25 &&
              sig_b.per < parent_per * 1.25;
    } catch (const EngineInterrupt&) {
      throw;
    } catch (...) {
      // A manual cut passes the split's own error to the caller; an automatic one just leaves the
      // piece whole.
      if (manual_cut) throw;
      valid = false;
    }
    if (!valid) {
      done.push_back(std::move(piece));
      continue;
    }

    // Taken only once a cut is accepted, so the ids run from 0 without gaps.
    const long long cut_id = next_cut_id++;
    const long long n = static_cast<long long>(piece.points3.size());
    const std::size_t ia = static_cast<std::size_t>(py_mod(pf->ia, n));
    const std::size_t ib = static_cast<std::size_t>(py_mod(pf->ib, n));
    SplitSide& side_a = sides->first;
    SplitSide& side_b = sides->second;
    // Side b starts with the outline walk from ib forward to ia, and what follows is the inside of
    // the chord. With n = 10, ia = 2 and ib = 7 the walk is 5 + 1 = 6 points (7, 8, 9, 0, 1, 2).
    const std::size_t walk_b = static_cast<std::size_t>(py_mod(static_cast<long long>(ia) - static_cast<long long>(ib), n)) + 1;
    const std::vector<Vec3> chord(side_b.points3.begin() + static_cast<std::ptrdiff_t>(walk_b),
                                  side_b.points3.end());
    consumed_points.insert(_round_point_v1799(piece.points3[ia]));
    consumed_points.insert(_round_point_v1799(piece.points3[ib]));
    for (const Vec3& p : chord) chord_points.insert(_round_point_v1799(p));

    // The sides are copied here because the pushes below move their points away.
    if (options.cuts_out) {
      WaistCut cut;
      cut.id = cut_id;
      cut.parent_path = piece.path;
      cut.parent3 = piece.points3;
      cut.parent2 = piece.points2;
      cut.side_a3 = side_a.points3;
      cut.side_a2 = side_a.points2;
      cut.side_b3 = side_b.points3;
      cut.side_b2 = side_b.points2;
      cut.cut_points.push_back(piece.points3[ia]);
      cut.cut_points.insert(cut.cut_points.end(), chord.begin(), chord.end());
      cut.cut_points.push_back(piece.points3[ib]);
      cut.preflight = *pf;
      options.cuts_out->push_back(std::move(cut));
    }
    // Each cut adds its id and side to the lineage: side b of cut 0, cut again as cut 2, yields a
    // side a with the path (0, 1), (2, 0).
    WaistLineage path_a = piece.path;
    path_a.emplace_back(cut_id, 0);
    WaistLineage path_b = piece.path;
    path_b.emplace_back(cut_id, 1);
    todo.push_back(WaistPiece{std::move(side_a.points3), std::move(side_a.points2),
                              std::move(side_a.tags), std::move(path_a)});
    todo.push_back(WaistPiece{std::move(side_b.points3), std::move(side_b.points2),
                              std::move(side_b.tags), std::move(path_b)});
  }
  // The iteration limit has already emptied the queue, so pieces left here mean that the region
  // limit ended the loop.
  if (options.run_out && !todo.empty()) options.run_out->bounded = true;
  while (!todo.empty()) {
    done.push_back(std::move(todo.front()));
    todo.pop_front();
  }
  // Paths are appended in the order of done, which is also the order of the returned parts.
  if (options.part_paths_out) {
    for (const WaistPiece& p : done) options.part_paths_out->push_back(p.path);
  }
  std::vector<WaistPart> parts;
  parts.reserve(done.size());
  for (WaistPiece& p : done) parts.push_back(WaistPart{std::move(p.points3), std::move(p.points2)});
  return parts;
}

}  // namespace zr_vantro_engine
