#include "zr_vx_core/command/destroy_handler.hpp"

#include "zr_vx_core/neck/neck_preview.hpp"
#include "zr_vx_core/shell/dialog_values.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

void CommandDestroyHandler::notify(const platform::Ptr<platform::CommandEventArgs>&) {
  _reset_dialog_state();
  _clear_self_write_marks_v1782();
  try {
    _clear_neck_preview_v52();
  } catch (const std::exception&) {  // interrupt ends here: the host's event, the dialog is gone
  }
}

}  // namespace zr_vx_core
