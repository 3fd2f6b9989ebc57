/*
 * Sets the conversion type and seam options of the host's Form Convert command by matching the
 * text of its inputs, and records what happened in a probe kept in the shared state. Attaching
 * resets the probe and hooks the command's creation; when the command is created, the handler adds
 * an execute probe, applies the type preset and then, if asked, the seam preset. The wait function
 * pumps the host and watches the same probe, so attaching has to come before the command is
 * started and waited for. Host failures are mostly logged or absorbed, while interrupts pass
 * through.
 */
#include "zr_vx_core/host/form_convert.hpp"

#include <algorithm>

#include "platform/api/clock.hpp"
#include "platform/api/native_inputs.hpp"
#include "zr_vx_core/host/native_commands.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/list_text.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"
#include "zr_vantro_engine/py_compat.hpp"

namespace zr_vx_core {
namespace {

using platform::Ptr;

// A plain substring test, not a whole-word one: "fix" also matches "prefix", and "crease" matches
// inside "uncrease", which the seam preset has to allow for.
bool has_any(const std::string& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return text.find(w) != std::string::npos; });
}

std::string remove_all(std::string s, std::initializer_list<const char*> seps) {
  for (const char* sep : seps) {
    const std::string t(sep);
    // The search restarts from the front after each erase, so a separator formed when the text
    // closes up is removed too. Separators must not be empty, or the loop would never end.
    for (std::size_t p; (p = s.find(t)) != std::string::npos;) s.erase(p, t.size());
  }
  return s;
}

// The count of UTF-8 characters before byte offset `pos`.
long char_position(const std::string& s, std::size_t pos) {
  long n = 0;
  // Bytes of the form 10xxxxxx continue a character and are not counted, so the three bytes of one
  // kana add 1.
  for (std::size_t i = 0; i < pos && i < s.size(); ++i) n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::string cut_chars(const std::string& s, std::size_t n) {
  std::size_t count = 0, i = 0;
  while (i < s.size()) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      // Stops only at the first byte of a character, so the cut never splits one: n = 1 on "四角形"
      // keeps three bytes.
      if (count == n) break;
      ++count;
    }
    ++i;
  }
  return s.substr(0, i);
}

void log_inventory(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < std::min<std::size_t>(lines.size(), 120); ++i) text += (i ? "\n" : "") + lines[i];
  _log("Form Convert command input inventory:\n" + text);
}


}  // namespace

// Rates how well an item's text names the wanted conversion; 0 means no match, and the caller
// selects only items above 0. Separators and arrows are removed first, so "t-spline", "t spline"
// and "tspline" compare alike. For quad_mesh, "quad mesh > t-spline" scores 300 and "quad mesh"
// alone 240.
int _form_convert_item_score(const std::string& item_text, const std::string& target_type) {
  const std::string raw = _norm_text_for_match(item_text);
  const std::string compact =
      remove_all(raw, {" ", "\t", "\r", "\n", "-", "_", "\xE2\x80\x93", "\xE2\x80\x94", "\xE2\x86\x92", "\xEF\xBC\x9E", ">"});
  const bool quad = has_any(compact, {"quad", "クワッド", "四角形"});
  const bool mesh = has_any(compact, {"mesh", "メッシュ"});
  const bool tspline = has_any(compact, {"tspline", "tスプライン", "ティースプライン"});
  const bool brep = compact.find("brep") != std::string::npos || raw.find("b-rep") != std::string::npos;
  if (target_type == "quad_mesh") return quad && mesh && tspline ? 300 : quad && mesh ? 240 : 0;
  if (target_type == "brep_faces") {
    if (!(brep && tspline)) return 0;
    const auto b = compact.find("brep");
    const long bpos = b == std::string::npos ? -1 : char_position(compact, b);
    long tpos = -1;
    for (const char* w : {"tspline", "tスプライン"}) {
      const auto p = compact.find(w);
      if (p == std::string::npos) continue;
      const long cp = char_position(compact, p);
      if (tpos < 0 || cp < tpos) tpos = cp;
    }
    // Word order gives the direction of the conversion. "brep > t-spline" becomes "breptspline"
    // with positions 0 and 4 and scores 280, while "t-spline > brep" puts the T-Spline word first
    // and scores 0.
    return tpos >= 0 && bpos >= 0 && tpos < bpos ? 0 : 280;
  }
  return 0;
}

// Selects the item at a zero-based index and returns a label for the log, or an empty string when
// the row has no list, the index is out of range or the selection is refused. The label counts
// from one, so index 2 is shown as item#3.
std::string _set_choice_index(const Ptr<platform::CommandInput>& inp, int index) {
  auto items = _list_items_of(inp);
  long long count = 0;
  if (items && !absorb_failure([&] { count = static_cast<long long>(items->count()); })) return "";
  if (index < 0 || index >= count) return "";
  auto item = absorb_failure([&] { return items->item(static_cast<std::size_t>(index)); }, Ptr<platform::ListItem>());
  if (!item) return "";
  for (long long i = 0; i < count; ++i) {
    if (i == index) continue;
    // Each item is deselected under its own guard, so one that refuses does not stop the rest.
    absorb_failure([&] {
      if (auto other = items->item(static_cast<std::size_t>(i))) other->isSelected(false);
    });
  }
  // The other items have been deselected by now, so an empty result does not mean that the row is
  // unchanged.
  if (!_select_item(inp, item)) return "";
  const std::string text = _item_text_blob(item);
  return "row[" + cut_chars(_input_text_blob(inp), 80) + "] item#" + std::to_string(index + 1) + " (" +
         (text.empty() ? std::string("icon-only") : cut_chars(text, 120)) + ")";
}

// Looks for the conversion type in two ways: first by item text, then, for quad_mesh only, by the
// shape of the row. The status tells which one worked, and the inventory of rows is returned with
// it so that a miss can be traced from the log.
FormConvertTypeResult _apply_form_convert_type_preset(const Ptr<platform::Command>& command, const std::string& target_type) {
  const auto read = _command_inputs_of(command);
  if (!read) return {"unavailable", "", {}};
  struct Candidate {
    int score;
    Ptr<platform::CommandInput> input;
    int index;
  };
  std::vector<std::string> inventory;
  std::vector<Candidate> explicit_rows;
  std::vector<std::pair<Ptr<platform::CommandInput>, long long>> labelled;
  std::vector<Ptr<platform::CommandInput>> three;
  _iter_command_inputs_recursive(*read, [&](const Ptr<platform::CommandInput>& inp) {
    const std::string blob_raw = _input_text_blob(inp);
    auto items = _list_items_of(inp);
    if (!items) return true;
    long long count = 0;
    if (!absorb_failure([&] { count = static_cast<long long>(items->count()); })) return true;
    std::vector<std::string> texts;
    int best_score = 0, best_index = -1;
    for (long long i = 0; i < count; ++i) {
      auto item = absorb_failure([&] { return items->item(static_cast<std::size_t>(i)); }, Ptr<platform::ListItem>());
      const std::string text = item ? _item_text_blob(item) : "";
      // An unreadable item still adds an empty text, which keeps the positions in the inventory
      // equal to the item indices.
      texts.push_back(text);
      const int score = _form_convert_item_score(text, target_type);
      // The strict comparison keeps the earlier of two equal items, and a row whose items all
      // score 0 leaves best_index at -1 and is no candidate.
      if (score > best_score) {
        best_score = score;
        best_index = static_cast<int>(i);
      }
    }
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? " | " : "") + texts[i];
    inventory.push_back(blob_raw + " :: [" + joined + "]");
    if (best_index >= 0) explicit_rows.push_back({best_score, inp, best_index});
    const std::string blob = _norm_text_for_match(blob_raw);
    const std::string compact = remove_all(blob, {" ", "_", "-"});
    // The label is tested with and without separators, so "conversion_type" is found as
    // "conversiontype".
    if (has_any(blob, {"conversion type", "convert type", "変換タイプ"}) || has_any(compact, {"conversiontype", "converttype"})) {
      labelled.emplace_back(inp, count);
    }
    if (count == 3) three.push_back(inp);
    return true;
  });
  if (!explicit_rows.empty()) {
    // The stable sort keeps rows of equal score in the order they were visited. Only the first row
    // is tried; if its selection fails, control goes on to the structural rule.
    std::stable_sort(explicit_rows.begin(), explicit_rows.end(),
                     [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
    const std::string label = _set_choice_index(explicit_rows.front().input, explicit_rows.front().index);
    if (!label.empty()) {
      _log("Form Convert type preset explicit: target=" + target_type + " / " + label);
      log_inventory(inventory);
      return {"explicit", label, inventory};
    }
  }
  // Serves rows whose items carry no text to score, such as icon-only ones. A single labelled row
  // of three items is taken first, otherwise the only three-item row in the command. With two
  // unlabelled three-item rows neither rule applies, and nothing is chosen rather than guessed.
  if (target_type == "quad_mesh") {
    std::vector<Ptr<platform::CommandInput>> labelled_three;
    for (const auto& [inp, n] : labelled) {
      if (n == 3) labelled_three.push_back(inp);
    }
    Ptr<platform::CommandInput> target;
    if (labelled_three.size() == 1) {
      target = labelled_three.front();
    } else if (three.size() == 1) {
      target = three.front();
    }
    if (target) {
      // Index 2 is the last of the three items, hence the "structural-rightmost" status.
      const std::string label = _set_choice_index(target, 2);
      if (!label.empty()) {
        _log("Form Convert type preset structural: target=" + target_type + " / " + label);
        log_inventory(inventory);
        return {"structural-rightmost", label, inventory};
      }
    }
  }
  _log("Form Convert type preset unresolved: target=" + target_type + " / remembered native setting retained");
  log_inventory(inventory);
  return {"unresolved", "", inventory};
}

bool _try_set_bool_input(const Ptr<platform::CommandInput>& inp, bool value) {
  std::string ot;
  if (auto d = std::dynamic_pointer_cast<platform::DescribedCommandInput>(inp)) {
    ot = absorb_failure([&] { return d->objectType(); }, std::string());
    for (auto& c : ot) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  auto box = std::dynamic_pointer_cast<platform::BoolCommandInput>(inp);
  // A value that holds a truth value is the check box's own state here.
  if (ot.find("bool") == std::string::npos && !box) return false;
  // True is returned only when the check box accepts the value; a refusal or a host failure gives
  // false, so callers do not list it as applied.
  if (box && absorb_failure([&] { return box->isChecked(value); }, false)) return true;
  return false;
}

// Walks the command's inputs and turns on those whose text speaks of keeping creases, edges or
// seams, and turns off those that would release them. Returns one line for each input changed; an
// empty list also covers a command whose inputs cannot be read.
std::vector<std::string> _apply_form_convert_internal_seam_preset(const Ptr<platform::Command>& command,
                                                                  bool lock_internal_seams) {
  if (!lock_internal_seams) return {};
  const auto read = _command_inputs_of(command);
  if (!read) return {};
  std::vector<std::string> applied, dumped;
  _iter_command_inputs_recursive(*read, [&](const Ptr<platform::CommandInput>& inp) {
    const std::string blob_raw = _input_text_blob(inp);
    const std::string blob = _norm_text_for_match(blob_raw);
    try {
      std::string joined;
      if (auto items = _list_items_of(inp)) {
        // The cap of 20 limits only the inventory text, not the items that can be selected below.
        const std::size_t n = std::min<std::size_t>(items->count(), 20);
        bool first = true;
        for (std::size_t i = 0; i < n; ++i) {
          auto item = absorb_failure([&] { return items->item(i); }, Ptr<platform::ListItem>());
          if (!item) continue;
          joined += (first ? "" : " | ") + _item_text_blob(item);
          first = false;
        }
      }
      dumped.push_back(blob_raw + " :: [" + joined + "]");
    } catch (...) {
      rethrow_interrupt();
      // A list that cannot be read is recorded by its label alone, and the input still goes on to
      // the matching below.
      dumped.push_back(blob_raw);
    }
    if (blob.empty()) return true;
    const bool pos = has_any(blob, {"crease", "creas", "hard", "sharp", "fixed", "fix", "freeze", "lock", "preserve", "keep",
                                    "maintain", "retain", "edge", "seam", "boundary", "feature", "折り目", "固定", "保持",
                                    "維持", "継ぎ目", "境界", "エッジ"});
    // Words for releasing a crease often contain the word for keeping one, so both flags can be
    // set. "uncrease edges" sets both and goes to the second branch because it names a crease;
    // "smooth edges" also sets both but names neither a crease nor a fixed state, so it is left
    // alone.
    const bool neg = has_any(blob, {"uncrease", "smooth", "relax", "解除", "滑らか", "スムーズ"});
    if (pos && !neg) {
      // A choice list is tried first, and the check box only when no choice was selected.
      const std::string label = _try_select_choice_input(
          inp, {"fixed", "freeze", "lock", "crease", "preserve", "keep", "maintain", "retain", "hard", "sharp", "固定", "保持",
                "維持", "折り目"});
      if (!label.empty()) {
        applied.push_back("choice " + blob_raw + " -> " + label);
      } else if (_try_set_bool_input(inp, true)) {
        applied.push_back("bool " + blob_raw + " -> True");
      }
    } else if (neg && has_any(blob, {"crease", "折り目", "fixed", "固定"})) {
      // The input's meaning is reversed here, so seams are kept by choosing its off state or
      // clearing its box.
      const std::string label = _try_select_choice_input(inp, {"off", "none", "smooth", "uncrease", "解除", "なし"});
      if (!label.empty()) {
        applied.push_back("negative-choice " + blob_raw + " -> " + label);
      } else if (_try_set_bool_input(inp, false)) {
        applied.push_back("bool " + blob_raw + " -> False");
      }
    }
    return true;
  });
  log_inventory(dumped);
  _log("Form Convert internal seam preset applied: " +
       (applied.empty() ? std::string("no exposed matching inputs; Freeze/Crease hand-off may be used") : list_text(applied)));
  return applied;
}

// ---- hooks ------------------------------------------------------------------------------------

void _reset_form_convert_probe(const std::string& target_type) {
  auto& s = state();
  // The target is stored for the created handler, which runs later and reads it from the shared
  // state. Clearing the flags keeps the result of an earlier command from satisfying the next
  // wait.
  s._form_convert_target = target_type.empty() ? "quad_mesh" : target_type;
  s._form_convert_probe.created = false;
  s._form_convert_probe.executed = false;
  s._form_convert_probe.type_status = "unknown";
  s._form_convert_probe.type_applied = "";
  s._form_convert_probe.applied = {};
}

std::vector<std::string> _attach_tspline_convert_preset_handlers(const Ptr<platform::Application>& app,
                                                                 const Ptr<platform::UserInterface>& ui,
                                                                 bool lock_internal_seams, const std::string& target_type) {
  // The lock setting and target are stored before the hooks are attached, so a handler that fires
  // finds the values of this request.
  state()._form_convert_lock_internal_seams = lock_internal_seams;
  _reset_form_convert_probe(target_type);
  const std::vector<std::string> ids{"TSplineConvertQuadMeshCommand", "TSplineConvertMeshCommand", "ConvertQuadMeshToTSplineCommand",
                               "TSplineMeshToTSplineCommand",   "TSplineConvertBRepCommand", "ConvertBRepToTSplineCommand",
                               "TSplineBRepToTSplineCommand",   "TSpline2BRepCommand"};
  const auto hooked = _hook_command_family(
      app, ui, ids, {"tspline"}, {"convert", "2brep", "brep", "quad", "mesh"}, 16, kFormConvertHookKind,
      [] { return std::make_shared<TSplineConvertPresetCommandCreatedHandler>(); },
      "attach Form convert preset handler failed for ");
  _log("Form Convert preset handlers attached: " + list_text(hooked) + " / target=" + target_type +
       " / lock_internal_seams=" + zr_vantro_engine::py_bool_str(lock_internal_seams));
  return hooked;
}

void TSplineConvertPresetCommandCreatedHandler::notify(const Ptr<platform::CommandCreatedEventArgs>& args) {
  try {
    auto command = args ? args->command() : nullptr;
    if (!command) return;
    auto& s = state();
    // Set before any preset is tried, so the wait can end even when a preset throws; type_status
    // then stays "unknown".
    s._form_convert_probe.created = true;
    try {
      // The command's event holds the probe for as long as the command lives.
      auto execute = command->execute();
      if (!execute) throw platform::HostError("the command has no execute event");
      execute->add(std::make_shared<TSplineConvertExecuteProbeHandler>());
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
      // Losing the execute probe costs only the executed flag and its log line, so the presets are
      // still applied.
      _log("Form Convert execute probe attach failed: " + error_message(std::current_exception()));
    }
    const auto type = _apply_form_convert_type_preset(command, s._form_convert_target);
    std::vector<std::string> seams;
    if (s._form_convert_lock_internal_seams) seams = _apply_form_convert_internal_seam_preset(command, true);
    // Results are stored together once both presets have returned.
    s._form_convert_probe.type_status = type.status;
    s._form_convert_probe.type_applied = type.applied;
    s._form_convert_probe.applied = seams;
    _log("TSplineConvertPresetCommandCreatedHandler finished: target=" + s._form_convert_target + " / type=" + type.status +
         " / seam=" + list_text(seams));
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
    // Ordinary errors end here in the log instead of being thrown back into the host's event
    // dispatch.
    _log("Form convert preset handler failed:\n" + traceback_text(std::current_exception()));
  }
}

void TSplineConvertExecuteProbeHandler::notify(const Ptr<platform::CommandEventArgs>& args) {
  auto& s = state();
  // Recorded before the arguments are read, so the execution counts even when its result is
  // unavailable.
  s._form_convert_probe.executed = true;
  std::string valid = "unavailable";
  absorb_failure([&] {
    if (!args) throw platform::HostError("no event arguments");
    valid = zr_vantro_engine::py_bool_str(args->isValidResult());
  });
  _log("Form Convert native execute event: target=" + s._form_convert_target + " / type=" + s._form_convert_probe.type_status +
       " / applied=" + s._form_convert_probe.type_applied + " / isValidResult=" + valid);
}

// Pumps the host until the command looks ready or the time runs out, and returns a text of what
// was seen. A timeout gives the same form of text, so the created flag in it shows whether the
// handler ran.
std::string _wait_form_convert_command_ready(const Ptr<platform::Application>& app, const Ptr<platform::UserInterface>& ui,
                                             const std::string& used_id, double timeout_sec) {
  // The wait lasts at least 0.25 s, even for a zero or negative timeout.
  const double deadline = platform::monotonic_seconds() + std::max(0.25, timeout_sec);
  int turns = 0;
  std::string active;
  // Held by reference because the handlers change the probe while the host is pumped; a copy would
  // never show created turning true.
  const auto& probe = state()._form_convert_probe;
  while (platform::monotonic_seconds() < deadline) {
    ++turns;
    _pump(app);
    active = absorb_failure([&] { return ui ? ui->activeCommand() : std::string(); }, std::string());
    if (probe.created && turns >= 2) break;
    // Covers a command that is active although the created handler has not run. It needs six
    // turns, with five sleeps of 0.03 s between them, which gives the handler time to fire first.
    if (!active.empty() && turns >= 6) break;
    _sleep_quietly(0.03);
  }
  const std::string text = "command=" + used_id + " / active=" + active + " / turns=" + std::to_string(turns) +
                           " / created=" + zr_vantro_engine::py_bool_str(probe.created) +
                           " / executed=" + zr_vantro_engine::py_bool_str(probe.executed) + " / type=" + probe.type_status +
                           " / applied=" + probe.type_applied;
  _log("Form Convert ready: " + text);
  return text;
}

}  // namespace zr_vx_core
