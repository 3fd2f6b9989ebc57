/*
 * Picks measurements out of waist diagnoses, prints face numbers and cut lineages as text, and
 * supplies the map from a region into its 2-D domain. The accessors decide which part of a
 * diagnosis holds a value; the ambiguity filter and the sort read their measurements through them,
 * so both judge a record by the same precedence. The functions share no state, and only the sort
 * changes its argument.
 */
#include "zr_vx_core/neck/neck_plan.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "zr_vantro_engine/plane_mapping.hpp"

namespace zr_vx_core {

namespace zve = zr_vantro_engine;

// A mapping that exists but has no to2d function falls through to the plane as well. The plane is
// made anew on each call, so keep the returned function when mapping many points. The nullptr
// result is an empty std::function and must be tested before it is called.
NeckTo2dFn _neck_domain_to2d(const RegionPrep& prep) {
  if (prep.mapping && prep.mapping->to2d) return prep.mapping->to2d;
  if (prep.loop_pts.empty()) return nullptr;
  return zve::make_plane_mapping(prep.loop_pts).to2d_fn();
}

std::string _face_number_text(const std::vector<std::int64_t>& indices) {
  std::string out;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i) out += ",";
    out += std::to_string(indices[i] + 1);
  }
  return out;
}

std::string _lineage_text(const zve::WaistLineage& lineage) {
  std::string out = "(";
  for (std::size_t i = 0; i < lineage.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("({}, '{}')", lineage[i].first, lineage[i].second == 0 ? "a" : "b");
  }
  if (lineage.size() == 1) out += ",";
  return out + ")";
}

std::string _lineages_text(const std::vector<zve::WaistLineage>& lineages) {
  std::string out = "[";
  for (std::size_t i = 0; i < lineages.size(); ++i) {
    if (i) out += ", ";
    out += _lineage_text(lineages[i]);
  }
  return out + "]";
}

// The corner record outranks the shortest one even where the latter is narrower. The accessors
// below keep this order, so the width, score and counts of one diagnosis come from the same
// record.
std::optional<double> _preflight_width(const zve::NeckPreflight& pf) {
  if (pf.shape != zve::NeckPreflight::Shape::not_fired) return pf.width;
  if (pf.corner) return pf.corner->width;
  if (pf.shortest) return pf.shortest->width;
  return std::nullopt;
}

std::optional<double> _preflight_score(const zve::NeckPreflight& pf) {
  if (pf.shape != zve::NeckPreflight::Shape::not_fired) return pf.score;
  if (pf.corner) return pf.corner->score;
  if (pf.shortest) return pf.shortest->score;
  return std::nullopt;
}

std::int64_t _preflight_metric_valid_count(const zve::NeckPreflight& pf) {
  if (pf.shape != zve::NeckPreflight::Shape::not_fired) return pf.metric_valid_coarse_candidate_count;
  if (pf.corner) return pf.corner->metric_valid_coarse_candidate_count;
  // A shortest record without this count reads as 0, which makes the ambiguity filter drop the
  // diagnosis.
  if (pf.shortest) return pf.shortest->metric_valid_coarse_candidate_count.value_or(0);
  return 0;
}

std::int64_t _preflight_automatic_metric_count(const zve::NeckPreflight& pf) {
  if (pf.shape != zve::NeckPreflight::Shape::not_fired) return pf.automatic_metric_candidate_count;
  if (pf.corner) return pf.corner->automatic_metric_candidate_count;
  if (pf.shortest) return pf.shortest->automatic_metric_candidate_count.value_or(0);
  return 0;
}

std::int64_t _preflight_stationary_metric_count(const zve::NeckPreflight& pf) {
  if (pf.shape != zve::NeckPreflight::Shape::not_fired) return pf.stationary_metric_candidate_count;
  if (pf.corner) return pf.corner->stationary_metric_candidate_count;
  if (pf.shortest) return pf.shortest->stationary_metric_candidate_count.value_or(0);
  return 0;
}

std::optional<std::pair<long long, long long>> _preflight_end_indices(const zve::NeckPreflight& pf) {
  // A void record names no ends: its waist lies across an opening and has no cut.
  if (pf.shape == zve::NeckPreflight::Shape::void_neck) return std::nullopt;
  if (pf.shape == zve::NeckPreflight::Shape::fired) return std::pair{pf.ia, pf.ib};
  std::optional<long long> i, j;
  if (pf.corner) {
    i = pf.corner->i;
    j = pf.corner->j;
  } else if (pf.shortest) {
    i = pf.shortest->i;
    j = pf.shortest->j;
  }
  // Both ends are needed to place a waist, so a record with one index counts as having none.
  if (!i || !j) return std::nullopt;
  return std::pair{*i, *j};
}

zve::NeckPreflight _preflight_with_end_indices(const zve::NeckPreflight& pf) {
  zve::NeckPreflight out = pf;
  const auto ends = _preflight_end_indices(pf);
  out.ia = ends ? ends->first : -1;
  out.ib = ends ? ends->second : -1;
  return out;
}

std::vector<zve::WaistDiagnostic> _ambiguous_waist_diagnostics(const std::vector<zve::WaistDiagnostic>& diagnostics) {
  std::vector<zve::WaistDiagnostic> out;
  for (const auto& d : diagnostics) {
    if (d.preflight.fired) continue;
    if (_preflight_metric_valid_count(d.preflight) <= 0) continue;
    if (_preflight_automatic_metric_count(d.preflight) != 0) continue;
    out.push_back(d);
  }
  return out;
}

void _sort_ambiguous_diagnostics(std::vector<zve::WaistDiagnostic>& diagnostics) {
  // Width and score pairs (0.4, 2.0), (none, 0.1), (0.4, 1.5) sort to (0.4, 1.5), (0.4, 2.0),
  // (none, 0.1). Comparing the optionals directly would put the empty one first, since an empty
  // optional is less than any value.
  constexpr double inf = std::numeric_limits<double>::infinity();
  auto key = [&](const zve::WaistDiagnostic& d) {
    return std::pair{_preflight_width(d.preflight).value_or(inf), _preflight_score(d.preflight).value_or(inf)};
  };
  std::stable_sort(diagnostics.begin(), diagnostics.end(),
                   [&](const zve::WaistDiagnostic& a, const zve::WaistDiagnostic& b) { return key(a) < key(b); });
}

}  // namespace zr_vx_core
