#pragma once
// The input-changed handler of the command dialog: the state machine of the neck workflow
// (select faces, calculate and accept the split plan, choose the region or the all-regions
// scope), re-derived from the flow gate on every event, and the enabled states that follow the
// tolerance inputs.
#include "platform/api/commands.hpp"

namespace zr_vx_core {

class BoundaryDivInputHandler : public platform::InputChangedEventHandler {
 public:
  // `root_inputs`: the whole dialog's collection (the event's own holds only the active tab);
  // `command`: the command whose OK button the handler keeps visible.
  BoundaryDivInputHandler(platform::Ptr<platform::CommandInputs> root_inputs, platform::Ptr<platform::Command> command)
      : _root_inputs(std::move(root_inputs)), _command(std::move(command)) {}
  // Never raises: a failure is logged, shown in the status box and in a message box, and
  // leaves OK not ready and the calculate button enabled.
  void notify(const platform::Ptr<platform::InputChangedEventArgs>& args) override;

  const platform::Ptr<platform::Command>& command() const { return _command; }

 private:
  platform::Ptr<platform::CommandInputs> _root_inputs;
  platform::Ptr<platform::Command> _command;
};

// The eleven inputs whose change can move a cut, in the order an accepted plan records them.
inline constexpr const char* NECK_GEOMETRY_INPUT_IDS[] = {
    "uDiv",   "vDiv",           "edgeSamples",        "boundaryDivMode",      "boundaryDivTol", "separateSurfaceTolerance",
    "fitTol", "boundaryFitTol", "boundaryAutoMaxDiv", "autoTsplineQuadLimit", "maxFaceDiv"};

}  // namespace zr_vx_core
