/*
 * Keeps the registry of button definitions and turns each press into a new command, announced
 * through the host's event queue. The registry shares ownership of its definitions, and they point
 * back to it with a raw pointer that is cleared on deletion or when the registry is destroyed.
 * Each definition keeps the commands it made, so releasing handlers can run from the registry down
 * to every command.
 */
#include "platform/workbench/ui_commands.hpp"

#include <algorithm>

#include "platform/workbench/faults.hpp"

namespace platform::workbench {

// The switches of the events made here (see WorkbenchEvent).
const SwitchNames kCommandDefinitionEventSwitches{{"CommandDefinition.commandCreated"}, {"add", "remove"}};

WorkbenchCommandDefinition::WorkbenchCommandDefinition(WorkbenchCommandDefinitions* owner,
                                                       std::shared_ptr<EventQueue> queue, std::string id,
                                                       std::string name, std::string tooltip,
                                                       std::string folder)
    : owner_(owner),
      queue_(std::move(queue)),
      id_(std::move(id)),
      name_(std::move(name)),
      tooltip_(std::move(tooltip)),
      folder_(std::move(folder)),
      created_(std::make_shared<WorkbenchEvent<CommandCreatedEventHandler>>("CommandDefinition.commandCreated")) {}

std::string WorkbenchCommandDefinition::id() {
  // The answer of enter is dropped here and in the four accessors that follow, so the stored value
  // is returned whenever enter returns.
  enter("CommandDefinition.id");
  return id_;
}
std::string WorkbenchCommandDefinition::name() {
  enter("CommandDefinition.name");
  return name_;
}
std::string WorkbenchCommandDefinition::tooltip() {
  enter("CommandDefinition.tooltip");
  return tooltip_;
}
std::string WorkbenchCommandDefinition::resourceFolder() {
  enter("CommandDefinition.resourceFolder");
  return folder_;
}
bool WorkbenchCommandDefinition::isValid() {
  enter("CommandDefinition.isValid");
  return valid_;
}

Ptr<CommandCreatedEvent> WorkbenchCommandDefinition::commandCreated() {
  if (enter("CommandDefinition.commandCreated")) return nullptr;
  return created_;
}

bool WorkbenchCommandDefinition::execute() {
  if (enter("CommandDefinition.execute")) return false;
  return userPress();
}

// True means the created event was queued, not that handlers have run: the add-in fills the dialog
// only when the queue is next delivered. A deleted definition throws instead of answering false.
bool WorkbenchCommandDefinition::userPress() {
  if (!valid_) throw HostError("CommandDefinition.execute: the definition was deleted");
  auto cmd = std::make_shared<WorkbenchCommand>(id_, queue_);
  if (owner_ && owner_->onTerminated) {
    // The command gets its own copy of the hook, so it can report its end without reaching through
    // owner_, which may be gone by then. A hook set after this press does not reach this command.
    auto told = owner_->onTerminated;
    cmd->setOnTerminated([told, id = id_] { told(id); });
  }
  commands_.push_back(cmd);
  // The queued function holds the event and the command, not this definition, so it can still run
  // if the definition is destroyed before delivery.
  auto created = created_;
  queue_->post([created, cmd] { created->fire(std::make_shared<WorkbenchCommandCreatedEventArgs>(cmd)); });
  return true;
}

WorkbenchCommandDefinition::~WorkbenchCommandDefinition() {
  for (auto& cmd : commands_) cmd->releaseHandlers();
}

void WorkbenchCommandDefinition::releaseHandlers() {
  created_->disconnectAll();
  for (auto& cmd : commands_) cmd->releaseHandlers();
}

// A second call throws, since valid_ is already false. Only the created event is disconnected
// here; commands already made are not touched by this step.
bool WorkbenchCommandDefinition::deleteMe() {
  if (enter("CommandDefinition.deleteMe")) return false;
  if (!valid_) throw HostError("CommandDefinition.deleteMe: already deleted");
  valid_ = false;
  created_->disconnectAll();
  if (owner_) owner_->erase(this);
  owner_ = nullptr;
  return true;
}

WorkbenchCommandDefinitions::~WorkbenchCommandDefinitions() {
  // Add-ins may hold definitions longer than the registry lives. Detaching clears their back
  // pointer and marks them invalid, so a later press throws instead of following a dangling owner.
  for (auto& d : defs_) d->detach();
}

void WorkbenchCommandDefinitions::releaseHandlers() {
  for (auto& d : defs_) d->releaseHandlers();
}

std::size_t WorkbenchCommandDefinitions::count() const {
  enter("CommandDefinitions.count");
  return defs_.size();
}

Ptr<CommandDefinition> WorkbenchCommandDefinitions::item(std::size_t index) const {
  if (enter("CommandDefinitions.item")) return nullptr;
  // An index equal to the count is already out of range and gives null, as does any index on an
  // empty registry.
  return index < defs_.size() ? defs_[index] : nullptr;
}

Ptr<CommandDefinition> WorkbenchCommandDefinitions::itemById(const std::string& id) {
  if (enter("CommandDefinitions.itemById")) return nullptr;
  return find(id);
}

// Reads the raw fields, so a search does not go through the switches of id() and isValid(). create
// relies on this for its duplicate check.
std::shared_ptr<WorkbenchCommandDefinition> WorkbenchCommandDefinitions::find(const std::string& id) const {
  for (auto& d : defs_)
    if (d->rawValid() && d->rawId() == id) return d;
  return nullptr;
}

// Matches by address and drops only the registry's reference; handles held elsewhere keep the
// object alive. A pointer that is not listed removes nothing.
void WorkbenchCommandDefinitions::erase(WorkbenchCommandDefinition* def) {
  defs_.erase(std::remove_if(defs_.begin(), defs_.end(), [def](const auto& d) { return d.get() == def; }),
              defs_.end());
}

Ptr<CommandDefinition> WorkbenchCommandDefinitions::create(const std::string& id, const std::string& name,
                                                           const std::string& tooltip,
                                                           const std::string& folder) {
  if (id.empty()) throw HostError("CommandDefinitions.addButtonDefinition: empty id");
  // Ids are unique among the listed definitions only: deleteMe takes its definition off the list,
  // after which the same id can be registered again.
  if (find(id)) throw HostError("CommandDefinitions.addButtonDefinition: id already in use: " + id);
  auto def = std::make_shared<WorkbenchCommandDefinition>(this, queue_, id, name, tooltip, folder);
  defs_.push_back(def);
  return def;
}

Ptr<CommandDefinition> WorkbenchCommandDefinitions::addButtonDefinition(const std::string& id,
                                                                        const std::string& name,
                                                                        const std::string& tooltip) {
  if (enter("CommandDefinitions.addButtonDefinition")) return nullptr;
  return create(id, name, tooltip, "");
}

Ptr<CommandDefinition> WorkbenchCommandDefinitions::addButtonDefinition(const std::string& id,
                                                                        const std::string& name,
                                                                        const std::string& tooltip,
                                                                        const std::string& resourceFolder) {
  if (enter("CommandDefinitions.addButtonDefinition")) return nullptr;
  // Refused before create runs, so the id is not taken and the caller can retry with the same id
  // through the form without a folder, which ignores this setting.
  if (rejectFolder_)
    throw ArgumentError("CommandDefinitions.addButtonDefinition: the resource folder argument is not accepted");
  return create(id, name, tooltip, resourceFolder);
}

}  // namespace platform::workbench
