#include "zr_vx_core/host/tri_projection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "zr_vx_core/region/vec_ops.hpp"

namespace zr_vx_core {

Vec3 _closest_point_on_triangle3(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
  const Vec3 ab = _sub(b, a);
  const Vec3 ac = _sub(c, a);
  const Vec3 ap = _sub(p, a);
  const double d1 = _dot(ab, ap);
  const double d2 = _dot(ac, ap);
  if (d1 <= 0.0 && d2 <= 0.0) return a;

  const Vec3 bp = _sub(p, b);
  const double d3 = _dot(ab, bp);
  const double d4 = _dot(ac, bp);
  if (d3 >= 0.0 && d4 <= d3) return b;

  const double vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) {
    const double v = d1 / (d1 - d3);
    return _add3(a, _scale3(ab, v));
  }

  const Vec3 cp = _sub(p, c);
  const double d5 = _dot(ab, cp);
  const double d6 = _dot(ac, cp);
  if (d6 >= 0.0 && d5 <= d6) return c;

  const double vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) {
    const double w = d2 / (d2 - d6);
    return _add3(a, _scale3(ac, w));
  }

  const double va = d3 * d6 - d5 * d4;
  if (va <= 0.0 && (d4 - d3) >= 0.0 && (d5 - d6) >= 0.0) {
    const Vec3 bc = _sub(c, b);
    const double w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    return _add3(b, _scale3(bc, w));
  }

  const double denom = (va + vb) + vc;
  if (std::fabs(denom) <= 1e-30) {
    const Vec3 q0 = _closest_point_on_segment3(p, a, b);
    const Vec3 q1 = _closest_point_on_segment3(p, b, c);
    const Vec3 q2 = _closest_point_on_segment3(p, c, a);
    const double e0 = _dist(p, q0), e1 = _dist(p, q1), e2 = _dist(p, q2);
    if (e0 <= e1 && e0 <= e2) return q0;
    if (e1 <= e2) return q1;
    return q2;
  }

  const double v = vb / denom;
  const double w = vc / denom;
  return _add3(a, _add3(_scale3(ab, v), _scale3(ac, w)));
}

namespace {

constexpr std::uint32_t kLeafSize = 4;

double box_d2(const Vec3& p, const Vec3& lo, const Vec3& hi) {
  double s = 0.0;
  for (int k = 0; k < 3; ++k) {
    double d = 0.0;
    if (p[k] < lo[k]) d = lo[k] - p[k];
    else if (p[k] > hi[k]) d = p[k] - hi[k];
    s += d * d;
  }
  return s;
}

}  // namespace

TriProjection::TriProjection(const std::vector<Vec3>& nodes, const std::vector<long long>& indices)
    : nodes_(nodes) {
  build(indices);
}

TriProjection::TriProjection(const std::optional<std::vector<Vec3>>& nodes,
                             const std::vector<long long>& indices) {
  if (nodes) nodes_ = *nodes;
  build(indices);
}

void TriProjection::build(const std::vector<long long>& indices) {
  const auto n = static_cast<long long>(nodes_.size());
  // A node that is not finite has no place in space: the whole mesh is unusable.
  for (const Vec3& v : nodes_) {
    if (!_finite_pt3(v)) return;
  }
  for (std::size_t s = 0; s + 2 < indices.size(); s += 3) {
    const long long ia = indices[s], ib = indices[s + 1], ic = indices[s + 2];
    if (ia < 0 || ia >= n || ib < 0 || ib >= n || ic < 0 || ic >= n) continue;
    const Vec3& a = nodes_[ia];
    const Vec3& b = nodes_[ib];
    const Vec3& c = nodes_[ic];
    if (_dist(a, b) <= 1e-12 || _dist(b, c) <= 1e-12 || _dist(c, a) <= 1e-12) continue;
    tris_.push_back(Tri{ia, ib, ic});
  }
  valid_ = !tris_.empty();
  if (!valid_) return;
  minp_ = nodes_[0];
  maxp_ = nodes_[0];
  for (const Vec3& v : nodes_) {
    for (int k = 0; k < 3; ++k) {
      minp_[k] = std::min(minp_[k], v[k]);
      maxp_[k] = std::max(maxp_[k], v[k]);
    }
  }
  build_tree();
}

void TriProjection::build_tree() {
  const auto count = static_cast<std::uint32_t>(tris_.size());
  std::vector<Vec3> lo(count), hi(count), centre(count);
  for (std::uint32_t t = 0; t < count; ++t) {
    const Vec3& a = nodes_[tris_[t][0]];
    const Vec3& b = nodes_[tris_[t][1]];
    const Vec3& c = nodes_[tris_[t][2]];
    for (int k = 0; k < 3; ++k) {
      lo[t][k] = std::min({a[k], b[k], c[k]});
      hi[t][k] = std::max({a[k], b[k], c[k]});
      centre[t][k] = 0.5 * (lo[t][k] + hi[t][k]);
    }
  }
  order_.resize(count);
  for (std::uint32_t t = 0; t < count; ++t) order_[t] = t;
  tree_.clear();
  tree_.reserve(2 * (count / kLeafSize + 1));
  tree_.push_back(BvhNode{});

  struct Job {
    std::uint32_t node, first, count;
  };
  std::vector<Job> jobs{{0, 0, count}};
  while (!jobs.empty()) {
    const Job job = jobs.back();
    jobs.pop_back();
    BvhNode nd;
    nd.lo = lo[order_[job.first]];
    nd.hi = hi[order_[job.first]];
    Vec3 clo = centre[order_[job.first]], chi = clo;
    for (std::uint32_t i = job.first; i < job.first + job.count; ++i) {
      const std::uint32_t t = order_[i];
      for (int k = 0; k < 3; ++k) {
        nd.lo[k] = std::min(nd.lo[k], lo[t][k]);
        nd.hi[k] = std::max(nd.hi[k], hi[t][k]);
        clo[k] = std::min(clo[k], centre[t][k]);
        chi[k] = std::max(chi[k], centre[t][k]);
      }
    }
    if (job.count <= kLeafSize) {
      nd.first = job.first;
      nd.count = job.count;
      tree_[job.node] = nd;
      continue;
    }
    int axis = 0;
    for (int k = 1; k < 3; ++k)
      if (chi[k] - clo[k] > chi[axis] - clo[axis]) axis = k;
    const std::uint32_t half = job.count / 2;
    auto begin = order_.begin() + job.first;
    std::nth_element(begin, begin + half, begin + job.count, [&](std::uint32_t x, std::uint32_t y) {
      if (centre[x][axis] != centre[y][axis]) return centre[x][axis] < centre[y][axis];
      return x < y;
    });
    const auto left = static_cast<std::uint32_t>(tree_.size());
    tree_.push_back(BvhNode{});
    tree_.push_back(BvhNode{});
    nd.first = left;
    nd.count = 0;
    tree_[job.node] = nd;
    jobs.push_back(Job{left, job.first, half});
    jobs.push_back(Job{left + 1, job.first + half, job.count - half});
  }
  corners_.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const Tri& t = tris_[order_[i]];
    corners_[i] = {nodes_[t[0]], nodes_[t[1]], nodes_[t[2]]};
  }
}

TriProjection::Found TriProjection::_project_impl(const Vec3& p) const {
  Found best;
  best.best_q = p;
  double best_d2 = std::numeric_limits<double>::infinity();
  long long best_ti = -1;
  // Box distances and triangle distances are rounded differently; a box is passed over only
  // when it is clearly farther than the best triangle, so that equal-distance ties and
  // rounding-close candidates are always compared.
  double scale = 0.0;
  for (int k = 0; k < 3; ++k)
    scale = std::max({scale, std::fabs(minp_[k]), std::fabs(maxp_[k]), std::fabs(p[k])});
  const double abs_slack = (1e-13 * scale) * (1e-13 * scale) + 1e-300;
  auto beyond = [&](double d2) { return d2 > best_d2 + best_d2 * 1e-12 + abs_slack; };

  std::uint32_t stack[128];
  int top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const BvhNode& nd = tree_[stack[--top]];
    if (beyond(box_d2(p, nd.lo, nd.hi))) continue;
    if (nd.count > 0) {
      for (std::uint32_t i = nd.first; i < nd.first + nd.count; ++i) {
        const auto& cr = corners_[i];
        const Vec3 q = _closest_point_on_triangle3(p, cr[0], cr[1], cr[2]);
        const Vec3 d = _sub(p, q);
        const double d2 = _dot(d, d);
        const long long ti = order_[i];
        if (best_ti < 0 || d2 < best_d2 || (d2 == best_d2 && ti < best_ti)) {
          best_d2 = d2;
          best_ti = ti;
          best.best_q = q;
        }
      }
      continue;
    }
    const std::uint32_t l = nd.first, r = nd.first + 1;
    const double dl = box_d2(p, tree_[l].lo, tree_[l].hi);
    const double dr = box_d2(p, tree_[r].lo, tree_[r].hi);
    // The nearer child is searched first.
    if (dl <= dr) {
      if (!beyond(dr)) stack[top++] = r;
      if (!beyond(dl)) stack[top++] = l;
    } else {
      if (!beyond(dl)) stack[top++] = l;
      if (!beyond(dr)) stack[top++] = r;
    }
  }
  best.best_d2 = best_d2;
  best.best_ti = best_ti;
  return best;
}

namespace {
void require_finite(const Vec3& p) {
  if (!_finite_pt3(p)) throw std::invalid_argument("projection query point is not finite");
}
double hit_distance(double d2) { return std::sqrt(d2 > 0.0 ? d2 : 0.0); }
}  // namespace

ProjectionHit TriProjection::project(const Vec3& p) const {
  if (!valid_) return ProjectionHit{p, false, 0.0};
  require_finite(p);
  const Found f = _project_impl(p);
  return ProjectionHit{f.best_q, true, hit_distance(f.best_d2)};
}

ProjectionHitEx TriProjection::project_ex(const Vec3& p) const {
  if (!valid_) return ProjectionHitEx{p, false, 0.0, std::nullopt};
  require_finite(p);
  const Found f = _project_impl(p);
  ProjectionHitEx out{f.best_q, true, hit_distance(f.best_d2), std::nullopt};
  const Tri& t = tris_[static_cast<std::size_t>(f.best_ti)];
  const Vec3& a = nodes_[t[0]];
  const Vec3 raw = _cross(_sub(nodes_[t[1]], a), _sub(nodes_[t[2]], a));
  const double size = _length(raw);
  if (size > 1e-15) out.normal = Vec3{raw[0] / size, raw[1] / size, raw[2] / size};
  return out;
}

}  // namespace zr_vx_core
