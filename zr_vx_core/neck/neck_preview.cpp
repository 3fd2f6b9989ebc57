/*
 * Puts temporary line graphics into a design, takes them out again, and works out the points of
 * one proposed cut for drawing. Drawing writes an id on the new group and pushes its handle to a
 * list in the shared state; clearing goes through both, so a group that one route misses can still
 * be found by the other. Errors while drawing or building points are logged and become an empty
 * result, after rethrow_interrupt has had its turn in the handler.
 */
#include "zr_vx_core/neck/neck_preview.hpp"

#include <fmt/format.h>

#include "platform/api/application.hpp"
#include "zr_vantro_engine/neck_split.hpp"
#include "zr_vx_core/neck/neck_plan.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core {

platform::Ptr<platform::Application> neck_app() {
  return state()._app ? state()._app : platform::Application::get();
}

platform::Ptr<platform::Design> _active_neck_design() {
  const auto app = neck_app();
  return app ? platform::Design::cast(app->activeProduct()) : nullptr;
}

// The points are flattened to x, y, z triples and joined by an index list that simply counts up. A
// closed outline repeats its first point at the end: 4 points give 15 doubles and the indices 0 to
// 4, an open strip of the same points 12 doubles and 0 to 3.
platform::Ptr<platform::CustomGraphicsGroup> _draw_neck_polyline_v52(
    const platform::Ptr<platform::Design>& design, const std::vector<Vec3>& pts, const NeckRgb& rgb,
    double weight, bool closed) {
  if (!design || pts.size() < 2) return nullptr;
  try {
    const auto root = design->rootComponent();
    if (!root) throw platform::HostError("the design has no root component");
    const auto groups = root->customGraphicsGroups();
    if (!groups) throw platform::HostError("the root component has no custom graphics groups");
    const auto group = groups->add();
    if (!group) throw platform::HostError("a custom graphics group could not be added");
    // Failing to set the id does not stop the drawing, but such a group can then be removed only
    // through its tracked handle.
    absorb_failure([&] { group->id(std::string(NECK_PREVIEW_ID_V52)); });
    std::vector<double> flat;
    flat.reserve(pts.size() * 3 + 3);
    for (const Vec3& p : pts) flat.insert(flat.end(), {p[0], p[1], p[2]});
    if (closed) flat.insert(flat.end(), {pts[0][0], pts[0][1], pts[0][2]});
    const int count = static_cast<int>(pts.size()) + (closed ? 1 : 0);
    std::vector<int> indices(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) indices[static_cast<std::size_t>(i)] = i;
    const auto coords = platform::CustomGraphicsCoordinates::create(flat);
    const auto lines = group->addLines(coords, indices, true);
    if (!lines) throw platform::HostError("the preview lines could not be added");
    // Weight and colour are set in separate guarded steps, so losing one leaves the other and the
    // lines themselves in place.
    absorb_failure([&] { lines->weight(weight); });
    absorb_failure([&] {
      const auto color = platform::Color::create(static_cast<int>(rgb[0]), static_cast<int>(rgb[1]),
                                                 static_cast<int>(rgb[2]), 255);
      lines->color(platform::CustomGraphicsSolidColorEffect::create(color));
    });
    // Reached only once the lines exist; a group whose lines failed is not in the list and can be
    // found only by its id.
    state().NECK_PREVIEW_GROUPS_V52.push_back(group);
    return group;
  } catch (...) {
    rethrow_interrupt();
    _log(fmt::format("neck preview draw failed:\n{}", traceback_text(std::current_exception())));
    return nullptr;
  }
}

platform::Ptr<platform::CustomGraphicsGroup> _draw_neck_region_outline_v52(
    const platform::Ptr<platform::Design>& design, const std::vector<Vec3>& pts, const NeckRgb& rgb,
    double weight) {
  return _draw_neck_polyline_v52(design, pts, rgb, weight, true);
}

void _clear_neck_preview_v52(const platform::Ptr<platform::Design>& design_in, bool refresh) {
  // A copy is walked, so a change to the shared list while host objects are being deleted cannot
  // upset the loop.
  const auto tracked = state().NECK_PREVIEW_GROUPS_V52;
  for (const auto& g : tracked) {
    absorb_failure([&] {
      if (g && g->isValid()) g->deleteMe();
    });
  }
  // The list is emptied even when a deletion failed; what is left over then falls to the search by
  // id below.
  state().NECK_PREVIEW_GROUPS_V52.clear();
  absorb_failure([&] {
    const auto design = design_in ? design_in : _active_neck_design();
    if (!design) return;
    const auto groups = require_handle(design->rootComponent(), "root component")->customGraphicsGroups();
    if (!groups) return;
    // From the last index down, so that a deletion never shifts a group not yet visited.
    for (int i = groups->count() - 1; i >= 0; --i) {
      // Guarded per group, so one that cannot be read or deleted does not end the sweep for the
      // rest.
      absorb_failure([&] {
        const auto g = groups->item(i);
        if (g && g->id() == NECK_PREVIEW_ID_V52) g->deleteMe();
      });
    }
  });
  if (refresh) {
    absorb_failure([&] {
      const auto app = require_handle(neck_app(), "application");
      if (const auto vp = app->activeViewport()) vp->refresh();
      app->doEvents();
    });
  }
}

std::pair<int, int> _log_neck_gfx_v1783(const std::string& tag, const platform::Ptr<platform::Design>& design_in) {
  int groups = -1;
  int tracked = -1;
  // Counts all custom graphics groups of the root component, whatever their id, while the second
  // count covers valid handles in the preview list. Groups=3 with tracked=1 is therefore possible
  // without any preview being lost.
  groups = absorb_failure(
      [&] {
        const auto design = design_in ? design_in : _active_neck_design();
        if (!design) return -1;
        return require_handle(require_handle(design->rootComponent(), "root component")->customGraphicsGroups(),
                              "custom graphics groups")
            ->count();
      },
      -1);
  tracked = absorb_failure(
      [&] {
        int n = 0;
        for (const auto& g : state().NECK_PREVIEW_GROUPS_V52) {
          if (g && g->isValid()) ++n;
        }
        return n;
      },
      -1);
  absorb_failure([&] { _log(fmt::format("GFX v1.7.83: {} groups={} / tracked={}", tag, groups, tracked)); });
  return {groups, tracked};
}

std::vector<Vec3> _neck_cut_preview_points_v52(const RegionPrep& prep,
                                               const std::optional<zr_vantro_engine::NeckPreflight>& preflight) {
  if (!preflight) return {};
  try {
    const auto ends = _preflight_end_indices(*preflight);
    if (!ends) return {};
    const auto [ia, ib] = *ends;
    const std::vector<Vec3>& loop = prep.loop_pts;
    const long long n = static_cast<long long>(loop.size());
    // Indices are not wrapped here, unlike in _neck_split_parts_v1754: with 100 perimeter points,
    // 100 or -1 gives no preview line.
    if (ia < 0 || ib < 0 || ia >= n || ib >= n) return {};
    std::optional<Vec2> a2, b2;
    zr_vantro_engine::To3dFn to3d;
    if (prep.mapping) {
      const auto& pts2 = prep.mapping->pts2;
      // at() throws when the 2-D list is shorter than the perimeter, and the handler below turns
      // that into an empty result.
      a2 = pts2.at(static_cast<std::size_t>(ia));
      b2 = pts2.at(static_cast<std::size_t>(ib));
      to3d = prep.mapping->to3d;
    }
    const Vec3 a3 = loop[static_cast<std::size_t>(ia)];
    Vec3 b3 = loop[static_cast<std::size_t>(ib)];
    // The far end may lie between two perimeter points; the given point then replaces the one at
    // ib, and its 2-D partner follows when there is one.
    if (!preflight->ib_exact && preflight->ib_point3) {
      b3 = *preflight->ib_point3;
      if (preflight->ib_point2) b2 = *preflight->ib_point2;
    }
    if (!prep.project.fn) throw std::invalid_argument("the region has no projection");
    const zr_vantro_engine::SurfaceProjectFn project = prep.project.fn;
    const std::vector<Vec3> chord = zr_vantro_engine::fair_surface_chord(a3, b3, a2, b2, to3d, project, 28, 35);
    // The chord holds interior points only, so both ends are added here: 27 interior points make
    // 29. The order runs from the ia end to the ib end, which is what _neck_split_parts_v1754
    // expects of its cut points.
    std::vector<Vec3> out;
    out.reserve(chord.size() + 2);
    out.push_back(a3);
    out.insert(out.end(), chord.begin(), chord.end());
    out.push_back(b3);
    return out;
  } catch (...) {
    rethrow_interrupt();
    absorb_failure([&] {
      _log(fmt::format("neck cut preview construction failed:\n{}", traceback_text(std::current_exception())));
    });
    return {};
  }
}

}  // namespace zr_vx_core
