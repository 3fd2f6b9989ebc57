/*
 * Cleans up after a failed execution and tells the user once. It asks the host to abort the
 * transaction, deletes the recorded split features, and then sorts the error by its type to choose
 * the log text and the message box. Abort and rollback come before the sorting because the log
 * text of each branch reports both results. The helpers absorb trouble of their own kind, such as
 * a refused flag or a box that cannot be shown, so the remaining steps still run.
 */
#include "zr_vx_core/command/execute_failure.hpp"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "platform/api/ui.hpp"
#include "zr_vx_core/host/partial_source_preparation.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {
namespace {

// Leading and trailing white space removed, as the user reads a stop text.
std::string stripped(const std::string& s) {
  const char* ws = " \t\n\r\v\f";
  const auto b = s.find_first_not_of(ws);
  // Text made only of white space has no first character to keep. Past this test one exists, so
  // the search from the end finds one too.
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

const char* truth(bool v) { return v ? "True" : "False"; }

// One box while the user interface is bound; a host that fails to show it changes nothing of
// the failure's handling.
void show_box(const std::string& text, const std::string& title,
              platform::MessageBoxButtonTypes buttons = platform::MessageBoxButtonTypes::OKButtonType,
              platform::MessageBoxIconTypes icon = platform::MessageBoxIconTypes::NoIconIconType) {
  auto ui = state()._ui;
  if (!ui) return;
  absorb_failure([&] { ui->messageBox(text, title, buttons, icon); });
}

}  // namespace

bool _mark_execute_failed_v1754(const platform::Ptr<platform::EventArgs>& args) {
  try {
    auto command_args = platform::cast<platform::CommandEventArgs>(args);
    // The arguments lacking the flag and the host refusing it both become a HostError, so they
    // share the logging and the false answer below.
    if (!command_args) throw platform::HostError("the event arguments carry no executeFailed");
    if (!command_args->executeFailed(true)) throw platform::HostError("the host refused executeFailed");
    // The flag is read back, so the caller logs what the arguments now hold and not merely that
    // setting it was tried.
    return command_args->executeFailed();
  } catch (const std::exception& e) {
    rethrow_interrupt();
    _log("executeFailed could not be set; Fusion may not roll back the command transaction:\n" + traceback_text(e));
    return false;
  }
}

int _rollback_failed_neck_splits_v1775() {
  auto& st = state();
  // The record is emptied before anything is deleted: events pumped during the deletion find
  // nothing left to delete.
  std::vector<platform::Ptr<platform::Feature>> features;
  // Swapping empties the shared record and keeps the features alive in the local list in one step.
  // A second call finds nothing and answers 0.
  features.swap(st.SOURCE_NECK_SPLIT_FEATURES_V1775);
  if (!features.empty()) {
    _rollback_split_features_v152(features);
    _log(fmt::format("command-level Source Split rollback requested: features={}", features.size()));
  }
  return static_cast<int>(features.size());
}

void _handle_execute_failure_v1754(const platform::Ptr<platform::EventArgs>& args, std::exception_ptr error) {
  const bool abort = _mark_execute_failed_v1754(args);
  const int count = _rollback_failed_neck_splits_v1775();
  try {
    // Rethrowing lets the catch clauses sort the error by type. The specific kinds stand ahead of
    // std::exception, which would otherwise take any type derived from it. The pointer must not be
    // null, as std::rethrow_exception requires.
    std::rethrow_exception(error);
  } catch (const OperationCancelled& e) {
    const std::string text = e.what();
    _log(fmt::format(
        "Operation cancelled; command transaction abort requested={} / explicitNeckSplitRollback={} (source "
        "topology is restored): {}",
        truth(abort), count, text));
    // A cancellation without text still gets a sentence, so the box is not blank.
    show_box(text.empty() ? _tr("処理を中止しました。", "Operation cancelled.") : text, std::string(CMD_NAME));
  } catch (const ReachabilityStop& e) {
    const std::string message = stripped(e.what());
    _log(fmt::format(
        "Tolerance reachability stop; command transaction abort requested={} / explicitNeckSplitRollback={}: {}",
        truth(abort), count, message));
    show_box(message,
             _tr("ZR Vantro - トレランス上限", "ZR Vantro - Tolerance Limit") + " [" + std::string(BUILD_TAG) + "]",
             platform::MessageBoxButtonTypes::OKButtonType, platform::MessageBoxIconTypes::WarningIconType);
  } catch (const std::exception& e) {
    const std::string text = e.what();
    _log("Execute failed:\n" + traceback_text(e));
    _log(fmt::format("Command transaction abort requested={} / explicitNeckSplitRollback={} after failure: {}",
                     truth(abort), count, text));
    const std::string message = stripped(text);
    // An empty detail is passed as nullopt, which leaves the status message with its general
    // sentence alone.
    show_box(_status_message(_tr("処理に失敗しました。", "Operation failed."),
                             message.empty() ? std::nullopt : std::optional<std::string>(message)),
             std::string(CMD_NAME));
  } catch (...) {
    // Something thrown that is not a std::exception has no what(), so a fixed text takes the place
    // of the message.
    _log("Execute failed:\n" + traceback_text(std::current_exception()));
    _log(fmt::format("Command transaction abort requested={} / explicitNeckSplitRollback={} after failure: {}",
                     truth(abort), count, "unknown error"));
    show_box(_status_message(_tr("処理に失敗しました。", "Operation failed."), std::string("unknown error")),
             std::string(CMD_NAME));
  }
}

}  // namespace zr_vx_core
