#include "zr_vx_core/shell/dialog_reader.hpp"

#include <cmath>

#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/input_lookup.hpp"

namespace zr_vx_core {
namespace {

// `read` of the input `id` cast to `Input`; no value when either is missing or the read fails.
template <class Input, class Read>
auto read_input(const platform::Ptr<platform::CommandInputs>& inputs, const std::string& id, Read read)
    -> decltype(read(std::declval<const platform::Ptr<Input>&>())) {
  using Result = decltype(read(std::declval<const platform::Ptr<Input>&>()));
  return absorb_failure(
      [&]() -> Result {
        auto input = platform::cast<Input>(_input_by_id(inputs, id));
        if (!input) return std::nullopt;
        return read(input);
      },
      Result());
}

std::optional<double> finite(double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; }

}  // namespace

std::optional<double> _dialog_number(const platform::Ptr<platform::CommandInputs>& inputs, const std::string& id) {
  return read_input<platform::ValueCommandInput>(
      inputs, id, [](const auto& in) -> std::optional<double> { return finite(in->value()); });
}

std::optional<std::int64_t> _dialog_integer(const platform::Ptr<platform::CommandInputs>& inputs,
                                            const std::string& id) {
  return read_input<platform::IntegerSpinnerCommandInput>(
      inputs, id, [](const auto& in) -> std::optional<std::int64_t> { return in->value(); });
}

std::optional<bool> _dialog_flag(const platform::Ptr<platform::CommandInputs>& inputs, const std::string& id) {
  return read_input<platform::BoolValueCommandInput>(
      inputs, id, [](const auto& in) -> std::optional<bool> { return in->value(); });
}

std::optional<int> _dialog_selected_index(const platform::Ptr<platform::CommandInputs>& inputs, const std::string& id) {
  return read_input<platform::ListCommandInput>(inputs, id, [](const auto& in) -> std::optional<int> {
    auto item = in->selectedItem();
    if (!item) return std::nullopt;
    return item->index();
  });
}

std::optional<std::string> _dialog_selected_name(const platform::Ptr<platform::CommandInputs>& inputs,
                                                 const std::string& id) {
  return read_input<platform::ListCommandInput>(inputs, id, [](const auto& in) -> std::optional<std::string> {
    auto item = in->selectedItem();
    if (!item) return std::nullopt;
    return item->name();
  });
}

std::optional<double> _dialog_value(const platform::Ptr<platform::CommandInputs>& inputs, const std::string& id) {
  if (auto number = _dialog_number(inputs, id)) return number;
  if (auto whole = _dialog_integer(inputs, id)) return static_cast<double>(*whole);
  if (auto flag = _dialog_flag(inputs, id)) return *flag ? 1.0 : 0.0;
  return std::nullopt;
}

}  // namespace zr_vx_core
