/*
 * Drives the host application's own commands: starts them, recognises dialog rows and list items
 * by their text, selects items and hooks command-created events. Command ids come from the caller
 * first and from the host's command listing second, both for starting and for hooking. For
 * matching, an item is read into one text, normalised and searched for words. Connected hooks live
 * in state()._native_hooks, which connecting, listing and removing share. Many host calls run
 * through absorb_failure or a local catch, so that a failure costs one step; the local handlers
 * pass EngineInterrupt on, and only PresetHookScope's destructor stops it.
 */
#include "zr_vx_core/host/native_commands.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "platform/api/clock.hpp"
#include "platform/api/native_ui.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/language.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zr_vx_core {
namespace {

std::string lower_ascii(std::string s) {
  // The cast matters: std::tolower is undefined for a negative char, which the bytes of UTF-8 text
  // can be.
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// An empty word is found in every text, so it satisfies any wanted list and, in exclude_any, drops
// every id.
bool contains(const std::string& text, const std::string& word) { return text.find(word) != std::string::npos; }

}  // namespace

// ---- command start ----------------------------------------------------------------------------

std::vector<std::string> _discover_command_ids(const platform::Ptr<platform::Application>& app,
                                               const std::vector<std::string>& must_contain_all,
                                               const std::optional<std::vector<std::string>>& extra_any, int limit,
                                               const std::vector<std::string>& exclude_any) {
  std::string listing;
  try {
    if (!app) throw platform::HostError("no application");
    listing = app->executeTextCommand("DebugCommands.ListCommandDefinitions");
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (const std::exception& e) {
    _log(std::string("ListCommandDefinitions failed: ") + e.what());
    return {};
  } catch (...) {
    _log("ListCommandDefinitions failed: unknown error");
    return {};
  }
  std::vector<std::string> out;
  std::istringstream in(listing);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string token;
    if (!(words >> token)) continue;  // blank lines are not counted
    // Only the listed id is lowered, so the words to match have to be in lower case; the id goes
    // into the result with its own spelling.
    const std::string low = lower_ascii(token);
    bool ok = std::all_of(must_contain_all.begin(), must_contain_all.end(),
                          [&](const std::string& w) { return contains(low, w); });
    // A missing list and an empty one both mean no condition; any_of over an empty list would be
    // false and refuse every id.
    if (ok && extra_any && !extra_any->empty()) {
      ok = std::any_of(extra_any->begin(), extra_any->end(), [&](const std::string& w) { return contains(low, w); });
    }
    if (ok) ok = std::none_of(exclude_any.begin(), exclude_any.end(), [&](const std::string& w) { return contains(low, w); });
    if (ok) out.push_back(token);
    if (static_cast<int>(out.size()) >= limit) break;
  }
  return out;
}

CommandStartResult _start_command_with_fallback(const platform::Ptr<platform::Application>& app,
                                                const std::vector<std::string>& primary_ids,
                                                const std::vector<std::string>& discover_all,
                                                const std::optional<std::vector<std::string>>& discover_any,
                                                const std::vector<std::string>& discover_exclude) {
  std::vector<std::string> tried;
  std::optional<std::string> last_error;
  // Success means only that the text command did not throw. Each id goes into tried before the
  // call, so failed ids can appear in the error text and are not repeated from discovery.
  auto attempt = [&](const std::string& id, const char* failure_prefix) -> bool {
    tried.push_back(id);
    try {
      if (!app) throw platform::HostError("no application");
      app->executeTextCommand("Commands.Start " + id);
      return true;
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (const std::exception& e) {
      last_error = e.what();
    } catch (...) {
      last_error = "unknown error";
    }
    _log(std::string(failure_prefix) + id + " failed: " + *last_error);
    _pump(app);
    return false;
  };
  for (const auto& id : primary_ids) {
    if (attempt(id, "Commands.Start ")) return {id, tried};
  }
  // The listing is requested once, and only after every primary id has failed, so a start that
  // works at once does not pay for it.
  for (const auto& id : _discover_command_ids(app, discover_all, discover_any, 40, discover_exclude)) {
    if (std::find(tried.begin(), tried.end(), id) != tried.end()) continue;
    if (attempt(id, "discovered candidate ")) {
      _log("command started via discovered id: " + id);
      return {id, tried};
    }
  }
  const std::vector<std::string> first(tried.begin(), tried.begin() + std::min<std::size_t>(tried.size(), 8));
  const std::string listed = join(first, ", ");
  const std::string err = last_error.value_or("None");
  throw std::runtime_error(_tr("コマンド開始不可（試行: " + listed + "）: " + err,
                               "Could not start the command (tried: " + listed + "): " + err));
}

bool _esc_pressed() {
  return absorb_failure(
      [] {
        // 27 is the virtual-key code of ESC, and bit 0x8000 is set while the key is down. A
        // missing keyboard or a failed read counts as not pressed.
        auto keyboard = platform::Keyboard::get();
        return keyboard && (keyboard->asyncKeyState(27) & 0x8000) != 0;
      },
      false);
}

void _check_abort(const platform::Ptr<platform::Application>& app) {
  if (!_esc_pressed()) return;
  // The running command is cancelled before the throw, as control does not come back here; the
  // quiet form keeps a failed cancel from replacing UserAbort with another error.
  _send_text_command_quietly(app, "NuCommands.CancelCmd");
  throw UserAbort(_tr("ESCキーにより中止しました。", "Operation cancelled with the ESC key."));
}

bool _send_text_command_quietly(const platform::Ptr<platform::Application>& app, const std::string& text) {
  return absorb_failure([&] {
    if (!app) throw platform::HostError("no application");
    app->executeTextCommand(text);
  });
}

void _pump(const platform::Ptr<platform::Application>& app) {
  absorb_failure([&] {
    if (app) app->doEvents();
  });
}

void _sleep_quietly(double seconds) {
  absorb_failure([&] { platform::sleep_seconds(seconds); });
}

bool _command_is_active(const platform::Ptr<platform::UserInterface>& ui, const std::string& used_id) {
  const std::string active = absorb_failure([&] { return ui ? ui->activeCommand() : std::string(); }, std::string());
  // A substring test: the used id Foo also counts as active while FooEdit runs. The empty check is
  // needed because find reports an empty id in any text.
  return !used_id.empty() && active.find(used_id) != std::string::npos;
}

int _add_meshes_to_selection(const platform::Ptr<platform::UserInterface>& ui,
                             const std::vector<platform::Ptr<platform::MeshBody>>& meshes, const std::string& failure_prefix,
                             bool show_first) {
  int added = 0;
  for (const auto& m : meshes) {
    if (show_first && m) {
      absorb_failure([&] { m->isLightBulbOn(true); });
      absorb_failure([&] { m->isSelectable(true); });
    }
    try {
      // Fetched afresh for each mesh and inside the try, so a missing selection or a refused body
      // costs one log line and the remaining meshes still get their turn.
      auto sel = ui ? ui->activeSelections() : nullptr;
      if (!sel) throw platform::HostError("no active selection");
      sel->add(m);
      ++added;
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
      _log(failure_prefix + error_message(std::current_exception()));
    }
  }
  return added;
}

// ---- native dialog matching -------------------------------------------------------------------

std::optional<platform::Ptr<platform::CommandInputs>> _command_inputs_of(const platform::Ptr<platform::Command>& command) {
  // nullopt means no command or a failed read. A command that answers with a null collection still
  // gives an engaged optional, so callers have to test both levels.
  try {
    if (!command) return std::nullopt;
    return command->commandInputs();
  } catch (...) {
    rethrow_interrupt();
    return std::nullopt;
  }
}

std::string _norm_text_for_match(const std::string& value) {
  // Reports in len how many bytes the blank at i takes. Near the end of s, compare looks at fewer
  // bytes and simply finds no match.
  auto is_space = [](const std::string& s, std::size_t i, std::size_t& len) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      len = 1;
      return true;
    }
    // The ideographic space U+3000 (E3 80 80) and the no-break space U+00A0 (C2 A0).
    if (s.compare(i, 3, "\xE3\x80\x80") == 0) {
      len = 3;
      return true;
    }
    if (s.compare(i, 2, "\xC2\xA0") == 0) {
      len = 2;
      return true;
    }
    return false;
  };
  std::size_t b = 0, len = 0;
  while (b < value.size() && is_space(value, b, len)) b += len;
  std::size_t e = value.size();
  while (e > b) {
    bool trimmed = false;
    // Blanks differ in byte length, so from the back each width is tried and counts only when the
    // blank starting there has exactly that length. In "a bc", width 3 lands on the blank, but its
    // length is 1, so "bc" is kept. The test against b + k stops the cut from reaching before b.
    for (std::size_t k : {1u, 2u, 3u}) {
      if (e >= b + k && is_space(value, e - k, len) && len == k) {
        e -= k;
        trimmed = true;
        break;
      }
    }
    if (!trimmed) break;
  }
  return lower_ascii(value.substr(b, e - b));
}

namespace {

// Each property is read on its own, so one that fails drops out alone. Empty texts are left out
// too and add no double blanks to the joined text.
template <class Fn>
void add_text(std::vector<std::string>& parts, Fn&& read) {
  auto text = absorb_failure([&] { return std::optional<std::string>(read()); }, std::optional<std::string>());
  if (text && !text->empty()) parts.push_back(*text);
}

}  // namespace

std::string _input_text_blob(const platform::Ptr<platform::CommandInput>& inp) {
  std::vector<std::string> parts;
  if (!inp) return "";
  add_text(parts, [&] { return inp->id(); });
  if (auto d = std::dynamic_pointer_cast<platform::DescribedCommandInput>(inp)) {
    add_text(parts, [&] { return d->name(); });
    add_text(parts, [&] { return d->tooltip(); });
    add_text(parts, [&] { return d->objectType(); });
    add_text(parts, [&] { return d->classType(); });
  }
  return join(parts, " ");
}

std::string _item_text_blob(const platform::Ptr<platform::ListItem>& item) {
  std::vector<std::string> parts;
  if (!item) return "";
  add_text(parts, [&] { return item->name(); });
  add_text(parts, [&] { return item->icon(); });  // the item's resource folder
  return join(parts, " ");
}

namespace {

// Walks one collection; false when the visitor ended the walk.
bool walk(const platform::Ptr<platform::CommandInputs>& inputs,
          const std::function<bool(const platform::Ptr<platform::CommandInput>&)>& visit) {
  if (!inputs) return true;
  const std::size_t n = absorb_failure([&] { return inputs->count(); }, std::size_t{0});
  for (std::size_t i = 0; i < n; ++i) {
    auto inp = absorb_failure([&] { return inputs->item(i); }, platform::Ptr<platform::CommandInput>());
    if (!inp) continue;
    // Depth first, parent before children. A false travels up through go_on at each level and ends
    // the whole walk.
    if (!visit(inp)) return false;
    bool go_on = true;
    // For nested inputs visit runs inside this try as well, so a visitor ends the walk by
    // returning false; an exception other than the interrupt would end only the subtree.
    try {
      auto children = inp->children();
      if (children) go_on = walk(children, visit);
    } catch (...) {
      rethrow_interrupt();  // a failing subtree ends that subtree only
    }
    if (!go_on) return false;
  }
  return true;
}

}  // namespace

void _iter_command_inputs_recursive(const platform::Ptr<platform::CommandInputs>& inputs,
                                    const std::function<bool(const platform::Ptr<platform::CommandInput>&)>& visit) {
  walk(inputs, visit);
}

platform::Ptr<platform::ListItems> _list_items_of(const platform::Ptr<platform::CommandInput>& inp) {
  auto row = std::dynamic_pointer_cast<platform::ListCommandInput>(inp);
  if (!row) return nullptr;
  return absorb_failure([&] { return row->listItems(); }, platform::Ptr<platform::ListItems>());
}

bool _select_item(const platform::Ptr<platform::CommandInput>& inp, const platform::Ptr<platform::ListItem>& item) {
  if (absorb_failure([&] { return item->isSelected(true); }, false)) return true;
  auto row = std::dynamic_pointer_cast<platform::ChoiceCommandInput>(inp);
  return row && absorb_failure([&] { return row->selectedItem(item); }, false);
}

std::string _try_select_choice_input(const platform::Ptr<platform::CommandInput>& inp,
                                     const std::vector<std::string>& wanted_words) {
  auto items = _list_items_of(inp);
  if (!items) return "";
  const auto count = absorb_failure([&] { return static_cast<long long>(items->count()); }, 0LL);
  if (count <= 0) return "";
  std::vector<std::string> wanted;
  for (const auto& w : wanted_words) {
    auto m = _norm_text_for_match(w);
    if (!m.empty()) wanted.push_back(m);
  }
  const bool medium_fallback = std::find(wanted_words.begin(), wanted_words.end(), "中") != wanted_words.end();
  // The second pass runs only when 中 is among the wanted words and the first pass found no item.
  // For items named Low, Medium and High without icons and the single word 中, pass 1 finds nothing
  // and pass 2 picks Medium.
  for (int pass = 1; pass <= 2; ++pass) {
    if (pass == 2 && !medium_fallback) break;
    for (long long i = 0; i < count; ++i) {
      auto item = absorb_failure([&] { return items->item(static_cast<std::size_t>(i)); },
                                 platform::Ptr<platform::ListItem>());
      if (!item) continue;
      const std::string blob = _item_text_blob(item);
      const std::string text = _norm_text_for_match(blob);
      if (text.empty()) continue;
      const bool hit = pass == 1 ? std::any_of(wanted.begin(), wanted.end(), [&](const std::string& w) { return contains(text, w); })
                                 : contains(text, "中") || contains(text, "medium");
      if (!hit) continue;
      // The first hit settles the matter: if it cannot be selected, the result is empty and later
      // items are not tried. On success blob is not empty, since its normalised text was not.
      return _select_item(inp, item) ? blob : "";
    }
  }
  return "";
}

std::string _select_last_item(const platform::Ptr<platform::CommandInput>& inp) {
  auto row = std::dynamic_pointer_cast<platform::ListCommandInput>(inp);
  if (!row) return "";
  auto items = row->listItems();  // only an absent row counts as nothing to select
  if (!items) return "";
  const auto count = absorb_failure([&] { return static_cast<long long>(items->count()); }, 0LL);
  if (count <= 0) return "";
  auto item = absorb_failure([&] { return items->item(static_cast<std::size_t>(count - 1)); },
                             platform::Ptr<platform::ListItem>());
  if (!item || !_select_item(inp, item)) return "";
  const std::string blob = _item_text_blob(item);
  if (!blob.empty()) return blob;
  // An empty result means nothing was selected, so an item without readable text is named by its
  // position: with three items, index 2 gives "(rightmost #3/3)".
  const std::string n = std::to_string(count);
  return "(rightmost #" + n + "/" + n + ")";
}

// ---- preset hooks -----------------------------------------------------------------------------

namespace {

void disconnect_quietly(const NativeHook& hook) {
  absorb_failure([&] {
    if (hook.disconnect) hook.disconnect();
  });
}

}  // namespace

bool _connect_preset_hook(const platform::Ptr<platform::UserInterface>& ui, const std::string& command_id,
                          const std::string& kind, const platform::Ptr<platform::CommandCreatedEventHandler>& handler) {
  if (!ui) throw platform::HostError("no user interface");
  auto defs = ui->commandDefinitions();
  if (!defs) throw platform::HostError("no command definitions");
  auto def = defs->itemById(command_id);
  if (!def) return false;
  // Earlier hooks of the same command and kind are disconnected first, otherwise each repeated
  // call would add one more handler to the event. This comes after the definition lookup, so an
  // unknown command leaves the list as it was.
  auto& hooks = state()._native_hooks;
  for (auto it = hooks.begin(); it != hooks.end();) {
    if (it->command_id == command_id && it->kind == kind) {
      disconnect_quietly(*it);
      it = hooks.erase(it);
    } else {
      ++it;
    }
  }
  auto event = def->commandCreated();
  if (!event) throw platform::HostError("no command-created event for " + command_id);
  event->add(handler);
  // Weak references keep the disconnect function from extending the life of the event or the
  // handler; when either is gone, disconnecting does nothing.
  std::weak_ptr<platform::CommandCreatedEvent> weak_event = event;
  std::weak_ptr<platform::CommandCreatedEventHandler> weak_handler = handler;
  hooks.push_back(NativeHook{command_id, kind, handler, [weak_event, weak_handler] {
                               auto ev = weak_event.lock();
                               auto h = weak_handler.lock();
                               if (ev && h) ev->remove(h);
                             }});
  return true;
}

std::vector<std::string> _hook_command_family(
    const platform::Ptr<platform::Application>& app, const platform::Ptr<platform::UserInterface>& ui,
    std::vector<std::string> ids, const std::vector<std::string>& must_contain_all, const std::vector<std::string>& extra_any,
    std::size_t cap, const std::string& kind,
    const std::function<platform::Ptr<platform::CommandCreatedEventHandler>()>& make_handler,
    const std::string& failure_prefix, const std::vector<std::string>& exclude_any) {
  try {
    for (const auto& id : _discover_command_ids(app, must_contain_all, extra_any, 40, exclude_any)) {
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
  } catch (...) {
    rethrow_interrupt();  // a failed discovery leaves the ids found so far
  }
  // The caller's ids stand in front, so the cap cuts discovered ones first: three given ids, five
  // new ones found and a cap of 4 leave the three and one found id.
  if (ids.size() > cap) ids.resize(cap);
  std::vector<std::string> hooked;
  for (const auto& id : ids) {
    try {
      // make_handler is called anew for each id, even one the host turns out not to know; such an
      // id gives false and is left out without a log line.
      if (_connect_preset_hook(ui, id, kind, make_handler())) hooked.push_back(id);
    } catch (const zr_vantro_engine::EngineInterrupt&) {
      throw;
    } catch (...) {
      _log(failure_prefix + id + ": " + error_message(std::current_exception()));
    }
  }
  return hooked;
}

void _remove_preset_hooks(const std::string& kind) {
  auto& hooks = state()._native_hooks;
  for (auto it = hooks.begin(); it != hooks.end();) {
    if (it->kind == kind) {
      disconnect_quietly(*it);
      it = hooks.erase(it);
    } else {
      ++it;
    }
  }
}

std::vector<std::string> _preset_hook_ids(const std::string& kind) {
  std::vector<std::string> out;
  for (const auto& h : state()._native_hooks) {
    // The ids come in order of connection, because new hooks are appended and erasing keeps the
    // order.
    if (h.kind == kind) out.push_back(h.command_id);
  }
  return out;
}

PresetHookScope::~PresetHookScope() {
  // The removal swallows host failures itself; nothing else it does can fail.
  try {
    // Removal goes by kind, so hooks of that kind connected outside this scope are removed too.
    _remove_preset_hooks(kind_);
  } catch (...) {  // interrupt ends here: a destructor cannot pass an error on
  }
}

}  // namespace zr_vx_core
