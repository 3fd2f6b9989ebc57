#pragma once
// Grouping a run's timeline items as "ZR Vantro": the mark at the start of every build run, the
// attempt at the end of the deferred conversion, and the watch that retries after the host's
// commands end, once no edit session (a Form session) is open.
//
// The group spans the run's items only: the first attempt fixes the last index of the range
// (the timeline count less one at that moment), so features the user adds later, while the
// watch waits for the Form session to end, stay out of it.
#include <optional>

#include "platform/api/events.hpp"

namespace zr_vx_core {

inline constexpr const char* kTimelineGroupName = "ZR Vantro";

// Stores the active design's timeline count as the start of the run's timeline group (and
// forgets the end of an earlier run's range), or no value when the application, the design or
// its timeline cannot be read. Never throws for an ordinary error and logs nothing.
void _mark_timeline_group_start();

// One attempt to group the run's items. No value: nothing to group (no mark, or fewer than two
// items in the range); false: the attempt failed (logged; the mark stays for a retry); true:
// the group was made (logged) and the mark forgotten. Never throws for an ordinary error.
std::optional<bool> _group_zr_timeline_features();

// The watcher on the user interface's command-terminated event.
class TimelineGroupOnIdleHandler : public platform::ApplicationCommandEventHandler {
 public:
  void notify(const platform::Ptr<platform::ApplicationCommandEventArgs>& args) override;
};

// Connects a watcher unless one is armed or no mark is set; logs the arming or its failure.
void _arm_timeline_group_watch();

// Takes the armed watcher (if any) back from the user interface's command-terminated
// event and forgets it. Never throws.
void _disarm_timeline_group_watch();

}  // namespace zr_vx_core
