#include "zr_vx_core/region/tube_strip.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/region/perimeter_grid.hpp"
#include "zr_vx_core/region/tolerances.hpp"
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

}  // namespace

std::optional<FallbackGrid> _tube_strip_grid(const platform::Ptr<platform::BRepFace>& face, std::int64_t u_div,
                                             std::int64_t v_div, std::int64_t max_face_div, double tol) {
  return absorb_failure(
      [&]() -> std::optional<FallbackGrid> {
        const platform::Ptr<platform::SurfaceEvaluator> ev = face ? face->evaluator() : nullptr;
        if (!ev) return std::nullopt;
        const platform::Ptr<platform::BoundingBox2D> box = ev->parametricRange();
        if (!box || !box->minPoint() || !box->maxPoint()) return std::nullopt;
        const double u0 = box->minPoint()->x(), u1 = box->maxPoint()->x();
        const double v0 = box->minPoint()->y(), v1 = box->maxPoint()->y();
        const auto point = [&](double u, double v) -> std::optional<Vec3> {
          platform::Ptr<platform::Point3D> p;
          if (!ev->getPointAtParameter(platform::Point2D::create(u, v), p) || !p) return std::nullopt;
          return Vec3{p->x(), p->y(), p->z()};
        };
        // A face wraps round in a direction where the two sides of its parameter box meet in
        // space (whether or not its loop has a seam edge of its own: a loop may run round both
        // rims and along the seam's line as two edges of its own).
        const double seam_tol = std::max(tol, MESH_TOLERANCE_FLOOR);
        const auto sides_meet = [&](bool along_u) {
          for (int k = 1; k < 4; ++k) {
            const double t = k / 4.0;
            const auto a = along_u ? point(u0, v0 + (v1 - v0) * t) : point(u0 + (u1 - u0) * t, v0);
            const auto b = along_u ? point(u1, v0 + (v1 - v0) * t) : point(u0 + (u1 - u0) * t, v1);
            if (!a || !b || _dist(*a, *b) > seam_tol) return false;
          }
          return true;
        };
        const bool closed_u = ev->isClosedInU() || sides_meet(true);
        const bool closed_v = ev->isClosedInV() || sides_meet(false);
        if (closed_u == closed_v) return std::nullopt;
        const bool wraps_u = closed_u;
        if (!(u1 > u0) || !(v1 > v0) || !std::isfinite(u1 - u0) || !std::isfinite(v1 - v0)) return std::nullopt;
        // w runs round the period, a along the tube.
        const double w0 = wraps_u ? u0 : v0, w1 = wraps_u ? u1 : v1;
        const double a0 = wraps_u ? v0 : u0, a1 = wraps_u ? v1 : u1;
        const auto uv = [&](double w, double a) {
          return wraps_u ? platform::Point2D::create(w, a) : platform::Point2D::create(a, w);
        };
        const auto at = [&](double w, double a) -> std::optional<Vec3> {
          platform::Ptr<platform::Point3D> p;
          if (!ev->getPointAtParameter(uv(w, a), p) || !p) return std::nullopt;
          return Vec3{p->x(), p->y(), p->z()};
        };
        const auto on = [&](double w, double a) { return ev->isParameterOnFace(uv(w, a)); };
        const auto loops = face->loops();
        const bool holed = loops && loops->count() > 1;
        // The parameter box spans the whole period: its two sides meet in space.
        const double a_mid = 0.5 * (a0 + a1);
        const auto seam0 = at(w0, a_mid), seam1 = at(w1, a_mid);
        if (!seam0 || !seam1 || _dist(*seam0, *seam1) > std::max(tol, MESH_TOLERANCE_FLOOR)) return std::nullopt;
        // Where a column crosses the face: its first and last parameter on it, each end placed on
        // the rim by halving between the last parameter off the face and the first on it.
        const auto span_of = [&](double w) -> std::optional<ColumnSpan> {
          int first = -1, last = -1, runs = 0;
          bool was_on = false;
          for (int k = 0; k <= kColumnScan; ++k) {
            const bool here = on(w, a0 + (a1 - a0) * k / kColumnScan);
            if (here) {
              if (first < 0) first = k;
              last = k;
              if (!was_on) ++runs;
            }
            was_on = here;
          }
          // A column that leaves the face and comes back crosses a notch of a rim unless the face
          // has holes to lie in its way: such a rim is no line round the period.
          if (first < 0 || last <= first || (runs > 1 && !holed)) return std::nullopt;
          const auto rim = [&](double inside, double outside) {
            for (int h = 0; h < kRimHalvings; ++h) {
              const double mid = 0.5 * (inside + outside);
              (on(w, mid) ? inside : outside) = mid;
            }
            return inside;
          };
          const double step = (a1 - a0) / kColumnScan;
          ColumnSpan s;
          s.lo = first == 0 ? a0 : rim(a0 + step * first, a0 + step * (first - 1));
          s.hi = last == kColumnScan ? a1 : rim(a0 + step * last, a0 + step * (last + 1));
          return s;
        };
        // The strip's lengths round the period and along the tube, measured at the middle.
        const auto mid_span = span_of(0.5 * (w0 + w1));
        if (!mid_span) return std::nullopt;
        double round = 0.0, along = 0.0;
        std::optional<Vec3> last;
        for (int k = 0; k <= 64; ++k) {
          const auto p = at(w0 + (w1 - w0) * k / 64.0, 0.5 * (mid_span->lo + mid_span->hi));
          if (!p) return std::nullopt;
          if (last) round += _dist(*last, *p);
          last = p;
        }
        last.reset();
        for (int k = 0; k <= 64; ++k) {
          const auto p = at(0.5 * (w0 + w1), mid_span->lo + (mid_span->hi - mid_span->lo) * k / 64.0);
          if (!p) return std::nullopt;
          if (last) along += _dist(*last, *p);
          last = p;
        }
        if (!(round > 0.0) || !(along > 0.0)) return std::nullopt;
        const double cell = (round + along) / static_cast<double>(std::max<std::int64_t>(4, u_div + v_div));
        const std::int64_t cap = std::max<std::int64_t>(8, max_face_div);
        // Each column's span, by its parameter round the period: the columns of a finer strip
        // take those of the coarser ones between theirs.
        std::map<double, ColumnSpan> spans;
        const auto column = [&](double w) -> const ColumnSpan* {
          if (const auto it = spans.find(w); it != spans.end()) return &it->second;
          const auto s = span_of(w);
          return s ? &spans.emplace(w, *s).first->second : nullptr;
        };
        // The parameters round the period of the face's corners (its edges' ends): a column runs
        // through each, so the rims' chords turn where the rims do.
        std::vector<double> corners;
        const double period = w1 - w0;
        if (const auto edges = face->edges())
          for (std::size_t e = 0; e < edges->count(); ++e) {
            const auto edge = edges->item(e);
            if (!edge) continue;
            for (const auto& vertex : {edge->startVertex(), edge->endVertex()}) {
              const auto p = vertex ? vertex->geometry() : nullptr;
              platform::Ptr<platform::Point2D> q;
              if (!p || !ev->getParameterAtPoint(p, q) || !q) continue;
              const double w = wraps_u ? q->x() : q->y();
              corners.push_back(w0 + (w - w0) - period * std::floor((w - w0) / period));
            }
          }
        // The columns of a strip with `n` evenly spaced ones round the period besides the corners':
        // an even one within a quarter of its spacing of a corner gives way to it.
        const auto columns_of = [&](std::int64_t n) {
          const double spacing = period / static_cast<double>(n);
          std::vector<double> ws(corners.begin(), corners.end());
          for (std::int64_t c = 0; c < n; ++c) {
            const double w = w0 + spacing * static_cast<double>(c);
            const bool near = std::any_of(corners.begin(), corners.end(), [&](double k) {
              const double d = std::abs(std::remainder(w - k, period));
              return d < 0.25 * spacing;
            });
            if (!near) ws.push_back(w);
          }
          std::sort(ws.begin(), ws.end());
          std::vector<double> out;
          for (const double w : ws)
            if (out.empty() || w - out.back() > TUBE_STRIP_COLUMN_GAP * period) out.push_back(w);
          if (out.size() > 1 && out.front() + period - out.back() <= TUBE_STRIP_COLUMN_GAP * period) out.pop_back();
          return out;
        };
        // The column after `w` round the period.
        const auto next_of = [&](const std::vector<double>& ws, std::size_t c) {
          return c + 1 < ws.size() ? ws[c + 1] : ws.front() + period;
        };
        const auto wrapped = [&](double w) { return w >= w1 ? w - period : w; };
        // A strip's chords stay within `sag` of the face: the rims' chords of their rim, and the
        // chords round the middle row of the face between them.
        const double sag = TUBE_STRIP_SAG_TOLERANCES * tol;
        const auto round_sag = [&](const std::vector<double>& ws) -> std::optional<double> {
          double worst = 0.0;
          for (std::size_t c = 0; c < ws.size(); ++c) {
            const double wa = ws[c], wb = next_of(ws, c), wm = 0.5 * (wa + wb);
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
        };
        std::int64_t nw = std::clamp<std::int64_t>(2 * std::llround(0.5 * round / cell), 4, cap - cap % 2);
        std::vector<double> ws = columns_of(nw);
        // Chords of a smooth rim come four times nearer it with twice the columns: a rim that does
        // not (one that jumps between two columns) is no line round the period.
        std::optional<double> before;
        for (;;) {
          const std::optional<double> worst = round_sag(ws);
          if (!worst) return std::nullopt;
          if (*worst <= sag) break;
          if (2 * nw > std::min<std::int64_t>(cap, TUBE_STRIP_MAX_COLUMNS) || (before && *worst > 0.5 * *before))
            return std::nullopt;
          before = worst;
          nw *= 2;
          ws = columns_of(nw);
        }
        if (ws.size() < 3 || static_cast<std::int64_t>(ws.size()) > cap) return std::nullopt;
        // Along the tube, the perimeter grid's cells, twice as many while their chords leave the face.
        std::int64_t na = std::clamp<std::int64_t>(std::llround(along / cell), 1, cap);
        const auto along_sag = [&](std::int64_t n) -> std::optional<double> {
          double worst = 0.0;
          for (const double w : ws) {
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
        };
        for (;;) {
          const std::optional<double> worst = along_sag(na);
          if (!worst) return std::nullopt;
          if (*worst <= sag || 2 * na > cap) break;
          na *= 2;
        }
        nw = static_cast<std::int64_t>(ws.size());
        // lines[k][c]: row k along the tube, column c round it; the last column is the first again.
        std::vector<std::vector<Vec3>> lines(static_cast<std::size_t>(na) + 1,
                                             std::vector<Vec3>(static_cast<std::size_t>(nw) + 1));
        for (std::size_t c = 0; c < ws.size(); ++c) {
          const ColumnSpan* s = column(ws[c]);
          if (!s) return std::nullopt;
          for (std::int64_t k = 0; k <= na; ++k) {
            const auto p = at(ws[c], s->lo + (s->hi - s->lo) * static_cast<double>(k) / static_cast<double>(na));
            if (!p) return std::nullopt;
            lines[static_cast<std::size_t>(k)][c] = *p;
          }
        }
        for (auto& row : lines) row.back() = row.front();
        FallbackGrid g;
        std::int64_t nu = nw, nv = na;
        if (wraps_u) {
          g.grid = std::move(lines);
        } else {
          g.grid.assign(static_cast<std::size_t>(nw) + 1, std::vector<Vec3>(static_cast<std::size_t>(na) + 1));
          for (std::size_t k = 0; k < lines.size(); ++k)
            for (std::size_t c = 0; c < lines[k].size(); ++c) g.grid[c][k] = lines[k][c];
          nu = na;
          nv = nw;
        }
        // A row drawn together into a point (a cone's apex) is no strip of quads.
        for (const auto& row : g.grid) {
          double length = 0.0;
          for (std::size_t i = 1; i < row.size(); ++i) length += _dist(row[i - 1], row[i]);
          if (length < DEGENERATE_GRID_LINE_FRACTION * (round + along)) return std::nullopt;
        }
        g.reverse = _perimeter_grid_reverse(face, g.grid, g.grid.front(), tol);
        g.info.grid_u = nu;
        g.info.grid_v = nv;
        g.info.boundary_pts = 2 * (nu + nv);
        g.info.folds = 0;
        g.info.method = "tube strip closed round its period";
        return g;
      },
      std::optional<FallbackGrid>{});
}

}  // namespace zr_vx_core
