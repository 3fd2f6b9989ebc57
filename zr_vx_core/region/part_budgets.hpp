// Quad budgets of a region build: the region's total, its share among the parts chosen for
// conversion, the budget one part layout is held to, and the rank by which two layouts of one
// part are compared.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zr_vx_core/host/vec.hpp"
#include "zr_vx_core/host/mesh_quality.hpp"

namespace zr_vx_core {

// A quad budget as the caller gives it: none, a whole number, a real number or a text.
using QuadBudgetValue = std::variant<std::monostate, std::int64_t, double, std::string>;

// The region's total budget: 12000 for none, for a value that does not convert to a whole number
// (a real is truncated toward zero; a text must hold a decimal integer) and for 0 or less; else
// the value clamped to 256 .. 50000.
std::int64_t _region_total_quad_budget(const QuadBudgetValue& quad_budget);

// The closed perimeter of every part outline, at least 1e-9 each; a part whose perimeter cannot be
// measured counts as 1.0.
std::vector<double> _region_part_perimeters(const std::vector<std::vector<Vec3>>& part_outlines);

// The total shared among the parts by perimeter (largest remainder): every part gets base =
// max(16, min(256, total // n)), the rest goes by perimeter share, the leftover quads one each to
// the largest fractional remainders (earlier parts first on ties). One part or none: {total}.
std::vector<std::int64_t> _region_part_quad_budgets(std::int64_t total,
                                                    const std::vector<double>& part_perimeters);

// The budget one part layout is held to: max(64, truncated budget), or 12000 without one.
std::int64_t _part_effective_quad_budget(std::optional<double> quad_budget);

// The rank of a layout's quality: defects first (degenerate plus mixed folds), then the edge
// ratio (1e30 when it is not finite). The smaller rank is the better cage.
struct QualityRank {
  std::int64_t bad = 0;
  double ratio = 0.0;
  auto operator<=>(const QualityRank&) const = default;
};
QualityRank _vantro_quality_rank_v54(const MeshQuality& quality);

}  // namespace zr_vx_core
