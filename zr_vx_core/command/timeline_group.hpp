#pragma once
// The watch that groups a run's timeline items once the host is idle again.
namespace zr_vx_core {

// Takes the armed watcher (if any) back from the user interface's command-terminated
// event and forgets it. Never throws.
void _disarm_timeline_group_watch();

}  // namespace zr_vx_core
