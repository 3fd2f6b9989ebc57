#include "zr_vx_core/command/created_handler.hpp"

#include "zr_vx_core/shell/dialog_values.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

void CommandCreatedHandler::notify(const platform::Ptr<platform::CommandCreatedEventArgs>& /*args*/) {
  try {
    // A new dialog starts with its own values and no stale self-write marks.
    _reset_dialog_state();
    _clear_self_write_marks_v1782();
    // The language is asked once, before any text of the dialog is shown.
    _ensure_language_selected();
  } catch (const std::exception& e) {  // interrupt ends here: the host's event
    _log("CommandCreated failed:\n" + traceback_text(e));
  }
}

}  // namespace zr_vx_core
