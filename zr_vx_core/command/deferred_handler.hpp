#pragma once
// The deferred T-spline conversion: after the command has imported its quad mesh and ended,
// a series of firings of the custom event TS_EVENT_ID turns the mesh into a Form or T-spline
// body. Each firing takes the one PendingConversion record from the state's slot, does one
// step, and either ends the conversion or stores the record back and starts one timer thread
// that sleeps on the platform clock and fires the event again. No firing sleeps.
#include <optional>
#include <string>
#include <vector>

#include "platform/api/application.hpp"
#include "platform/api/commands.hpp"
#include "platform/api/events.hpp"
#include "zr_vx_core/command/pending_conversion.hpp"

namespace zr_vx_core {

// The handler of TS_EVENT_ID. It holds nothing: what lasts between firings is in the record.
class TSplineDeferredHandler : public platform::CustomEventHandler {
 public:
  // One firing. `args` is not read and may be empty.
  void notify(const platform::Ptr<platform::CustomEventArgs>& args) override;
};

// The delays of the four re-fire timers, in seconds.
inline constexpr double kSettleDelay = 1.5;
inline constexpr double kCreateFormDelay = 3.0;
inline constexpr double kFormReadyRetryDelay = 0.75;
inline constexpr double kOrganicFallbackDelay = 1.0;
inline constexpr double kMinimumTimerDelay = 0.25;
inline constexpr int kFormReadyRetries = 5;

// A conversion is in progress while the slot holds a record (a timer is waiting for it) or a
// firing runs. A new run is refused then, before it changes the design, so a waiting record is
// never replaced and the event never unregistered under a waiting timer.
bool _deferred_conversion_in_progress();
// The refusal's text, chosen by the display language.
std::string _deferred_conversion_busy_message();

// ---- the deferred-convert context command -----------------------------------------------------

// Runs one firing inside the created event of the add-in's own command.
class ZrVxCtxCommandCreatedHandler : public platform::CommandCreatedEventHandler {
 public:
  void notify(const platform::Ptr<platform::CommandCreatedEventArgs>& args) override;
};

// Creates the command definition ZRVX_CTX_CMD_ID afresh (an earlier one deleted), connects a
// ZrVxCtxCommandCreatedHandler and executes it. True when execute answered true; false on any
// failure ("cmdctx launch failed:\n..." logged).
bool _launch_deferred_convert_command(const platform::Ptr<platform::Application>& app);

}  // namespace zr_vx_core
