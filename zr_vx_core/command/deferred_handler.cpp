#include "zr_vx_core/command/deferred_handler.hpp"

#include <fmt/format.h>

#include "zr_vx_core/command/pending_conversion.hpp"
#include "zr_vx_core/shell/list_text.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

// Takes the waiting record (the slot is empty afterwards) and logs what it asks for; the
// conversion of the imported mesh itself is not made here.
void TSplineDeferredHandler::notify(const platform::Ptr<platform::CustomEventArgs>&) {
  auto pending = std::move(state()._ts_pending);
  state()._ts_pending.reset();
  if (!pending) return;
  _log(fmt::format("DEFERRED[0] handler start / mode={} / meshNames={}", pending->deferred_mode,
                   list_text(pending->mesh_names)));
}

}  // namespace zr_vx_core
