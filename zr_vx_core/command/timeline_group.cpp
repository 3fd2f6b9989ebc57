/*
 * Keeps the two state values behind a run's timeline group: the item count at its start and the
 * armed watcher. An unreadable timeline clears the count, so a value from an earlier run is not
 * taken for this one.
 */
#include "zr_vx_core/command/timeline_group.hpp"

#include "platform/api/design.hpp"
#include "platform/api/ui.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

void _mark_timeline_group_start() {
  auto& s = state();
  try {
    if (!s._app) throw platform::HostError("no application");
    auto design = platform::Design::cast(s._app->activeProduct());
    if (!design) throw platform::HostError("no active design");
    auto timeline = design->timeline();
    if (!timeline) throw platform::HostError("no timeline");
    s.TIMELINE_GROUP_START = timeline->count();
  } catch (const std::exception&) {
    rethrow_interrupt();
    s.TIMELINE_GROUP_START.reset();
  }
}

void _disarm_timeline_group_watch() {
  auto& s = state();
  // Nothing is armed, so repeated calls do nothing.
  if (!s.TIMELINE_GROUP_HANDLER) return;
  try {
    if (!s._ui) throw platform::HostError("no user interface");
    auto terminated = s._ui->commandTerminated();
    if (terminated) terminated->remove(s.TIMELINE_GROUP_HANDLER);
  } catch (...) {
    rethrow_interrupt();
  }
  // Reached even when the removal failed, so a later call does not try the same watcher again.
  s.TIMELINE_GROUP_HANDLER.reset();
}

}  // namespace zr_vx_core
