#pragma once
// The watch that groups a run's timeline items once the host is idle again.
namespace zr_vx_core {

// Stores the active design's timeline count as the start of the run's timeline group, or no
// value when the application, the design or its timeline cannot be read. Never throws for an
// ordinary error and logs nothing.
void _mark_timeline_group_start();

// Takes the armed watcher (if any) back from the user interface's command-terminated
// event and forgets it. Never throws.
void _disarm_timeline_group_watch();

}  // namespace zr_vx_core
