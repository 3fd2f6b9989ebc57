#include "zr_vx_core/region/transition_band.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

std::vector<bool> _split_cells(std::size_t cells, std::size_t splits) {
  std::vector<bool> split(cells, false);
  for (std::size_t j = 0; j < splits; ++j)
    split[static_cast<std::size_t>((static_cast<double>(j) + 0.5) * static_cast<double>(cells) /
                                   static_cast<double>(splits))] = true;
  return split;
}

namespace {

// The ring's parameters made to rise round the wrap from its first one.
std::vector<double> rising(const std::vector<BandNode>& ring, double period) {
  std::vector<double> w{ring.front().w};
  for (std::size_t i = 1; i < ring.size(); ++i) {
    const double step = ring[i].w - ring[i - 1].w;
    w.push_back(w.back() + (step - period * std::floor(step / period)));
  }
  return w;
}

// The turn of `ring` whose nodes lie nearest the parameters `w` one by one (least squares of
// their gaps round the wrap), each node's parameter taken within half a turn of its partner's.
std::vector<BandNode> partnered(const std::vector<BandNode>& ring, const std::vector<double>& w, double period) {
  const std::size_t m = ring.size();
  std::size_t best = 0;
  double least = std::numeric_limits<double>::infinity();
  for (std::size_t s = 0; s < m; ++s) {
    double sum = 0.0;
    for (std::size_t j = 0; j < m && sum < least; ++j) {
      const double gap = std::remainder(ring[(j + s) % m].w - w[j], period);
      sum += gap * gap;
    }
    if (sum < least) {
      least = sum;
      best = s;
    }
  }
  std::vector<BandNode> out;
  for (std::size_t j = 0; j < m; ++j) {
    BandNode n = ring[(j + best) % m];
    n.w = w[j] + std::remainder(n.w - w[j], period);
    out.push_back(n);
  }
  return out;
}

class BandBuild {
 public:
  BandBuild(const BandSurface& at, double a0, double a1, std::int64_t along)
      : at_(at), a0_(a0), a1_(a1), along_(along) {}

  // The band from `coarse` to `fine`, rows in that order; none where a point cannot be placed.
  std::optional<zve::QuadMesh> build(const std::vector<BandNode>& coarse, const std::vector<BandNode>& fine,
                                     double period) {
    const std::size_t n = coarse.size(), m = fine.size();
    const std::vector<double> cw = rising(coarse, period);
    const std::vector<bool> split = _split_cells(n, (m - n) / 2);
    // The fine row's parameters where it leaves the transition: the coarse columns, and two more
    // at the thirds of each cell that splits.
    std::vector<double> fw;
    for (std::size_t i = 0; i < n; ++i) {
      const double d = (i + 1 < n ? cw[i + 1] : cw[0] + period) - cw[i];
      fw.push_back(cw[i]);
      if (split[i]) {
        fw.push_back(cw[i] + d / 3.0);
        fw.push_back(cw[i] + 2.0 * d / 3.0);
      }
    }
    const std::vector<BandNode> far = partnered(fine, fw, period);
    const std::int64_t t = (along_ - 1) / 2;  // the transition lies between lines t and t + 1
    std::vector<std::vector<int>> lines;
    for (std::int64_t k = 0; k <= along_; ++k) {
      std::vector<int> line;
      if (k <= t) {
        for (std::size_t i = 0; i < n; ++i)
          if (!add(line, k == 0 ? std::optional<zve::Vec3>(coarse[i].point) : at_(cw[i], a(k)))) return std::nullopt;
      } else {
        const double s = static_cast<double>(k - t - 1) / static_cast<double>(along_ - t - 1);
        for (std::size_t j = 0; j < m; ++j)
          if (!add(line, k == along_ ? std::optional<zve::Vec3>(far[j].point) : at_(fw[j] + (far[j].w - fw[j]) * s, a(k))))
            return std::nullopt;
      }
      lines.push_back(std::move(line));
    }
    for (std::int64_t k = 0; k < along_; ++k) {
      if (k == t) {
        if (!transition_row(lines[static_cast<std::size_t>(k)], lines[static_cast<std::size_t>(k + 1)], split, fw,
                            0.5 * (a(k) + a(k + 1))))
          return std::nullopt;
      } else {
        plain_row(lines[static_cast<std::size_t>(k)], lines[static_cast<std::size_t>(k + 1)]);
      }
    }
    return std::move(mesh_);
  }

 private:
  double a(std::int64_t k) const {
    return a0_ + (a1_ - a0_) * static_cast<double>(k) / static_cast<double>(along_);
  }

  bool add(std::vector<int>& line, const std::optional<zve::Vec3>& p) {
    if (!p || !std::isfinite((*p)[0]) || !std::isfinite((*p)[1]) || !std::isfinite((*p)[2])) return false;
    line.push_back(mesh_.add_point(*p));
    return true;
  }

  void plain_row(const std::vector<int>& lo, const std::vector<int>& hi) {
    const std::size_t n = lo.size();
    for (std::size_t i = 0; i < n; ++i) mesh_.add_quad(lo[i], lo[(i + 1) % n], hi[(i + 1) % n], hi[i]);
  }

  // The row from the coarse line `lo` to the fine line `hi`: a cell that does not split is one
  // quad; one that does is four, round two points half way across the row under the fine line's
  // two extra columns.
  bool transition_row(const std::vector<int>& lo, const std::vector<int>& hi, const std::vector<bool>& split,
                      const std::vector<double>& fw, double mid) {
    const std::size_t n = lo.size(), m = hi.size();
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const int t0 = lo[i], t1 = lo[(i + 1) % n];
      if (!split[i]) {
        mesh_.add_quad(t0, t1, hi[(j + 1) % m], hi[j]);
        ++j;
        continue;
      }
      const int b0 = hi[j], b1 = hi[j + 1], b2 = hi[j + 2], b3 = hi[(j + 3) % m];
      std::vector<int> inner;
      if (!add(inner, at_(fw[j + 1], mid)) || !add(inner, at_(fw[j + 2], mid))) return false;
      const int p = inner[0], q = inner[1];
      mesh_.add_quad(t0, p, b1, b0);
      mesh_.add_quad(p, q, b2, b1);
      mesh_.add_quad(q, t1, b3, b2);
      mesh_.add_quad(t0, t1, q, p);
      j += 3;
    }
    return true;
  }

  const BandSurface& at_;
  double a0_, a1_;
  std::int64_t along_;
  zve::QuadMesh mesh_;
};

}  // namespace

std::optional<zve::QuadMesh> transition_band(const std::vector<BandNode>& low, const std::vector<BandNode>& high,
                                             double period, double a0, double a1, std::int64_t along,
                                             const BandSurface& at) {
  const std::size_t nl = low.size(), nh = high.size();
  const std::size_t n = std::min(nl, nh), m = std::max(nl, nh);
  if (!at || n < 3 || m == n || (m - n) % 2 != 0 || m > 3 * n || !(period > 0.0) || !std::isfinite(period))
    return std::nullopt;
  along = std::max<std::int64_t>(2, along);
  // Built from the ring with fewer points; a band built from `high` has its quads turned back to
  // wind from `low`.
  const bool from_low = nl < nh;
  std::optional<zve::QuadMesh> band =
      BandBuild(at, from_low ? a0 : a1, from_low ? a1 : a0, along).build(from_low ? low : high, from_low ? high : low, period);
  if (band && !from_low)
    for (zve::Quad& q : band->quads) q = zve::Quad{q[3], q[2], q[1], q[0]};
  return band;
}

}  // namespace zr_vx_core
