#pragma once
// The neck plan in the viewport: each component's region outlines in palette colours, its cut
// lines, and for a component without cuts a reference line at its narrowest undecided waist;
// one region can be emphasised (heavy outline, the others thin and dimmed). The preview stays
// until it is replaced or cleared; a repaint from the validate event is guarded by a busy flag
// so that the event pumping inside one repaint cannot start another.
#include <memory>
#include <optional>
#include <string>

#include "platform/api/design.hpp"
#include "zr_vx_core/neck/neck_plan.hpp"

namespace zr_vx_core {

// The region number chosen in the keep-region chooser, as the dialog hands it over: a number
// (truncated toward zero), a text that spells an integer, or nothing.
class NeckHighlight {
 public:
  NeckHighlight() = default;
  NeckHighlight(std::nullopt_t) {}
  NeckHighlight(int v) : number_(v) {}
  NeckHighlight(long long v) : number_(static_cast<double>(v)) {}
  NeckHighlight(double v) : number_(v) {}
  NeckHighlight(std::string text) : text_(std::move(text)) {}
  NeckHighlight(const char* text) : text_(std::string(text)) {}
  // The integer value, or no value when there is none or it does not convert.
  std::optional<long long> integer() const;

 private:
  std::optional<double> number_;
  std::optional<std::string> text_;
};

// Replaces the neck preview with the plan's regions, cuts and reference lines (nothing at all
// happens for a plan marked suppressed after execute). A highlight of 1 or more emphasises the
// catalog entry of that number, or without such an entry the region of that drawing number.
// Raises what clearing, drawing and logging raise; the highlight conversion, an unreadable
// part outline and the viewport refresh are absorbed.
void _display_neck_preview_plan_v1772(const platform::Ptr<platform::Design>& design,
                                      const std::shared_ptr<NeckPlan>& plan, const NeckHighlight& highlight = {});

// Draws the plan again on the active design; true when drawn. A failing display is logged as
// "neck preview redraw v1.7.83 failed:\n{}" and gives false. Never raises an ordinary error.
bool _redraw_neck_highlight_v1783(const std::shared_ptr<NeckPlan>& plan, const NeckHighlight& highlight = {});

// The repaint of the validate event: false without drawing while a repaint runs, for a
// highlight that does not convert or is below 1, or without a plan; otherwise the redraw's
// answer. The busy flag is cleared however the redraw ends.
bool _validate_repaint_neck_highlight_v17106(const std::shared_ptr<NeckPlan>& plan, const NeckHighlight& highlight);

}  // namespace zr_vx_core
