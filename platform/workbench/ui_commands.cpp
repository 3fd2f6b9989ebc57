#include "platform/workbench/ui_commands.hpp"

#include <algorithm>

#include "platform/workbench/faults.hpp"

namespace platform::workbench {

std::string WorkbenchCommandInput::id() {
  enter("CommandInput.id");
  return id_;
}

bool WorkbenchCommandInput::isEnabled() {
  enter("CommandInput.isEnabled");
  return enabled_;
}

bool WorkbenchCommandInput::isEnabled(bool value) {
  if (enter("CommandInput.setIsEnabled")) return false;
  enabled_ = value;
  return true;
}

Ptr<CommandInputs> WorkbenchCommandInput::children() {
  enter("CommandInput.children");
  return nullptr;
}

double WorkbenchValueInput::value() {
  enter("ValueCommandInput.value");
  return value_;
}

bool WorkbenchValueInput::value(double v) {
  if (enter("ValueCommandInput.setValue")) return false;
  value_ = v;
  if (onChange) onChange(id_);
  return true;
}

WorkbenchGroupInput::WorkbenchGroupInput(std::string id)
    : WorkbenchCommandInput(std::move(id)), children_(std::make_shared<WorkbenchCommandInputs>()) {}

Ptr<CommandInputs> WorkbenchGroupInput::children() {
  if (enter("CommandInput.children")) return nullptr;
  return children_;
}

std::size_t WorkbenchCommandInputs::count() const {
  enter("CommandInputs.count");
  return inputs_.size();
}

Ptr<CommandInput> WorkbenchCommandInputs::item(std::size_t index) const {
  if (enter("CommandInputs.item")) return nullptr;
  return index < inputs_.size() ? inputs_[index] : nullptr;
}

Ptr<CommandInput> WorkbenchCommandInputs::itemById(const std::string& id) {
  if (enter("CommandInputs.itemById")) return nullptr;
  // The host's own look-up reaches the inputs of this collection only, not those of
  // its groups and tabs.
  for (auto& in : inputs_) {
    auto* w = dynamic_cast<WorkbenchCommandInput*>(in.get());
    if (w && w->rawId() == id) return in;
  }
  return nullptr;
}

std::shared_ptr<WorkbenchValueInput> WorkbenchCommandInputs::addValue(const std::string& id, double value) {
  auto in = std::make_shared<WorkbenchValueInput>(id, value);
  inputs_.push_back(in);
  return in;
}

std::shared_ptr<WorkbenchGroupInput> WorkbenchCommandInputs::addGroup(const std::string& id) {
  auto in = std::make_shared<WorkbenchGroupInput>(id);
  inputs_.push_back(in);
  return in;
}

std::shared_ptr<WorkbenchCommandInput> WorkbenchCommandInputs::addPlain(const std::string& id) {
  auto in = std::make_shared<WorkbenchCommandInput>(id);
  inputs_.push_back(in);
  return in;
}

Ptr<CommandInputs> WorkbenchCommand::commandInputs() {
  if (enter("Command.commandInputs")) return nullptr;
  return inputs_;
}

std::string WorkbenchCommand::parentCommandDefinitionId() {
  enter("Command.parentCommandDefinitionId");
  return definitionId_;
}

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
  if (!valid_) throw HostError("CommandDefinition.execute: the definition was deleted");
  auto cmd = std::make_shared<WorkbenchCommand>(id_);
  commands_.push_back(cmd);
  auto created = created_;
  queue_->post([created, cmd] { created->fire(std::make_shared<WorkbenchCommandCreatedEventArgs>(cmd)); });
  return true;
}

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
  for (auto& d : defs_) d->detach();
}

std::size_t WorkbenchCommandDefinitions::count() const {
  enter("CommandDefinitions.count");
  return defs_.size();
}

Ptr<CommandDefinition> WorkbenchCommandDefinitions::item(std::size_t index) const {
  if (enter("CommandDefinitions.item")) return nullptr;
  return index < defs_.size() ? defs_[index] : nullptr;
}

Ptr<CommandDefinition> WorkbenchCommandDefinitions::itemById(const std::string& id) {
  if (enter("CommandDefinitions.itemById")) return nullptr;
  return find(id);
}

std::shared_ptr<WorkbenchCommandDefinition> WorkbenchCommandDefinitions::find(const std::string& id) const {
  for (auto& d : defs_)
    if (d->rawValid() && d->rawId() == id) return d;
  return nullptr;
}

void WorkbenchCommandDefinitions::erase(WorkbenchCommandDefinition* def) {
  defs_.erase(std::remove_if(defs_.begin(), defs_.end(), [def](const auto& d) { return d.get() == def; }),
              defs_.end());
}

Ptr<CommandDefinition> WorkbenchCommandDefinitions::create(const std::string& id, const std::string& name,
                                                           const std::string& tooltip,
                                                           const std::string& folder) {
  if (id.empty()) throw HostError("CommandDefinitions.addButtonDefinition: empty id");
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
  if (rejectFolder_)
    throw ArgumentError("CommandDefinitions.addButtonDefinition: the resource folder argument is not accepted");
  return create(id, name, tooltip, resourceFolder);
}

}  // namespace platform::workbench
