/*
 * Thins a corner list by ranking each corner by how sharply the loop turns there and picking from
 * the top with a minimum spacing. Both public overloads sort and deduplicate their indices, then
 * share one routine that returns an outcome text with the resulting list. That routine flattens
 * the loop to 2-D points, measures the turns and hands the ranking to a general picker, which
 * knows nothing of loops and gets its distance test as a callback. The text is stored in a shared
 * variable that is cleared at the start of each call.
 */
#include "zr_vantro_engine/corner_reduction.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "zr_vantro_engine/frame.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vantro_engine/tolerances.hpp"

namespace zr_vantro_engine {

std::string corner_loop_kind(const CornerLoop& loop) {
  // The case numbers follow the order of the alternatives in the `CornerLoop` variant, so
  // reordering those means changing these.
  switch (loop.index()) {
    case 0: return "none";
    case 1: return "LoopItem list";
    case 2: return "2-D point list";
    default: return "3-D point list";
  }
}

std::optional<std::vector<Vec2>> _loop_as_point_list_v1746(const CornerLoop& loop) {
  std::vector<Vec2> pts;
  if (const auto* items = std::get_if<ItemLoop>(&loop)) {
    for (const auto& it : *items) {
      // One null item makes the whole loop unreadable; skipping it would shift the later points
      // against the corner indices.
      if (!it) return std::nullopt;
      pts.push_back(it->p2);
    }
  } else if (const auto* p2 = std::get_if<std::vector<Vec2>>(&loop)) {
    pts = *p2;
  } else if (const auto* p3 = std::get_if<std::vector<Vec3>>(&loop)) {
    for (const auto& p : *p3) pts.push_back(xy(p));
  } else {
    return std::nullopt;
  }
  if (pts.size() < 3) return std::nullopt;
  return pts;
}

double _corner_turn_deg_v1744(const std::vector<Vec2>& loop, long long i, long long span) {
  const long long n = static_cast<long long>(loop.size());
  if (n < 3) return 0.0;
  const Vec2& a = loop[static_cast<std::size_t>(py_mod(i - span, n))];
  const Vec2& b = loop[static_cast<std::size_t>(py_mod(i, n))];
  const Vec2& c = loop[static_cast<std::size_t>(py_mod(i + span, n))];
  const double ux = b[0] - a[0], uy = b[1] - a[1];
  const double wx = c[0] - b[0], wy = c[1] - b[1];
  const double lu = std::hypot(ux, uy), lw = std::hypot(wx, wy);
  if (lu < ZERO_LENGTH || lw < ZERO_LENGTH) return 0.0;
  // Cosine of the angle between the incoming and outgoing directions: a step (1, 0) followed by
  // (0, 1) gives 0 and so 90 degrees, while a straight run gives 1 and so 0.
  double cs = (ux * wx + uy * wy) / (lu * lw);
  // Argument order matters: `std::min` returns its first argument when the comparison is false, as
  // it is for NaN. The clamp also absorbs rounding just past 1, where `acos` would give NaN.
  cs = std::min(1.0, cs);  // a NaN cosine becomes 1: no turn
  cs = std::max(-1.0, cs);
  return py_degrees(std::acos(cs));
}

namespace {

using Indices = std::vector<long long>;

std::optional<std::vector<double>> as_doubles(const Indices& idx) {
  return std::vector<double>(idx.begin(), idx.end());
}

// The outcome text and result of one reduction on a normalised (distinct, ascending) list.
std::pair<std::string, Indices> reduce_normalised(const CornerLoop& loop, const Indices& idxs,
                                                  long long want, double min_gap_frac) {
  if (static_cast<long long>(idxs.size()) <= want || want < 3)
    return {"no reduction needed (" + std::to_string(idxs.size()) + " <= " + std::to_string(want) + ")",
            idxs};
  const std::optional<std::vector<Vec2>> pts = _loop_as_point_list_v1746(loop);
  if (!pts) return {"loop unreadable (type=" + corner_loop_kind(loop) + ")", idxs};
  const long long n = static_cast<long long>(pts->size());
  if (n < 8) return {"loop too short (n=" + std::to_string(n) + ")", idxs};

  Indices inside;
  for (long long i : idxs)
    if (i >= 0 && i < n) inside.push_back(i);
  const std::size_t dropped = idxs.size() - inside.size();
  // Out-of-range indices are an outcome of their own only when too few remain to choose from. With
  // n = 20, want = 4 and indices 2, 7, 12, 17, 25, one is dropped and the other four are returned.
  // If more than `want` remain, the reduction goes on with those.
  if (dropped > 0 && static_cast<long long>(inside.size()) <= want)
    return {"index range mismatch: n=" + std::to_string(n) + " dropped=" + std::to_string(dropped) +
                " left=" + std::to_string(inside.size()),
            inside.empty() ? idxs : inside};

  // The turn is measured across about 1% of the points on either side, and at least one: 400
  // points give a span of 4, which smooths out small jitter on dense loops.
  const long long span = std::max(1LL, py_round_int(static_cast<double>(n) * 0.01));
  std::vector<std::pair<double, long long>> ranking;
  ranking.reserve(inside.size());
  for (long long i : inside) ranking.push_back({_corner_turn_deg_v1744(*pts, i, span), i});
  // Descending by angle, then by index, so of two equal turns the higher index is tried first.
  std::sort(ranking.begin(), ranking.end(), [](const auto& a, const auto& b) { return a > b; });

  // Spacing is counted in points, not length: 200 points and a fraction of 0.1 give passes of 20,
  // 10 and 0. The final 0 lets every distinct index through, so the picker reaches `want`.
  const std::vector<double> fracs{min_gap_frac, min_gap_frac * 0.5, 0.0};
  std::vector<double> gaps;
  for (const double frac : fracs) gaps.push_back(static_cast<double>(n) * frac);
  Indices ranked;
  ranked.reserve(ranking.size());
  for (const auto& entry : ranking) ranked.push_back(entry.second);
  const auto picked = _pick_spaced_corners(ranked, want, gaps, [n](long long i, long long j, double gap) {
    // Distance wraps at the end of the loop: with n = 100, indices 2 and 97 are 5 apart.
    const long long d = std::llabs(i - j);
    return static_cast<double>(std::min(d, n - d)) >= gap;
  });
  if (picked)
    return {"reduced " + std::to_string(ranking.size()) + " -> " + std::to_string(want) +
                " (gap=" + py_format_percent(fracs[picked->second], 0) + ", n=" + std::to_string(n) + ")",
            picked->first};
  // Unreachable: the last pass accepts every index, and more than `want` remain.
  return {"no reduction needed (" + std::to_string(inside.size()) + " <= " + std::to_string(want) + ")",
          inside};
}

// Duplicates go first so that the comparison with `want` counts distinct corners.
Indices normalise(const Indices& idxs) {
  Indices out = idxs;
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

std::optional<std::pair<std::vector<long long>, std::size_t>> _pick_spaced_corners(
    const std::vector<long long>& ranked, long long want, const std::vector<double>& spacings,
    const std::function<bool(long long, long long, double)>& apart) {
  for (std::size_t pass = 0; pass < spacings.size(); ++pass) {
    // Each pass starts empty, so a looser spacing picks again from the strongest candidate instead
    // of topping up the earlier picks. For ranked 10, 12, 50 with index distance, spacing 5 and
    // want 2, 12 is passed over and the result is 10, 50.
    std::vector<long long> picked;
    for (const long long i : ranked) {
      bool clear = true;
      for (const long long j : picked) {
        if (!apart(i, j, spacings[pass])) {
          clear = false;
          break;
        }
      }
      if (clear) picked.push_back(i);
      // Tested after each candidate, so a pass stops as soon as it has enough and weaker
      // candidates are not looked at.
      if (static_cast<long long>(picked.size()) == want) {
        std::sort(picked.begin(), picked.end());
        return std::make_pair(std::move(picked), pass);
      }
    }
  }
  return std::nullopt;
}

std::optional<std::vector<double>> _reduce_corners_to_v1744(
    const CornerLoop& loop, const std::optional<std::vector<double>>& idxs, long long want,
    double min_gap_frac) {
  LAST_CORNER_REDUCTION.clear();
  Indices ints;
  bool intable = idxs.has_value();
  if (intable) {
    for (double v : *idxs) {
      // The bound lies just under 2^63, about 9.22e18, so the conversion below stays within `long
      // long`. NaN and infinities are caught by the first test.
      if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) {
        intable = false;
        break;
      }
      ints.push_back(py_int(v));
    }
  }
  if (!intable) {
    LAST_CORNER_REDUCTION = std::string("idxs not intable (") + (idxs ? "list" : "none") + ")";
    // The list goes back exactly as given, neither sorted nor truncated, unlike every later
    // outcome.
    return idxs;
  }
  auto [text, result] = reduce_normalised(loop, normalise(ints), want, min_gap_frac);
  LAST_CORNER_REDUCTION = std::move(text);
  return as_doubles(result);
}

std::vector<long long> _reduce_corners_to_v1744(const CornerLoop& loop,
                                                const std::vector<long long>& idxs, long long want,
                                                double min_gap_frac) {
  LAST_CORNER_REDUCTION.clear();
  auto [text, result] = reduce_normalised(loop, normalise(idxs), want, min_gap_frac);
  LAST_CORNER_REDUCTION = std::move(text);
  return result;
}

}  // namespace zr_vantro_engine
