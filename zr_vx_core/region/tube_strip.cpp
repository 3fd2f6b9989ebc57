#include "zr_vx_core/region/tube_strip.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/perimeter_grid.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/region/transition_band.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

namespace {

// How many parameters a column is scanned at for where it crosses the face, and how many halvings
// then place each of its two ends on the rim.
constexpr int kColumnScan = 96;
constexpr int kRimHalvings = 32;
// How far a strip's chords may leave the face, in fit tolerances: the tessellation the region
// cages are projected onto is made at four.
constexpr double TUBE_STRIP_SAG_TOLERANCES = 4.0;
// The most columns a strip takes round its period.
constexpr std::int64_t TUBE_STRIP_MAX_COLUMNS = 512;

// Where one column of the strip crosses the face: its first and last parameter on the face.
struct ColumnSpan {
  double lo = 0.0, hi = 0.0;
};

// A rim point of a cage built before the strip that lies on one of its rims: the column through
// it (at `w` round the period) ends on it, at the rim of the column's high or low end.
struct RimNode {
  double w = 0.0;
  bool high = false;
  std::size_t index = 0;  // its position in the cage rim's points
  Vec3 point{};
};

// The spans of the columns of one face's strips, by their parameter round the period (none where
// a column does not cross the face as a strip's must), with the frame they were found in: the
// same face's strip is asked for again and again (its band, its strip, each build of the
// selection), and each span asks the face's trim about a column's every scanned parameter and
// halving.
struct KeptSpans {
  platform::Ptr<platform::BRepFace> face;  // held so that no other face takes its place
  double w0 = 0.0, w1 = 0.0, a0 = 0.0, a1 = 0.0;
  bool wraps_u = false, holed = false;
  std::map<double, std::optional<ColumnSpan>> spans;
};

// The spans kept on this thread while the faces keep their shape (_face_shapes_kept), by face
// object.
std::map<const platform::BRepFace*, KeptSpans>& kept_spans() {
  thread_local std::map<const platform::BRepFace*, KeptSpans> kept;
  return kept;
}

// The strip of one face (see _tube_strip_grid), found step by step: each step answers false
// where the face is no tube this strip can cover.
class TubeStrip {
 public:
  TubeStrip(const platform::Ptr<platform::BRepFace>& face, std::int64_t u_div, std::int64_t v_div,
            std::int64_t max_face_div, double tol, const CageRim* beside, double on_rim_tol)
      : face_(face), u_div_(u_div), v_div_(v_div), max_face_div_(max_face_div), tol_(tol), beside_(beside),
        on_rim_tol_(on_rim_tol) {}

  std::optional<FallbackGrid> build() {
    if (!frame() || !measure_lengths()) return std::nullopt;
    find_corners();
    find_rim_nodes();
    if (!choose_columns() || !choose_rows()) return std::nullopt;
    return grid();
  }

  std::optional<zr_vantro_engine::QuadMesh> band() {
    if (!frame() || !measure_lengths()) return std::nullopt;
    find_rim_nodes();
    std::vector<BandNode> low, high;
    if (!ringed(false, low) || !ringed(true, high) || low.size() == high.size()) return std::nullopt;
    ws_.clear();
    for (const BandNode& n : low.size() < high.size() ? low : high) ws_.push_back(n.w);
    if (!choose_rows()) return std::nullopt;
    const BandSurface surface = [this](double w, double t) -> std::optional<zr_vantro_engine::Vec3> {
      w = w0_ + (w - w0_) - period_ * std::floor((w - w0_) / period_);
      const ColumnSpan* s = column(w);
      if (!s) return std::nullopt;
      return at(w, s->lo + (s->hi - s->lo) * t);
    };
    return transition_band(low, high, period_, 0.0, 1.0, std::max<std::int64_t>(2, na_), surface);
  }

 private:
  // The rim points on the `high` or low rim in their order round the period, when there are
  // three or more and a rim edge of the cages beside joins every two next to each other.
  bool ringed(bool high, std::vector<BandNode>& out) const {
    std::vector<const RimNode*> on;
    for (const RimNode& r : nodes_)
      if (r.high == high) on.push_back(&r);
    std::sort(on.begin(), on.end(), [](const RimNode* x, const RimNode* y) { return x->w < y->w; });
    if (on.size() < 3) return false;
    for (std::size_t k = 0; k < on.size(); ++k)
      if (!beside_->edges.count(std::minmax(on[k]->index, on[(k + 1) % on.size()]->index))) return false;
    for (const RimNode* r : on) out.push_back(BandNode{r->w, r->point});
    return true;
  }

  std::optional<Vec3> point(double u, double v) const {
    platform::Ptr<platform::Point3D> p;
    if (!ev_->getPointAtParameter(platform::Point2D::create(u, v), p) || !p) return std::nullopt;
    return Vec3{p->x(), p->y(), p->z()};
  }
  // w runs round the period, a along the tube.
  platform::Ptr<platform::Point2D> uv(double w, double a) const {
    return wraps_u_ ? platform::Point2D::create(w, a) : platform::Point2D::create(a, w);
  }
  std::optional<Vec3> at(double w, double a) const {
    platform::Ptr<platform::Point3D> p;
    if (!ev_->getPointAtParameter(uv(w, a), p) || !p) return std::nullopt;
    return Vec3{p->x(), p->y(), p->z()};
  }
  bool on(double w, double a) const { return ev_->isParameterOnFace(uv(w, a)); }

  // A face wraps round in a direction where the two sides of its parameter box meet in space
  // (whether or not its loop has a seam edge of its own: a loop may run round both rims and
  // along the seam's line as two edges of its own).
  bool sides_meet(bool along_u) const {
    const double seam_tol = std::max(tol_, MESH_TOLERANCE_FLOOR);
    for (int k = 1; k < 4; ++k) {
      const double t = k / 4.0;
      const auto a = along_u ? point(u0_, v0_ + (v1_ - v0_) * t) : point(u0_ + (u1_ - u0_) * t, v0_);
      const auto b = along_u ? point(u1_, v0_ + (v1_ - v0_) * t) : point(u0_ + (u1_ - u0_) * t, v1_);
      if (!a || !b || _dist(*a, *b) > seam_tol) return false;
    }
    return true;
  }

  // The face's parameter box, the direction it wraps round in, and whether the box spans the
  // whole period: its two sides meet in space.
  bool frame() {
    ev_ = face_ ? face_->evaluator() : nullptr;
    if (!ev_) return false;
    const platform::Ptr<platform::BoundingBox2D> box = ev_->parametricRange();
    if (!box || !box->minPoint() || !box->maxPoint()) return false;
    u0_ = box->minPoint()->x(), u1_ = box->maxPoint()->x();
    v0_ = box->minPoint()->y(), v1_ = box->maxPoint()->y();
    const bool closed_u = ev_->isClosedInU() || sides_meet(true);
    const bool closed_v = ev_->isClosedInV() || sides_meet(false);
    if (closed_u == closed_v) return false;
    wraps_u_ = closed_u;
    if (!(u1_ > u0_) || !(v1_ > v0_) || !std::isfinite(u1_ - u0_) || !std::isfinite(v1_ - v0_)) return false;
    w0_ = wraps_u_ ? u0_ : v0_, w1_ = wraps_u_ ? u1_ : v1_;
    a0_ = wraps_u_ ? v0_ : u0_, a1_ = wraps_u_ ? v1_ : u1_;
    period_ = w1_ - w0_;
    const auto loops = face_->loops();
    holed_ = loops && loops->count() > 1;
    keep_spans();
    const double a_mid = 0.5 * (a0_ + a1_);
    const auto seam0 = at(w0_, a_mid), seam1 = at(w1_, a_mid);
    return seam0 && seam1 && _dist(*seam0, *seam1) <= std::max(tol_, MESH_TOLERANCE_FLOOR);
  }

  // Where a column crosses the face: its first and last parameter on it, each end placed on
  // the rim by halving between the last parameter off the face and the first on it.
  std::optional<ColumnSpan> span_of(double w) const {
    int first = -1, last = -1, runs = 0;
    bool was_on = false;
    for (int k = 0; k <= kColumnScan; ++k) {
      const bool here = on(w, a0_ + (a1_ - a0_) * k / kColumnScan);
      if (here) {
        if (first < 0) first = k;
        last = k;
        if (!was_on) ++runs;
      }
      was_on = here;
    }
    // A column that leaves the face and comes back crosses a notch of a rim unless the face
    // has holes to lie in its way: such a rim is no line round the period.
    if (first < 0 || last <= first || (runs > 1 && !holed_)) return std::nullopt;
    const auto rim = [&](double inside, double outside) {
      for (int h = 0; h < kRimHalvings; ++h) {
        const double mid = 0.5 * (inside + outside);
        (on(w, mid) ? inside : outside) = mid;
      }
      return inside;
    };
    const double step = (a1_ - a0_) / kColumnScan;
    ColumnSpan s;
    s.lo = first == 0 ? a0_ : rim(a0_ + step * first, a0_ + step * (first - 1));
    s.hi = last == kColumnScan ? a1_ : rim(a0_ + step * last, a0_ + step * (last + 1));
    return s;
  }

  // The spans kept for the face in this frame, while the faces keep their shape; those kept in
  // another frame are let go.
  void keep_spans() {
    if (!_face_shapes_kept()) return;
    KeptSpans& k = kept_spans()[face_.get()];
    if (k.face != face_ || k.w0 != w0_ || k.w1 != w1_ || k.a0 != a0_ || k.a1 != a1_ || k.wraps_u != wraps_u_ ||
        k.holed != holed_)
      k = KeptSpans{face_, w0_, w1_, a0_, a1_, wraps_u_, holed_, {}};
    kept_ = &k.spans;
  }

  // Each column's span, by its parameter round the period: the columns of a finer strip take
  // those of the coarser ones between theirs.
  const ColumnSpan* column(double w) {
    if (const auto it = spans_.find(w); it != spans_.end()) return &it->second;
    const std::optional<ColumnSpan> s = kept_span(w);
    return s ? &spans_.emplace(w, *s).first->second : nullptr;
  }
  std::optional<ColumnSpan> kept_span(double w) {
    if (!kept_) return span_of(w);
    if (const auto it = kept_->find(w); it != kept_->end()) return it->second;
    return kept_->emplace(w, span_of(w)).first->second;
  }

  // The strip's lengths round the period and along the tube, measured at the middle, and the
  // cell they give.
  bool measure_lengths() {
    const auto mid_span = span_of(0.5 * (w0_ + w1_));
    if (!mid_span) return false;
    std::optional<Vec3> last;
    for (int k = 0; k <= 64; ++k) {
      const auto p = at(w0_ + (w1_ - w0_) * k / 64.0, 0.5 * (mid_span->lo + mid_span->hi));
      if (!p) return false;
      if (last) round_ += _dist(*last, *p);
      last = p;
    }
    last.reset();
    for (int k = 0; k <= 64; ++k) {
      const auto p = at(0.5 * (w0_ + w1_), mid_span->lo + (mid_span->hi - mid_span->lo) * k / 64.0);
      if (!p) return false;
      if (last) along_ += _dist(*last, *p);
      last = p;
    }
    if (!(round_ > 0.0) || !(along_ > 0.0)) return false;
    cell_ = (round_ + along_) / static_cast<double>(std::max<std::int64_t>(4, u_div_ + v_div_));
    cap_ = std::max<std::int64_t>(8, max_face_div_);
    return true;
  }

  // The parameters round the period of the face's corners (its edges' ends): a column runs
  // through each, so the rims' chords turn where the rims do.
  void find_corners() {
    const auto edges = face_->edges();
    if (!edges) return;
    for (std::size_t e = 0; e < edges->count(); ++e) {
      const auto edge = edges->item(e);
      if (!edge) continue;
      for (const auto& vertex : {edge->startVertex(), edge->endVertex()}) {
        const auto p = vertex ? vertex->geometry() : nullptr;
        platform::Ptr<platform::Point2D> q;
        if (!p || !ev_->getParameterAtPoint(p, q) || !q) continue;
        const double w = wraps_u_ ? q->x() : q->y();
        corners_.push_back(w0_ + (w - w0_) - period_ * std::floor((w - w0_) / period_));
      }
    }
  }

  // The box round the face's surface over its parameter box, widened by a tenth of its
  // diagonal (the surface bulges between the samples) and the rim tolerance.
  std::pair<Vec3, Vec3> surface_box() const {
    Vec3 lo{INFINITY, INFINITY, INFINITY}, hi{-INFINITY, -INFINITY, -INFINITY};
    for (int i = 0; i <= 16; ++i)
      for (int j = 0; j <= 16; ++j)
        if (const auto p = at(w0_ + (w1_ - w0_) * i / 16.0, a0_ + (a1_ - a0_) * j / 16.0))
          for (int c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], (*p)[c]);
            hi[c] = std::max(hi[c], (*p)[c]);
          }
    const double grow = 0.1 * _dist(lo, hi) + on_rim_tol_;
    for (int c = 0; c < 3; ++c) {
      lo[c] -= grow;
      hi[c] += grow;
    }
    return {lo, hi};
  }

  // The rim points of the cages beside that lie on the strip's rims, and the stretches round
  // the period between two of them on one rim that a rim edge of those cages joins.
  void find_rim_nodes() {
    if (!beside_ || beside_->points.empty() || !(on_rim_tol_ > 0.0)) return;
    const auto [lo, hi] = surface_box();
    for (std::size_t i = 0; i < beside_->points.size(); ++i) {
      const Vec3& p = beside_->points[i];
      if (p[0] < lo[0] || p[1] < lo[1] || p[2] < lo[2] || p[0] > hi[0] || p[1] > hi[1] || p[2] > hi[2]) continue;
      platform::Ptr<platform::Point2D> q;
      if (!ev_->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), q) || !q) continue;
      const double w_at = wraps_u_ ? q->x() : q->y(), a = wraps_u_ ? q->y() : q->x();
      const double w = w0_ + (w_at - w0_) - period_ * std::floor((w_at - w0_) / period_);
      const auto s = at(w, a);
      if (!s || _dist(*s, p) > on_rim_tol_) continue;
      const ColumnSpan* span = column(w);
      if (!span) continue;
      for (const bool high : {false, true}) {
        const auto end = at(w, high ? span->hi : span->lo);
        if (end && _dist(*end, p) <= on_rim_tol_) {
          nodes_.push_back(RimNode{w, high, i, p});
          break;
        }
      }
    }
    for (const bool high : {false, true}) {
      std::vector<const RimNode*> on;
      for (const RimNode& r : nodes_)
        if (r.high == high) on.push_back(&r);
      std::sort(on.begin(), on.end(), [](const RimNode* x, const RimNode* y) { return x->w < y->w; });
      for (std::size_t k = 0; k + 1 < on.size() + (on.size() > 2 ? 1 : 0); ++k) {
        const RimNode* a = on[k];
        const RimNode* b = on[(k + 1) % on.size()];
        if (!beside_->edges.count(std::minmax(a->index, b->index))) continue;
        taken_.emplace_back(a->w, b->w > a->w ? b->w : b->w + period_);
      }
    }
  }

  // Whether `w` lies inside a stretch of a rim the cages beside lay their own rim edges along.
  bool in_taken(double w) const {
    const double margin = TUBE_STRIP_COLUMN_GAP * period_;
    return std::any_of(taken_.begin(), taken_.end(), [&](const std::pair<double, double>& t) {
      for (const double x : {w, w + period_})
        if (x > t.first + margin && x < t.second - margin) return true;
      return false;
    });
  }

  // The rim node at the `high` or low end of the column at `w`, where one lies there.
  const RimNode* node_at(double w, bool high) const {
    const double margin = TUBE_STRIP_COLUMN_GAP * period_;
    for (const RimNode& r : nodes_)
      if (r.high == high && std::abs(std::remainder(r.w - w, period_)) <= margin) return &r;
    return nullptr;
  }

  // The columns of a strip with `n` evenly spaced ones round the period besides the corners' and
  // the rim nodes': an even one within a quarter of its spacing of one of those gives way to it,
  // and so does one on a stretch the cages beside lay their rims along.
  std::vector<double> columns_of(std::int64_t n) const {
    const double spacing = period_ / static_cast<double>(n);
    std::vector<double> ws(corners_.begin(), corners_.end());
    for (const RimNode& r : nodes_) ws.push_back(r.w);
    const std::vector<double> fixed = ws;
    for (std::int64_t c = 0; c < n; ++c) {
      const double w = w0_ + spacing * static_cast<double>(c);
      const bool near = std::any_of(fixed.begin(), fixed.end(), [&](double k) {
        const double d = std::abs(std::remainder(w - k, period_));
        return d < 0.25 * spacing;
      });
      if (!near && !in_taken(w)) ws.push_back(w);
    }
    std::sort(ws.begin(), ws.end());
    std::vector<double> out;
    for (const double w : ws)
      if (out.empty() || w - out.back() > TUBE_STRIP_COLUMN_GAP * period_) out.push_back(w);
    if (out.size() > 1 && out.front() + period_ - out.back() <= TUBE_STRIP_COLUMN_GAP * period_) out.pop_back();
    return out;
  }

  // The column after column `c` of `ws` round the period.
  double next_of(const std::vector<double>& ws, std::size_t c) const {
    return c + 1 < ws.size() ? ws[c + 1] : ws.front() + period_;
  }
  double wrapped(double w) const { return w >= w1_ ? w - period_ : w; }
  // A strip's chords stay within this of the face: the rims' chords of their rim, and the
  // chords round the middle row of the face between them.
  double sag() const { return TUBE_STRIP_SAG_TOLERANCES * tol_; }

  // How far the chords round the period between the columns `ws` leave the face.
  std::optional<double> round_sag(const std::vector<double>& ws) {
    double worst = 0.0;
    for (std::size_t c = 0; c < ws.size(); ++c) {
      const double wa = ws[c], wb = next_of(ws, c), wm = 0.5 * (wa + wb);
      // The cages beside chose the chords along the stretches they lay their rims on.
      if (in_taken(wm)) continue;
      const ColumnSpan *a = column(wa), *b = column(wrapped(wb)), *m = column(wrapped(wm));
      if (!a || !b || !m) return std::nullopt;
      for (const double f : {0.0, 0.5, 1.0}) {
        const auto pa = at(wa, a->lo + (a->hi - a->lo) * f);
        const auto pb = at(wrapped(wb), b->lo + (b->hi - b->lo) * f);
        const auto pm = at(wrapped(wm), m->lo + (m->hi - m->lo) * f);
        if (!pa || !pb || !pm) return std::nullopt;
        worst = std::max(worst, _dist(*pm, _scale(_add(*pa, *pb), 0.5)));
      }
    }
    return worst;
  }

  // Chords of a smooth rim come four times nearer it with twice the columns: a rim that does
  // not (one that jumps between two columns) is no line round the period.
  bool choose_columns() {
    std::int64_t nw = std::clamp<std::int64_t>(2 * std::llround(0.5 * round_ / cell_), 4, cap_ - cap_ % 2);
    ws_ = columns_of(nw);
    std::optional<double> before;
    for (;;) {
      const std::optional<double> worst = round_sag(ws_);
      if (!worst) return false;
      if (*worst <= sag()) break;
      if (2 * nw > std::min<std::int64_t>(cap_, TUBE_STRIP_MAX_COLUMNS) || (before && *worst > 0.5 * *before))
        return false;
      before = worst;
      nw *= 2;
      ws_ = columns_of(nw);
    }
    return ws_.size() >= 3 && static_cast<std::int64_t>(ws_.size()) <= cap_;
  }

  // How far the chords along the tube leave the face with `n` rows.
  std::optional<double> along_sag(std::int64_t n) {
    double worst = 0.0;
    for (const double w : ws_) {
      const ColumnSpan* s = column(w);
      if (!s) return std::nullopt;
      for (std::int64_t k = 0; k < n; ++k) {
        const auto at_row = [&](double r) { return at(w, s->lo + (s->hi - s->lo) * r / static_cast<double>(n)); };
        const auto pa = at_row(static_cast<double>(k)), pb = at_row(static_cast<double>(k + 1));
        const auto pm = at_row(static_cast<double>(k) + 0.5);
        if (!pa || !pb || !pm) return std::nullopt;
        worst = std::max(worst, _dist(*pm, _scale(_add(*pa, *pb), 0.5)));
      }
    }
    return worst;
  }

  // Along the tube, the perimeter grid's cells, twice as many while their chords leave the face.
  bool choose_rows() {
    na_ = std::clamp<std::int64_t>(std::llround(along_ / cell_), 1, cap_);
    for (;;) {
      const std::optional<double> worst = along_sag(na_);
      if (!worst) return false;
      if (*worst <= sag() || 2 * na_ > cap_) return true;
      na_ *= 2;
    }
  }

  // The strip's grid: lines[k][c], row k along the tube, column c round it, the last column the
  // first again; as the face's (u, v) grid.
  std::optional<FallbackGrid> grid() {
    const std::int64_t nw = static_cast<std::int64_t>(ws_.size());
    std::vector<std::vector<Vec3>> lines(static_cast<std::size_t>(na_) + 1,
                                         std::vector<Vec3>(static_cast<std::size_t>(nw) + 1));
    for (std::size_t c = 0; c < ws_.size(); ++c) {
      const ColumnSpan* s = column(ws_[c]);
      if (!s) return std::nullopt;
      for (std::int64_t k = 0; k <= na_; ++k) {
        const auto p = at(ws_[c], s->lo + (s->hi - s->lo) * static_cast<double>(k) / static_cast<double>(na_));
        if (!p) return std::nullopt;
        lines[static_cast<std::size_t>(k)][c] = *p;
      }
      if (const RimNode* r = node_at(ws_[c], false)) lines.front()[c] = r->point;
      if (const RimNode* r = node_at(ws_[c], true)) lines.back()[c] = r->point;
    }
    for (auto& row : lines) row.back() = row.front();
    FallbackGrid g;
    std::int64_t nu = nw, nv = na_;
    if (wraps_u_) {
      g.grid = std::move(lines);
    } else {
      g.grid.assign(static_cast<std::size_t>(nw) + 1, std::vector<Vec3>(static_cast<std::size_t>(na_) + 1));
      for (std::size_t k = 0; k < lines.size(); ++k)
        for (std::size_t c = 0; c < lines[k].size(); ++c) g.grid[c][k] = lines[k][c];
      nu = na_;
      nv = nw;
    }
    // A row drawn together into a point (a cone's apex) is no strip of quads.
    for (const auto& row : g.grid) {
      double length = 0.0;
      for (std::size_t i = 1; i < row.size(); ++i) length += _dist(row[i - 1], row[i]);
      if (length < DEGENERATE_GRID_LINE_FRACTION * (round_ + along_)) return std::nullopt;
    }
    g.reverse = _perimeter_grid_reverse(face_, g.grid, g.grid.front(), tol_);
    g.info.grid_u = nu;
    g.info.grid_v = nv;
    g.info.boundary_pts = 2 * (nu + nv);
    g.info.folds = 0;
    g.info.method = "tube strip closed round its period";
    return g;
  }

  const platform::Ptr<platform::BRepFace>& face_;
  const std::int64_t u_div_, v_div_, max_face_div_;
  const double tol_;
  const CageRim* beside_;
  const double on_rim_tol_;
  std::vector<RimNode> nodes_;
  std::vector<std::pair<double, double>> taken_;  // stretches round the period, the second past the first
  platform::Ptr<platform::SurfaceEvaluator> ev_;
  double u0_ = 0.0, u1_ = 0.0, v0_ = 0.0, v1_ = 0.0;
  bool wraps_u_ = false, holed_ = false;
  double w0_ = 0.0, w1_ = 0.0, a0_ = 0.0, a1_ = 0.0, period_ = 0.0;
  double round_ = 0.0, along_ = 0.0, cell_ = 0.0;
  std::int64_t cap_ = 8;
  std::map<double, ColumnSpan> spans_;
  std::map<double, std::optional<ColumnSpan>>* kept_ = nullptr;  // the spans kept for the face, if any
  std::vector<double> corners_;
  std::vector<double> ws_;  // the strip's columns round the period
  std::int64_t na_ = 1;     // and its rows along the tube
};

}  // namespace

void _forget_kept_column_spans() { kept_spans().clear(); }

std::optional<FallbackGrid> _tube_strip_grid(const platform::Ptr<platform::BRepFace>& face, std::int64_t u_div,
                                             std::int64_t v_div, std::int64_t max_face_div, double tol,
                                             const CageRim* beside, double on_rim_tol) {
  return absorb_failure(
      [&]() -> std::optional<FallbackGrid> {
        return TubeStrip(face, u_div, v_div, max_face_div, tol, beside, on_rim_tol).build();
      },
      std::optional<FallbackGrid>{});
}

std::optional<zr_vantro_engine::QuadMesh> _tube_band_between_ringed_rims(const platform::Ptr<platform::BRepFace>& face,
                                                                         std::int64_t u_div, std::int64_t v_div,
                                                                         std::int64_t max_face_div, double tol,
                                                                         const CageRim& beside, double on_rim_tol) {
  return absorb_failure(
      [&]() -> std::optional<zr_vantro_engine::QuadMesh> {
        return TubeStrip(face, u_div, v_div, max_face_div, tol, &beside, on_rim_tol).band();
      },
      std::optional<zr_vantro_engine::QuadMesh>{});
}

}  // namespace zr_vx_core
