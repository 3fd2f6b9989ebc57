/*
 * Shows split diagnostics in a host message box headed by the build tag; the whole body runs under
 * absorb_failure, so a failing box cannot stop the caller.
 */
#include "zr_vx_core/neck/presplit_diag_box.hpp"

#include <fmt/format.h>

#include "platform/api/ui.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

void _presplit_diag_box(const std::string& text) {
  absorb_failure([&] {
    auto ui = state()._ui;
    if (!ui) return;
    ui->messageBox(fmt::format("[build {}]\n\n{}", BUILD_TAG, text), _tr("ZR Vantro - 分割処理", "ZR Vantro - Split processing"));
  });
}

}  // namespace zr_vx_core
