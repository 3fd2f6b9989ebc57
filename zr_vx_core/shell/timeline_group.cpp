/*
 * Turns two indices in the add-in's state, TIMELINE_GROUP_START and TIMELINE_GROUP_END, into one
 * named timeline group. The mark must be set before the run makes its items; the first grouping
 * attempt then fixes the end, and a failed attempt leaves both indices for the watcher to try
 * again. The range is forgotten once it is grouped or the timeline no longer reaches its end, and
 * the watcher disarms itself when nothing is left to group.
 */
#include "zr_vx_core/shell/timeline_group.hpp"

#include <fmt/format.h>

#include "platform/api/design.hpp"
#include "platform/api/ui.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

namespace {

platform::Ptr<platform::Design> active_design() {
  auto& s = state();
  if (!s._app) return nullptr;
  return platform::Design::cast(s._app->activeProduct());
}

platform::Ptr<platform::Timeline> timeline_of(const platform::Ptr<platform::Design>& design) {
  // Missing objects become exceptions here, so a caller handles them in the same catch as a
  // failing host call.
  if (!design) throw platform::HostError("no active design");
  auto timeline = design->timeline();
  if (!timeline) throw platform::HostError("the design has no timeline");
  return timeline;
}

// The range's end is gone: the timeline now ends before it (items were deleted or the marker
// rolled back), so the range no longer names the run's items.
bool range_lost(int count) {
  const auto& s = state();
  // With an end of 9, a count of 10 still holds the range (9 < 9 is false), while a count of 9 has
  // lost it (8 < 9). Before the end is fixed, nothing can be lost.
  return s.TIMELINE_GROUP_END && count - 1 < *s.TIMELINE_GROUP_END;
}

void forget_range() {
  auto& s = state();
  s.TIMELINE_GROUP_START.reset();
  s.TIMELINE_GROUP_END.reset();
}

}  // namespace

void _mark_timeline_group_start() {
  auto& s = state();
  // Cleared before anything can throw, so an old end is not paired with a new start.
  s.TIMELINE_GROUP_END.reset();
  try {
    if (!s._app) throw platform::HostError("no application");
    auto design = platform::Design::cast(s._app->activeProduct());
    if (!design) throw platform::HostError("no active design");
    auto timeline = design->timeline();
    if (!timeline) throw platform::HostError("no timeline");
    // The count is the index that the next item will take: with items 0 to 4 present, the run
    // starts at 5.
    s.TIMELINE_GROUP_START = timeline->count();
  } catch (const std::exception&) {
    rethrow_interrupt();
    s.TIMELINE_GROUP_START.reset();
  }
}

std::optional<bool> _group_zr_timeline_features() {
  auto& s = state();
  if (!s.TIMELINE_GROUP_START) return std::nullopt;
  // A copy, as is `end` below: both are still needed for the log line after forget_range() has
  // cleared the state.
  const int start = *s.TIMELINE_GROUP_START;
  try {
    auto timeline = timeline_of(active_design());
    const int count = timeline->count();
    if (range_lost(count)) {
      _log(fmt::format("timeline group range {}..{} is no longer on the timeline ({} items); not grouped", start,
                       *s.TIMELINE_GROUP_END, count));
      forget_range();
      return std::nullopt;
    }
    // Fixed once and kept through failed attempts. With start 5 and count 8 the end is 7, and an
    // item added later at index 8 stays outside.
    if (!s.TIMELINE_GROUP_END) s.TIMELINE_GROUP_END = count - 1;
    const int end = *s.TIMELINE_GROUP_END;
    // Start 5 with count 6 gives end 5, a single item; with count 5 the end is 4, no item at all.
    // The range stays set, and an armed watcher drops it at its next event.
    if (end <= start) return std::nullopt;
    auto groups = timeline->timelineGroups();
    if (!groups) throw platform::HostError("the timeline has no groups");
    auto group = groups->add(start, end);
    if (!group) throw platform::HostError("the timeline refused the group");
    // A failed rename is absorbed because the group already exists; reporting failure would cause
    // a second attempt on the same items.
    absorb_failure([&] { group->name(kTimelineGroupName); });
    forget_range();
    _log(fmt::format("timeline group created: {} ({}..{})", kTimelineGroupName, start, end));
    return true;
  } catch (...) {
    rethrow_interrupt();
    _log("timeline grouping attempt failed (will retry after the Form session ends):\n" +
         traceback_text(std::current_exception()));
    return false;
  }
}

void TimelineGroupOnIdleHandler::notify(const platform::Ptr<platform::ApplicationCommandEventArgs>& /*args*/) {
  auto& s = state();
  try {
    if (!s.TIMELINE_GROUP_START) {
      _disarm_timeline_group_watch();
      return;
    }
    auto design = active_design();
    // Without an active design the watcher stays armed and waits for a later event.
    if (!design) return;
    bool editing = false;
    try {
      auto edit = design->activeEditObject();
      auto root = design->rootComponent();
      // An edit object other than the root component means that an edit session is open. Both
      // sides are compared as pointers to Base.
      editing = edit != std::static_pointer_cast<platform::Base>(root);
    } catch (...) {
      rethrow_interrupt();
      // An unreadable edit state counts as not editing; if grouping then fails, the range is kept
      // for another try.
      editing = false;
    }
    if (editing) return;
    // Nothing left to group: the range was fixed with fewer than two items, or it is gone.
    if (s.TIMELINE_GROUP_END) {
      // -1 stands for a count that could not be read. The range is then judged by its length alone
      // and not given up as lost.
      const int count = absorb_failure([&] { return timeline_of(design)->count(); }, -1);
      if (*s.TIMELINE_GROUP_END <= *s.TIMELINE_GROUP_START || (count >= 0 && range_lost(count))) {
        if (count >= 0 && range_lost(count))
          _log(fmt::format("timeline group range {}..{} is no longer on the timeline ({} items); watcher disarmed",
                           *s.TIMELINE_GROUP_START, *s.TIMELINE_GROUP_END, count));
        forget_range();
        _disarm_timeline_group_watch();
        return;
      }
    }
    const auto grouped = _group_zr_timeline_features();
    // After false or no value the watcher stays connected and looks again at the next event.
    if (grouped && *grouped) _disarm_timeline_group_watch();
  } catch (...) {
    rethrow_interrupt();
    _log("timeline group watcher error:\n" + traceback_text(std::current_exception()));
  }
}

void _arm_timeline_group_watch() {
  auto& s = state();
  if (s.TIMELINE_GROUP_HANDLER || !s.TIMELINE_GROUP_START) return;
  try {
    if (!s._ui) throw platform::HostError("no user interface");
    auto handler = std::make_shared<TimelineGroupOnIdleHandler>();
    auto terminated = s._ui->commandTerminated();
    if (!terminated) throw platform::HostError("no command-terminated event");
    if (!terminated->add(handler)) throw platform::HostError("the command-terminated event refused the watcher");
    // Stored only after the event accepted it, so a set handler means a connected one, and a
    // failed arming can be tried again.
    s.TIMELINE_GROUP_HANDLER = handler;
    _log("timeline group watcher armed (grouping retries after the Form session ends)");
  } catch (...) {
    rethrow_interrupt();
    _log("timeline group watcher could not be armed:\n" + traceback_text(std::current_exception()));
  }
}

void _disarm_timeline_group_watch() {
  auto& s = state();
  if (!s.TIMELINE_GROUP_HANDLER) return;
  try {
    if (!s._ui) throw platform::HostError("no user interface");
    auto terminated = s._ui->commandTerminated();
    if (terminated) terminated->remove(s.TIMELINE_GROUP_HANDLER);
  } catch (...) {
    rethrow_interrupt();
  }
  // Reached even when the removal failed, so that a later run can arm a new watcher.
  s.TIMELINE_GROUP_HANDLER.reset();
}

}  // namespace zr_vx_core
