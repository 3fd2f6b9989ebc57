#include "zr_vx_core/host/tri_projection.hpp"

#include <algorithm>
#include <cmath>
#include <future>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "zr_vantro_engine/tolerances.hpp"
#include "zr_vantro_engine/triangle_nearest.hpp"
#include "zr_vx_core/host/tolerances.hpp"
#include "zr_vx_core/host/vec.hpp"

namespace zr_vx_core {

using zr_vantro_engine::ZERO_LENGTH;

Vec3 _closest_point_on_triangle3(const Vec3& p, const Vec3& a, const Vec3& b, const Vec3& c) {
  const zr_vantro_engine::TriangleNearest n = zr_vantro_engine::nearest_on_triangle(
      p, a, b, c, [](const Vec3& x, const Vec3& y) { return _sub(x, y); },
      [](const Vec3& x, const Vec3& y) { return _dot(x, y); });
  if (n.where == zr_vantro_engine::TriangleNearest::Where::face && std::fabs(n.den) <= NEGLIGIBLE_MAGNITUDE) {
    // Collinear corners: the nearest of the three edges, ties to the earlier one.
    const Vec3 q0 = _closest_point_on_segment3(p, a, b);
    const Vec3 q1 = _closest_point_on_segment3(p, b, c);
    const Vec3 q2 = _closest_point_on_segment3(p, c, a);
    const double e0 = _dist(p, q0), e1 = _dist(p, q1), e2 = _dist(p, q2);
    if (e0 <= e1 && e0 <= e2) return q0;
    if (e1 <= e2) return q1;
    return q2;
  }
  return zr_vantro_engine::point_on_triangle(
      n, [](const Vec3& x, const Vec3& y) { return _add(x, y); }, [](const Vec3& x, double t) { return _scale(x, t); },
      [](double num, double den) { return num / den; },
      [](double vb, double vc, double den) { return std::pair<double, double>{vb / den, vc / den}; });
}

namespace {

constexpr std::uint32_t kLeafSize = 4;
// The top levels of a large tree build their two halves side by side (up to 2^depth at once).
constexpr int kParallelDepth = 3;
constexpr std::uint32_t kParallelTriangles = 8192;

// The tree position of the triangle that answered this thread's last query, and the projection
// that answered it. Queries mostly come in runs of nearby points (the nodes of a grid, pass after
// pass), so the last answer is usually near the next one: searched first, it makes the bound
// tight from the start and most of the tree is passed over. Any triangle is a sound start (the
// search still returns the closest point, lowest index on ties), so a stale entry only costs
// time; the position is checked against the tree's size before use.
thread_local const void* t_last_owner = nullptr;
thread_local std::uint32_t t_last_position = 0;

// The number of nodes the build makes for `count` triangles: a node of more than kLeafSize
// triangles splits into count / 2 and the rest. Each level of the tree holds at most two
// counts, so the few met are counted once.
std::size_t tree_node_count(std::uint32_t count) {
  std::unordered_map<std::uint32_t, std::size_t> known;
  const auto nodes_of = [&known](const auto& self, std::uint32_t n) -> std::size_t {
    if (n <= kLeafSize) return 1;
    if (const auto at = known.find(n); at != known.end()) return at->second;
    const std::size_t nodes = 1 + self(self, n / 2) + self(self, n - n / 2);
    known.emplace(n, nodes);
    return nodes;
  };
  return nodes_of(nodes_of, count);
}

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
  tris_.reserve(indices.size() / 3);
  for (std::size_t s = 0; s + 2 < indices.size(); s += 3) {
    const long long ia = indices[s], ib = indices[s + 1], ic = indices[s + 2];
    if (ia < 0 || ia >= n || ib < 0 || ib >= n || ic < 0 || ic >= n) continue;
    const Vec3& a = nodes_[ia];
    const Vec3& b = nodes_[ib];
    const Vec3& c = nodes_[ic];
    if (_dist(a, b) <= ZERO_LENGTH || _dist(b, c) <= ZERO_LENGTH || _dist(c, a) <= ZERO_LENGTH) continue;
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

std::uint32_t TriProjection::build_node(std::uint32_t first, std::uint32_t count, const TriBounds& bounds,
                                       Subtree& out, int depth) {
  std::vector<BvhNode>& tree = out.nodes;
  std::vector<Frame>& frames = out.frames;
  const std::vector<Vec3>& lo = bounds.lo;
  const std::vector<Vec3>& hi = bounds.hi;
  const std::vector<Vec3>& centre = bounds.centre;
  const auto index = static_cast<std::uint32_t>(tree.size());
  tree.push_back(BvhNode{});
  BvhNode nd;
  nd.lo = lo[order_[first]];
  nd.hi = hi[order_[first]];
  Vec3 clo = centre[order_[first]], chi = clo;
  Vec3 area{0.0, 0.0, 0.0};
  for (std::uint32_t i = first; i < first + count; ++i) {
    const std::uint32_t t = order_[i];
    for (int k = 0; k < 3; ++k) {
      nd.lo[k] = std::min(nd.lo[k], lo[t][k]);
      nd.hi[k] = std::max(nd.hi[k], hi[t][k]);
      clo[k] = std::min(clo[k], centre[t][k]);
      chi[k] = std::max(chi[k], centre[t][k]);
    }
    area = _add(area, bounds.area[t]);
  }
  for (int k = 0; k < 3; ++k) {
    nd.lo[k] -= pad_;
    nd.hi[k] += pad_;
  }
  // An oriented frame when the node's triangles face mostly one way.
  double total_area = 0.0;
  for (std::uint32_t i = first; i < first + count; ++i) total_area += bounds.area_length[order_[i]];
  const double net = _length(area);
  if (count >= 2 && total_area > 0.0 && net > 0.5 * total_area) {
    Frame f;
    f.axis[0] = _scale(area, 1.0 / net);
    const Vec3& n = f.axis[0];
    const Vec3 e = (std::fabs(n[0]) <= std::fabs(n[1]) && std::fabs(n[0]) <= std::fabs(n[2])) ? Vec3{1, 0, 0}
                   : (std::fabs(n[1]) <= std::fabs(n[2]))                                    ? Vec3{0, 1, 0}
                                                                                              : Vec3{0, 0, 1};
    const Vec3 t1 = _cross(n, e);
    f.axis[1] = _scale(t1, 1.0 / _length(t1));
    f.axis[2] = _cross(n, f.axis[1]);
    for (int k = 0; k < 3; ++k) {
      f.lo[k] = std::numeric_limits<double>::infinity();
      f.hi[k] = -std::numeric_limits<double>::infinity();
    }
    for (std::uint32_t i = first; i < first + count; ++i)
      for (long long v : tris_[order_[i]])
        for (int k = 0; k < 3; ++k) {
          const double x = _dot(nodes_[v], f.axis[k]);
          f.lo[k] = std::min(f.lo[k], x);
          f.hi[k] = std::max(f.hi[k], x);
        }
    for (int k = 0; k < 3; ++k) {
      f.lo[k] -= pad_;
      f.hi[k] += pad_;
    }
    frames.push_back(f);
    nd.frame = static_cast<std::uint32_t>(frames.size());
  }
  if (count <= kLeafSize) {
    nd.first = first;
    nd.count = count;
    tree[index] = nd;
    return index;
  }
  int axis = 0;
  for (int k = 1; k < 3; ++k)
    if (chi[k] - clo[k] > chi[axis] - clo[axis]) axis = k;
  const std::uint32_t half = count / 2;
  auto begin = order_.begin() + first;
  std::nth_element(begin, begin + half, begin + count, [&](std::uint32_t x, std::uint32_t y) {
    if (centre[x][axis] != centre[y][axis]) return centre[x][axis] < centre[y][axis];
    return x < y;
  });
  tree[index] = nd;
  if (depth >= kParallelDepth || count < kParallelTriangles) {
    build_node(first, half, bounds, out, depth + 1);
    const std::uint32_t right = build_node(first + half, count - half, bounds, out, depth + 1);
    tree[index].right = right;
    return index;
  }
  // The two halves hold disjoint ranges of order_: the right one is built beside the left one
  // into a tree of its own, then appended where the depth-first build puts it, so that the tree
  // is node for node the one built in a single pass.
  Subtree right_half;
  const std::size_t right_nodes = tree_node_count(count - half);
  right_half.nodes.reserve(right_nodes);
  right_half.frames.reserve(right_nodes);
  auto pending = std::async(std::launch::async, [&] { build_node(first + half, count - half, bounds, right_half, depth + 1); });
  build_node(first, half, bounds, out, depth + 1);
  pending.get();
  const auto node_offset = static_cast<std::uint32_t>(tree.size());
  const auto frame_offset = static_cast<std::uint32_t>(frames.size());
  for (BvhNode n : right_half.nodes) {
    if (n.count == 0) n.right += node_offset;
    if (n.frame != 0) n.frame += frame_offset;
    tree.push_back(n);
  }
  frames.insert(frames.end(), right_half.frames.begin(), right_half.frames.end());
  tree[index].right = node_offset;
  return index;
}

void TriProjection::build_tree() {
  const auto count = static_cast<std::uint32_t>(tris_.size());
  TriBounds b;
  b.lo.resize(count);
  b.hi.resize(count);
  b.centre.resize(count);
  b.area.resize(count);
  b.area_length.resize(count);
  for (std::uint32_t t = 0; t < count; ++t) {
    const Vec3& a = nodes_[tris_[t][0]];
    const Vec3& bb = nodes_[tris_[t][1]];
    const Vec3& c = nodes_[tris_[t][2]];
    for (int k = 0; k < 3; ++k) {
      b.lo[t][k] = std::min({a[k], bb[k], c[k]});
      b.hi[t][k] = std::max({a[k], bb[k], c[k]});
      b.centre[t][k] = 0.5 * (b.lo[t][k] + b.hi[t][k]);
    }
    b.area[t] = _cross(_sub(bb, a), _sub(c, a));
    b.area_length[t] = _length(b.area[t]);
  }
  // Bounds are padded by far more than the rounding of their own arithmetic, so that no
  // triangle is ever passed over for a rounding difference.
  double scale = 0.0;
  for (int k = 0; k < 3; ++k) scale = std::max({scale, std::fabs(minp_[k]), std::fabs(maxp_[k])});
  pad_ = BOX_PAD_FRACTION * scale + BOX_PAD_MIN;
  order_.resize(count);
  for (std::uint32_t t = 0; t < count; ++t) order_[t] = t;
  // Room for every node and frame (a node has one at most), so that neither list grows, and is
  // copied, while the tree is built.
  Subtree whole;
  const std::size_t nodes = tree_node_count(count);
  whole.nodes.reserve(nodes);
  whole.frames.reserve(nodes);
  build_node(0, count, b, whole, 0);
  tree_ = std::move(whole.nodes);
  frames_ = std::move(whole.frames);
  corners_.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const Tri& t = tris_[order_[i]];
    corners_[i] = {nodes_[t[0]], nodes_[t[1]], nodes_[t[2]]};
  }
}

double TriProjection::lower_bound_d2(const Vec3& p, const BvhNode& nd) const {
  const double d2 = box_d2(p, nd.lo, nd.hi);
  if (nd.frame == 0) return d2;
  const Frame& f = frames_[nd.frame - 1];
  double s = 0.0;
  for (int k = 0; k < 3; ++k) {
    const double x = _dot(p, f.axis[k]);
    double d = 0.0;
    if (x < f.lo[k]) d = f.lo[k] - x;
    else if (x > f.hi[k]) d = x - f.hi[k];
    s += d * d;
  }
  return std::max(d2, s);
}

TriProjection::Found TriProjection::_project_impl(const Vec3& p) const {
  Found best;
  best.best_q = p;
  double best_d2 = std::numeric_limits<double>::infinity();
  long long best_ti = -1;
  // A query far from the mesh rounds its own projections more coarsely.
  double qscale = 0.0;
  for (int k = 0; k < 3; ++k) qscale = std::max(qscale, std::fabs(p[k]));
  const double qpad = BOX_PAD_FRACTION * qscale;
  // A bound is "beyond" once it clearly exceeds the best squared distance; the threshold is
  // recomputed only when the best changes.
  double threshold = std::numeric_limits<double>::infinity();
  auto beyond = [&](double lb2) { return lb2 > threshold; };
  auto update_threshold = [&] {
    const double r = std::sqrt(best_d2) + qpad;
    threshold = r * r * (1.0 + PRUNE_THRESHOLD_MARGIN);
  };

  std::uint32_t best_position = 0;
  auto consider = [&](std::uint32_t i) {
    const auto& cr = corners_[i];
    const Vec3 q = _closest_point_on_triangle3(p, cr[0], cr[1], cr[2]);
    const Vec3 d = _sub(p, q);
    const double d2 = _dot(d, d);
    const long long ti = order_[i];
    if (best_ti < 0 || d2 < best_d2 || (d2 == best_d2 && ti < best_ti)) {
      best_d2 = d2;
      best_ti = ti;
      best_position = i;
      best.best_q = q;
      update_threshold();
    }
  };
  if (t_last_owner == this && t_last_position < corners_.size()) consider(t_last_position);

  std::uint32_t stack[128];
  int top = 0;
  stack[top++] = 0;
  while (top > 0) {
    const std::uint32_t at = stack[--top];
    const BvhNode& nd = tree_[at];
    // The oriented bound is looked at only for a node that the box bound let through.
    if (nd.frame != 0 && beyond(lower_bound_d2(p, nd))) continue;
    if (nd.count > 0) {
      for (std::uint32_t i = nd.first; i < nd.first + nd.count; ++i) consider(i);
      continue;
    }
    const std::uint32_t l = at + 1, r = nd.right;
    const double dl = box_d2(p, tree_[l].lo, tree_[l].hi);
    const double dr = box_d2(p, tree_[r].lo, tree_[r].hi);
    // The nearer child is searched first; a child is dropped once it is clearly beyond the best.
    if (dl <= dr) {
      if (!beyond(dr)) stack[top++] = r;
      if (!beyond(dl)) stack[top++] = l;
    } else {
      if (!beyond(dl)) stack[top++] = l;
      if (!beyond(dr)) stack[top++] = r;
    }
  }
  t_last_owner = this;
  t_last_position = best_position;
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
  if (size > ZERO_TRIANGLE_NORMAL) out.normal = Vec3{raw[0] / size, raw[1] / size, raw[2] / size};
  return out;
}

}  // namespace zr_vx_core
