#pragma once
// The deferred T-spline step of `zrvantro convert`: after the run has imported its quad mesh,
// the run is handed to the deferred conversion as the command's execute handler hands it, and
// the workbench host's events are pumped, its clock moved on to each timer's wake, until the
// deferred step has ended. What it did is printed.
#include <iosfwd>
#include <memory>

#include "platform/workbench/app.hpp"
#include "platform/workbench/design.hpp"
#include "platform/workbench/native_host.hpp"
#include "zr_vx_core/command/run_settings.hpp"

namespace zrvantro {

// Runs the deferred step of `outcome` and writes its "DEFERRED[...]" stages, the route and its
// ending, the Form features and T-spline bodies with their quad counts (against the OBJ's), the
// timeline group, the boxes shown and a native dialog left open. Answers whether the step ended
// within its time (600 s on the host's clock).
bool run_deferred_step(const std::shared_ptr<platform::workbench::WorkbenchApp>& app,
                       const std::shared_ptr<platform::workbench::NativeHost>& host,
                       const platform::Ptr<platform::workbench::WorkbenchDesign>& design,
                       const zr_vx_core::BuildOutcome& outcome, const zr_vx_core::DialogRunSettings& settings,
                       bool source_is_solid, std::ostream& out);

// The number of four-cornered faces of an OBJ file (0 when it cannot be read).
int obj_quad_count(const std::string& path);

}  // namespace zrvantro
