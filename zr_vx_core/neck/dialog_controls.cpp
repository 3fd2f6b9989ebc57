/*
 * Runs the region chooser of the neck dialog and compares dialog values with recorded ones. The
 * chooser is looked up again by its id when it is read or refilled, while the chosen number lives
 * in shared state and so outlasts moments without a selected item. Refilling sets that number,
 * reading updates it from the selection, and the pick lookup turns a number into a face token and
 * point from the plan's catalog. Region numbers start at 1 and catalog positions at 0, with 0
 * standing for no region.
 */
#include "zr_vx_core/neck/dialog_controls.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "zr_vx_core/neck/tolerances.hpp"
#include "zr_vx_core/shell/input_lookup.hpp"
#include "zr_vx_core/neck/input_registry.hpp"
#include "zr_vx_core/neck/region_catalog.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {

platform::Ptr<platform::ListCommandInput> _add_region_choice_input_v1791(
    const platform::Ptr<platform::CommandInputs>& container, const std::string& label) {
  const std::string id(NECK_REGION_INDEX_ID_V1783);
  platform::Ptr<platform::ListCommandInput> chooser;
  try {
    chooser = container->addRadioButtonGroupCommandInput(id, label);
  } catch (...) {
    rethrow_interrupt();
  }
  // A thrown failure and an empty handle both leave the chooser empty, so either one leads to the
  // drop-down.
  if (chooser) return chooser;
  auto drop_down = container->addDropDownCommandInput(id, label, platform::DropDownStyles::TextListDropDownStyle);
  if (!drop_down) throw platform::HostError("the region chooser could not be created");
  return drop_down;
}

platform::Ptr<platform::ListItem> _region_choice_add_item_v1791(const platform::Ptr<platform::ListCommandInput>& chooser,
                                                                const std::string& text, bool selected) {
  auto items = chooser->listItems();
  if (!items) throw platform::HostError("the region chooser has no item list");
  platform::Ptr<platform::ListItem> item;
  try {
    item = items->add(text, selected, "");
  } catch (...) {
    rethrow_interrupt();
  }
  if (item) return item;
  // This attempt stands outside the try block, so its exception reaches the caller.
  item = items->add(text, selected);
  if (!item) throw platform::HostError("the region chooser refused the item \"" + text + "\"");
  return item;
}

platform::Ptr<platform::ListCommandInput> _region_choice_input_v1791(const platform::Ptr<platform::CommandInputs>& inputs) {
  platform::Ptr<platform::CommandInput> found;
  try {
    found = _input_by_id(inputs, std::string(NECK_REGION_INDEX_ID_V1783));
  } catch (...) {
    rethrow_interrupt();
    return nullptr;
  }
  if (!found) return nullptr;
  // Both concrete kinds are returned through their common list type, so callers need not know
  // which one the dialog got. An input with this id that is no list gives an empty handle.
  if (auto radio = platform::cast<platform::RadioButtonGroupCommandInput>(found)) return radio;
  if (auto drop_down = platform::cast<platform::DropDownCommandInput>(found)) return drop_down;
  return platform::cast<platform::ListCommandInput>(found);
}

int _neck_region_index_value_v1783(const platform::Ptr<platform::CommandInputs>& inputs) {
  const auto chooser = _region_choice_input_v1791(inputs);
  if (!chooser) return 0;
  // This is a reference into the shared state, so the assignment below is what remembers the
  // choice.
  auto& remembered = state().NECK_SELECTED_REGION_V17106;
  absorb_failure([&] {
    // The host index starts at 0: the item at index 2 is region 3. Without an item, or when the
    // read throws, the earlier number stays.
    if (const auto item = chooser->selectedItem()) remembered = item->index() + 1;
  });
  return remembered;
}

int _reset_neck_region_index_v1783(const platform::Ptr<platform::CommandInputs>& inputs,
                                   const std::optional<std::vector<NeckRegionEntry>>& catalog, int select_index) {
  const auto chooser = _region_choice_input_v1791(inputs);
  if (!chooser) return 0;
  const std::vector<NeckRegionEntry> entries = catalog.value_or(std::vector<NeckRegionEntry>{});
  // Zero means nothing found yet and also keeps both searches running; the first hit ends them.
  int region = 0;
  if (select_index >= 1) {
    // With entries 2 and 4 verified, a select_index of 3 starts at position 2 and finds region 4.
    // A select_index of 5 starts past the end, and the search below then finds region 2.
    for (std::size_t i = static_cast<std::size_t>(select_index) - 1; i < entries.size() && region == 0; ++i)
      if (entries[i].verified) region = static_cast<int>(i) + 1;
  }
  for (std::size_t i = 0; i < entries.size() && region == 0; ++i)
    if (entries[i].verified) region = static_cast<int>(i) + 1;

  auto& remembered = state().NECK_SELECTED_REGION_V17106;
  try {
    // The number is cleared before the host is touched and set again only after every host call
    // has succeeded, so a rebuild that breaks off does not leave a number belonging to the old
    // list.
    remembered = 0;
    const auto items = chooser->listItems();
    if (!items || !items->clear()) throw platform::HostError("the region chooser's items could not be cleared");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const int number = static_cast<int>(i) + 1;
      // Numbers start at 1, so a region of 0 pre-selects no item.
      _region_choice_add_item_v1791(chooser, _neck_region_label_v1783(number, entries[i]), number == region);
    }
    if (!chooser->isEnabled(!entries.empty())) throw platform::HostError("the region chooser refused isEnabled");
    remembered = region;
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    // This handler must come before the catch-all, which would log the interrupt and carry on.
    throw;
  } catch (...) {
    absorb_failure([] {
      _log("neck region chooser v1.7.97: rebuild failed:\n" + traceback_text(std::current_exception()));
    });
  }
  // The count is that of the catalog, also after a rebuild that failed, so it does not tell
  // whether the chooser was filled.
  return static_cast<int>(entries.size());
}

std::shared_ptr<NeckRegionPick> _neck_region_pick_from_index_v1783(const NeckPlan* plan, std::int64_t selection_index) {
  if (!plan || !plan->region_catalog) return nullptr;
  const auto& catalog = *plan->region_catalog;
  // The range is checked on the signed number, before the cast to an unsigned index; 0, the number
  // for no choice, ends here with an empty handle.
  if (selection_index < 1 || selection_index > static_cast<std::int64_t>(catalog.size())) return nullptr;
  const NeckRegionEntry& entry = catalog[static_cast<std::size_t>(selection_index - 1)];
  // A number that names an entry without a unique place is an error the user has to see, unlike a
  // number that names no entry.
  if (!entry.verified || !entry.point) {
    throw std::runtime_error(fmt::format(
        fmt::runtime(_tr("「② 残す領域」で選んだ領域{}は、この計算結果では一意に特定できません（{}）。別の番号を選ぶか、「① "
                         "分割位置を計算・表示」を再実行してください。",
                         "Region {} chosen in step 2 cannot be identified uniquely in this calculation ({}). Choose a "
                         "different number or run \"1. Calculate and show split positions\" again.")),
        selection_index, entry.detail.empty() ? "unverified" : entry.detail));
  }
  auto pick = std::make_shared<NeckRegionPick>();
  pick->face_token = entry.face_token;
  pick->point = entry.point;
  pick->source = "explicit-region-input";
  return pick;
}

namespace {

std::optional<double> input_value_as_real(const NeckInputValue& v) {
  if (const double* d = std::get_if<double>(&v)) return *d;
  // A flag becomes a number so that true matches a recorded 1.0 or the text "1".
  if (const bool* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
  const std::string& text = std::get<std::string>(v);
  // A text is a number when the whole of it (white space aside) reads as one.
  std::size_t b = text.find_first_not_of(" \t\r\n"), e = text.find_last_not_of(" \t\r\n");
  if (b == std::string::npos) return std::nullopt;
  const std::string core = text.substr(b, e - b + 1);
  char* end = nullptr;
  const double value = std::strtod(core.c_str(), &end);
  // The parse must use up the whole text: "12 mm" stops after 12 and is then compared as plain
  // text.
  if (end != core.c_str() + core.size()) return std::nullopt;
  return value;
}

}  // namespace

bool _neck_input_values_match(const NeckInputValue& current, const NeckInputValue& recorded) {
  const auto a = input_value_as_real(current), b = input_value_as_real(recorded);
  // The bound grows with the larger value but not below that for 1: 1000 and 1000.0000005 differ
  // by 5e-7, within 1e-6, and match. Near zero the bound is 1e-9.
  if (a && b) return std::fabs(*a - *b) <= INPUT_VALUE_SAME_FRACTION * std::max({std::fabs(*a), std::fabs(*b), 1.0});
  // Reached when at least one side is no number; values of different kinds are then unequal.
  return current == recorded;
}

bool _neck_snapshot_value_matches_v1787(const platform::Ptr<platform::CommandInputs>& inputs,
                                        const std::string& input_id, const GeometryInputSnapshot* snapshot) {
  double current = 0.0;
  try {
    current = _required_input_value_v1773(inputs, input_id);
  } catch (...) {
    rethrow_interrupt();
    return false;
  }
  if (!snapshot) return false;
  const auto it = snapshot->find(input_id);
  // An id recorded with an empty value counts as not recorded.
  if (it == snapshot->end() || !it->second) return false;
  return _neck_input_values_match(NeckInputValue{current}, *it->second);
}

}  // namespace zr_vx_core
