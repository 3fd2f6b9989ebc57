#pragma once
// The handler of the command's execute event (OK): every gate of the neck flow again, the
// dialog's values carried into the run, the conversion, then the summary or the deferred step.
#include <functional>

#include "platform/api/events.hpp"
#include "zr_vx_core/pipeline/build_run.hpp"

namespace zr_vx_core {

class CommandExecuteHandler : public platform::CommandEventHandler {
 public:
  CommandExecuteHandler() = default;
  // Never raises: a stopped gate and every failure of the run go through the failure handling
  // (the transaction aborted, the run's split features deleted, one message box).
  void notify(const platform::Ptr<platform::CommandEventArgs>& args) override;
};

// The conversion the execute handler runs (the pipeline's _execute_build unless replaced).
using ExecuteBuildFn = std::function<BuildOutcome(const BuildRequest&)>;
// Replaces the conversion for tests that look at the run's arguments; empty restores the pipeline.
void set_execute_build_for_tests(ExecuteBuildFn fn);

}  // namespace zr_vx_core
