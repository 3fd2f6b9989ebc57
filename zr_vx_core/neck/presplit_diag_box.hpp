#pragma once
// The diagnostic box of the source surgery and the pre-split.
#include <string>

namespace zr_vx_core {

// Shows "[build {tag}]\n\n{text}" titled "ZR Vantro - Split processing" (in the display
// language) when the host's user interface is bound; nothing otherwise. Never fails.
void _presplit_diag_box(const std::string& text);

}  // namespace zr_vx_core
