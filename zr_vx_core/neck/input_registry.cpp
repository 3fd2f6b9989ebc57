/*
 * Gives the neck workflow access to its dialog inputs by id, from checking and reading the
 * calculation inputs to showing a status text and collecting the selected faces. An input missing
 * from the calculation throws with a message in the display language, because no result can be
 * computed without it. A missing status box or face selection is passed over, leaving the text
 * unshown or the list empty.
 */
#include "zr_vx_core/neck/input_registry.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "zr_vx_core/shell/dialog_reader.hpp"
#include "zr_vx_core/shell/input_lookup.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/language.hpp"

namespace zr_vx_core {

bool _validate_neck_input_registry_v1773(const platform::Ptr<platform::CommandInputs>& inputs) {
  std::string missing;
  for (auto id : NECK_CALC_REQUIRED_INPUT_IDS_V1773) {
    // The loop goes on after a missing id, so the message names all of them at once, separated by
    // commas.
    if (_input_by_id(inputs, std::string(id))) continue;
    if (!missing.empty()) missing += ", ";
    missing += id;
  }
  if (missing.empty()) return true;
  throw std::runtime_error(fmt::format(
      fmt::runtime(_tr("計算に必要な内部入力を取得できません: {}。コマンドを閉じ、アドインを再起動してください。",
                       "Required calculation inputs are unavailable: {}. Close the command and restart the add-in.")),
      missing));
}

double _required_input_value_v1773(const platform::Ptr<platform::CommandInputs>& inputs,
                                   const std::string& input_id) {
  auto input = _input_by_id(inputs, input_id);
  if (!input)
    throw std::runtime_error(fmt::format(
        fmt::runtime(_tr("計算入力「{}」を取得できません。元形状は変更していません。",
                         "Calculation input \"{}\" is unavailable. The source geometry is unchanged.")),
        input_id));
  // The input's presence was checked first, so a missing input and an unreadable value give
  // different messages. The test is on the optional, so a value of 0 is returned like any other.
  if (const std::optional<double> value = _dialog_value(inputs, input_id)) return *value;
  throw std::runtime_error(fmt::format(
      fmt::runtime(_tr("計算入力「{}」の値を読み取れません。元形状は変更していません。",
                       "The value of calculation input \"{}\" cannot be read. The source geometry is unchanged.")),
      input_id));
}

void _set_neck_preview_status_v1772(const platform::Ptr<platform::CommandInputs>& inputs, const std::string& text) {
  auto box = platform::cast<platform::TextBoxCommandInput>(_input_by_id(inputs, "neckPreviewStatus"));
  if (!box) return;
  // The formatted text is tried only when setting the plain text did not answer true.
  if (absorb_failure([&] { return box->text(text); }, false)) return;
  absorb_failure([&] { box->formattedText(text); });
}

std::vector<platform::Ptr<platform::BRepFace>> _selected_faces_from_inputs_v1772(
    const platform::Ptr<platform::CommandInputs>& inputs) {
  std::vector<platform::Ptr<platform::BRepFace>> faces;
  auto pick = platform::cast<platform::SelectionCommandInput>(_input_by_id(inputs, "faces"));
  if (!pick) return faces;
  const int count = pick->selectionCount();
  for (int i = 0; i < count; ++i) {
    auto sel = pick->selection(i);
    // Empty selections and entities that are not faces are skipped, so the list can be shorter
    // than the count; the selection order is kept.
    if (!sel) continue;
    if (auto face = platform::cast<platform::BRepFace>(sel->entity())) faces.push_back(face);
  }
  return faces;
}

}  // namespace zr_vx_core
