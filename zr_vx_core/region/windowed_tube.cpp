#include "zr_vx_core/region/windowed_tube.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "zr_vantro_engine/self_intersection.hpp"
#include "zr_vx_core/host/coons_uv.hpp"
#include "zr_vx_core/host/grid_checks.hpp"
#include "zr_vx_core/host/mesh_quality.hpp"
#include "zr_vx_core/host/outer_loop.hpp"
#include "zr_vx_core/host/params.hpp"
#include "zr_vx_core/host/surface_eval.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

namespace {

// A piece of the outline in (a, b): a runs round the period, b along the tube. Model points
// beside each pair.
struct Path {
  std::vector<Vec2> ab;
  std::vector<Vec3> pts;
};

std::vector<double> cumulative(const Path& p) {
  std::vector<double> c(p.pts.size(), 0.0);
  for (std::size_t k = 1; k < p.pts.size(); ++k) c[k] = c[k - 1] + _dist(p.pts[k - 1], p.pts[k]);
  return c;
}

double length_of(const Path& p) { return p.pts.empty() ? 0.0 : cumulative(p).back(); }

// Samples from..to of `p` (inclusive), run backwards when from > to.
Path sub_path(const Path& p, std::size_t from, std::size_t to) {
  Path out;
  for (std::size_t k = from;; k = from < to ? k + 1 : k - 1) {
    out.ab.push_back(p.ab[k]);
    out.pts.push_back(p.pts[k]);
    if (k == to) break;
  }
  return out;
}

Path reversed(Path p) {
  std::reverse(p.ab.begin(), p.ab.end());
  std::reverse(p.pts.begin(), p.pts.end());
  return p;
}

// Parameter pairs of the path at the given fractions of its model length; the ends exactly.
std::vector<Vec2> nodes_at(const Path& p, const std::vector<double>& fractions) {
  const std::vector<double> c = cumulative(p);
  const double total = c.back();
  std::vector<Vec2> out;
  for (double f : fractions) {
    if (f <= 0.0 || !(total > 0.0)) {
      out.push_back(p.ab.front());
      continue;
    }
    if (f >= 1.0) {
      out.push_back(p.ab.back());
      continue;
    }
    const double at = f * total;
    const std::size_t k = static_cast<std::size_t>(std::upper_bound(c.begin(), c.end(), at) - c.begin());
    const std::size_t hi = std::min(std::max<std::size_t>(k, 1), c.size() - 1);
    const double span = c[hi] - c[hi - 1];
    const double t = span > 0.0 ? (at - c[hi - 1]) / span : 0.0;
    out.push_back({p.ab[hi - 1][0] + t * (p.ab[hi][0] - p.ab[hi - 1][0]),
                   p.ab[hi - 1][1] + t * (p.ab[hi][1] - p.ab[hi - 1][1])});
  }
  return out;
}

std::vector<double> even(std::int64_t n) {
  std::vector<double> f;
  for (std::int64_t k = 0; k <= n; ++k) f.push_back(static_cast<double>(k) / static_cast<double>(n));
  return f;
}

// A side made of pieces laid end to end, each with its own cell count (a piece without cells is
// left out): the nodes, and the fraction of the side's model length at each node.
struct Side {
  std::vector<Vec2> nodes;
  std::vector<double> fractions;
};

Side joined(const std::vector<std::pair<const Path*, std::int64_t>>& pieces) {
  double total = 0.0;
  for (const auto& piece : pieces)
    if (piece.second > 0) total += length_of(*piece.first);
  Side s;
  double done = 0.0;
  for (const auto& piece : pieces) {
    if (piece.second <= 0) continue;
    const double len = length_of(*piece.first);
    const std::vector<Vec2> nodes = nodes_at(*piece.first, even(piece.second));
    for (std::size_t k = s.nodes.empty() ? 0 : 1; k < nodes.size(); ++k) {
      s.nodes.push_back(nodes[k]);
      const double f = static_cast<double>(k) / static_cast<double>(piece.second);
      s.fractions.push_back(total > 0.0 ? (done + f * len) / total : f);
    }
    done += len;
  }
  return s;
}

// One four-sided lattice of parameter pairs whose border is exactly the given sides.
UvGrid lattice(const std::vector<Vec2>& bottom, const std::vector<Vec2>& right, const std::vector<Vec2>& top,
               const std::vector<Vec2>& left) {
  const std::size_t nu = bottom.size() - 1, nv = left.size() - 1;
  UvGrid g = _coons_uv_grid_from_four_sides(bottom, right, top, left, static_cast<double>(nu), static_cast<double>(nv));
  for (std::size_t i = 0; i <= nu; ++i) {
    g[0][i] = bottom[i];
    g[nv][i] = top[i];
  }
  for (std::size_t j = 0; j <= nv; ++j) {
    g[j][0] = left[j];
    g[j][nu] = right[j];
  }
  return g;
}

// A run of outline samples on one end of the period (side -1 at its start, +1 at its end).
struct SeamRun {
  int side = 0;
  std::size_t first = 0, count = 0;
  double b_lo = 0.0, b_hi = 0.0;
};

// A rim's nodes where a cage's ring lies on it, seam to seam, and the ring's points at them.
struct Ring {
  std::vector<Vec2> ab;
  std::vector<Vec3> pts;
  std::int64_t cells() const { return ab.empty() ? 0 : static_cast<std::int64_t>(ab.size()) - 1; }
};

// The cage of one windowed tube (see _windowed_tube_cage), read off its outline step by step:
// each step answers false where the face is of another shape.
class WindowedTube {
 public:
  WindowedTube(const platform::Ptr<platform::BRepFace>& face, double cell_cm, std::int64_t max_face_div,
               double fit_tol_cm, const TubeRimRings* rings = nullptr, double on_rim_tol = 0.0)
      : face_(face), cell_cm_(cell_cm), max_face_div_(max_face_div), fit_tol_cm_(fit_tol_cm), rings_(rings),
        on_rim_tol_(on_rim_tol) {}

  std::optional<zr_vantro_engine::QuadMesh> build() {
    if (!face_ || !(cell_cm_ > 0.0)) return std::nullopt;
    if (!sample_outline() || !find_seam_runs() || !split_outline() || !find_window_corners()) return std::nullopt;
    // The rims' division is the cages' beside them, whose chords already keep to the rims: the
    // cells are not halved for the sag. Both rings where the panel between the bands can take
    // both counts, else one of them; where the rings give no sound cage, none is used.
    if (const double own_cell = cell_cm_; take_rings()) {
      const Ring low = ring_low_, high = ring_high_;
      for (const auto& [l, h] : {std::pair{&low, &high}, std::pair{&low, &kNoRing}, std::pair{&kNoRing, &high}}) {
        ring_low_ = *l, ring_high_ = *h;
        if (ring_low_.cells() + ring_high_.cells() == 0 || !lay_lattices()) continue;
        if (std::optional<zr_vantro_engine::QuadMesh> mesh = mesh_of_lattices()) return mesh;
      }
      ring_low_ = {}, ring_high_ = {};
      fixed_.clear();
      cell_cm_ = own_cell;
    }
    if (!lay_lattices()) return std::nullopt;
    for (int k = 0; k < WINDOWED_TUBE_MAX_HALVINGS; ++k) {
      const std::optional<double> sag = chord_sag();
      if (!sag) return std::nullopt;
      if (*sag <= WINDOWED_TUBE_SAG_TOLERANCES * fit_tol_cm_) break;
      cell_cm_ *= 0.5;
      if (!lay_lattices()) return std::nullopt;
    }
    return mesh_of_lattices();
  }

  bool has_the_shape() {
    return face_ && sample_outline() && find_seam_runs() && split_outline() && find_window_corners();
  }

 private:
  Vec2 to_ab(const Vec2& uv) const { return swap_ ? Vec2{uv[1], uv[0]} : uv; }
  Vec2 to_uv(const Vec2& ab) const { return to_ab(ab); }  // the swap is its own inverse

  // The face's one loop in (a, b), its samples on the seam standing exactly on its two ends. The
  // outline spans the period once: it comes back to the seam from both sides.
  bool sample_outline() {
    const auto loops = face_->loops();
    if (!loops || loops->count() != 1) return false;
    ev_ = face_->evaluator();
    if (!ev_) return false;
    const SurfacePeriods periods = _periods(ev_);
    swap_ = !(periods.u_period > 0.0);
    const double period = swap_ ? periods.v_period : periods.u_period;
    if (!(period > 0.0)) return false;
    const OuterBoundarySamples s =
        _sample_outer_boundary(face_, WINDOWED_TUBE_SAMPLES_PER_COEDGE, SAMPLING_TOLERANCE_FLOOR, true);
    n_ = s.pts.size();
    if (s.gaps != 0 || n_ < 12 || s.uvs.size() != n_) return false;
    for (std::size_t k = 0; k < n_; ++k) {
      loop_.ab.push_back(to_ab(s.uvs[k]));
      loop_.pts.push_back(s.pts[k]);
    }
    a_min_ = loop_.ab[0][0], a_max_ = a_min_, b_min_ = loop_.ab[0][1], b_max_ = b_min_;
    for (const Vec2& p : loop_.ab) {
      a_min_ = std::min(a_min_, p[0]);
      a_max_ = std::max(a_max_, p[0]);
      b_min_ = std::min(b_min_, p[1]);
      b_max_ = std::max(b_max_, p[1]);
    }
    const double ea = WINDOWED_TUBE_PARAM_FRACTION * period;
    eb_ = WINDOWED_TUBE_PARAM_FRACTION * (b_max_ - b_min_);
    if (std::abs(a_max_ - a_min_ - period) > ea || !(b_max_ - b_min_ > 0.0)) return false;
    for (Vec2& p : loop_.ab) {
      if (std::abs(p[0] - a_min_) <= ea) p[0] = a_min_;
      else if (std::abs(p[0] - a_max_) <= ea) p[0] = a_max_;
    }
    return true;
  }

  int side_of(std::size_t k) const {
    const double a = loop_.ab[k % n_][0];
    return a == a_min_ ? -1 : (a == a_max_ ? 1 : 0);
  }

  // The runs along the seam, in loop order, from a sample where a run begins or ends: two on each
  // end, the two of one end one after the other round the loop.
  bool find_seam_runs() {
    std::size_t start = n_;
    for (std::size_t k = 0; k < n_; ++k)
      if (side_of(k) != side_of(k + n_ - 1)) {
        start = k;
        break;
      }
    if (start == n_) return false;
    for (std::size_t k = 0; k < n_;) {
      const int side = side_of(start + k);
      std::size_t len = 1;
      while (k + len < n_ && side_of(start + k + len) == side) ++len;
      if (side != 0) {
        if (len < 2) return false;  // touching the seam at one sample: another shape
        SeamRun r{side, (start + k) % n_, len, INFINITY, -INFINITY};
        for (std::size_t m = 0; m < len; ++m) {
          r.b_lo = std::min(r.b_lo, loop_.ab[(r.first + m) % n_][1]);
          r.b_hi = std::max(r.b_hi, loop_.ab[(r.first + m) % n_][1]);
        }
        runs_.push_back(r);
      }
      k += len;
    }
    if (runs_.size() != 4) return false;
    r0_ = 4;
    for (std::size_t r = 0; r < 4; ++r)
      if (runs_[r].side == -1 && runs_[(r + 1) % 4].side == -1 && runs_[(r + 2) % 4].side == 1 &&
          runs_[(r + 3) % 4].side == 1)
        r0_ = r;
    return r0_ != 4;
  }
  const SeamRun& run(std::size_t k) const { return runs_[(r0_ + k) % 4]; }

  // The loop between two runs, from the end of the first to the start of the second.
  Path between(const SeamRun& from, const SeamRun& to) const {
    const std::size_t last = from.first + from.count - 1;
    std::size_t end = to.first;
    while (end < last) end += n_;
    Path p;
    for (std::size_t k = last; k <= end; ++k) {
      p.ab.push_back(loop_.ab[k % n_]);
      p.pts.push_back(loop_.pts[k % n_]);
    }
    return p;
  }
  // A run's samples, up the tube.
  Path run_path(const SeamRun& r) const {
    Path p;
    for (std::size_t m = 0; m < r.count; ++m) {
      p.ab.push_back(loop_.ab[(r.first + m) % n_]);
      p.pts.push_back(loop_.pts[(r.first + m) % n_]);
    }
    return p.ab.front()[1] <= p.ab.back()[1] ? p : reversed(p);
  }

  // The seam's two pieces (the lower one on each end must be the same edge, as the upper one),
  // the windows on the two ends of the period and the two rims. Round the loop: lo_x, (window on
  // the low end), lo_y, (rim), hi_x, (window on the high end), hi_y, (rim), back to lo_x. Each
  // path turned to run up the tube or along the period.
  bool split_outline() {
    const SeamRun &lo_x = run(0), &lo_y = run(1), &hi_x = run(2), &hi_y = run(3);
    const bool x_low = lo_x.b_hi < lo_y.b_lo;
    const SeamRun& lo_low = x_low ? lo_x : lo_y;
    const SeamRun& lo_high = x_low ? lo_y : lo_x;
    const SeamRun& hi_low = hi_x.b_hi < hi_y.b_lo ? hi_x : hi_y;
    const SeamRun& hi_high = hi_x.b_hi < hi_y.b_lo ? hi_y : hi_x;
    const double same = WINDOWED_TUBE_SEAM_MATCH * (b_max_ - b_min_);
    if (!(lo_low.b_hi < lo_high.b_lo) || !(hi_low.b_hi < hi_high.b_lo) ||
        std::abs(lo_low.b_lo - hi_low.b_lo) > same || std::abs(lo_low.b_hi - hi_low.b_hi) > same ||
        std::abs(lo_high.b_lo - hi_high.b_lo) > same || std::abs(lo_high.b_hi - hi_high.b_hi) > same)
      return false;
    win_lo_ = between(lo_x, lo_y), win_hi_ = between(hi_x, hi_y);
    Path rim_a = between(lo_y, hi_x), rim_b = reversed(between(hi_y, lo_x));
    if (win_lo_.ab.front()[1] > win_lo_.ab.back()[1]) win_lo_ = reversed(win_lo_);
    if (win_hi_.ab.front()[1] > win_hi_.ab.back()[1]) win_hi_ = reversed(win_hi_);
    // The high end's window leaves the seam at the low end's levels (the same edges' ends).
    win_hi_.ab.front()[1] = win_lo_.ab.front()[1];
    win_hi_.ab.back()[1] = win_lo_.ab.back()[1];
    // The rim beside lo_y ends on lo_y: the lower rim starts on the lower seam piece.
    const bool a_is_low = &lo_y == &lo_low;
    if (a_is_low != (&hi_x == &hi_low)) return false;
    rim_low_ = a_is_low ? rim_a : rim_b;
    rim_high_ = a_is_low ? rim_b : rim_a;
    seam_low_ = run_path(lo_low), seam_high_ = run_path(lo_high);
    hi_seam_low_ = run_path(hi_low), hi_seam_high_ = run_path(hi_high);
    return true;
  }

  // Where window path `w` leaves the seam's lower and upper piece levels: it may first run
  // along the level (a rim notch meeting the window), then climbs to the other level.
  bool corners(const Path& w, std::size_t& lo, std::size_t& hi) const {
    const double b0 = w.ab.front()[1], b1 = w.ab.back()[1];
    lo = 0;
    while (lo + 1 < w.ab.size() && std::abs(w.ab[lo + 1][1] - b0) <= eb_) ++lo;
    hi = w.ab.size() - 1;
    while (hi > 0 && std::abs(w.ab[hi - 1][1] - b1) <= eb_) --hi;
    if (lo >= hi) return false;
    for (const Vec2& p : w.ab)
      if (p[1] < b0 - eb_ || p[1] > b1 + eb_) return false;
    return true;
  }
  bool find_window_corners() {
    if (!corners(win_lo_, lo0_, lo1_) || !corners(win_hi_, hi0_, hi1_)) return false;
    double lo_reach = -INFINITY, hi_reach = INFINITY;
    for (const Vec2& p : win_lo_.ab) lo_reach = std::max(lo_reach, p[0]);
    for (const Vec2& p : win_hi_.ab) hi_reach = std::min(hi_reach, p[0]);
    return lo_reach < hi_reach;
  }

  // A rim's nodes round the period where a ring of cage vertices lies on it: the ring's vertices
  // in their order round it, each on the rim's curve (within the on-rim tolerance, or a twentieth
  // of the ring's step there), from the one nearest the seam (where the band's seam column meets
  // the rim, in place of the rim's own corner there) to that one again a period on. Empty where
  // the ring is not on this rim.
  Ring ring_on(const Path& rim, const std::vector<TubeRimVertex>& ring) const {
    const double period = a_max_ - a_min_, ea = WINDOWED_TUBE_PARAM_FRACTION * period;
    std::vector<std::pair<double, Vec3>> round;
    for (const TubeRimVertex& v : ring) {
      double a = a_min_ + (v.w - a_min_) - period * std::floor((v.w - a_min_) / period);
      if (a - a_min_ <= ea || a_max_ - a <= ea) a = a_min_;
      round.emplace_back(a, v.point);
    }
    std::sort(round.begin(), round.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    if (round.size() < 3) return {};
    // From the vertex nearest the seam, on whichever side of it.
    if (a_max_ - round.back().first < round.front().first - a_min_) {
      round.back().first -= period;
      std::rotate(round.rbegin(), round.rbegin() + 1, round.rend());
    }
    for (std::size_t k = 1; k < round.size(); ++k)
      if (!(round[k].first > round[k - 1].first)) return {};
    for (std::size_t k = 1; k < rim.ab.size(); ++k)
      if (!(rim.ab[k][0] >= rim.ab[k - 1][0])) return {};  // a rim that turns back along the period
    Ring out;
    for (std::size_t k = 0; k < round.size(); ++k) {
      const auto [a, point] = round[k];
      const Vec2 ab{a, b_on(rim, a < a_min_ ? a + period : a)};
      const FacePointEval e = _eval_face_point(ev_, to_uv(ab));
      const double step = std::min(_dist(point, round[(k + 1) % round.size()].second),
                                   _dist(point, round[(k + round.size() - 1) % round.size()].second));
      if (!e.ok || _dist(e.point, point) > std::max(on_rim_tol_, RIM_STEP_ON_EDGE_FRACTION * step)) return {};
      out.ab.push_back(ab);
      out.pts.push_back(point);
    }
    out.ab.push_back({out.ab.front()[0] + period, out.ab.front()[1]});
    out.pts.push_back(out.pts.front());
    return out;
  }

  // The rim's level along the tube at `a`, between the samples about it (the rim runs up the
  // period from the seam to the seam).
  static double b_on(const Path& rim, double a) {
    const auto hi = std::upper_bound(rim.ab.begin(), rim.ab.end(), a, [](double x, const Vec2& p) { return x < p[0]; });
    if (hi == rim.ab.begin()) return rim.ab.front()[1];
    if (hi == rim.ab.end()) return rim.ab.back()[1];
    const Vec2 &p = *(hi - 1), &q = *hi;
    const double t = q[0] > p[0] ? (a - p[0]) / (q[0] - p[0]) : 0.0;
    return p[1] + t * (q[1] - p[1]);
  }

  // Each ring given on the rim it lies on, and the cells along the tube about the rings' step.
  // False where no ring lies on a rim.
  bool take_rings() {
    if (!rings_) return false;
    for (const std::vector<TubeRimVertex>* ring : {&rings_->first, &rings_->second}) {
      if (ring_low_.ab.empty())
        if (Ring r = ring_on(rim_low_, *ring); !r.ab.empty()) {
          ring_low_ = std::move(r);
          continue;
        }
      if (ring_high_.ab.empty())
        if (Ring r = ring_on(rim_high_, *ring); !r.ab.empty()) ring_high_ = std::move(r);
    }
    double step = INFINITY;
    if (ring_low_.cells() > 0) step = std::min(step, length_of(rim_low_) / static_cast<double>(ring_low_.cells()));
    if (ring_high_.cells() > 0) step = std::min(step, length_of(rim_high_) / static_cast<double>(ring_high_.cells()));
    if (!(step > 0.0) || !std::isfinite(step)) return false;
    cell_cm_ = step;
    return true;
  }

  // The cells of the pieces across the bands: of the notches on each side of the window and the
  // cut between the bands and the panel. Each piece gets about cell_cm_ long cells; a ringed rim's
  // band as many in all as its ring has, the cut's share as its length's, the rest shared by the
  // notches as their lengths share (a notch of some length at least one cell, a shorter one none).
  // False where a ring's count cannot be met.
  struct AcrossCounts {
    std::int64_t low_a = 0, low_b = 0, mid = 0, high_a = 0, high_b = 0;
  };
  bool across_counts(double cut_len, const Path& lo_notch_low, const Path& hi_notch_low, const Path& lo_notch_high,
                     const Path& hi_notch_high, AcrossCounts& n) const {
    struct Band {
      const Ring* ring;
      double la, lb;
      std::int64_t* na;
      std::int64_t* nb;
    };
    const std::array<Band, 2> bands{Band{&ring_low_, length_of(lo_notch_low), length_of(hi_notch_low), &n.low_a, &n.low_b},
                                    Band{&ring_high_, length_of(lo_notch_high), length_of(hi_notch_high), &n.high_a,
                                         &n.high_b}};
    n.mid = count(cut_len, true);
    for (const Band& b : bands) *b.na = count(b.la, false), *b.nb = count(b.lb, false);
    std::int64_t lo = 1, hi = std::numeric_limits<std::int64_t>::max();
    double ideal = 0.0;
    int ringed = 0;
    for (const Band& b : bands) {
      const std::int64_t cells = b.ring->cells();
      if (cells == 0) continue;
      const std::int64_t least = (*b.na > 0 ? 1 : 0) + (*b.nb > 0 ? 1 : 0);
      hi = std::min(hi, cells - least);
      if (least == 0) lo = std::max(lo, cells);
      ideal += static_cast<double>(cells) * cut_len / (b.la + cut_len + b.lb);
      ++ringed;
    }
    if (ringed == 0) return true;
    if (lo > hi) return false;
    n.mid = std::clamp<std::int64_t>(std::llround(ideal / ringed), lo, hi);
    for (const Band& b : bands) {
      const std::int64_t rest = b.ring->cells() - n.mid;
      if (b.ring->cells() == 0) continue;
      if (*b.na == 0 || *b.nb == 0) {
        (*b.na == 0 ? *b.nb : *b.na) = rest;
        continue;
      }
      *b.na = std::clamp<std::int64_t>(std::llround(static_cast<double>(rest) * b.la / (b.la + b.lb)), 1, rest - 1);
      *b.nb = rest - *b.na;
    }
    return true;
  }

  // A straight cut between the bands and the panel, sampled on the surface.
  std::optional<Path> cut(const Vec2& from, const Vec2& to) const {
    Path p;
    for (int k = 0; k <= WINDOWED_TUBE_CUT_SAMPLES; ++k) {
      const double t = static_cast<double>(k) / WINDOWED_TUBE_CUT_SAMPLES;
      const Vec2 ab{from[0] + t * (to[0] - from[0]), from[1] + t * (to[1] - from[1])};
      const FacePointEval e = _eval_face_point(ev_, to_uv(ab));
      if (!e.ok) return std::optional<Path>{};
      p.ab.push_back(ab);
      p.pts.push_back(e.point);
    }
    p.ab.front() = from;
    p.ab.back() = to;
    return std::optional<Path>{p};
  }

  // Cells about cell_cm long along a piece `len` long (none for a piece shorter than the
  // tolerance, unless `at_least_one`), max_face_div at most.
  std::int64_t count(double len, bool at_least_one) const {
    const std::int64_t cap = std::max<std::int64_t>(1, max_face_div_);
    const double tiny = std::max(fit_tol_cm_, SAMPLING_TOLERANCE_FLOOR);
    if (!(len > tiny)) return at_least_one ? 1 : 0;
    return std::clamp<std::int64_t>(std::llround(len / cell_cm_), 1, cap);
  }

  // The seam's nodes: the same levels on both ends of the period.
  static std::vector<Vec2> seam_nodes(const Path& seam, std::int64_t cells, double a) {
    std::vector<Vec2> nodes = nodes_at(seam, even(cells));
    for (Vec2& p : nodes) p[0] = a;
    return nodes;
  }

  // The three lattices: the band along the lower rim, the panel between the cuts, the band along
  // the upper rim.
  bool lay_lattices() {
    const std::optional<Path> cut_low = cut(win_lo_.ab[lo0_], win_hi_.ab[hi0_]);
    const std::optional<Path> cut_high = cut(win_lo_.ab[lo1_], win_hi_.ab[hi1_]);
    if (!cut_low || !cut_high) return false;
    const Path lo_notch_low = sub_path(win_lo_, 0, lo0_), lo_notch_high = sub_path(win_lo_, lo1_, win_lo_.ab.size() - 1);
    const Path hi_notch_low = sub_path(win_hi_, 0, hi0_), hi_notch_high = sub_path(win_hi_, hi1_, win_hi_.ab.size() - 1);
    const Path lo_climb = sub_path(win_lo_, lo0_, lo1_), hi_climb = sub_path(win_hi_, hi0_, hi1_);
    AcrossCounts across;
    if (!across_counts(std::max(length_of(*cut_low), length_of(*cut_high)), lo_notch_low, hi_notch_low, lo_notch_high,
                       hi_notch_high, across))
      return false;
    const std::int64_t n_mid = across.mid;
    const std::int64_t n_climb = count(std::max(length_of(lo_climb), length_of(hi_climb)), true);
    const std::int64_t n_seam_low = count(std::max(length_of(seam_low_), length_of(hi_seam_low_)), true);
    const std::int64_t n_seam_high = count(std::max(length_of(seam_high_), length_of(hi_seam_high_)), true);
    std::vector<Vec2> left_low = seam_nodes(seam_low_, n_seam_low, a_min_);
    std::vector<Vec2> right_low = seam_nodes(seam_low_, n_seam_low, a_max_);
    std::vector<Vec2> left_high = seam_nodes(seam_high_, n_seam_high, a_min_);
    std::vector<Vec2> right_high = seam_nodes(seam_high_, n_seam_high, a_max_);
    // A ringed rim's seam column ends on the ring's vertex nearest the seam.
    if (ring_low_.cells() > 0) left_low.front() = ring_low_.ab.front(), right_low.front() = ring_low_.ab.back();
    if (ring_high_.cells() > 0) left_high.back() = ring_high_.ab.front(), right_high.back() = ring_high_.ab.back();

    // The band along the lower rim: the rim below, the notches and the cut above.
    const Path hi_notch_low_back = reversed(hi_notch_low);
    Side low_top = joined({{&lo_notch_low, across.low_a}, {&*cut_low, n_mid}, {&hi_notch_low_back, across.low_b}});
    low_top.nodes.front() = left_low.back();
    low_top.nodes.back() = right_low.back();
    std::vector<Vec2> low_bottom = ring_low_.cells() > 0 ? ring_low_.ab : nodes_at(rim_low_, low_top.fractions);
    low_bottom.front() = left_low.front();
    low_bottom.back() = right_low.front();
    // The band along the upper rim: the notches and the cut below, the rim above.
    const Path lo_notch_high_back = reversed(lo_notch_high);
    Side high_bottom =
        joined({{&lo_notch_high_back, across.high_a}, {&*cut_high, n_mid}, {&hi_notch_high, across.high_b}});
    high_bottom.nodes.front() = left_high.front();
    high_bottom.nodes.back() = right_high.front();
    std::vector<Vec2> high_top = ring_high_.cells() > 0 ? ring_high_.ab : nodes_at(rim_high_, high_bottom.fractions);
    high_top.front() = left_high.back();
    high_top.back() = right_high.back();
    // The panel between the cuts, its sides the window's climbs.
    const std::vector<Vec2> mid_bottom = nodes_at(*cut_low, even(n_mid));
    const std::vector<Vec2> mid_top = nodes_at(*cut_high, even(n_mid));
    const std::vector<Vec2> mid_left = nodes_at(lo_climb, even(n_climb));
    const std::vector<Vec2> mid_right = nodes_at(hi_climb, even(n_climb));
    if (low_top.nodes.size() != low_bottom.size() || high_top.size() != high_bottom.nodes.size()) return false;
    // A ring's vertices are the cage's own on its rim.
    fixed_.clear();
    for (const auto& [ring, nodes] : {std::pair{&ring_low_, &low_bottom}, std::pair{&ring_high_, &high_top}})
      for (std::size_t k = 0; k < ring->pts.size(); ++k) fixed_.emplace(node_key((*nodes)[k]), ring->pts[k]);
    pieces_ = {lattice(low_bottom, right_low, low_top.nodes, left_low), lattice(mid_bottom, mid_right, mid_top, mid_left),
               lattice(high_bottom.nodes, right_high, high_top, left_high)};
    return true;
  }

  // How far the lattices' chords leave the face at their middles, at most: a cage beside the
  // tube meets its rims on their chords, and coarse ones leave the rims' curve.
  std::optional<double> chord_sag() const {
    double worst = 0.0;
    const auto sag = [&](const Vec2& a, const Vec2& b) -> bool {
      const FacePointEval pa = _eval_face_point(ev_, to_uv(a)), pb = _eval_face_point(ev_, to_uv(b));
      const FacePointEval pm = _eval_face_point(ev_, to_uv(Vec2{0.5 * (a[0] + b[0]), 0.5 * (a[1] + b[1])}));
      if (!pa.ok || !pb.ok || !pm.ok) return false;
      worst = std::max(worst, _dist(pm.point, _scale(_add(pa.point, pb.point), 0.5)));
      return true;
    };
    for (const UvGrid& g : pieces_)
      for (std::size_t j = 0; j < g.size(); ++j)
        for (std::size_t i = 0; i < g[j].size(); ++i) {
          if (i + 1 < g[j].size() && !sag(g[j][i], g[j][i + 1])) return std::nullopt;
          if (j + 1 < g.size() && !sag(g[j][i], g[j + 1][i])) return std::nullopt;
        }
    return worst;
  }

  // The lattices' cage: one vertex per node (a node on the high end of the period is the one on
  // the low end), every quad checked and facing the way the face does.
  std::optional<zr_vantro_engine::QuadMesh> mesh_of_lattices() const {
    namespace zve = zr_vantro_engine;
    zve::QuadMesh mesh;
    std::map<std::pair<double, double>, int> vertex_of;
    const auto vertex = [&](const Vec2& ab) -> std::optional<int> {
      const std::pair<double, double> key = node_key(ab);
      if (auto it = vertex_of.find(key); it != vertex_of.end()) return it->second;
      if (auto it = fixed_.find(key); it != fixed_.end()) {
        const int v = mesh.add_point(it->second);
        vertex_of.emplace(key, v);
        return v;
      }
      const FacePointEval e = _eval_face_point(ev_, to_uv(ab));
      if (!e.ok) return std::nullopt;
      const int v = mesh.add_point(e.point);
      vertex_of.emplace(key, v);
      return v;
    };
    const double side = face_->isParamReversed() ? -1.0 : 1.0;
    const double cross_eps = std::max(FOLD_EPSILON_FLOOR, FOLD_EPSILON_FRACTION * fit_tol_cm_);
    int with = 0, against = 0;
    for (const UvGrid& g : pieces_) {
      for (std::size_t j = 0; j + 1 < g.size(); ++j)
        for (std::size_t i = 0; i + 1 < g[0].size(); ++i) {
          const std::array<Vec2, 4> c{g[j][i], g[j][i + 1], g[j + 1][i + 1], g[j + 1][i]};
          std::array<int, 4> ids{};
          std::vector<Vec3> pts;
          Vec2 centre{0.0, 0.0};
          for (int k = 0; k < 4; ++k) {
            const std::optional<int> v = vertex(c[k]);
            if (!v) return std::nullopt;
            ids[k] = *v;
            pts.push_back(mesh.verts[static_cast<std::size_t>(*v)]);
            centre = {centre[0] + 0.25 * c[k][0], centre[1] + 0.25 * c[k][1]};
          }
          if (!_quad_geom_ok(pts, fit_tol_cm_) || zve::_quad_self_crosses({pts[0], pts[1], pts[2], pts[3]}, cross_eps))
            return std::nullopt;
          const Vec2 at = _wrap_uv(ev_, to_uv(centre));
          if (!ev_->isParameterOnFace(platform::Point2D::create(at[0], at[1]))) return std::nullopt;
          const std::optional<Vec3> normal = _face_normal(ev_, at);
          if (!normal) return std::nullopt;
          mesh.add_quad(ids[0], ids[1], ids[2], ids[3]);
          (_dot(mesh.quad_normal(mesh.quads.back()), *normal) * side > 0.0 ? with : against) += 1;
        }
    }
    if (mesh.quads.empty() || (with > 0 && against > 0)) return std::nullopt;
    if (against > 0)
      for (auto& q : mesh.quads) std::swap(q[1], q[3]);
    if (_crossing_quad_count(mesh, fit_tol_cm_) > 0) return std::nullopt;
    return mesh;
  }

  // A node's key: one on the high end of the period is the one on the low end.
  // So is a ring's last node, its first a period on.
  std::pair<double, double> node_key(const Vec2& ab) const {
    for (const Ring* r : {&ring_low_, &ring_high_})
      if (r->cells() > 0 && ab == r->ab.back()) return {r->ab.front()[0], r->ab.front()[1]};
    return {ab[0] == a_max_ ? a_min_ : ab[0], ab[1]};
  }

  const platform::Ptr<platform::BRepFace>& face_;
  double cell_cm_;
  const std::int64_t max_face_div_;
  const double fit_tol_cm_;
  static inline const Ring kNoRing{};
  const TubeRimRings* rings_;
  const double on_rim_tol_;
  Ring ring_low_, ring_high_;
  std::map<std::pair<double, double>, Vec3> fixed_;
  platform::Ptr<platform::SurfaceEvaluator> ev_;
  bool swap_ = false;
  Path loop_;
  std::size_t n_ = 0;
  double a_min_ = 0.0, a_max_ = 0.0, b_min_ = 0.0, b_max_ = 0.0, eb_ = 0.0;
  std::vector<SeamRun> runs_;
  std::size_t r0_ = 4;
  Path win_lo_, win_hi_, rim_low_, rim_high_;
  Path seam_low_, seam_high_, hi_seam_low_, hi_seam_high_;
  std::size_t lo0_ = 0, lo1_ = 0, hi0_ = 0, hi1_ = 0;
  std::array<UvGrid, 3> pieces_;
};

}  // namespace

std::optional<zr_vantro_engine::QuadMesh> _windowed_tube_cage(const platform::Ptr<platform::BRepFace>& face,
                                                              double cell_cm, std::int64_t max_face_div,
                                                              double fit_tol_cm, const TubeRimRings* rings,
                                                              double on_rim_tol) {
  try {
    return WindowedTube(face, cell_cm, max_face_div, fit_tol_cm, rings, on_rim_tol).build();
  } catch (...) {
    rethrow_interrupt();
    return std::nullopt;
  }
}

bool _has_window_across_seam(const platform::Ptr<platform::BRepFace>& face) {
  try {
    return WindowedTube(face, 1.0, 8, SAMPLING_TOLERANCE_FLOOR).has_the_shape();
  } catch (...) {
    rethrow_interrupt();
    return false;
  }
}

}  // namespace zr_vx_core
