/*
 * Walks the cut components of a neck plan and gives each part an areas, colour and interior-point
 * record, which ends up either in the returned list or in the plan's dropped notes. The point is
 * searched in the 2-D domain, carried to model space and handed to the pick resolver; an answer
 * naming that one part and no other is what admits the entry. Outline, segment scale and resolver
 * take the same `to2d`, so their measures refer to one domain. The dropped notes and the chooser's
 * label share one area rule, so both show a region with the same figure.
 */
#include "zr_vx_core/neck/region_catalog.hpp"

#include <fmt/format.h>

#include <exception>
#include <stdexcept>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/neck/outline_surface_area.hpp"
#include "zr_vx_core/neck/pick_resolution.hpp"
#include "zr_vx_core/neck/region_outline.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

namespace {

std::string first_line(const std::string& text) {
  const std::size_t at = text.find('\n');
  return at == std::string::npos ? text : text.substr(0, at);
}

// The area the user sees for an entry, in mm2: its surface area where measured, else its
// domain area.
double displayed_area_mm2(const NeckRegionEntry& e) { return e.surface_area_cm2.value_or(e.area_cm2) * 100.0; }

}  // namespace

std::optional<Vec3> _region_representative_point_v1783(const zr_vantro_engine::WaistPart& part, const NeckTo2dFn& to2d,
                                                       std::optional<double> global_scale, const NeckTo3dFn& to3d) {
  const NeckOutlinePair outline = _part_polygon_v1783(part, to2d);
  // An outline without 2-D points gives a count of 0 and so no point; otherwise both lists are cut
  // to one length, because the lift pairs them by index.
  const std::size_t count = std::min(outline.points3.size(), outline.points2.size());
  if (count < 3) return std::nullopt;
  const std::vector<Vec2> polygon(outline.points2.begin(), outline.points2.begin() + static_cast<long>(count));
  const std::vector<Vec3> corners(outline.points3.begin(), outline.points3.begin() + static_cast<long>(count));
  // The tolerance reads a missing scale as 0, which would leave only its floor, so the outline's
  // own median stands in.
  if (!global_scale) global_scale = _median_segment_length(_closed_segment_lengths_2d(polygon));
  const double tolerance = _region_boundary_tolerance_v1791(polygon, global_scale);
  // The search may stop at eight times the tolerance, but a point is accepted as soon as it
  // exceeds one. With a tolerance of 0.0015 it can stop at 0.012, while a narrow part reaching
  // only 0.005 still passes.
  const NeckDeepestPoint deepest = _region_deepest_point_2d_v1791(polygon, 8.0 * tolerance);
  if (!deepest.point || deepest.clearance <= tolerance) return std::nullopt;
  if (to3d) {
    // An ordinary failure of the inverse mapping falls through to the triangle lift below.
    try {
      return to3d(*deepest.point);
    } catch (...) {
      rethrow_interrupt();
    }
  }
  return _lift_point_by_barycentric_v1791(*deepest.point, polygon, corners);
}

std::vector<NeckRegionEntry> _neck_region_catalog_v1783(NeckPlan* plan) {
  std::vector<NeckRegionEntry> catalog, dropped;
  if (plan) {
    for (std::size_t ci = 0; ci < plan->components.size(); ++ci) {
      const NeckPlanComponent& comp = plan->components[ci];
      if (comp.cuts.empty()) continue;
      // The component's own mapping wins over the one of its prep; the inverse comes from the prep
      // alone and stays empty without it.
      NeckTo2dFn to2d = comp.to2d;
      NeckTo3dFn to3d;
      if (comp.prep && comp.prep->mapping) {
        if (!to2d) to2d = comp.prep->mapping->to2d;
        to3d = comp.prep->mapping->to3d;
      }
      std::vector<std::string> tokens;
      for (const std::string& t : comp.candidate_tokens)
        if (!t.empty()) tokens.push_back(t);
      // Taken over all parts of the component, so a part with unusually short or long segments is
      // not judged by a scale of its own.
      const double global_scale = _global_segment_scale_v1791(comp.parts, to2d);

      for (std::size_t pi = 0; pi < comp.parts.size(); ++pi) {
        const auto& part = comp.parts[pi];
        NeckRegionEntry entry;
        entry.component_index = static_cast<std::int64_t>(ci);
        entry.part_index = static_cast<std::int64_t>(pi);
        entry.face_token = tokens.empty() ? "" : tokens.front();
        const std::vector<Vec2> outline2 = _part_polygon_v1783(part, to2d).points2;
        entry.area_cm2 = _polygon_area_2d_v1783(outline2);
        // The domain need not preserve areas (a multi-face region's is the unit disk): the
        // label shows the area measured on the surface through the inverse mapping.
        entry.surface_area_cm2 =
            absorb_failure([&] { return _outline_surface_area(outline2, to3d); }, std::optional<double>());
        // The colour follows the part's index in its component, so it repeats once the palette is
        // used up, and a dropped part does not shift the colours of the parts after it.
        const PaletteEntry& colour = NECK_PALETTE_V52[pi % NECK_PALETTE_V52.size()];
        entry.colour = {std::string(colour.name_ja), std::string(colour.name_en)};
        entry.point = _region_representative_point_v1783(part, to2d, global_scale, to3d);

        if (tokens.empty()) {
          entry.detail = "no candidate face token";
        } else if (!entry.point) {
          entry.detail = "no interior point found";
        } else {
          try {
            const NeckRegionPick pick{entry.face_token, entry.point, NECK_PICK_SOURCE_EXPLICIT};
            const auto answer = _neck_part_indices_from_pick_v1765(comp.parts, pick, to2d);
            // The whole answer must be this one index. Several parts, none or another part drop
            // the entry, and the detail lists them counted from 1: {0, 2} reads "[1, 3]".
            if (answer == std::vector<std::int64_t>{entry.part_index}) {
              entry.verified = true;
              entry.detail = "ok";
            } else {
              std::string list;
              for (std::size_t k = 0; k < answer.size(); ++k) {
                if (k) list += ", ";
                list += std::to_string(answer[k] + 1);
              }
              entry.detail = "resolved to part [" + list + "]";
            }
          } catch (const zr_vantro_engine::EngineInterrupt&) {
            // An interrupt abandons the whole catalog, leaving the plan's dropped notes as they
            // were, whereas another standard exception costs just this region.
            throw;
          } catch (const std::exception& e) {
            const std::string line = first_line(e.what());
            entry.detail = line.empty() ? "resolver raised" : line;
          }
        }
        (entry.verified ? catalog : dropped).push_back(std::move(entry));
      }
    }
  }
  if (!dropped.empty()) {
    absorb_failure([&] {
      std::string summaries;
      for (std::size_t k = 0; k < dropped.size(); ++k) {
        const auto& e = dropped[k];
        if (k) summaries += " / ";
        // The component counts from 0 and the part from 1: part index 1 of component 0 with 0.125
        // cm2 starts as "comp0part2:12.5mm2:".
        summaries += fmt::format("comp{}part{}:{}mm2:{}", e.component_index, e.part_index + 1,
                                                    zr_vantro_engine::py_format_fixed(displayed_area_mm2(e), 1),
                                                    e.detail);
      }
      _log(fmt::format("neck region catalog v1.7.97: dropped {} unverifiable region(s): {}", dropped.size(),
                       summaries));
    });
  }
  if (plan) {
    // Cleared even when nothing was dropped, so notes of an earlier call cannot linger.
    plan->region_catalog_dropped.clear();
    for (const auto& e : dropped) plan->region_catalog_dropped.push_back({displayed_area_mm2(e), e.detail});
  }
  return catalog;
}

std::string _neck_region_label_v1783(std::int64_t number, const std::optional<NeckRegionEntry>& entry) {
  const NeckRegionEntry e = entry.value_or(NeckRegionEntry{});
  const double area_mm2 = displayed_area_mm2(e);
  const std::string colour = _tr(e.colour.first, e.colour.second);
  const std::string area = zr_vantro_engine::py_format_fixed_grouped(area_mm2, 0);
  // The pattern is chosen at run time, so both languages must keep the three placeholders in this
  // order: number, colour, area.
  return fmt::format(fmt::runtime(_tr("領域{}（{}・{} mm2）", "Region {} ({}, {} mm2)")), number, colour, area);
}

}  // namespace zr_vx_core
