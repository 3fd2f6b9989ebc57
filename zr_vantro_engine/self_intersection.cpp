#include "zr_vantro_engine/self_intersection.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/predicates.hpp"
#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

bool _quad_self_crosses(const std::array<Vec3, 4>& points, double epsilon) {
  static constexpr int kOrders[2][4] = {{0, 1, 2, 3}, {1, 2, 3, 0}};
  const double lo = INTERIOR_PARAMETER_MARGIN;
  const double hi = 1.0 - INTERIOR_PARAMETER_MARGIN;
  for (const auto& o : kOrders) {
    const SegmentDistance r =
        _segment_distance3d(points[o[0]], points[o[1]], points[o[2]], points[o[3]]);
    if (r.distance <= epsilon && lo < r.s && r.s < hi && lo < r.t && r.t < hi) return true;
  }
  return false;
}

bool _quads_meet(const std::array<Vec3, 4>& a, const std::array<Vec3, 4>& b, double epsilon) {
  const Triangle3 a1{a[0], a[1], a[2]}, a2{a[0], a[2], a[3]};
  const Triangle3 b1{b[0], b[1], b[2]}, b2{b[0], b[2], b[3]};
  return _triangles_intersect3d(a1, b1, epsilon) || _triangles_intersect3d(a1, b2, epsilon) ||
         _triangles_intersect3d(a2, b1, epsilon) || _triangles_intersect3d(a2, b2, epsilon);
}

std::array<Vec3, 4> _quad_rim_pulled_in(const std::array<Vec3, 4>& points, const QuadRim& rim,
                                        double band) {
  // Bilinear parameters of the corners: u runs along sides 0 and 2, v along sides 3 and 1.
  static constexpr double kU[4] = {0.0, 1.0, 1.0, 0.0};
  static constexpr double kV[4] = {0.0, 0.0, 1.0, 1.0};
  double length[4];
  for (int i = 0; i < 4; ++i) length[i] = _length(_sub(points[(i + 1) % 4], points[i]));
  auto step = [band](double a, double b) {
    const double shortest = std::min(a, b);
    return shortest > 0.0 ? std::min(0.25, band / shortest) : 0.25;
  };
  const double du = step(length[0], length[2]);
  const double dv = step(length[1], length[3]);
  auto side = [&rim](int i) { return (rim.sides >> i & 1U) != 0; };
  std::array<Vec3, 4> out = points;
  for (int i = 0; i < 4; ++i) {
    const bool corner = (rim.corners >> i & 1U) != 0;
    // The side through corner i along v (u fixed) and the one along u (v fixed).
    const int along_v = kU[i] == 0.0 ? 3 : 1;
    const int along_u = kV[i] == 0.0 ? 0 : 2;
    const bool pull_u = side(along_v) || (corner && !side(along_u));
    const bool pull_v = side(along_u) || (corner && !side(along_v));
    if (!pull_u && !pull_v) continue;
    const double u = pull_u ? (kU[i] == 0.0 ? du : 1.0 - du) : kU[i];
    const double v = pull_v ? (kV[i] == 0.0 ? dv : 1.0 - dv) : kV[i];
    for (int a = 0; a < 3; ++a)
      out[i][a] = (1 - u) * (1 - v) * points[0][a] + u * (1 - v) * points[1][a] + u * v * points[2][a] +
                  (1 - u) * v * points[3][a];
  }
  return out;
}

bool _quads_touch_only_at_rims(const std::array<Vec3, 4>& a, const QuadRim& a_rim,
                               const std::array<Vec3, 4>& b, const QuadRim& b_rim, double epsilon,
                               double band) {
  if (a_rim.sides == 0 && a_rim.corners == 0) return false;
  if (b_rim.sides == 0 && b_rim.corners == 0) return false;
  return !_quads_meet(_quad_rim_pulled_in(a, a_rim, band), b, epsilon) &&
         !_quads_meet(a, _quad_rim_pulled_in(b, b_rim, band), epsilon);
}

namespace {

struct Record {
  Box3 box;  // min x, min y, min z, max x, max y, max z
  long long quad;
  std::array<long long, 4> v;
};

// Bounding-volume tree over the sorted records. It replaces scanning a list of every box still
// open along x: a query returns exactly the earlier records (in sorted order) whose boxes
// overlap the query box within the tolerance, which is the set and the order in which a
// sort-and-sweep along x meets them, so counts and stops do not depend on the tree. The tree
// itself does not depend on the tolerance, which each query gives.
class BoxTree {
 public:
  explicit BoxTree(const std::vector<Record>& recs) {
    const std::size_t n = recs.size();
    order_.resize(n);
    for (std::size_t i = 0; i < n; ++i) order_[i] = static_cast<int>(i);
    std::vector<std::array<double, 3>> centers(n);
    for (std::size_t i = 0; i < n; ++i)
      for (int a = 0; a < 3; ++a) centers[i][a] = 0.5 * (recs[i].box[a] + recs[i].box[a + 3]);
    nodes_.reserve(2 * (n / kLeaf + 1));
    keys_.reserve(n);
    if (n > 0) build(recs, centers, 0, static_cast<int>(n));
    keys_ = {};
  }

  // Positions p < limit whose boxes overlap `q` within `eps` (by _aabb_overlap3), ascending.
  // `stack` is the caller's room for the walk.
  void query(const std::vector<Record>& recs, const Box3& q, double eps, int limit, std::vector<int>& out,
             std::vector<int>& stack) const {
    out.clear();
    const auto same = [](int p) { return p; };
    walk(recs, q, eps, limit, out, stack, same, same);
    std::sort(out.begin(), out.end());
  }

  // Appends to `out` the places `at(p)` (p a position in `recs`, the records the tree was made
  // over) below `limit` whose records' boxes overlap `q` within `eps`, unsorted; a place below 0
  // is no record's. `floor(p)` bounds below the places of the records from position p on.
  template <class At, class Floor>
  void walk(const std::vector<Record>& recs, const Box3& q, double eps, int limit, std::vector<int>& out,
            std::vector<int>& stack, const At& at, const Floor& floor) const {
    if (nodes_.empty()) return;
    stack.clear();
    stack.push_back(0);
    while (!stack.empty()) {
      const Node& nd = nodes_[static_cast<std::size_t>(stack.back())];
      stack.pop_back();
      if (floor(nd.min_pos) >= limit || !_aabb_overlap3(nd.box, q, eps)) continue;
      if (nd.left < 0) {
        for (int k = nd.start; k < nd.start + nd.count; ++k) {
          const int p = order_[static_cast<std::size_t>(k)];
          const int place = at(p);
          if (place >= 0 && place < limit && _aabb_overlap3(q, recs[static_cast<std::size_t>(p)].box, eps))
            out.push_back(place);
        }
      } else {
        stack.push_back(nd.left);
        stack.push_back(nd.right);
      }
    }
  }

 private:
  static constexpr int kLeaf = 4;
  struct Node {
    Box3 box;
    int min_pos;
    int left = -1, right = -1;
    int start = 0, count = 0;
  };

  // A leaf's box and first position are its records'; an inner node's are the union of its
  // children's, the same numbers read from fewer places.
  int build(const std::vector<Record>& recs, const std::vector<std::array<double, 3>>& centers, int start, int end) {
    const int id = static_cast<int>(nodes_.size());
    nodes_.push_back(Node{});
    if (end - start <= kLeaf) {
      Box3 box{INFINITY, INFINITY, INFINITY, -INFINITY, -INFINITY, -INFINITY};
      int min_pos = end > start ? order_[static_cast<std::size_t>(start)] : 0;
      for (int k = start; k < end; ++k) {
        const int p = order_[static_cast<std::size_t>(k)];
        const Box3& b = recs[static_cast<std::size_t>(p)].box;
        for (int a = 0; a < 3; ++a) {
          box[a] = std::min(box[a], b[a]);
          box[a + 3] = std::max(box[a + 3], b[a + 3]);
        }
        min_pos = std::min(min_pos, p);
      }
      Node& nd = nodes_[static_cast<std::size_t>(id)];
      nd.box = box;
      nd.min_pos = min_pos;
      nd.start = start;
      nd.count = end - start;
      return id;
    }
    double cmin[3] = {INFINITY, INFINITY, INFINITY}, cmax[3] = {-INFINITY, -INFINITY, -INFINITY};
    for (int k = start; k < end; ++k) {
      const std::array<double, 3>& c = centers[static_cast<std::size_t>(order_[static_cast<std::size_t>(k)])];
      for (int a = 0; a < 3; ++a) {
        cmin[a] = std::min(cmin[a], c[a]);
        cmax[a] = std::max(cmax[a], c[a]);
      }
    }
    int axis = 0;
    for (int a = 1; a < 3; ++a)
      if (cmax[a] - cmin[a] > cmax[axis] - cmin[axis]) axis = a;
    const int mid = start + (end - start) / 2;
    // Split at the median centre along the axis, ties by position: the keys are laid side by side
    // for the partition, which then reads no record's centre at random.
    keys_.clear();
    for (int k = start; k < end; ++k) {
      const int p = order_[static_cast<std::size_t>(k)];
      keys_.emplace_back(centers[static_cast<std::size_t>(p)][axis], p);
    }
    std::nth_element(keys_.begin(), keys_.begin() + (mid - start), keys_.end());
    for (int k = start; k < end; ++k) order_[static_cast<std::size_t>(k)] = keys_[static_cast<std::size_t>(k - start)].second;
    const int left = build(recs, centers, start, mid);
    const int right = build(recs, centers, mid, end);
    const Node& l = nodes_[static_cast<std::size_t>(left)];
    const Node& r = nodes_[static_cast<std::size_t>(right)];
    Box3 box;
    for (int a = 0; a < 3; ++a) {
      box[a] = std::min(l.box[a], r.box[a]);
      box[a + 3] = std::max(l.box[a + 3], r.box[a + 3]);
    }
    const int min_pos = std::min(l.min_pos, r.min_pos);
    Node& nd = nodes_[static_cast<std::size_t>(id)];
    nd.box = box;
    nd.min_pos = min_pos;
    nd.left = left;
    nd.right = right;
    return id;
  }

  std::vector<int> order_;
  std::vector<Node> nodes_;
  std::vector<std::pair<double, int>> keys_;  // room for the partition of one node's records
};

bool share_vertex(const std::array<long long, 4>& a, const std::array<long long, 4>& b) {
  for (long long x : a)
    for (long long y : b)
      if (x == y) return true;
  return false;
}

}  // namespace

namespace {

// A tree with the records it was made over.
struct BoxLayer {
  std::vector<Record> records;
  BoxTree tree;
};

bool record_before(const Record& a, const Record& b) {
  if (a.box[0] != b.box[0]) return a.box[0] < b.box[0];
  if (a.box[3] != b.box[3]) return a.box[3] < b.box[3];
  return a.quad < b.quad;
}

// The record of quad `qi` when it has four distinct in-range indices.
std::optional<Record> record_of(const std::vector<Vec3>& verts, const QuadIndices& q, std::size_t qi) {
  const long long nv = static_cast<long long>(verts.size());
  if (q.count != 4) return std::nullopt;
  for (int k = 0; k < 4; ++k) {
    if (q.idx[k] < 0 || q.idx[k] >= nv) return std::nullopt;
    for (int m = 0; m < k; ++m)
      if (q.idx[m] == q.idx[k]) return std::nullopt;
  }
  Record r;
  for (int a = 0; a < 3; ++a) {
    const double c0 = verts[static_cast<std::size_t>(q.idx[0])][a], c1 = verts[static_cast<std::size_t>(q.idx[1])][a];
    const double c2 = verts[static_cast<std::size_t>(q.idx[2])][a], c3 = verts[static_cast<std::size_t>(q.idx[3])][a];
    r.box[a] = std::min({c0, c1, c2, c3});
    r.box[a + 3] = std::max({c0, c1, c2, c3});
  }
  r.quad = static_cast<long long>(qi);
  r.v = q.idx;
  return r;
}

// The diagonal of the vertices' box; raises NonFiniteInputError for a coordinate not finite.
double checked_diagonal(const std::vector<Vec3>& verts) {
  for (std::size_t i = 0; i < verts.size(); ++i)
    for (double c : verts[i])
      if (!std::isfinite(c))
        throw NonFiniteInputError("quad cage vertex " + std::to_string(i) +
                                  " has a coordinate that is not finite");
  double lo[3] = {INFINITY, INFINITY, INFINITY}, hi[3] = {-INFINITY, -INFINITY, -INFINITY};
  for (const Vec3& p : verts)
    for (int a = 0; a < 3; ++a) {
      lo[a] = std::min(lo[a], p[a]);
      hi[a] = std::max(hi[a], p[a]);
    }
  double sq = 0.0;
  for (int a = 0; a < 3; ++a) sq += (hi[a] - lo[a]) * (hi[a] - lo[a]);
  return std::sqrt(sq);
}

// An index made from another keeps the other's tree while the quads changed or added since that
// tree was made stay at most this share of its quads; past it, the index is made afresh.
constexpr std::size_t kFreshShareDenominator = 8;

}  // namespace

// The searched records, with a tree over the boxes of some cage's records (`base`): this cage's
// own, or those of a cage this one was made from. In the latter case `base_at` gives each base
// record's place among `records` (-1 where its quad changed since), `base_floor` the least place
// of the base records from each position on, and `fresh` a tree over the records of the quads
// changed or added since the base was made (`fresh_records`, in the order of `records`, at the
// places `fresh_at`). Either way a query meets exactly the records a tree over `records` meets.
struct QuadBoxIndex::Parts {
  std::vector<Vec3> verts;
  std::size_t quad_count = 0;
  double diagonal = 0.0;
  std::vector<Record> records;  // the searched quads, sorted by their boxes along x
  std::vector<int> position;  // each quad's place in `records`, -1 for a quad not searched
  std::shared_ptr<const BoxLayer> base;
  std::vector<int> base_at, base_floor;  // empty when `base` is made over `records`
  std::vector<Record> fresh_records;
  std::vector<int> fresh_at;
  std::optional<BoxTree> fresh;

  // The index of `quad_count` quads over `verts` whose searched quads are `records`, sorted,
  // with the tree over `base`'s records; each quad's place is read off `records`.
  Parts(const std::vector<Vec3>& verts_in, std::size_t quads, double diagonal_in, std::vector<Record> records_in,
        std::shared_ptr<const BoxLayer> base_in)
      : verts(verts_in), quad_count(quads), diagonal(diagonal_in), records(std::move(records_in)),
        position(quads, -1), base(std::move(base_in)) {
    for (std::size_t k = 0; k < records.size(); ++k) position[static_cast<std::size_t>(records[k].quad)] = static_cast<int>(k);
  }

  // The places p < limit whose records' boxes overlap `q` within `eps`, ascending.
  void query(const Box3& q, double eps, int limit, std::vector<int>& out, std::vector<int>& stack) const {
    if (base_at.empty()) {
      base->tree.query(records, q, eps, limit, out, stack);
      return;
    }
    out.clear();
    const auto at_base = [this](int p) { return base_at[static_cast<std::size_t>(p)]; };
    const auto floor_base = [this](int p) { return base_floor[static_cast<std::size_t>(p)]; };
    base->tree.walk(base->records, q, eps, limit, out, stack, at_base, floor_base);
    if (fresh) {
      const auto at_fresh = [this](int p) { return fresh_at[static_cast<std::size_t>(p)]; };
      fresh->walk(fresh_records, q, eps, limit, out, stack, at_fresh, at_fresh);
    }
    std::sort(out.begin(), out.end());
  }
};

QuadBoxIndex::QuadBoxIndex(const std::vector<Vec3>& verts, const std::vector<QuadIndices>& quads) {
  const double diagonal = checked_diagonal(verts);
  std::vector<Record> records;
  records.reserve(quads.size());
  for (std::size_t qi = 0; qi < quads.size(); ++qi)
    if (const std::optional<Record> r = record_of(verts, quads[qi], qi)) records.push_back(*r);
  std::sort(records.begin(), records.end(), record_before);
  BoxTree tree(records);
  auto base = std::make_shared<BoxLayer>(BoxLayer{records, std::move(tree)});
  parts_ = std::make_unique<Parts>(verts, quads.size(), diagonal, std::move(records), std::move(base));
}

QuadBoxIndex::QuadBoxIndex(const QuadBoxIndex& from, const std::vector<Vec3>& verts,
                           const std::vector<QuadIndices>& quads, const std::vector<long long>& changed) {
  const Parts& was = *from.parts_;
  // The quads whose records are made again: those changed, added, or not searched before.
  std::vector<char> again(quads.size(), 0);
  for (const long long q : changed)
    if (q >= 0 && static_cast<std::size_t>(q) < quads.size()) again[static_cast<std::size_t>(q)] = 1;
  for (std::size_t q = 0; q < quads.size(); ++q)
    if (q >= was.position.size() || was.position[q] < 0) again[q] = 1;
  // The records left out of the kept tree number at most those made again and those already
  // left out of it: past the share, the index is made afresh before any of the work below.
  const auto again_count = static_cast<std::size_t>(std::count(again.begin(), again.end(), 1));
  if ((again_count + was.fresh_records.size()) * kFreshShareDenominator > quads.size() || was.base->records.empty()) {
    *this = QuadBoxIndex(verts, quads);
    return;
  }
  const double diagonal = checked_diagonal(verts);
  std::vector<Record> made;
  for (std::size_t q = 0; q < quads.size(); ++q)
    if (again[q])
      if (const std::optional<Record> r = record_of(verts, quads[q], q)) made.push_back(*r);
  std::sort(made.begin(), made.end(), record_before);
  // The records kept in their order and those made again, merged in the order of a fresh sort;
  // each earlier record's place here (-1 where made again) and each made record's.
  std::vector<Record> records;
  records.reserve(was.records.size() + made.size());
  std::vector<int> was_at(was.records.size(), -1), made_at(made.size(), -1);
  std::size_t k = 0, m = 0;
  while (k < was.records.size() || m < made.size()) {
    while (k < was.records.size() && again[static_cast<std::size_t>(was.records[k].quad)]) ++k;
    const bool take_kept =
        k < was.records.size() && (m == made.size() || record_before(was.records[k], made[m]));
    if (!take_kept && m == made.size()) break;
    if (take_kept) {
      was_at[k] = static_cast<int>(records.size());
      records.push_back(was.records[k++]);
    } else {
      made_at[m] = static_cast<int>(records.size());
      records.push_back(made[m++]);
    }
  }
  // The base records' places here, through their places in the index this one is made from.
  const std::size_t base_count = was.base->records.size();
  std::vector<int> base_at(base_count, -1);
  std::size_t from_base = 0;
  for (std::size_t p = 0; p < base_count; ++p) {
    const int before = was.base_at.empty() ? static_cast<int>(p) : was.base_at[p];
    base_at[p] = before >= 0 ? was_at[static_cast<std::size_t>(before)] : -1;
    if (base_at[p] >= 0) ++from_base;
  }
  const std::size_t fresh_count = records.size() - from_base;
  std::vector<bool> in_base(records.size(), false);
  for (const int p : base_at)
    if (p >= 0) in_base[static_cast<std::size_t>(p)] = true;
  std::vector<Record> fresh_records;
  std::vector<int> fresh_at;
  fresh_records.reserve(fresh_count);
  fresh_at.reserve(fresh_count);
  for (std::size_t p = 0; p < records.size(); ++p)
    if (!in_base[p]) {
      fresh_records.push_back(records[p]);
      fresh_at.push_back(static_cast<int>(p));
    }
  std::vector<int> base_floor(base_count, std::numeric_limits<int>::max());
  for (std::size_t p = base_count; p-- > 0;)
    base_floor[p] = base_at[p] >= 0 ? base_at[p] : (p + 1 < base_count ? base_floor[p + 1] : std::numeric_limits<int>::max());
  parts_ = std::make_unique<Parts>(verts, quads.size(), diagonal, std::move(records), was.base);
  parts_->base_at = std::move(base_at);
  parts_->base_floor = std::move(base_floor);
  if (!fresh_records.empty()) parts_->fresh.emplace(fresh_records);
  parts_->fresh_records = std::move(fresh_records);
  parts_->fresh_at = std::move(fresh_at);
}

QuadBoxIndex::~QuadBoxIndex() = default;
QuadBoxIndex::QuadBoxIndex(QuadBoxIndex&&) noexcept = default;
QuadBoxIndex& QuadBoxIndex::operator=(QuadBoxIndex&&) noexcept = default;

const std::vector<Vec3>& QuadBoxIndex::verts() const { return parts_->verts; }
std::size_t QuadBoxIndex::quad_count() const { return parts_->quad_count; }

SelfIntersectionReport quad_mesh_self_intersections(const std::vector<Vec3>& verts,
                                                    const std::vector<QuadIndices>& quads,
                                                    std::optional<double> epsilon,
                                                    std::optional<long long> max_hits,
                                                    std::optional<long long> max_candidate_pairs,
                                                    const ContactFilter& is_contact) {
  const QuadBoxIndex index(verts, quads);
  return quad_mesh_self_intersections(index, epsilon, max_hits, max_candidate_pairs, is_contact);
}

namespace {

double search_epsilon(std::optional<double> epsilon, double diagonal) {
  const double e = epsilon ? *epsilon : std::max(INTERSECTION_EPSILON_FLOOR, INTERSECTION_EPSILON_FRACTION * diagonal);
  return std::max(LENGTH_FLOOR, e);
}

std::array<Triangle3, 2> triangles_of(const std::vector<Vec3>& verts, const Record& r) {
  const Vec3& p0 = verts[static_cast<std::size_t>(r.v[0])];
  return {Triangle3{p0, verts[static_cast<std::size_t>(r.v[1])], verts[static_cast<std::size_t>(r.v[2])]},
          Triangle3{p0, verts[static_cast<std::size_t>(r.v[2])], verts[static_cast<std::size_t>(r.v[3])]}};
}

bool self_crosses(const std::vector<Vec3>& verts, const Record& r, double eps) {
  std::array<Vec3, 4> pts;
  for (int k = 0; k < 4; ++k) pts[k] = verts[static_cast<std::size_t>(r.v[k])];
  return _quad_self_crosses(pts, eps);
}

// Whether the quads of records `cur` (the later in the sorted order) and `oth` collide.
bool records_collide(const std::vector<Vec3>& verts, const Record& cur, const Record& oth, double eps) {
  const auto [c1, c2] = triangles_of(verts, cur);
  const auto [o1, o2] = triangles_of(verts, oth);
  return _triangles_intersect3d(c1, o1, eps) || _triangles_intersect3d(c1, o2, eps) ||
         _triangles_intersect3d(c2, o1, eps) || _triangles_intersect3d(c2, o2, eps);
}

}  // namespace

long long quad_candidate_pairs(const QuadBoxIndex& index, std::optional<double> epsilon, long long limit) {
  const QuadBoxIndex::Parts& parts = *index.parts_;
  if (parts.verts.empty() || parts.quad_count == 0) return 0;
  const double eps = search_epsilon(epsilon, parts.diagonal);
  const std::vector<Record>& records = parts.records;
  long long candidates = 0;
  std::vector<int> others, stack;
  for (std::size_t k = 0; k < records.size(); ++k) {
    parts.query(records[k].box, eps, static_cast<int>(k), others, stack);
    for (const int p : others)
      if (!share_vertex(records[k].v, records[static_cast<std::size_t>(p)].v) && ++candidates > limit) return candidates;
  }
  return candidates;
}

namespace {

// The pairs of the search with a quad among `quads` (their positions in the input) that pass its
// broad phase, a pair of two such quads met from the later one alone: `on_quad(r)` for the record
// of each such quad, then `on_pair(r, o)` for each of its pairs.
template <class Parts, class OnQuad, class OnPair>
void each_pair_among(const Parts& parts, const std::vector<long long>& quads, double eps, OnQuad&& on_quad,
                     OnPair&& on_pair) {
  const std::vector<Record>& records = parts.records;
  const std::vector<int>& position = parts.position;
  std::vector<int> among;  // positions in the sorted records
  for (const long long q : quads)
    if (q >= 0 && static_cast<std::size_t>(q) < position.size() && position[static_cast<std::size_t>(q)] >= 0)
      among.push_back(position[static_cast<std::size_t>(q)]);
  std::sort(among.begin(), among.end());
  among.erase(std::unique(among.begin(), among.end()), among.end());
  std::vector<bool> is_among(records.size(), false);
  for (const int p : among) is_among[static_cast<std::size_t>(p)] = true;
  std::vector<int> others, stack;
  for (const int k : among) {
    const Record& r = records[static_cast<std::size_t>(k)];
    on_quad(r);
    parts.query(r.box, eps, static_cast<int>(records.size()), others, stack);
    for (const int p : others) {
      if (p == k || (is_among[static_cast<std::size_t>(p)] && p > k)) continue;
      const Record& o = records[static_cast<std::size_t>(p)];
      if (share_vertex(r.v, o.v)) continue;
      on_pair(r, o, p < k);
    }
  }
}

}  // namespace

QuadPairsAmong quad_pairs_among(const QuadBoxIndex& index, const std::vector<long long>& quads,
                                std::optional<double> epsilon, const ContactFilter& is_contact) {
  QuadPairsAmong out;
  const QuadBoxIndex::Parts& parts = *index.parts_;
  const std::vector<Vec3>& verts = parts.verts;
  if (verts.empty() || parts.quad_count == 0) return out;
  const double eps = search_epsilon(epsilon, parts.diagonal);
  each_pair_among(
      parts, quads, eps,
      [&](const Record& r) {
        if (self_crosses(verts, r, eps)) out.self_crossing_quads.push_back(r.quad);
      },
      [&](const Record& r, const Record& o, bool r_later) {
        ++out.candidate_pairs;
        const bool hit = r_later ? records_collide(verts, r, o, eps) : records_collide(verts, o, r, eps);
        const long long a = std::min(r.quad, o.quad), b = std::max(r.quad, o.quad);
        if (hit && !(is_contact && is_contact(a, b))) out.intersections.emplace_back(a, b);
      });
  std::sort(out.intersections.begin(), out.intersections.end());
  std::sort(out.self_crossing_quads.begin(), out.self_crossing_quads.end());
  return out;
}

long long quad_candidate_pairs_among(const QuadBoxIndex& index, const std::vector<long long>& quads,
                                     std::optional<double> epsilon) {
  const QuadBoxIndex::Parts& parts = *index.parts_;
  if (parts.verts.empty() || parts.quad_count == 0) return 0;
  long long candidates = 0;
  each_pair_among(
      parts, quads, search_epsilon(epsilon, parts.diagonal), [](const Record&) {},
      [&](const Record&, const Record&, bool) { ++candidates; });
  return candidates;
}

SelfIntersectionReport quad_mesh_self_intersections(const QuadBoxIndex& index,
                                                    std::optional<double> epsilon,
                                                    std::optional<long long> max_hits,
                                                    std::optional<long long> max_candidate_pairs,
                                                    const ContactFilter& is_contact) {
  SelfIntersectionReport rep;
  const QuadBoxIndex::Parts& parts = *index.parts_;
  const std::vector<Vec3>& verts = parts.verts;
  if (verts.empty() || parts.quad_count == 0) return rep;

  const double eps = search_epsilon(epsilon, parts.diagonal);
  const long long hit_limit = std::max(1LL, max_hits.value_or(0));
  const long long pair_limit = std::max(1LL, max_candidate_pairs.value_or(0));
  const std::vector<Record>& records = parts.records;

  std::vector<long long> self_crossing;
  for (const Record& r : records)
    if (self_crosses(verts, r, eps)) self_crossing.push_back(r.quad);

  long long candidates = 0, tested = 0;
  bool truncated = false, early_exit = false;
  std::vector<std::pair<long long, long long>> hits;
  std::vector<int> others, stack;
  for (std::size_t k = 0; k < records.size(); ++k) {
    const Record& cur = records[k];
    parts.query(cur.box, eps, static_cast<int>(k), others, stack);
    for (int p : others) {
      const Record& oth = records[static_cast<std::size_t>(p)];
      if (share_vertex(cur.v, oth.v)) continue;
      ++candidates;
      if (candidates > pair_limit) {
        truncated = true;
        break;
      }
      ++tested;
      const bool hit = records_collide(verts, cur, oth, eps);
      if (hit && !(is_contact && is_contact(std::min(cur.quad, oth.quad), std::max(cur.quad, oth.quad)))) {
        hits.emplace_back(std::min(cur.quad, oth.quad), std::max(cur.quad, oth.quad));
        if (static_cast<long long>(hits.size()) >= hit_limit) {
          early_exit = true;
          break;
        }
      }
    }
    if (truncated || early_exit) break;
  }
  std::sort(hits.begin(), hits.end());
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  std::sort(self_crossing.begin(), self_crossing.end());
  self_crossing.erase(std::unique(self_crossing.begin(), self_crossing.end()),
                      self_crossing.end());
  rep.intersections = std::move(hits);
  rep.self_crossing_quads = std::move(self_crossing);
  rep.candidate_pairs = candidates;
  rep.tested_pairs = tested;
  rep.truncated = truncated;
  rep.early_exit = early_exit;
  rep.epsilon = eps;
  return rep;
}

}  // namespace zr_vantro_engine
