#pragma once
// Starting the host's own commands by id, the Esc way out of their waits, matching and
// filling their native dialogs, and the add-in's preset hooks on their created events.
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/api/application.hpp"
#include "platform/api/mesh_body.hpp"
#include "platform/api/native_inputs.hpp"
#include "platform/api/ui.hpp"

namespace zr_vx_core {

// ---- command start ----------------------------------------------------------------------------

struct CommandStartResult {
  std::string used_id;
  std::vector<std::string> tried;
};

// Ids of the host's command listing whose lower-cased id holds every word of
// `must_contain_all` and, when `extra_any` is given and not empty, one of its words, and none
// of the words of `exclude_any`; at most `limit`, in listing order. Empty when the listing
// fails (logged).
std::vector<std::string> _discover_command_ids(const platform::Ptr<platform::Application>& app,
                                               const std::vector<std::string>& must_contain_all,
                                               const std::optional<std::vector<std::string>>& extra_any = std::nullopt,
                                               int limit = 40, const std::vector<std::string>& exclude_any = {});

// Starts the first of `primary_ids` the host accepts, else the first accepted id the listing
// search finds (ids holding a word of `discover_exclude` are not taken). Throws
// std::runtime_error naming the ids tried and the last error.
CommandStartResult _start_command_with_fallback(const platform::Ptr<platform::Application>& app,
                                                const std::vector<std::string>& primary_ids,
                                                const std::vector<std::string>& discover_all,
                                                const std::optional<std::vector<std::string>>& discover_any = std::nullopt,
                                                const std::vector<std::string>& discover_exclude = {});

// True while the Esc key is held; false when the key state cannot be read.
bool _esc_pressed();
// While Esc is held: cancels the host's active command and throws UserAbort.
void _check_abort(const platform::Ptr<platform::Application>& app);

// Sends one text command; its failure is swallowed (an interrupt passes). True when it ran.
bool _send_text_command_quietly(const platform::Ptr<platform::Application>& app, const std::string& text);
// One pump of the host's events; a failure is swallowed.
void _pump(const platform::Ptr<platform::Application>& app);
// Sleeps on the host's clock; a failure is swallowed.
void _sleep_quietly(double seconds);
// Whether the host's active command is still the one started as `used_id`; false when it
// cannot be read.
bool _command_is_active(const platform::Ptr<platform::UserInterface>& ui, const std::string& used_id);
// Adds each mesh to the active selection (first turning its light bulb on and making it
// selectable when `show_first`); a mesh the host refuses is logged as "<failure_prefix><error>"
// and skipped. Answers how many were added. The selection is not cleared here.
int _add_meshes_to_selection(const platform::Ptr<platform::UserInterface>& ui,
                             const std::vector<platform::Ptr<platform::MeshBody>>& meshes, const std::string& failure_prefix,
                             bool show_first);

// ---- native dialog matching -------------------------------------------------------------------

// The dialog's inputs, or no value when they cannot be read.
std::optional<platform::Ptr<platform::CommandInputs>> _command_inputs_of(const platform::Ptr<platform::Command>& command);
// Trimmed, lower-cased text; empty for an empty text.
std::string _norm_text_for_match(const std::string& value);
// The readable texts of an input (id, name, tooltip, objectType, classType) joined by " ".
std::string _input_text_blob(const platform::Ptr<platform::CommandInput>& inp);
// The readable texts of a list item (its name, its icon folder) joined by " ".
std::string _item_text_blob(const platform::Ptr<platform::ListItem>& item);
// Calls `visit` with every input of the collection and of its nested collections, depth
// first, a parent before its children; each collection is read when the walk reaches it.
// `visit` answers false to end the walk.
void _iter_command_inputs_recursive(const platform::Ptr<platform::CommandInputs>& inputs,
                                    const std::function<bool(const platform::Ptr<platform::CommandInput>&)>& visit);
// The input's list items, or none when it has no row (or the row cannot be read).
platform::Ptr<platform::ListItems> _list_items_of(const platform::Ptr<platform::CommandInput>& inp);
// Selects the first item whose text holds a wanted word (for "中", also "medium") and
// answers its text blob; empty when nothing was selected.
std::string _try_select_choice_input(const platform::Ptr<platform::CommandInput>& inp,
                                     const std::vector<std::string>& wanted_words);
// Selects the row's last item; answers its blob, "(rightmost #n/n)" for a blob-less item, or
// empty when nothing was selected.
std::string _select_last_item(const platform::Ptr<platform::CommandInput>& inp);
// Selects the item: isSelected, else the row's selectedItem. True when one of them took.
bool _select_item(const platform::Ptr<platform::CommandInput>& inp, const platform::Ptr<platform::ListItem>& item);

// ---- preset hooks -----------------------------------------------------------------------------

// Connects `handler` to the created event of the command `command_id` as the add-in's one
// hook of `kind` on it: an earlier hook of that kind on the definition is disconnected first.
// False when the host has no such definition; host errors reach the caller.
bool _connect_preset_hook(const platform::Ptr<platform::UserInterface>& ui, const std::string& command_id,
                          const std::string& kind, const platform::Ptr<platform::CommandCreatedEventHandler>& handler);
// Hooks a handler of `kind` (a new one from `make_handler` per definition) on the known ids
// and then on the listing's ids with the words (none of `exclude_any`), at most `cap` ids in all. A failure for one id
// is logged as "<failure_prefix><id>: <error>" and the next id follows. Answers the hooked ids.
std::vector<std::string> _hook_command_family(
    const platform::Ptr<platform::Application>& app, const platform::Ptr<platform::UserInterface>& ui,
    std::vector<std::string> known_ids, const std::vector<std::string>& must_contain_all,
    const std::vector<std::string>& extra_any, std::size_t cap, const std::string& kind,
    const std::function<platform::Ptr<platform::CommandCreatedEventHandler>()>& make_handler,
    const std::string& failure_prefix, const std::vector<std::string>& exclude_any = {});
// Disconnects every hook of `kind` (each failure swallowed) and lets go of its handler.
void _remove_preset_hooks(const std::string& kind);
// The ids whose created event carries a hook of `kind` now.
std::vector<std::string> _preset_hook_ids(const std::string& kind);

// Removes the hooks of one kind when the operation that connected them ends, however it ends.
class PresetHookScope {
 public:
  explicit PresetHookScope(std::string kind) : kind_(std::move(kind)) {}
  ~PresetHookScope();
  PresetHookScope(const PresetHookScope&) = delete;
  PresetHookScope& operator=(const PresetHookScope&) = delete;

 private:
  std::string kind_;
};

}  // namespace zr_vx_core
