#pragma once
// The handler of the command's validate event: OK is enabled only when the neck flow gate is
// ready and the division counts and element lengths are valid; the chosen region is repainted.
#include "platform/api/commands.hpp"

namespace zr_vx_core {

class ValidateInputsHandler : public platform::ValidateInputsEventHandler {
 public:
  // `root_inputs`: the whole dialog's collection (the event's own is used only without it).
  explicit ValidateInputsHandler(platform::Ptr<platform::CommandInputs> root_inputs = nullptr)
      : _root_inputs(std::move(root_inputs)) {}
  // Never raises: a failure disables OK and is reported once per distinct traceback text.
  void notify(const platform::Ptr<platform::ValidateInputsEventArgs>& args) override;

 private:
  platform::Ptr<platform::CommandInputs> _root_inputs;
};

}  // namespace zr_vx_core
