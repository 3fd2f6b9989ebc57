#pragma once
// The inputs a neck calculation needs, and reading values that must be there.
#include <array>
#include <string_view>
#include <vector>

#include "platform/api/brep.hpp"
#include "platform/api/commands.hpp"

namespace zr_vx_core {

// Every input a neck calculation reads, in the order a missing one is reported.
inline constexpr std::array<std::string_view, 15> NECK_CALC_REQUIRED_INPUT_IDS_V1773{
    "faces",          "calculateNeckPreview", "uDiv",         "vDiv",          "edgeSamples",
    "boundaryDivMode", "boundaryDivTol",      "separateSurfaceTolerance", "fitTol", "boundaryFitTol",
    "minElementLen",  "maxElementLen",        "boundaryAutoMaxDiv", "autoTsplineQuadLimit", "maxFaceDiv"};

// True when every required input is found; otherwise throws std::runtime_error naming the
// missing ids in registry order.
bool _validate_neck_input_registry_v1773(const platform::Ptr<platform::CommandInputs>& inputs);

// The value of an input that must exist: a length in cm, a spinner's whole number or a check
// box's 1/0. Throws std::runtime_error naming the input when it is missing or holds no value.
double _required_input_value_v1773(const platform::Ptr<platform::CommandInputs>& inputs,
                                   const std::string& input_id);

// Writes the workflow's progress text into "neckPreviewStatus" (text, else formatted text);
// never fails.
void _set_neck_preview_status_v1772(const platform::Ptr<platform::CommandInputs>& inputs, const std::string& text);

// The faces selected in "faces", in selection order (entities of other kinds skipped).
std::vector<platform::Ptr<platform::BRepFace>> _selected_faces_from_inputs_v1772(
    const platform::Ptr<platform::CommandInputs>& inputs);

}  // namespace zr_vx_core
