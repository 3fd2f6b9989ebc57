/*
 * Turns a requested quad count into a usable total, measures part outlines as weights, and splits
 * a total over the parts by those weights in whole quads. Separate helpers bound a single part's
 * budget and reduce a mesh's quality to a rank. The functions keep no state; they are linked only
 * by the values passed between them.
 */
#include "zr_vx_core/region/part_budgets.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <numeric>

#include "zr_vx_core/region/closed_loops.hpp"
#include "zr_vx_core/region/tolerances.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

namespace {

// A whole number as a text holds it: optional blanks, an optional sign, decimal digits (an
// underscore between digits allowed), optional blanks. No value for anything else.
std::optional<std::int64_t> whole_number_of_text(const std::string& text) {
  std::size_t i = 0, n = text.size();
  while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  while (n > i && std::isspace(static_cast<unsigned char>(text[n - 1]))) --n;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Blank text or a lone sign holds no number.
  if (i >= n) return std::nullopt;
  // Saturates far beyond the budget's clamp: only the sign and "large" matter past it.
  std::int64_t value = 0;
  bool prev_digit = false;
  for (; i < n; ++i) {
    const char c = text[i];
    // "1_000" reads as 1000, while "_1", "1__0" and "1_" fall through to the digit test and give
    // no value.
    if (c == '_' && prev_digit && i + 1 < n && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      prev_digit = false;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    // The cap of 2^40 holds before each step, so value * 10 plus a digit cannot overflow 64 bits
    // however long the text is.
    value = std::min<std::int64_t>(value * 10 + (c - '0'), std::int64_t{1} << 40);
    prev_digit = true;
  }
  return negative ? -value : value;
}

}  // namespace

std::int64_t _region_total_quad_budget(const QuadBudgetValue& quad_budget) {
  std::optional<std::int64_t> value;
  if (const auto* i = std::get_if<std::int64_t>(&quad_budget)) {
    value = *i;
  } else if (const auto* d = std::get_if<double>(&quad_budget)) {
    // Clamped before the cast, because converting a double outside the integer's range is
    // undefined. NaN and infinities leave the value unset.
    if (std::isfinite(*d)) value = static_cast<std::int64_t>(std::clamp(std::trunc(*d), -1e15, 1e15));
  } else if (const auto* s = std::get_if<std::string>(&quad_budget)) {
    value = whole_number_of_text(*s);
  }
  // Zero, negative and unreadable requests take the default, so 0.7, truncated to 0, gives 12000,
  // while a request of 10 is raised to 256.
  if (!value || *value <= 0) return 12000;
  return std::max<std::int64_t>(256, std::min<std::int64_t>(*value, 50000));
}

std::vector<double> _region_part_perimeters(const std::vector<std::vector<Vec3>>& part_outlines) {
  std::vector<double> out;
  out.reserve(part_outlines.size());
  for (const auto& outline : part_outlines)
    out.push_back(absorb_failure(
        [&] {
          const double per = _closed_perimeter_length_v50(outline);
          // A perimeter that is not a number cannot be measured either.
          return std::isfinite(per) ? std::max(per, PART_PERIMETER_FLOOR) : 1.0;
        },
        1.0));
  return out;
}

// Gives each part an equal base, shares the rest by perimeter rounded down, then hands the
// leftover quads to the largest fractions. For a total of 1000 and perimeters 2 and 1, the base is
// 256 and 488 remain; the shares 325.33 and 162.67 round down to 325 and 162, and the one quad
// left goes to the second part, giving 581 and 419.
std::vector<std::int64_t> _region_part_quad_budgets(std::int64_t total,
                                                    const std::vector<double>& part_perimeters) {
  const std::size_t n = part_perimeters.size();
  // An empty list also yields one entry holding the whole total.
  if (n <= 1) return {total};
  double per_sum = 0.0;
  for (double p : part_perimeters) per_sum += p;
  if (per_sum == 0.0) per_sum = static_cast<double>(n);
  const std::int64_t count = static_cast<std::int64_t>(n);
  std::int64_t q = total / count;
  if (total % count != 0 && total < 0) --q;  // floor division
  // The floor of 16 outranks the total: 256 quads over 20 parts give 16 each, 320 in all, with
  // nothing remaining to share.
  const std::int64_t base = std::max<std::int64_t>(16, std::min<std::int64_t>(256, q));
  std::vector<std::int64_t> budgets(n, base);
  const std::int64_t remaining = std::max<std::int64_t>(0, total - base * count);
  std::vector<double> raw(n);
  std::vector<std::int64_t> whole(n);
  std::int64_t used = 0;
  for (std::size_t i = 0; i < n; ++i) {
    raw[i] = (static_cast<double>(remaining) * part_perimeters[i]) / per_sum;
    whole[i] = static_cast<std::int64_t>(std::floor(raw[i]));
    budgets[i] += whole[i];
    used += whole[i];
  }
  const std::int64_t left = remaining - used;
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const double fa = raw[a] - static_cast<double>(whole[a]);
    const double fb = raw[b] - static_cast<double>(whole[b]);
    if (fa != fb) return fa > fb;
    // Equal fractions go to the earlier part, which keeps the split repeatable.
    return a < b;
  });
  for (std::int64_t k = 0; k < left && k < count; ++k) budgets[order[static_cast<std::size_t>(k)]] += 1;
  return budgets;
}

// Unlike the region total, zero and negative values become 64 here rather than the default, and
// 50000 is no upper limit.
std::int64_t _part_effective_quad_budget(std::optional<double> quad_budget) {
  if (!quad_budget) return 12000;
  if (!std::isfinite(*quad_budget))
    throw std::invalid_argument("quad budget is not a finite number");
  return std::max<std::int64_t>(64, static_cast<std::int64_t>(std::clamp(std::trunc(*quad_budget), -1e15, 1e15)));
}

QualityRank _vantro_quality_rank_v54(const MeshQuality& quality) {
  QualityRank r;
  r.bad = quality.degenerate + quality.mixed_folds;
  // A NaN ratio would compare false against every number, so a non-finite one becomes a huge
  // finite value that can be ordered.
  r.ratio = std::isfinite(quality.edge_ratio) ? quality.edge_ratio : 1e30;
  return r;
}

}  // namespace zr_vx_core
