/*
 * Turns mesh bodies into BRep bodies by driving the host's own Convert Mesh command: select the
 * meshes, start the command, preset its dialog, commit, then poll for bodies whose tokens were not
 * there before. The command-created handler and the attempt meet only in state(): the forced
 * method index goes in, the probe's status and list of applied settings come out.
 * _convert_meshbody_to_brep works through a plan of method choices and accepts a result only when
 * no body has more than 4 faces. A rejected result is undone or deleted before the next try, and
 * when the plan is used up the user sets the dialog by hand. The token baseline must be taken
 * before a command starts, since clean-up deletes whatever is not in it.
 */
#include "zr_vx_core/host/mesh_convert.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/api/clock.hpp"
#include "platform/api/native_inputs.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/body_inventory.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/host/form_session.hpp"
#include "zr_vx_core/host/native_commands.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/list_text.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {
namespace {

using platform::Ptr;

// True when at least one of the words occurs anywhere in the text, also inside a longer word:
// "type" is found in "subtype". The search is case-sensitive, so callers pass text that has been
// through _norm_text_for_match.
bool has_word(const std::string& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(), [&](const char* w) { return text.find(w) != std::string::npos; });
}

// The limit n counts characters, not bytes.
std::string cut(const std::string& s, std::size_t n) {
  // Cuts at a character boundary of UTF-8 text.
  if (s.size() <= n) return s;
  std::size_t count = 0, i = 0;
  while (i < s.size() && count < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte tells the length of the character. For "方法" (6 bytes) and n = 1, the lead 0xE6
    // is below 0xF0, so i moves to 3 and the result is "方".
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  // A text that ends in the middle of a character can push i past the end, hence the min.
  return s.substr(0, std::min(i, s.size()));
}


}  // namespace

// ---- dialog preset ----------------------------------------------------------------------------


std::vector<std::string> _attach_mesh_convert_preset_handlers(const Ptr<platform::Application>& app,
                                                              const Ptr<platform::UserInterface>& ui) {
  // The handlers are registered under the same hook kind that _convert_meshbody_to_brep gives to
  // its PresetHookScope; with a different kind here, that scope would not cover them.
  const auto hooked = _hook_command_family(
      app, ui, {kMeshConvertCommandId}, {"mesh"}, {"convert"}, 12, kMeshConvertHookKind,
      [] { return std::make_shared<MeshConvertPresetCommandCreatedHandler>(); },
      "attach mesh convert preset handler failed for ", kMeshConvertNotDiscovered);
  _log("Convert Mesh preset handlers attached: " + list_text(hooked));
  return hooked;
}

// Runs while the host creates the command, before the attempt commits it. The order matters: the
// preset chooses by text, a forced index then overrides its method, and the probe comes last to
// read what is really selected. Failures are logged and not passed on to the host, except an
// engine interrupt.
void MeshConvertPresetCommandCreatedHandler::notify(const Ptr<platform::CommandCreatedEventArgs>& args) {
  try {
    auto command = args ? args->command() : nullptr;
    if (!command) return;
    auto applied = _apply_mesh_convert_organic_medium_preset(command);
    const auto forced = state()._mesh_convert_forced_index;
    // Tests whether an index is present, not its value: 0 is a valid choice and means the first
    // icon.
    if (forced) {
      const std::string label = _force_method_index(command, *forced);
      if (!label.empty()) {
        // _convert_meshbody_to_brep_once looks for entries that start with "forced" to learn that
        // the selection worked. Change this prefix alone and forced attempts end as unavailable.
        applied.push_back("forced " + label);
        _log("Convert Mesh forced method index " + std::to_string(*forced) + ": " + label);
      }
    }
    const std::string probe = _probe_mesh_convert_method(command);
    // Stored only once every step above has succeeded; after a failure the values the attempt set
    // before the start remain, "unknown" and an empty list.
    state()._mesh_convert_probe.status = probe;
    state()._mesh_convert_probe.applied = applied;
    _log("Convert Mesh method probe: " + probe);
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
    _log("Convert Mesh preset handler failed:\n" + traceback_text(std::current_exception()));
  }
}

// Walks the dialog's inputs, recognises rows by words in their English or Japanese text and
// selects the wanted item in each. Returns one line per setting made; an empty list means that
// nothing could be set and the dialog's remembered values stand.
std::vector<std::string> _apply_mesh_convert_organic_medium_preset(const Ptr<platform::Command>& command) {
  const auto read = _command_inputs_of(command);
  if (!read) return {};
  const auto& inputs = *read;
  std::vector<std::string> applied, inventory;
  _iter_command_inputs_recursive(inputs, [&](const Ptr<platform::CommandInput>& inp) {
    const std::string raw = _input_text_blob(inp);
    const std::string text = _norm_text_for_match(raw);
    try {
      std::vector<std::string> items;
      auto list = _list_items_of(inp);
      if (list) {
        // The items are read only for the log inventory, so the first 12 are enough; the selection
        // further down does not depend on them.
        const std::size_t n = std::min<std::size_t>(list->count(), 12);
        for (std::size_t i = 0; i < n; ++i) {
          auto item = absorb_failure([&] { return list->item(i); }, Ptr<platform::ListItem>());
          if (item) items.push_back(_item_text_blob(item));
        }
      }
      std::string joined;
      for (std::size_t i = 0; i < items.size(); ++i) joined += (i ? " | " : "") + items[i];
      inventory.push_back(raw + " :: [" + joined + "]");
    } catch (...) {
      // Lets an interrupt out of the catch-all. With any other failure the row is still logged, by
      // its own text without items.
      rethrow_interrupt();
      inventory.push_back(raw);
    }
    struct Category {
      std::initializer_list<const char*> words;
      std::function<std::string()> select;
      const char* label;
    };
    const Category categories[] = {
        {{"operation", "操作", "type"}, [&] { return _try_select_choice_input(inp, {"parametric", "パラメトリック"}); },
         "operation=Parametric -> "},
        {{"method", "方法"}, [&] { return _try_select_choice_input(inp, {"organic", "有機"}); }, "method=Organic -> "},
        {{"resolution", "解像度"}, [&] { return _select_last_item(inp); }, "resolution=rightmost(highest) -> "},
        {{"accuracy", "精度", "density", "密度"}, [&] { return _select_last_item(inp); },
         "accuracy=rightmost(highest) -> "},
    };
    // One row gets at most one setting. A category that matches but cannot select anything gives
    // an empty label, and the next matching one is tried; a row whose text holds both "type" and
    // "method" is therefore tried as operation first and as method second.
    for (const auto& c : categories) {
      if (!has_word(text, c.words)) continue;
      const std::string label = c.select();
      if (!label.empty()) {
        applied.push_back(c.label + label);
        break;
      }
    }
    // True asks the walk for the next input; the probe returns false once it has its answer.
    return true;
  });
  std::string inv;
  // Logs at most 80 rows, so a large dialog does not flood the log.
  for (std::size_t i = 0; i < std::min<std::size_t>(inventory.size(), 80); ++i) inv += (i ? "\n" : "") + inventory[i];
  _log("Convert Mesh command input inventory:\n" + inv);
  _log("Convert Mesh preset applied: " +
       (applied.empty() ? std::string("no exposed matching inputs; remembered settings will be validated") : list_text(applied)));
  return applied;
}

// Selects item idx (counted from 0) in the method row and returns a text that describes it, or an
// empty string when no row fits, the index is out of range or the host refuses. Callers take a
// non-empty result as success.
std::string _force_method_index(const Ptr<platform::Command>& command, int idx) {
  const auto read = _command_inputs_of(command);
  if (!read) return "";
  const auto& inputs = *read;
  std::vector<Ptr<platform::CommandInput>> labelled, three;
  _iter_command_inputs_recursive(inputs, [&](const Ptr<platform::CommandInput>& inp) {
    auto list = _list_items_of(inp);
    if (!list) return true;
    std::size_t n = 0;
    if (!absorb_failure([&] { n = list->count(); })) return true;
    // A row labelled as the method takes precedence. Unlabelled rows are remembered only if they
    // hold exactly three items, which fits the indices 0 to 2 that method_plan forces.
    if (has_word(_norm_text_for_match(_input_text_blob(inp)), {"method", "方法"})) {
      labelled.push_back(inp);
    } else if (n == 3) {
      three.push_back(inp);
    }
    return true;
  });
  Ptr<platform::CommandInput> target;
  if (!labelled.empty()) {
    target = labelled.front();
  } else if (three.size() == 1) {
    // Without a labelled row, a single three-item row is taken as the method; with several, the
    // first is used and the guess is logged.
    target = three.front();
  } else if (three.size() > 1) {
    _log("Convert Mesh method row: " + std::to_string(three.size()) + " three-item candidates; using first");
    target = three.front();
  } else {
    return "";
  }
  try {
    auto list = _list_items_of(target);
    if (!list) throw platform::HostError("the method row has no items");
    const long long n = static_cast<long long>(list->count());
    // The count is signed here so that it compares properly with idx. Index 2 on a row of two
    // items gives an empty string, not an exception.
    if (idx < 0 || idx >= n) return "";
    auto item = list->item(static_cast<std::size_t>(idx));
    if (!item) throw platform::HostError("the method item cannot be read");
    // The item's own setter is tried first. If it refuses or fails, the choice is made through the
    // row, which works only for an input that is a ChoiceCommandInput.
    if (!absorb_failure([&] { return item->isSelected(true); }, false)) {
      auto row = std::dynamic_pointer_cast<platform::ChoiceCommandInput>(target);
      if (!row || !row->selectedItem(item)) throw platform::HostError("the method item cannot be selected");
    }
    return "row[" + cut(_input_text_blob(target), 40) + "] item#" + std::to_string(idx) + " (" +
           cut(_item_text_blob(item), 40) + ")";
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (const std::exception& e) {
    _log(std::string("Convert Mesh forced method selection failed: ") + e.what());
  } catch (...) {
    _log("Convert Mesh forced method selection failed: unknown error");
  }
  return "";
}

// Answers "organic", "not_organic" or "unknown" from the first method row with a selected item.
// "unknown" covers no readable inputs, no such row, no selection and a selected item without text.
std::string _probe_mesh_convert_method(const Ptr<platform::Command>& command) {
  const auto read = _command_inputs_of(command);
  if (!read) return "unknown";
  const auto& inputs = *read;
  std::optional<std::string> result;
  _iter_command_inputs_recursive(inputs, [&](const Ptr<platform::CommandInput>& inp) {
    if (!has_word(_norm_text_for_match(_input_text_blob(inp)), {"method", "方法"})) return true;
    auto list = _list_items_of(inp);
    if (!list) return true;
    std::size_t n = 0;
    if (!absorb_failure([&] { n = list->count(); })) return true;
    for (std::size_t i = 0; i < n; ++i) {
      auto item = absorb_failure([&] { return list->item(i); }, Ptr<platform::ListItem>());
      // An item that cannot be read, or whose selection state cannot be read, counts as not
      // selected.
      if (!item || !absorb_failure([&] { return item->isSelected(); }, false)) continue;
      const std::string text = _norm_text_for_match(_item_text_blob(item));
      result = has_word(text, {"organic", "有機"}) ? "organic" : text.empty() ? "unknown" : "not_organic";
      return false;
    }
    return true;
  });
  return result.value_or("unknown");
}

// ---- shared steps -----------------------------------------------------------------------------

void _activate_design_workspace(const Ptr<platform::Application>& app, const Ptr<platform::UserInterface>& ui) {
  // Absorbed as a whole: if the workspace cannot be found or activated, callers go on in the
  // current one. Events are pumped only after a real switch, so that it can take effect before the
  // next command.
  absorb_failure([&] {
    auto ws = require_handle(require_handle(ui, "user interface")->workspaces(), "workspaces")
                  ->itemById("FusionSolidEnvironment");
    if (ws && !ws->isActive()) {
      ws->activate();
      app->doEvents();
    }
  });
}

// A body is new when its token is missing from the baseline. With an incomplete baseline the
// user's own bodies would look new, and clean-up would delete them.
std::vector<Ptr<platform::BRepBody>> _new_brep_bodies(const Ptr<platform::Component>& root_comp,
                                                      const std::set<std::string>& before) {
  std::vector<Ptr<platform::BRepBody>> out;
  for (const auto& body : _all_root_brep_bodies(root_comp)) {
    if (!_is_valid(body)) continue;
    if (before.count(_body_token(body))) continue;
    out.push_back(body);
  }
  return out;
}

// An empty optional means that the count could not be read, which is different from an empty
// timeline with a count of 0. The undo test relies on that difference.
std::optional<int> _timeline_count(const Ptr<platform::Application>& app) {
  return absorb_failure(
      [&]() -> std::optional<int> {
        auto design = platform::Design::cast(app->activeProduct());
        if (!design) return std::nullopt;
        auto timeline = design->timeline();
        if (!timeline) return std::nullopt;
        return timeline->count();
      },
      std::optional<int>());
}

int _delete_bodies(const std::vector<Ptr<platform::BRepBody>>& bodies) {
  int n = 0;
  // Goes from last to first and tests each body just before its turn, since an earlier delete or
  // an undo may already have removed it. Only deletes the host confirms are counted.
  for (auto it = bodies.rbegin(); it != bodies.rend(); ++it) {
    if (!_is_valid(*it)) continue;
    if (absorb_failure([&] { return (*it)->deleteMe(); }, false)) ++n;
  }
  return n;
}

namespace {

std::vector<Ptr<platform::MeshBody>> valid_meshes(const std::vector<Ptr<platform::MeshBody>>& mesh_bodies) {
  std::vector<Ptr<platform::MeshBody>> out;
  for (const auto& m : mesh_bodies) {
    if (_is_valid(m)) out.push_back(m);
  }
  return out;
}

// The tokens of the bodies there before Convert Mesh runs; throws, before anything is started,
// when they cannot be read whole: the bodies it makes are told from the user's by them, and the
// clean-up of a rejected attempt deletes those.
std::set<std::string> body_baseline(const Ptr<platform::Component>& root_comp) {
  auto before = _whole_body_baseline(root_comp);
  if (!before)
    throw std::runtime_error(_tr("メッシュ変換の前にデザインのBRepボディを読み取れませんでした。",
                                 "The design's BRep bodies could not be read before Convert Mesh."));
  return std::move(*before);
}

// The valid meshes; throws when there is none.
std::vector<Ptr<platform::MeshBody>> required_meshes(const std::vector<Ptr<platform::MeshBody>>& mesh_bodies) {
  auto meshes = valid_meshes(mesh_bodies);
  if (meshes.empty()) throw std::runtime_error(_tr("変換対象のMeshBodyが見つかりません。", "No MeshBody is available for conversion."));
  return meshes;
}

// Clears the active selection and adds the meshes; answers how many were added.
int select_meshes(const Ptr<platform::UserInterface>& ui, const std::vector<Ptr<platform::MeshBody>>& meshes,
                  const std::string& failure_prefix) {
  absorb_failure([&] { _active_selections(ui)->clear(); });
  return _add_meshes_to_selection(ui, meshes, failure_prefix, false);
}

// Keeps the order of the bodies, so two scans agree only if they list the same tokens in the same
// order.
std::vector<std::string> tokens_of(const std::vector<Ptr<platform::BRepBody>>& bodies) {
  std::vector<std::string> out;
  for (const auto& b : bodies) out.push_back(_body_token(b));
  return out;
}

// The wait after a native conversion's commit. Each round pumps, tests Esc, sleeps and scans.
// Once bodies have appeared the wait goes on until two scans agree and the command is no
// longer active, so that bodies the command makes over several pumps are all taken; more
// new bodies than `expected` (when given) ends it at once. At the time limit, what the last
// scan found.
struct SettledBodies {
  std::vector<Ptr<platform::BRepBody>> bodies;
  // When set, bodies holds the oversized scan, which the caller uses to delete what the command
  // made.
  bool over_expected = false;
};

// Returns the bodies it settled on, or at the time limit the last scan, which may be empty or not
// yet settled.
SettledBodies wait_for_new_bodies(const Ptr<platform::Application>& app, const Ptr<platform::UserInterface>& ui,
                                  const Ptr<platform::Component>& root_comp, const std::set<std::string>& before,
                                  const std::string& used_id, double limit, double interval,
                                  std::optional<std::size_t> expected) {
  const double start = platform::monotonic_seconds();
  std::vector<Ptr<platform::BRepBody>> last;
  bool seen = false;
  while (platform::monotonic_seconds() - start <= limit) {
    _pump(app);
    _check_abort(app);
    _sleep_quietly(interval);
    auto scan = _new_brep_bodies(root_comp, before);
    // Tested before settling: too many bodies is already a wrong result, and waiting longer cannot
    // make it right.
    if (expected && scan.size() > *expected) return {scan, true};
    if (!scan.empty()) {
      // Needs an earlier non-empty scan that agrees. With scans of nothing, A, A the second only
      // sets seen and the third returns, provided the command is no longer active.
      if (seen && tokens_of(scan) == tokens_of(last) && !_command_is_active(ui, used_id)) return {scan, false};
      seen = true;
    }
    last = std::move(scan);
  }
  return {last, false};
}

}  // namespace

// ---- one attempt ------------------------------------------------------------------------------

MeshConvertAttempt _convert_meshbody_to_brep_once(const Ptr<platform::Application>& app,
                                                  const Ptr<platform::UserInterface>& ui,
                                                  const Ptr<platform::Component>& root_comp,
                                                  const std::vector<Ptr<platform::MeshBody>>& mesh_bodies,
                                                  double wait_seconds) {
  // Meshes and baseline are checked first, so missing input or an unreadable design throws before
  // the workspace, the selection or a command is touched.
  const auto meshes = required_meshes(mesh_bodies);
  const auto before = body_baseline(root_comp);
  _activate_design_workspace(app, ui);
  // Some meshes may fail to be selected. The number that were added, not the number asked for,
  // becomes the expected count of bodies below.
  const int added = select_meshes(ui, meshes, "MeshBody selection for Convert Mesh failed: ");
  if (added == 0) {
    throw std::runtime_error(_tr("MeshBodyを選択できません（BaseFeature内メッシュは変換できません）。",
                                 "The MeshBody could not be selected (a BaseFeature mesh cannot be converted)."));
  }
  // Must precede the start, because the preset is applied in the event that creates the command.
  _attach_mesh_convert_preset_handlers(app, ui);
  // Clears what an earlier attempt left behind, so that its "forced" entry cannot pass for a
  // success of this one.
  state()._mesh_convert_probe.status = "unknown";
  state()._mesh_convert_probe.applied = {};
  const auto started = _start_command_with_fallback(app, {kMeshConvertCommandId}, {"mesh"}, std::vector<std::string>{"convert"},
                                                    kMeshConvertNotDiscovered);
  MeshConvertAttempt attempt;
  attempt.used_id = started.used_id;
  // Six rounds of pumping with 0.03 s of sleep, about 0.18 s in all, let the created handler run
  // before its results are read.
  for (int i = 0; i < 6; ++i) {
    _pump(app);
    _sleep_quietly(0.03);
  }
  if (state()._mesh_convert_forced_index) {
    const auto& applied = state()._mesh_convert_probe.applied;
    const bool forced = std::any_of(applied.begin(), applied.end(), [](const std::string& a) { return a.rfind("forced", 0) == 0; });
    // If the requested icon was not selected, a commit would only repeat the remembered method.
    // The dialog is cancelled instead, and the special exception tells the caller that forcing
    // does not work here.
    if (!forced) {
      _send_text_command_quietly(app, "NuCommands.CancelCmd");
      _pump(app);
      throw ForceSelectUnavailable(attempt.used_id);
    }
  }
  // Read right before the commit, as the caller permits an undo only if the timeline then grows by
  // exactly one step.
  attempt.timeline_before = _timeline_count(app);
  app->executeTextCommand("NuCommands.CommitCmd");
  SettledBodies found;
  try {
    // Waits at least 1 second even if less is asked for, scans every 0.1 s and expects at most one
    // body per selected mesh.
    found = wait_for_new_bodies(app, ui, root_comp, before, attempt.used_id, std::max(1.0, wait_seconds), 0.1,
                                static_cast<std::size_t>(added));
  } catch (const UserAbort&) {
    // The attempt leaves nothing half made behind it.
    _delete_bodies(_new_brep_bodies(root_comp, before));
    throw;
  }
  absorb_failure([&] { _active_selections(ui)->clear(); });
  // With 2 meshes selected, a third new body ends up here. The command is cancelled before the
  // bodies are deleted, so that it cannot go on adding more.
  if (found.over_expected) {
    _send_text_command_quietly(app, "NuCommands.CancelCmd");
    _delete_bodies(found.bodies);
    throw std::runtime_error(_tr("メッシュ変換が想定より多いBRepを生成しました（command=" + attempt.used_id + " / " +
                                     std::to_string(found.bodies.size()) + " > " + std::to_string(added) + "）。",
                                 "Convert Mesh created more BRep bodies than meshes (command=" + attempt.used_id +
                                     " / " + std::to_string(found.bodies.size()) + " > " + std::to_string(added) + ")."));
  }
  if (!found.bodies.empty()) {
    attempt.bodies = std::move(found.bodies);
    return attempt;
  }
  // Nothing appeared in time, so the command may still be open; it is cancelled before the error
  // goes out with the probe's findings.
  _send_text_command_quietly(app, "NuCommands.CancelCmd");
  const auto& probe = state()._mesh_convert_probe;
  const std::string wait = zr_vantro_engine::py_repr(wait_seconds);
  throw std::runtime_error(_tr("メッシュ変換がBRepを生成しませんでした（command=" + attempt.used_id + " / wait=" + wait +
                                   "s / method=" + probe.status + " / preset=" + list_text(probe.applied) + "）。",
                               "Convert Mesh did not create a BRep (command=" + attempt.used_id + " / wait=" + wait +
                                   "s / method=" + probe.status + " / preset=" + list_text(probe.applied) + ")."));
}

// True means that the undo was issued and events pumped without an error, not that the model
// really went back. The caller therefore deletes the rejected bodies in either case.
bool _undo_once(const Ptr<platform::Application>& app) {
  try {
    if (!app) throw platform::HostError("no application");
    app->executeTextCommand("Commands.Start UndoCommand");
    app->doEvents();
    _sleep_quietly(0.1);
    app->doEvents();
    return true;
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (const std::exception& e) {
    _log(std::string("Undo after wrong Convert Mesh method failed: ") + e.what());
  } catch (...) {
    _log("Undo after wrong Convert Mesh method failed: unknown error");
  }
  return false;
}

// ---- the conversion ---------------------------------------------------------------------------

namespace {

// The largest face count among the bodies. It is 0 for an empty list, which would pass a limit of
// 4, so callers also test that there are bodies.
int worst_face_count(const std::vector<Ptr<platform::BRepBody>>& bodies) {
  int worst = 0;
  for (const auto& b : bodies) worst = std::max(worst, _face_count(b));
  return worst;
}

void name_and_show(const std::vector<Ptr<platform::BRepBody>>& bodies) {
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    char name[40];
    // Forty bytes are enough for any index: 12 characters of prefix, up to 20 digits of a 64-bit
    // number and the terminator make 33.
    std::snprintf(name, sizeof name, "ZR_MeshBRep_%03zu", i + 1);
    _name_body(bodies[i], name);
    _show_body(bodies[i]);
  }
}

// An entry without an index leaves the method to the text match and the remembered setting. The
// label is used in logs and messages only.
struct PlanEntry {
  std::optional<int> index;
  std::string label;
};

// Indices count from 0 and labels from 1, so forced(2) reads as icon #3. The attempts go: no
// forcing, then the first, third and second icon.
std::vector<PlanEntry> method_plan() {
  auto forced = [](int idx) {
    const std::string n = std::to_string(idx + 1);
    return PlanEntry{idx, _tr("方法アイコン#" + n + "を強制選択", "forced method icon #" + n)};
  };
  return {PlanEntry{std::nullopt, _tr("テキスト一致／前回設定", "text match / remembered setting")}, forced(0), forced(2),
          forced(1)};
}

}  // namespace

MeshBrepConversion _convert_meshbody_to_brep(const Ptr<platform::Application>& app,
                                             const Ptr<platform::UserInterface>& ui,
                                             const Ptr<platform::Component>& root_comp,
                                             const std::vector<Ptr<platform::MeshBody>>& mesh_bodies, bool commit,
                                             double wait_seconds) {
  // Opens the dialog and returns no bodies. This happens before the hook scope exists, so the
  // handlers stay attached for the dialog that is still open.
  if (!commit) return {{}, _open_mesh_convert_dialog(app, ui, mesh_bodies)};
  // The preset hooks live as long as this conversion, the user's first setup included.
  PresetHookScope hooks(kMeshConvertHookKind);
  auto& s = state();
  std::exception_ptr last_error;
  for (const auto& entry : method_plan()) {
    // Has to be in state before the attempt, where the created handler reads it. Each way out of
    // the attempt resets it, so the manual setup or a later dialog is not forced.
    s._mesh_convert_forced_index = entry.index;
    MeshConvertAttempt attempt;
    try {
      attempt = _convert_meshbody_to_brep_once(app, ui, root_comp, mesh_bodies, wait_seconds);
    } catch (const UserAbort&) {
      s._mesh_convert_forced_index.reset();
      throw;
    } catch (const ForceSelectUnavailable& e) {
      s._mesh_convert_forced_index.reset();
      _log("Convert Mesh method row unavailable (" + entry.label + "): " + e.what());
      last_error = std::current_exception();
      // If the row cannot be driven for one icon, the other icons have no better chance; the rest
      // of the plan is skipped and the user is asked.
      break;
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      s._mesh_convert_forced_index.reset();
      throw;
    } catch (...) {
      s._mesh_convert_forced_index.reset();
      last_error = std::current_exception();
      _log("Convert Mesh attempt (" + entry.label + ") raised: " + error_message(last_error));
      // Any other failure costs only this entry. It is kept in last_error so that the final
      // message can quote it.
      continue;
    }
    s._mesh_convert_forced_index.reset();
    const int worst = worst_face_count(attempt.bodies);
    // The limit applies to the worst body: face counts of 1, 1 and 6 reject the whole attempt,
    // while 1, 1 and 4 are accepted.
    if (!attempt.bodies.empty() && worst <= 4) {
      name_and_show(attempt.bodies);
      _log("Convert Mesh accepted via " + attempt.used_id + " (" + entry.label + ") / maxFacesPerBody=" +
           std::to_string(worst) + " / probe=" + s._mesh_convert_probe.status);
      std::string preset;
      const auto& applied = s._mesh_convert_probe.applied;
      if (!applied.empty()) {
        std::string joined;
        for (std::size_t i = 0; i < applied.size(); ++i) joined += (i ? "; " : "") + applied[i];
        // The settings are shortened to 160 characters, since they become part of the returned
        // method text.
        preset = " / preset=" + cut(joined, 160);
      }
      return {attempt.bodies, attempt.used_id + " / " + entry.label + preset};
    }
    _log("Convert Mesh rejected: " + std::to_string(worst) + " faces/body via " + attempt.used_id + " (" + entry.label +
         ") -> undo and retry");
    // Undo only what this attempt committed: the timeline must have grown by exactly its one
    // command; otherwise an undo would take back some earlier step of the user's.
    const auto timeline_now = _timeline_count(app);
    bool undone = false;
    // With 7 steps before the commit, 8 now allows the undo; 7, 9 or a count that could not be
    // read does not.
    if (attempt.timeline_before && timeline_now && *timeline_now == *attempt.timeline_before + 1) {
      undone = _undo_once(app);
    } else {
      _log("Convert Mesh result not undone: the timeline did not grow by this attempt alone.");
    }
    _pump(app);
    // Runs after an undo as well. Bodies the undo has already removed are no longer valid and are
    // skipped; the rest would otherwise stay in the design beside the next attempt's.
    _delete_bodies(attempt.bodies);
    _pump(app);
    const std::string w = std::to_string(worst);
    // The error is stored without being thrown, because the loop goes on; it is only quoted if the
    // manual setup fails too.
    last_error = std::make_exception_ptr(std::runtime_error(
        _tr("有機的一面化ではない変換（最大" + w + "面/Body、試行=" + entry.label + "）。",
            "Conversion was not consolidated Organic BRep (max " + w + " faces/body, attempt=" + entry.label + ").")));
    if (!undone) _log("Wrong-method result removed directly because Undo was unavailable.");
  }
  auto manual = _convert_meshbody_to_brep_interactive(app, ui, root_comp, mesh_bodies, wait_seconds);
  // The user's result must meet the same limit of 4 faces per body, otherwise it is deleted and
  // the call throws.
  const int worst = worst_face_count(manual.brep_bodies);
  if (!manual.brep_bodies.empty() && worst <= 4) {
    name_and_show(manual.brep_bodies);
    _log("Convert Mesh accepted via interactive setup / maxFacesPerBody=" + std::to_string(worst));
    return manual;
  }
  _delete_bodies(manual.brep_bodies);
  const std::string w = std::to_string(worst);
  const std::string prev = last_error ? error_message(last_error) : "None";
  throw std::runtime_error(_tr("有機的一面化のメッシュ変換に到達できませんでした（手動設定後も最大" + w + "面/Body）。\n"
                                   "方法=有機的、解像度=高、精度=最高を確認してください。\n詳細ログ: " +
                                   s.LOG_PATH + "\n直前エラー: " + prev,
                               "A consolidated Organic conversion could not be reached (still max " + w +
                                   " faces/body after manual setup).\nConfirm Method=Organic, Resolution=High and "
                                   "Accuracy=Highest.\nDetailed log: " +
                                   s.LOG_PATH + "\nPrevious error: " + prev));
}

// ---- the user's first setup -------------------------------------------------------------------

MeshBrepConversion _convert_meshbody_to_brep_interactive(const Ptr<platform::Application>& app,
                                                         const Ptr<platform::UserInterface>& ui,
                                                         const Ptr<platform::Component>& root_comp,
                                                         const std::vector<Ptr<platform::MeshBody>>& mesh_bodies,
                                                         double wait_seconds) {
  const auto meshes = required_meshes(mesh_bodies);
  const std::string text = _tr(
      "このFusionビルドでは「メッシュを変換」の方法をスクリプトから確実に設定できません。\n\n"
      "これからダイアログを開くので、次を選択してOKを押してください。\n  操作 = パラメトリック\n  方法 = 有機的\n"
      "  解像度 = 高（右端）\n  精度 = 最高（右端）\n\nOK後は自動で続行します。待機中はESC長押しで中止できます。\n"
      "設定はFusionに記憶され、次回から自動処理されます。",
      "This Fusion build does not expose enough of Convert Mesh to set the method reliably.\n\n"
      "In the dialog that opens, select:\n  Operation = Parametric\n  Method = Organic\n  Resolution = High (rightmost)\n"
      "  Accuracy = Highest (rightmost)\n\nClick OK to continue automatically. Hold ESC to cancel while waiting.\n"
      "Fusion remembers these settings for later runs.");
  // The message box comes before the baseline, so a body that exists when the user closes it
  // counts as old and is not taken or deleted as a result.
  require_handle(ui, "user interface")
      ->messageBox(text, _tr("ZR Vantro - メッシュ変換の初回設定", "ZR Vantro - First Convert Mesh setup"));
  const auto before = body_baseline(root_comp);
  _activate_design_workspace(app, ui);
  const int added = select_meshes(ui, meshes, "MeshBody selection for Convert Mesh failed: ");
  if (added < 1) {
    throw std::runtime_error(_tr("MeshBodyを選択できません（BaseFeature内メッシュは変換できません）。",
                                 "The MeshBody could not be selected (a BaseFeature mesh cannot be converted)."));
  }
  // No commit is sent after this start: the user's OK in the dialog does that, and the loop below
  // only watches for the outcome.
  const auto started = _start_command_with_fallback(app, {kMeshConvertCommandId}, {"mesh"}, std::vector<std::string>{"convert"},
                                                    kMeshConvertNotDiscovered);
  _pump(app);
  const std::string label = started.used_id + " / " + _tr("手動初回設定（Fusionに記憶）", "manual first-time setup (remembered by Fusion)");
  const double start = platform::monotonic_seconds();
  // The user gets at least 10 seconds, however short the requested wait.
  const double limit = std::max(10.0, wait_seconds);
  // The grace period covers the time when the command is inactive and no body has appeared, which
  // can mean a cancel or a result still on its way.
  bool grace_running = false;
  double grace_start = 0.0;
  std::vector<std::string> last;
  bool seen = false;
  while (platform::monotonic_seconds() - start <= limit) {
    _pump(app);
    _check_abort(app);
    _sleep_quietly(0.15);
    auto scan = _new_brep_bodies(root_comp, before);
    const bool active = _command_is_active(ui, started.used_id);
    if (!scan.empty()) {
      // The user's conversion may deliver its bodies over several pumps: take them once two
      // scans agree and the command has ended.
      if (seen && tokens_of(scan) == last && !active) return {scan, label};
      seen = true;
      last = tokens_of(scan);
      continue;
    }
    if (active) {
      // The command is active again, so an earlier gap was no cancel and the grace period starts
      // afresh next time.
      grace_running = false;
      continue;
    }
    const double now = platform::monotonic_seconds();
    // The first idle round starts the clock, later ones test it: idle from second 5, the wait is
    // given up just after second 65. If the overall limit is shorter, the timeout below comes
    // first.
    if (!grace_running) {
      grace_running = true;
      grace_start = now;
    } else if (now - grace_start > 60.0) {
      throw std::runtime_error(_tr("「メッシュを変換」がキャンセルされたか、BRepが生成されませんでした。",
                                   "Convert Mesh was cancelled or did not create a BRep body."));
    }
  }
  // One last scan after the time limit takes bodies that are there even though two scans had not
  // agreed or the command was still active. Only when nothing is found is the command cancelled.
  auto late = _new_brep_bodies(root_comp, before);
  if (!late.empty()) return {late, label};
  _send_text_command_quietly(app, "NuCommands.CancelCmd");
  const std::string secs = std::to_string(static_cast<long long>(wait_seconds));
  throw std::runtime_error(_tr("「メッシュを変換」の完了待ちが" + secs + "秒でタイムアウトしました。",
                               "Timed out after " + secs + " seconds while waiting for Convert Mesh."));
}

// ---- the dialog for the user ------------------------------------------------------------------

std::string _open_mesh_convert_dialog(const Ptr<platform::Application>& app, const Ptr<platform::UserInterface>& ui,
                                      const std::vector<Ptr<platform::MeshBody>>& mesh_bodies) {
  // Prepares selection, preset and dialog, and leaves the commit to the user. No baseline is
  // needed, as nothing is awaited or deleted here.
  const auto meshes = valid_meshes(mesh_bodies);
  if (meshes.empty()) throw std::runtime_error(_tr("変換対象のMeshBodyが見つかりません", "No target MeshBody found."));
  _activate_design_workspace(app, ui);
  const int added = select_meshes(ui, meshes, "mesh selection for Convert Mesh dialog failed: ");
  if (added < 1) {
    throw std::runtime_error(_tr("MeshBodyを選択できません（BaseFeature内メッシュは選択不可）",
                                 "Could not select the MeshBody (meshes inside a BaseFeature cannot be selected)."));
  }
  // As in an attempt, the handlers must be attached before the command starts, or the dialog would
  // open without the preset.
  _attach_mesh_convert_preset_handlers(app, ui);
  const auto started = _start_command_with_fallback(app, {kMeshConvertCommandId}, {"mesh"}, std::vector<std::string>{"convert"},
                                                    kMeshConvertNotDiscovered);
  // Pumps events for about 0.18 s so that the dialog can open and its handler can run before
  // control returns to the caller.
  for (int i = 0; i < 6; ++i) {
    app->doEvents();
    _sleep_quietly(0.03);
  }
  return started.used_id;
}

}  // namespace zr_vx_core
