#pragma once
// Reading the value of a dialog input found by its id, by one rule for every reader: an input
// that is missing, of another kind, or whose value the host cannot give (a host error, a number
// that is not finite) gives no value. The caller says what no value means: a fallback, or an
// error that names the input.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/api/commands.hpp"

namespace zr_vx_core {

// A value input's number (a length in cm).
std::optional<double> _dialog_number(const platform::Ptr<platform::CommandInputs>& inputs, const std::string& id);
// An integer spinner's value.
std::optional<std::int64_t> _dialog_integer(const platform::Ptr<platform::CommandInputs>& inputs,
                                            const std::string& id);
// A check box's value.
std::optional<bool> _dialog_flag(const platform::Ptr<platform::CommandInputs>& inputs, const std::string& id);
// The index and the name of a list's selected item; no value when no item is selected.
std::optional<int> _dialog_selected_index(const platform::Ptr<platform::CommandInputs>& inputs, const std::string& id);
std::optional<std::string> _dialog_selected_name(const platform::Ptr<platform::CommandInputs>& inputs,
                                                 const std::string& id);
// The input's value as a number whatever its kind: a value input's number, a spinner's whole
// number, a check box's 1 or 0.
std::optional<double> _dialog_value(const platform::Ptr<platform::CommandInputs>& inputs, const std::string& id);

}  // namespace zr_vx_core
