#pragma once
// The deferred T-spline step of `zrvantro convert`: after the run has imported its quad mesh,
// the run is handed to the deferred conversion as the command's execute handler hands it, and
// the workbench host's events are pumped, its clock moved on to each timer's wake, until the
// deferred step has ended. What it did is printed.
#include <functional>
#include <iosfwd>
#include <memory>

#include "platform/workbench/app.hpp"
#include "platform/workbench/design.hpp"
#include "platform/workbench/native_host.hpp"
#include <string>

namespace zrvantro {

// Calls `hand_over` (what hands the run to the deferred conversion: the command's OK, or the
// hand-off of a finished run) with the workbench clock installed, then pumps the host's events,
// moving the clock on to each timer's wake, until the deferred step has ended (at most 600 s on
// that clock). Writes its "DEFERRED[...]" stages, the route and its ending, the Form features and
// T-spline bodies with their quad counts (against those of the OBJ at `obj_path`), the timeline
// group, the boxes shown and a native dialog left open. Answers whether the step ended.
bool run_deferred_step(const std::shared_ptr<platform::workbench::WorkbenchApp>& app,
                       const std::shared_ptr<platform::workbench::NativeHost>& host,
                       const platform::Ptr<platform::workbench::WorkbenchDesign>& design, const std::string& obj_path,
                       const std::string& output_mode, const std::function<void()>& hand_over, std::ostream& out);

// The number of four-cornered faces of an OBJ file (0 when it cannot be read).
int obj_quad_count(const std::string& path);

}  // namespace zrvantro
