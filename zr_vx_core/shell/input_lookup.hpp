#pragma once
// Finding a dialog input by its id anywhere below an input collection.
#include <string>

#include "platform/api/commands.hpp"

namespace zr_vx_core {

// The input whose id is `input_id`: the collection's own look-up first, then a
// depth-first walk of its items and their children. Every host error counts as not
// found; never throws.
platform::Ptr<platform::CommandInput> _input_by_id(const platform::Ptr<platform::CommandInputs>& inputs,
                                                   const std::string& input_id);

}  // namespace zr_vx_core
