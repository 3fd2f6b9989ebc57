/*
 * Registers the command with the host on start and takes it down again on stop, both working
 * through the record that state() returns. run stores the application and user interface there,
 * replaces the command definition, connects the created handler, places the button and may open
 * the command. stop works back through what that record holds: the timeline watch, the pending
 * conversion, the toolbar controls, and the handlers last. Each clean-up step catches its own
 * errors, so one failure does not keep the later steps from being tried.
 */
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/command/startup.hpp"

#include <filesystem>

#include "platform/api/application.hpp"
#include "platform/api/events.hpp"
#include "platform/api/ui.hpp"
#include "zr_vx_core/command/created_handler.hpp"
#include "zr_vx_core/shell/timeline_group.hpp"
#include "zr_vx_core/shell/engine_loader.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/json_text.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "zr_vx_core/shell/toolbar.hpp"

namespace zr_vx_core {
namespace {

// With exceptions off, text that does not parse gives a discarded value, which is not an object.
// An empty context therefore answers false, and run opens the command.
bool is_application_startup(const std::string& context) {
  ordered_json ctx = ordered_json::parse(context, nullptr, /*allow_exceptions=*/false);
  if (!ctx.is_object()) return false;
  auto it = ctx.find("IsApplicationStartup");
  return it != ctx.end() && _json_truthy(*it);
}

}  // namespace

void run(const std::string& context) {
  auto& s = state();
  s._app = platform::Application::get();
  s._ui = s._app ? s._app->userInterface() : nullptr;
  // Thrown before the try block, so this error leaves the function. Standard exceptions raised
  // further down are logged and shown instead, and the caller sees a normal return.
  if (!s._app) throw platform::HostError("no host application");

  try {
    try {
      _truncate_log_with([] {
        return "ZR Vantro " + std::string(BUILD_TAG) + " / Geometry " + _engine_version_short() + " log\n";
      });
    } catch (...) {
      rethrow_interrupt();
    }

    auto defs = s._ui ? s._ui->commandDefinitions() : nullptr;
    if (!defs) throw platform::HostError("the user interface has no command definitions");
    const std::string id(CMD_ID);
    // A definition already registered under CMD_ID is removed first, because the new one takes the
    // same id. If the removal fails, the add is still tried.
    if (auto stale = defs->itemById(id)) {
      try {
        stale->deleteMe();
      } catch (...) {
        rethrow_interrupt();
      }
    }

    const std::string folder = (std::filesystem::path(s.ADDIN_DIR) / "resources").string();
    platform::Ptr<platform::CommandDefinition> cmd_def;
    try {
      cmd_def = defs->addButtonDefinition(id, std::string(CMD_NAME), std::string(CMD_DESC), folder);
    } catch (const platform::ArgumentError&) {
      // Only an ArgumentError leads to this second try without the resource folder; other errors
      // end the start-up in the outer catch.
      cmd_def = defs->addButtonDefinition(id, std::string(CMD_NAME), std::string(CMD_DESC));
    }
    if (!cmd_def) throw platform::HostError("the command definition was not created");

    auto handler = std::make_shared<CommandCreatedHandler>();
    auto created = cmd_def->commandCreated();
    if (!created) throw platform::HostError("the command definition has no created event");
    if (!created->add(handler)) throw platform::HostError("the created handler could not be connected");
    // The state shares ownership of the handler, so it outlives this call; stop lets it go.
    s._handlers.push_back(handler);

    _add_button(cmd_def);

    try {
      // A failed opening is dropped here, since the definition and its button are already in place
      // and can still be used.
      if (!is_application_startup(context)) cmd_def->execute();
    } catch (...) {
      rethrow_interrupt();
    }
  } catch (const std::exception& e) {  // interrupt ends here: the host's call
    _log("Run failed:\n" + traceback_text(e));
    if (s._ui) s._ui->messageBox(_status_message(std::string("Add-in startup failed.")), std::string(CMD_NAME));
  }
}

void stop(const std::string& /*context*/) {
  try {
    _disarm_timeline_group_watch();
  } catch (...) {
    rethrow_interrupt();
  }
  auto app = platform::Application::get();
  auto ui = app ? app->userInterface() : nullptr;

  auto& s = state();
  try {
    try {
      // Thrown only to reach the catch below: without an application the event cannot be
      // unregistered, but the steps after it still run.
      if (!app) throw platform::HostError("no host application");
      app->unregisterCustomEvent(std::string(TS_EVENT_ID));
    } catch (...) {
      rethrow_interrupt();
    }
    // No timer can reach a waiting conversion any more: its record is dropped, so that it does
    // not count as a conversion in progress after the next run.
    s._ts_pending.reset();
    // The loop walks a copy, so a change to the list in the state during a deletion cannot
    // invalidate the iteration.
    auto controls = s._ui_controls;
    for (auto& control : controls) {
      try {
        if (control && control->isValid()) control->deleteMe();
      } catch (...) {
        rethrow_interrupt();
      }
    }
    s._ui_controls.clear();
    if (ui) {
      try {
        auto defs = ui->commandDefinitions();
        auto def = defs ? defs->itemById(std::string(CMD_ID)) : nullptr;
        if (def) def->deleteMe();
      } catch (...) {
        rethrow_interrupt();
      }
    }
    // Released after the deletion of the definition has been tried, because the handlers are
    // connected to its event.
    s._handlers.clear();
  } catch (const std::exception& e) {  // interrupt ends here: the host's call
    try {
      _log("Stop failed:\n" + traceback_text(e));
    } catch (...) {
      rethrow_interrupt();
    }
  }
}

}  // namespace zr_vx_core
