/*
 * Tries groups of command ids in order of preference and stops at the first that starts and
 * survives one event pump. A group that fails is logged and its error kept, then the next group
 * gets its turn. Only when all groups have failed does the caller get false.
 */
#include "zr_vx_core/host/seam_lock.hpp"

#include <algorithm>
#include <vector>

#include "platform/api/native_ui.hpp"
#include "zr_vx_core/host/native_commands.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/list_text.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/host/entities.hpp"

namespace zr_vx_core {
namespace {

// One attempt: ids to start directly, plus two word lists passed on unchanged for the fallback
// search. `primary` needs at least two entries, because the failure path reads the first two.
struct SeamToolGroup {
  std::vector<std::string> primary;
  std::vector<std::string> discover_all;
  std::vector<std::string> discover_any;
};

// The order here is the order of the attempts. An id may stand in several groups, as
// TSplineLockCommand does, and can then be tried again.
const std::vector<SeamToolGroup>& seam_tool_groups() {
  static const std::vector<SeamToolGroup> groups{
      {{"TSplineFreezeCommand", "TSplineFreezeSelectionCommand", "TSplineLockCommand", "TSplineFixCommand",
        "TSplineFixedCommand", "TSplinePinCommand"},
       {"freeze"},
       {"tspline", "form", "fix", "lock", "pin"}},
      {{"TSplineLockCommand", "LockCommand", "FixCommand"}, {"lock"}, {"tspline", "form", "fix", "pin"}},
      {{"TSplineFixCommand", "FixCommand"}, {"fix"}, {"tspline", "form", "freeze", "lock", "pin"}},
      {{"TSplineCreaseCommand", "TSplineCreaseEdgesCommand", "CreaseCommand"}, {"crease"}, {"tspline", "edge"}},
  };
  return groups;
}

}  // namespace

std::pair<bool, std::string> _open_internal_seam_lock_command(const platform::Ptr<platform::Application>& app,
                                                              const platform::Ptr<platform::UserInterface>& ui) {
  // The selection is cleared once, before the first group, and not again between groups.
  absorb_failure([&] { _active_selections(ui)->clear(); });
  std::string last_error;
  std::vector<std::string> attempts;
  for (const auto& group : seam_tool_groups()) {
    try {
      const auto started = _start_command_with_fallback(app, group.primary, group.discover_all, group.discover_any);
      // Guards the call below. The throw lands in this loop's own handler, so a null application
      // counts as a failure of the group and does not leave the function.
      if (!app) throw platform::HostError("no application");
      app->doEvents();  // a failing pump after the start fails this group too
      const std::vector<std::string> tried(started.tried.begin(),
                                           started.tried.begin() + std::min<std::size_t>(started.tried.size(), 8));
      _log("Internal seam lock/crease command opened via " + started.used_id + " / tried=" + list_text(tried));
      return {true, started.used_id};
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      // This handler has to stand before the catch-all, which would otherwise treat an interrupt
      // as a failed group and go on to the next one.
      throw;
    } catch (...) {
      last_error = error_message(std::current_exception());
      attempts.push_back(group.primary[0] + "/" + group.primary[1] + ": " + last_error);
      _log("internal seam lock command group failed: " + last_error);
      _pump(app);
    }
  }
  // last_error holds only the final group's failure; attempts keeps one entry per group, labelled
  // with its first two ids.
  _log("Internal seam lock/crease command could not be opened: " + last_error + " / attempts=" + list_text(attempts));
  return {false, last_error};
}

}  // namespace zr_vx_core
