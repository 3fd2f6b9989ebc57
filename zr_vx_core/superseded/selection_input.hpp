#pragma once
// The earlier dialog helper that reads the target-face selection of the conversion dialog.
#include <vector>

#include "platform/api/commands.hpp"

namespace zr_vx_core {

// The entities held by the input "faces" under `inputs`, in selection order, whatever their
// kind; a selection without an entity is skipped. No such input gives an empty list; a read
// that fails (the count, a selection or its entity) ends the walk with the entities read so far.
std::vector<platform::Ptr<platform::Base>> _selected_faces_from_input_v1779(
    const platform::Ptr<platform::CommandInputs>& inputs);

}  // namespace zr_vx_core
