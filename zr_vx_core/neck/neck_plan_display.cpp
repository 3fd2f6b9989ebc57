/*
 * Redraws a neck plan in the viewport and optionally emphasises one region. The highlight is
 * reduced to an integer, then to a key that names a region either by component and part or by its
 * drawing number, and the drawing loop compares each part with that key. The validate entry goes
 * through the redraw entry, which finds the active design and turns failures into false. Display
 * ends by pumping events, so the validate entry holds a busy flag in the shared state for the
 * whole repaint.
 */
#include "zr_vx_core/neck/neck_plan_display.hpp"

#include <cctype>
#include <charconv>

#include <fmt/format.h>

#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/neck/neck_preview.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

namespace {

// The emphasised region: none, a (component, part) pair of a catalog entry, or ("seq", n).
struct HighlightKey {
  // Selects how a is read: true compares it with the running region number, false compares a and b
  // with the component and part positions.
  bool seq = false;
  long long a = 0;  // component position, or the region number for a sequence key
  long long b = 0;  // part position
  std::string text() const { return seq ? fmt::format("('seq', {})", a) : fmt::format("({}, {})", a, b); }
};

NeckRgb palette_rgb(std::size_t part_index) {
  // Colours repeat when a component has more parts than the palette has entries. The index
  // restarts with each component, so first parts share a colour.
  const auto& e = NECK_PALETTE_V52[part_index % NECK_PALETTE_V52.size()];
  return {static_cast<double>(e.r), static_cast<double>(e.g), static_cast<double>(e.b)};
}

NeckRgb dimmed(const NeckRgb& c) {
  // Each channel keeps 35 percent, cut to a whole number: 255 gives 89.25 and becomes 89.
  return {static_cast<double>(static_cast<int>(c[0] * 0.35)), static_cast<double>(static_cast<int>(c[1] * 0.35)),
          static_cast<double>(static_cast<int>(c[2] * 0.35))};
}

}  // namespace

std::optional<long long> NeckHighlight::integer() const {
  try {
    if (number_) return zr_vantro_engine::py_int(*number_);
    if (!text_) return std::nullopt;
    // An integer in decimal, with optional sign and surrounding blanks.
    std::string t = *text_;
    const auto first = t.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    t = t.substr(first, t.find_last_not_of(" \t\r\n") - first + 1);
    const char* begin = t.data();
    if (*begin == '+') ++begin;
    long long v = 0;
    const auto [end, ec] = std::from_chars(begin, t.data() + t.size(), v);
    // The whole text must be consumed: " +4 " is trimmed and gives 4, while "4.0" stops at the
    // point and gives no value, although the number 4.0 gives 4.
    if (ec != std::errc() || end != t.data() + t.size() || begin == t.data() + t.size()) return std::nullopt;
    return v;
  } catch (...) {
    rethrow_interrupt();
    return std::nullopt;
  }
}

void _display_neck_preview_plan_v1772(const platform::Ptr<platform::Design>& design,
                                      const std::shared_ptr<NeckPlan>& plan, const NeckHighlight& highlight) {
  if (plan && plan->_preview_suppressed_after_execute_v201) return;
  // Clearing also happens without a plan, so passing a null plan removes the old preview and draws
  // nothing new.
  _clear_neck_preview_v52(design, true);
  // A highlight without an integer value becomes 0, which sets no key and draws every outline in
  // its full colour.
  const long long number = highlight.integer().value_or(0);
  std::optional<HighlightKey> key;
  if (number >= 1) {
    const auto* catalog = plan && plan->region_catalog ? &*plan->region_catalog : nullptr;
    if (catalog && number <= static_cast<long long>(catalog->size())) {
      const NeckRegionEntry& e = (*catalog)[static_cast<std::size_t>(number - 1)];
      // The catalog can leave out regions that were not proven, so its numbering may differ from
      // the drawing order. The entry's own component and part positions find the right outline
      // regardless.
      key = HighlightKey{false, e.component_index, e.part_index};
    } else {
      key = HighlightKey{true, number, 0};
    }
  }

  if (plan) {
    long long region_number = 0;
    for (std::size_t ci = 0; ci < plan->components.size(); ++ci) {
      const NeckPlanComponent& comp = plan->components[ci];
      if (!comp.cuts.empty()) {
        for (std::size_t pi = 0; pi < comp.parts.size(); ++pi) {
          // Counted before the empty-outline test, so a part that cannot be drawn still uses up
          // its number and later regions keep theirs.
          ++region_number;
          const std::vector<Vec3>& outline = comp.parts[pi].points3;
          if (outline.empty()) continue;
          const NeckRgb rgb = palette_rgb(pi);
          if (!key) {
            _draw_neck_region_outline_v52(design, outline, rgb, 3.0);
            continue;
          }
          const bool target = key->seq ? key->a == region_number
                                       : key->a == static_cast<long long>(ci) && key->b == static_cast<long long>(pi);
          if (target)
            _draw_neck_region_outline_v52(design, outline, rgb, 9.0);
          else
            _draw_neck_region_outline_v52(design, outline, dimmed(rgb), 1.0);
        }
        for (const auto& cut : comp.cuts) _draw_neck_polyline_v52(design, cut.cut_points, NECK_CUT_ORANGE, 7.0, false);
        continue;
      }
      // The front entry used below is the narrowest waist because the calculation sorted the list.
      if (comp.ambiguous.empty() || !comp.prep) continue;
      // Without end indices the preview line is empty and nothing is drawn.
      const std::vector<Vec3> pts =
          _neck_cut_preview_points_v52(*comp.prep, _preflight_with_end_indices(comp.ambiguous.front().preflight));
      if (!pts.empty()) _draw_neck_polyline_v52(design, pts, NECK_REFERENCE_YELLOW, 5.0, false);
    }
  }

  // The drawing is already done at this point, so a failed refresh must not make the redraw report
  // false.
  absorb_failure([&] {
    const auto app = neck_app();
    if (!app) return;
    if (const auto vp = app->activeViewport()) vp->refresh();
    app->doEvents();
  });
  _log_neck_gfx_v1783(key ? fmt::format("after-draw highlight={} key={}", number, key->text()) : "after-draw", design);
}

bool _redraw_neck_highlight_v1783(const std::shared_ptr<NeckPlan>& plan, const NeckHighlight& highlight) {
  if (!plan) return false;
  const auto design = absorb_failure([] { return _active_neck_design(); }, platform::Ptr<platform::Design>());
  if (!design) return false;
  try {
    _display_neck_preview_plan_v1772(design, plan, highlight);
    return true;
  } catch (...) {
    rethrow_interrupt();
    absorb_failure([&] {
      _log(fmt::format("neck preview redraw v1.7.83 failed:\n{}", traceback_text(std::current_exception())));
    });
    return false;
  }
}

bool _validate_repaint_neck_highlight_v17106(const std::shared_ptr<NeckPlan>& plan, const NeckHighlight& highlight) {
  bool& busy = state().NECK_HIGHLIGHT_REPAINT_BUSY_V17106;
  if (busy) return false;
  const std::optional<long long> wanted = highlight.integer();
  if (!wanted) return false;
  if (!plan || *wanted < 1) return false;
  busy = true;
  // The destructor resets the flag on every way out, including an interrupt that the redraw passes
  // on. A flag left set would block all later validate repaints.
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{busy};
  // Hands over the integer already checked, so a text highlight is not parsed a second time.
  return _redraw_neck_highlight_v1783(plan, NeckHighlight(*wanted));
}

}  // namespace zr_vx_core
