#include "zr_vantro_engine/outline_tongues.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "zr_vantro_engine/polygon2d.hpp"
#include "zr_vantro_engine/polyline.hpp"
#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

namespace {

struct Walk {
  const ItemLoop& loop;
  std::size_t n;
  std::size_t next(std::size_t i) const { return (i + 1) % n; }
  std::size_t prev(std::size_t i) const { return (i + n - 1) % n; }
  const Vec3& p(std::size_t i) const { return loop[i]->p3; }
  // The distance from item `i` to the side through item `j` (its segments to both neighbours).
  double to_side(std::size_t i, std::size_t j) const {
    return std::min(_point_segment_distance3(p(i), p(prev(j)), p(j)),
                    _point_segment_distance3(p(i), p(j), p(next(j))));
  }
};

Vec3 unit_step(const Vec3& from, const Vec3& to) {
  const Vec3 d = _sub(to, from);
  const double len = _length(d);
  if (!(len > ZERO_LENGTH)) return {0.0, 0.0, 0.0};
  return _scale(d, 1.0 / len);
}

}  // namespace

double thin_tongue_width(const ItemLoop& loop) {
  if (loop.empty()) return 0.0;
  double perimeter = 0.0;
  for (std::size_t i = 0; i < loop.size(); ++i) perimeter += _dist(loop[i]->p3, loop[(i + 1) % loop.size()]->p3);
  return TONGUE_WIDTH_FRACTION * perimeter / static_cast<double>(loop.size());
}

std::vector<OutlineTongue> find_thin_tongues(const ItemLoop& loop, double max_width) {
  std::vector<OutlineTongue> out;
  const std::size_t n = loop.size();
  if (n < 8 || !(max_width > 0.0)) return out;
  std::vector<Vec2> poly2;
  poly2.reserve(n);
  for (const auto& it : loop) poly2.push_back(it->p2);
  const double orient = polygon_signed_area2(poly2) >= 0.0 ? 1.0 : -1.0;
  const Walk w{loop, n};
  const double cos_tip = std::cos(TONGUE_TIP_TURN_DEG * std::numbers::pi / 180.0);
  const double cos_sides = std::cos(TONGUE_SIDE_ANGLE_DEG * std::numbers::pi / 180.0);
  std::vector<bool> taken(n, false);
  for (std::size_t tip = 0; tip < n; ++tip) {
    if (taken[tip]) continue;
    const Vec2 d_in = _sub2(poly2[tip], poly2[w.prev(tip)]);
    const Vec2 d_out = _sub2(poly2[w.next(tip)], poly2[tip]);
    const double lin = _len2(d_in), lout = _len2(d_out);
    if (!(lin > ZERO_LENGTH) || !(lout > ZERO_LENGTH)) continue;
    // Turned back by more than the tip angle, towards the inside of the region.
    if (_dot2(d_in, d_out) / (lin * lout) > cos_tip || orient * _cross2(d_in, d_out) <= 0.0) continue;
    std::size_t after = w.next(tip), before = w.prev(tip);
    double s_after = _dist(w.p(after), w.p(tip)), s_before = _dist(w.p(before), w.p(tip));
    std::optional<std::pair<std::size_t, std::size_t>> base;
    double width = 0.0;
    bool ended = false;
    for (std::size_t steps = 0; steps < n / 4 && !ended; ++steps) {
      if (after == before || w.next(after) == before) break;
      const double gap = std::max(w.to_side(after, before), w.to_side(before, after));
      const Vec3 ha = unit_step(w.p(w.prev(after)), w.p(after));
      const Vec3 hb = unit_step(w.p(w.next(before)), w.p(before));
      // The sides part ways at the base; a side that only drifts off the other, as along a
      // sharp wedge, makes no tongue.
      if (_dot(ha, hb) < cos_sides) {
        ended = true;
        break;
      }
      if (gap > max_width) break;
      base = std::make_pair(before, after);
      width = std::max(width, gap);
      // Either side's next step turning away from the other side ends the tongue here.
      const Vec3 na = unit_step(w.p(after), w.p(w.next(after)));
      const Vec3 nb = unit_step(w.p(before), w.p(w.prev(before)));
      if (_dot(na, hb) < cos_sides || _dot(nb, ha) < cos_sides) {
        ended = true;
        break;
      }
      // Walk on along the side that is behind, so both sides move away from the tip together.
      if (s_after <= s_before) {
        s_after += _dist(w.p(after), w.p(w.next(after)));
        after = w.next(after);
      } else {
        s_before += _dist(w.p(before), w.p(w.prev(before)));
        before = w.prev(before);
      }
    }
    if (!base || !ended) continue;
    const auto [b0, b1] = *base;
    // The items between the base ends, the tip among them; none of them may be another tongue's.
    bool free = true;
    for (std::size_t i = w.next(b0); i != b1 && free; i = w.next(i)) free = !taken[i];
    if (!free) continue;
    for (std::size_t i = w.next(b0); i != b1; i = w.next(i)) taken[i] = true;
    double len_before = 0.0, len_after = 0.0;
    for (std::size_t i = b0; i != tip; i = w.next(i)) len_before += _dist(w.p(i), w.p(w.next(i)));
    for (std::size_t i = tip; i != b1; i = w.next(i)) len_after += _dist(w.p(i), w.p(w.next(i)));
    out.push_back(OutlineTongue{b0, tip, b1, width, std::max(len_before, len_after)});
  }
  return out;
}

std::vector<OutlineTongue> trim_thin_tongues(ItemLoop& loop, double max_width) {
  std::vector<OutlineTongue> tongues = find_thin_tongues(loop, max_width);
  if (tongues.empty()) return tongues;
  const std::size_t n = loop.size();
  std::vector<bool> drop(n, false);
  for (const OutlineTongue& t : tongues) {
    for (std::size_t i = (t.base_before + 1) % n; i != t.base_after; i = (i + 1) % n) drop[i] = true;
    // A base end where the outline turned back on itself (the foot of the tongue's side, a vertex
    // of the face's edges that the neighbouring cages meet at) stays a vertex of the cage.
    for (const std::size_t end : {t.base_before, t.base_after}) {
      const Vec3 d_in = unit_step(loop[(end + n - 1) % n]->p3, loop[end]->p3);
      const Vec3 d_out = unit_step(loop[end]->p3, loop[(end + 1) % n]->p3);
      if (_dot(d_in, d_out) < 0.0) loop[end]->forced = true;
    }
  }
  ItemLoop kept;
  kept.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (!drop[i]) kept.push_back(loop[i]);
  loop = std::move(kept);
  return tongues;
}

}  // namespace zr_vantro_engine
