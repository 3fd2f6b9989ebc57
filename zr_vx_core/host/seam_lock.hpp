#pragma once
// Opening the Form tool that freezes, locks or fixes T-spline edges (the crease tool last),
// left open so that the user picks the internal seam edges inside the Form.
#include <string>
#include <utility>

#include "platform/api/application.hpp"
#include "platform/api/ui.hpp"

namespace zr_vx_core {

// (true, the started id) when one of the tools opened; (false, the last error) when none did.
// The tool is neither committed nor cancelled.
std::pair<bool, std::string> _open_internal_seam_lock_command(const platform::Ptr<platform::Application>& app,
                                                              const platform::Ptr<platform::UserInterface>& ui);

}  // namespace zr_vx_core
