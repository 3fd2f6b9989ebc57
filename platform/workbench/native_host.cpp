/*
 * Simulates a host's native commands: text commands come in, dialogs open, and converted bodies go
 * out to the design. A start builds a dialog and announces it through the application's queue, a
 * commit has the command's converter queue closures that each add a body, and a delivery step runs
 * them at once or over later pumps. Each commit that is not made to fail goes on the undo stack
 * with the closures that take its bodies back. Per-command switches are read at start and at
 * commit, so a test must set them before those moments. Remembered dialog choices outlive the
 * dialog and are put back at the next start.
 */
#include "platform/workbench/native_host.hpp"

#include <BRepBuilderAPI_Copy.hxx>

#include <map>
#include <optional>
#include <sstream>

#include "platform/api/brep.hpp"
#include "platform/api/evaluators.hpp"
#include "platform/api/geometry_types.hpp"
#include "platform/api/mesh_body.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/forms.hpp"
#include "platform/workbench/kernel.hpp"
#include "platform/workbench/polygon_shapes.hpp"

namespace platform::workbench {

// ---- keyboard ---------------------------------------------------------------------------------

int ScriptedKeyboard::asyncKeyState(int virtualKey) {
  // A query cut short by the fault switch returns before the counter moves, so it does not bring a
  // scheduled key any closer.
  if (enter("Keyboard.asyncKeyState")) return 0;
  const int n = queries_++;
  bool held = held_.count(virtualKey) > 0;
  auto it = heldAfter_.find(virtualKey);
  // The counter is shared by all keys. After holdAfterQueries(27, 2) on a new keyboard, queries 0
  // and 1 read as up and query 2, the third, reads as held, even if the first two asked about
  // other keys.
  if (it != heldAfter_.end() && n >= it->second) held = true;
  // 0x8000 is the bit the Windows GetAsyncKeyState call sets for a key that is down. As an int the
  // value is positive, so a caller has to test the bit and not the sign.
  return held ? 0x8000 : 0;
}

void ScriptedKeyboard::hold(int virtualKey, bool held) {
  // Dropping the schedule first lets hold(key, false) release a key that holdAfterQueries had set;
  // otherwise the schedule would keep it held.
  heldAfter_.erase(virtualKey);
  if (held) {
    held_.insert(virtualKey);
  } else {
    held_.erase(virtualKey);
  }
}

// The threshold is absolute: with 5 queries already made, n = 2 stores 7. A key already in held_
// stays held meanwhile.
void ScriptedKeyboard::holdAfterQueries(int virtualKey, int n) { heldAfter_[virtualKey] = queries_ + n; }

// ---- commits ----------------------------------------------------------------------------------

struct NativeHost::Commit {
  std::string commandId;
  std::shared_ptr<DesignState> design;
  bool extraBody = false;                    // the command makes one body more
  // Run from the front, so bodies arrive in the order they were queued. Clearing the list is how a
  // cancel or an undo stops the rest.
  std::vector<std::function<void()>> pending;  // bodies still to arrive, one call each
  // Filled when a body arrives and not when it is queued, so undo touches just the bodies that
  // exist.
  std::vector<std::function<void()>> undo;     // what takes an arrived body back
  std::vector<Ptr<MeshBody>> hiddenMeshes;
  bool addsTimelineItem = true;
  // Set once the design's count has really been raised; undo lowers the count on this flag, so a
  // commit in a direct design leaves it alone.
  bool timelineItem = false;
  // Queues a BRep body of the component.
  void addBrep(const TopoDS_Shape& shape) {
    // The closure keeps a bare pointer to this Commit, so the Commit must stay at its address
    // while pending can still run. commitActive ensures it by holding it in a shared pointer that
    // the delivery step also owns.
    pending.push_back([this, shape] {
      const int id = design->addBody(shape);
      auto d = design;
      undo.push_back([d, id] { d->removeBody(id); });
    });
  }
};

namespace {

// One BRep shape from a polygon mesh (see polygon_shapes.hpp).
TopoDS_Shape shape_from_mesh(const Ptr<PolygonMesh>& mesh, bool merge) {
  const auto xyz = mesh->nodeCoordinatesAsDouble();
  std::vector<std::array<double, 3>> nodes;
  // Three coordinates make one node, so 12 numbers give nodes 0 to 3. The k + 2 test leaves out an
  // incomplete triple at the end.
  for (std::size_t k = 0; k + 2 < xyz.size(); k += 3) nodes.push_back({xyz[k], xyz[k + 1], xyz[k + 2]});
  std::vector<std::vector<int>> polys;
  const auto quads = mesh->quadNodeIndices();
  // Quads go in before triangles; the indices refer to the node list built above and are passed on
  // unchanged.
  for (std::size_t q = 0; q + 3 < quads.size(); q += 4) polys.push_back({quads[q], quads[q + 1], quads[q + 2], quads[q + 3]});
  const auto tris = mesh->triangleNodeIndices();
  for (std::size_t t = 0; t + 2 < tris.size(); t += 3) polys.push_back({tris[t], tris[t + 1], tris[t + 2]});
  return shapeFromPolygons(nodes, polys, merge);
}

// Picks the dialog rows of one input type, in dialog order. Rows of another type fail the cast and
// are left out, which is how callers read the choice rows past selection inputs and check boxes.
template <class T>
std::vector<std::shared_ptr<T>> inputs_of(WorkbenchCommand& cmd) {
  std::vector<std::shared_ptr<T>> out;
  auto inputs = cmd.inputs();
  for (std::size_t i = 0; i < inputs->count(); ++i) {
    if (auto in = std::dynamic_pointer_cast<T>(inputs->item(i))) out.push_back(in);
  }
  return out;
}

}  // namespace

// ---- the host ---------------------------------------------------------------------------------

std::shared_ptr<NativeHost> NativeHost::install(const std::shared_ptr<WorkbenchApp>& app) {
  // The constructor is private, so std::make_shared cannot reach it.
  std::shared_ptr<NativeHost> host(new NativeHost(app));
  auto ui = app->ui();
  if (!ui->workspaceList()->itemById("FusionSolidEnvironment")) addDesignLayout(*ui);
  // The closures below are stored in the host itself and in the application. A strong pointer in
  // the host's own commands would keep it alive for good.
  std::weak_ptr<NativeHost> weak = host;

  host->registerCommand(
      "ParaMeshConvertCommand",
      SimulatedCommand{"Convert Mesh",
           [weak](WorkbenchCommand& cmd) {
             auto self = weak.lock();
             const auto& sw = self->switches_["ParaMeshConvertCommand"];
             auto inputs = cmd.inputs();
             auto ui = self->app_.lock()->ui();
             auto sel = ui->selections();
             inputs->add(std::make_shared<NativeSelectionInput>("meshBodies", "Mesh Bodies",
                                                                [sel] { return sel->entities().size(); }));
             inputs->add(NativeChoiceInput::create("operationType", "Operation", {"Parametric", "Base Feature"}));
             if (!sw.noMethodRow) {
               if (sw.unlabelledMethod) {
                 // Both the labels and the row id differ here. convertMesh accepts "row2" as well
                 // as "conversionMethod", so a renamed row has to be changed in both places.
                 inputs->add(NativeChoiceInput::create("row2", "", {"", "", ""}));
               } else {
                 inputs->add(NativeChoiceInput::create("conversionMethod", "Method", {"Faceted", "Prismatic", "Organic"}));
               }
             }
             inputs->add(NativeChoiceInput::create("resolution", "Resolution", {"Low", "Medium", "High"}));
             inputs->add(NativeChoiceInput::create("accuracy", "Accuracy", {"Low", "Medium", "High"}));
           },
           [weak](WorkbenchCommand& cmd, Commit& commit) { weak.lock()->convertMesh(cmd, commit); }, nullptr});

  host->registerCommand(
      "TSplineConvertQuadMeshCommand",
      SimulatedCommand{"Convert",
           [weak](WorkbenchCommand& cmd) {
             auto self = weak.lock();
             const auto& sw = self->switches_["TSplineConvertQuadMeshCommand"];
             auto sel = self->app_.lock()->ui()->selections();
             cmd.inputs()->add(std::make_shared<NativeSelectionInput>("selection", "Selection",
                                                                      [sel] { return sel->entities().size(); }));
             if (sw.unlabelledMethod) {
               cmd.inputs()->add(NativeChoiceInput::create("typeRow", "", {"", "", ""}));
             } else {
               // The order of the items is a contract: convertQuadMesh reads the selected index,
               // where 0 makes nothing, 1 takes BRep faces and 2 takes quad meshes.
               cmd.inputs()->add(NativeChoiceInput::create(
                   "conversionType", "Conversion Type",
                   {"T-Spline \xE2\x86\x92 BRep", "BRep \xE2\x86\x92 T-Spline", "Quad Mesh \xE2\x86\x92 T-Spline"}));
             }
             if (sw.seamCheckBox)
               cmd.inputs()->add(std::make_shared<NativeBoolInput>("keepInternalEdges", "Keep internal edges as creases", false));
           },
           [weak](WorkbenchCommand& cmd, Commit& commit) { weak.lock()->convertQuadMesh(cmd, commit); }, nullptr});

  // With no build or commit function, this command must have an onStart: start() runs that and
  // returns before it would call build.
  host->registerCommand("FormCreateCommand", SimulatedCommand{"Create Form", nullptr, nullptr, [weak] {
                          auto self = weak.lock();
                          auto design = self->app_.lock()->activeDesign();
                          if (!design) throw HostError("Create Form: no design is open");
                          FormStore::of(design->state())->openSession();
                        }});
  // The empty lambda is not the same as nullptr. It makes start() take the path without a dialog;
  // a null onStart would lead on to the null build function and throw std::bad_function_call.
  host->registerCommand("MoveCommand", SimulatedCommand{"Move/Copy", nullptr, nullptr, [] {}});
  {
    // The panels look up definitions that registerCommand has just added, so this block must come
    // after the registrations.
    auto defs = ui->definitions();
    auto ws = ui->workspaceList()->itemById("FusionSolidEnvironment");
    auto solid = std::dynamic_pointer_cast<WorkbenchWorkspace>(ws);
    auto tab = solid ? std::dynamic_pointer_cast<WorkbenchToolbarTab>(solid->toolbarTabs()->itemById("SolidTab")) : nullptr;
    if (solid) {
      auto transform = ui->addPanel(solid, "SolidTransformPanel", "TRANSFORM", tab);
      transform->controls()->addCommand(defs->find("MoveCommand"));
      auto form = ui->addPanel(solid, "SolidCreateFormPanel", "CREATE FORM", tab);
      form->controls()->addCommand(defs->find("FormCreateCommand"));
    }
  }

  app->textCommands = [weak](const std::string& text) -> std::string {
    auto self = weak.lock();
    // A text command with no host left is an error the caller sees, while a pump with no host left
    // does nothing.
    if (!self) throw HostError("the host's commands are gone");
    return self->executeTextCommand(text);
  };
  app->onPump = [weak] {
    if (auto self = weak.lock()) self->pump();
  };
  Keyboard::set(host->keyboard_);
  return host;
}

void NativeHost::registerCommand(const std::string& id, SimulatedCommand command) {
  auto app = app_.lock();
  // A definition that already exists is kept with its name, while the behaviour stored under the
  // id is replaced.
  if (!app->ui()->definitions()->find(id)) app->ui()->definitions()->addButtonDefinition(id, command.name, command.name);
  commands_[id] = std::move(command);
}

int NativeHost::count(const std::string& textCommand) const {
  int n = 0;
  for (const auto& t : texts_) n += t == textCommand ? 1 : 0;
  return n;
}

std::string NativeHost::executeTextCommand(const std::string& command) {
  if (enter("Application.executeTextCommand")) return "";
  // Recorded before it is carried out, so textCommands() and count() include commands that go on
  // to throw. One stopped by the fault switch above is not recorded.
  texts_.push_back(command);
  const std::string start = "Commands.Start ";
  // rfind with position 0 tests for a prefix only. "Commands.Start MoveCommand" leaves the id
  // "MoveCommand"; anything after the prefix belongs to the id.
  if (command.rfind(start, 0) == 0) {
    const std::string id = command.substr(start.size());
    // Undo is handled apart from start(), so it needs no definition and does not cancel the open
    // dialog first.
    if (id == "UndoCommand") {
      undo();
    } else {
      this->start(id);
    }
    return "";
  }
  if (command == "NuCommands.CommitCmd") {
    commitActive();
    return "";
  }
  if (command == "NuCommands.CancelCmd") {
    cancelActive();
    return "";
  }
  if (command == "DebugCommands.ListCommandDefinitions") return listing();
  throw HostError("unknown text command: " + command);
}

std::string NativeHost::listing() const {
  auto defs = app_.lock()->ui()->definitions();
  std::ostringstream out;
  for (std::size_t i = 0; i < defs->count(); ++i) {
    auto def = defs->item(i);
    if (!def) continue;
    // find is used because operator[] would insert an entry, which a const method cannot do.
    auto sw = switches_.find(def->id());
    if (sw != switches_.end() && sw->second.missing) continue;
    out << def->id() << "\t" << def->name() << "\n";
  }
  return out.str();
}

void NativeHost::start(const std::string& requested) {
  // Create Form answers to its internal id too, which only the text command knows (it has no
  // definition of its own); its switches are those of that id.
  std::string id = requested;
  if (requested == kCreateFormInternalId) {
    const auto sw = switches_[requested];
    if (sw.missing) throw HostError("Commands.Start: there is no command " + requested);
    if (sw.refuseStart) throw HostError("Commands.Start: the command " + requested + " cannot start now");
    id = "FormCreateCommand";
  }
  auto app = app_.lock();
  auto command = commands_.find(id);
  auto def = app->ui()->definitions()->find(id);
  // A start by the internal id gets here as FormCreateCommand, so it has to pass that id's
  // switches as well as its own.
  const auto sw = switches_[id];
  if (sw.missing || !def) throw HostError("Commands.Start: there is no command " + id);
  if (sw.refuseStart) throw HostError("Commands.Start: the command " + id + " cannot start now");
  // Comes after the refusals, so a start that throws leaves the open dialog and the active command
  // as they were.
  if (dialog_ || app->ui()->activeCommand() != "SelectCommand") cancelActive();
  if (command != commands_.end() && command->second.onStart) {
    command->second.onStart();
    app->ui()->terminateCommand(id);
    return;
  }
  // An id with a definition but no registered behaviour still becomes active and fires its created
  // event, but sets no dialog_, so CommitCmd then throws.
  auto cmd = std::make_shared<WorkbenchCommand>(id);
  if (command != commands_.end()) {
    command->second.build(*cmd);
    // Restoring needs the rows to exist, so it follows build. Rows are matched by raw id: a choice
    // stored for "conversionMethod" does not reach the unlabelled "row2".
    const auto& remembered = settings_[id];
    for (auto& row : inputs_of<NativeChoiceInput>(*cmd)) {
      auto it = remembered.find(row->rawId());
      if (it != remembered.end()) row->select(it->second);
    }
    dialog_ = cmd;
    dialogId_ = id;
  }
  std::weak_ptr<NativeHost> weak = weak_from_this();
  // When the user interface ends the command itself, this callback drops the dialog without
  // storing its choices.
  app->ui()->beginActiveCommand(id, [weak] {
    if (auto self = weak.lock()) self->closeDialog(false);
  });
  auto created = def->createdEvent();
  auto queue = app->queue();
  auto fire = [created, cmd] { created->fire(std::make_shared<WorkbenchCommandCreatedEventArgs>(cmd)); };
  if (sw.createdAfterPumps <= 0) {
    queue->post(fire);
  } else {
    auto left = std::make_shared<int>(sw.createdAfterPumps);
    // The counter is shared because a std::function may be copied. With createdAfterPumps = 2 the
    // first pump takes it to 1 and keeps the tick; the second takes it to 0, posts the event and
    // ends the tick.
    ticks_.push_back([left, queue, fire] {
      if (--*left > 0) return false;
      queue->post(fire);
      return true;
    });
  }
}

void NativeHost::closeDialog(bool remember) {
  // Does nothing without a dialog, so it may run twice, as when a cancel closes the dialog and the
  // end of the command then calls it again. Only a commit passes true.
  if (dialog_ && remember) {
    auto& kept = settings_[dialogId_];
    for (auto& row : inputs_of<NativeChoiceInput>(*dialog_)) kept[row->rawId()] = row->selectedIndex();
  }
  dialog_.reset();
}

void NativeHost::cancelActive() {
  auto ui = app_.lock()->ui();
  // Only bodies still to come are dropped. Those that have arrived stay, and the commit remains on
  // the undo stack so that they can be undone. The waiting tick then finds an empty list and ends.
  if (running_ && ui->activeCommand() == running_->commandId) running_->pending.clear();
  running_.reset();
  closeDialog(false);
  ui->endActiveCommand();
}

void NativeHost::commitActive() {
  auto app = app_.lock();
  if (!dialog_) throw HostError("NuCommands.CommitCmd: no dialog is open");
  const std::string id = dialogId_;
  const auto sw = switches_[id];
  auto commit = std::make_shared<Commit>();
  commit->commandId = id;
  auto design = app->activeDesign();
  if (!design) throw HostError("NuCommands.CommitCmd: no design is open");
  commit->design = design->state();
  // A local reference keeps the command alive, since closeDialog resets dialog_ and the converter
  // still has to read its rows.
  auto cmd = dialog_;
  closeDialog(true);
  ++commits_;
  // By now the choices are stored and the commit is counted. A failing commit does both, but
  // leaves no undo entry and no timeline item.
  if (sw.failCommit) {
    cmd->fireNativeExecute(false);
    app->ui()->endActiveCommand();
    return;
  }
  commit->extraBody = sw.extraBody;
  // The converter only queues BRep and T-spline bodies; none has arrived when the execute event
  // fires on the next line.
  commands_[id].commit(*cmd, *commit);
  cmd->fireNativeExecute(true);
  if (commit->addsTimelineItem && commit->design->designType == DesignTypes::ParametricDesignType) {
    ++commit->design->nativeTimelineItems;
    commit->timelineItem = true;
  }
  undoStack_.push_back(commit);
  auto ui = app->ui();
  // Delivers up to n queued steps and answers whether none are left. Each closure leaves the list
  // before it runs. The command is ended only if it is still the active one, so another command
  // started meanwhile is not ended.
  auto deliver = [commit, ui, id](std::size_t n) {
    while (n-- > 0 && !commit->pending.empty()) {
      auto next = std::move(commit->pending.front());
      commit->pending.erase(commit->pending.begin());
      next();
    }
    if (commit->pending.empty() && ui->activeCommand() == id) ui->endActiveCommand();
    return commit->pending.empty();
  };
  if (sw.bodiesAfterPumps <= 0 && sw.bodiesPerPump <= 0) {
    deliver(commit->pending.size());
    if (ui->activeCommand() == id) ui->endActiveCommand();
    return;
  }
  running_ = commit;
  auto wait = std::make_shared<int>(sw.bodiesAfterPumps);
  // With bodiesPerPump = 2, five bodies arrive as 2, 2 and 1. SIZE_MAX stands for no limit, as
  // deliver stops at an empty list.
  const std::size_t per = sw.bodiesPerPump > 0 ? static_cast<std::size_t>(sw.bodiesPerPump) : SIZE_MAX;
  ticks_.push_back([wait, per, deliver] {
    // A pump that counts down delivers nothing: with bodiesAfterPumps = 2, two pumps count and the
    // third brings the first bodies.
    if (*wait > 0) {
      --*wait;
      return false;
    }
    return deliver(per);
  });
}

void NativeHost::undo() {
  // Counts requests, including those that find nothing to undo.
  ++undos_;
  if (undoStack_.empty()) return;
  auto commit = undoStack_.back();
  undoStack_.pop_back();
  // Without this a tick still waiting would go on adding bodies after the undo.
  commit->pending.clear();
  // Newest first, so bodies are taken back in the reverse of the order they arrived.
  for (auto it = commit->undo.rbegin(); it != commit->undo.rend(); ++it) (*it)();
  commit->undo.clear();
  for (auto& mesh : commit->hiddenMeshes) mesh->isLightBulbOn(true);
  if (commit->timelineItem) --commit->design->nativeTimelineItems;
}

bool NativeHost::userSelect(const std::string& inputId, int index) {
  if (!dialog_) return false;
  for (auto& row : inputs_of<NativeChoiceInput>(*dialog_)) {
    // Only choice rows can be set here. A row of three items takes 0 to 2; any other index, or an
    // unknown id, answers false and changes nothing.
    if (row->rawId() == inputId && index >= 0 && index < static_cast<int>(row->items().size())) {
      row->select(index);
      return true;
    }
  }
  return false;
}

void NativeHost::pump() {
  // Runs before the ticks are taken, so when the user commits here, the delivery tick of that
  // commit already gets its first step in this same pump.
  if (dialog_ && userAtDialog) userAtDialog(*this);
  // The list is moved out because a tick may lead to code that adds ticks, which would invalidate
  // the loop. Ticks added meanwhile collect in ticks_, go behind the kept ones and first run at
  // the next pump.
  auto ticks = std::move(ticks_);
  ticks_.clear();
  std::vector<std::function<bool()>> keep;
  for (auto& tick : ticks) {
    if (!tick()) keep.push_back(std::move(tick));
  }
  for (auto& t : ticks_) keep.push_back(std::move(t));
  ticks_ = std::move(keep);
}

void NativeHost::convertMesh(WorkbenchCommand& cmd, Commit& commit) {
  // Stays 0, the Faceted method, when the dialog has no method row.
  int method = 0;
  for (auto& row : inputs_of<NativeChoiceInput>(cmd)) {
    if (row->rawId() == "conversionMethod" || row->rawId() == "row2") method = row->selectedIndex();
  }
  auto ui = app_.lock()->ui();
  for (const auto& entity : ui->selections()->entities()) {
    auto mesh = std::dynamic_pointer_cast<MeshBody>(entity);
    if (!mesh || !mesh->isValid()) continue;
    // Methods 1 and 2 both ask for merged faces, so Prismatic and Organic give the same shape
    // here.
    TopoDS_Shape shape = shape_from_mesh(mesh->polygonMesh(), method != 0);
    if (shape.IsNull()) continue;
    commit.addBrep(shape);
    if (commit.extraBody) {
      // The copy has its own topology, so the two bodies share no faces. Clearing the flag limits
      // the extra to one per commit: three converted meshes give four bodies, not six.
      commit.addBrep(BRepBuilderAPI_Copy(shape).Shape());
      commit.extraBody = false;
    }
    // The mesh is hidden at the commit, even when its body arrives pumps later. A mesh that gave
    // no shape was skipped above and stays shown.
    if (!keepMesh) {
      mesh->isLightBulbOn(false);
      commit.hiddenMeshes.push_back(mesh);
    }
  }
}

namespace {

// The quads of a mesh split into pieces joined through shared edges, each piece a cage with
// its nodes in first-use order. Empty when the mesh holds a triangle or a polygon, or an edge
// that three or more quads share.
std::optional<std::vector<TSplineCage>> quad_pieces(const Ptr<PolygonMesh>& mesh) {
  if (mesh->triangleCount() > 0 || mesh->polygonCount() > 0) return std::nullopt;
  const auto xyz = mesh->nodeCoordinatesAsDouble();
  const auto q = mesh->quadNodeIndices();
  const std::size_t nq = q.size() / 4;
  std::map<std::pair<int, int>, std::vector<std::size_t>> edges;
  for (std::size_t f = 0; f < nq; ++f) {
    for (int k = 0; k < 4; ++k) {
      int a = q[f * 4 + k], b = q[f * 4 + (k + 1) % 4];
      // The smaller index goes first, so both quads on an edge find the same key whichever way
      // they run: 8 to 4 and 4 to 8 are both {4, 8}.
      if (a > b) std::swap(a, b);
      edges[{a, b}].push_back(f);
    }
  }
  std::vector<std::size_t> parent(nq);
  for (std::size_t i = 0; i < nq; ++i) parent[i] = i;
  // Union-find: each quad points towards the root of its piece, and the lookup shortens the path
  // as it returns.
  std::function<std::size_t(std::size_t)> find = [&](std::size_t x) { return parent[x] == x ? x : parent[x] = find(parent[x]); };
  for (const auto& [edge, faces] : edges) {
    if (faces.size() > 2) return std::nullopt;  // non-manifold
    // Only shared edges join quads; two that touch at a single node stay in separate pieces.
    if (faces.size() == 2) parent[find(faces[0])] = find(faces[1]);
  }
  std::map<std::size_t, std::size_t> pieceOf;
  std::vector<TSplineCage> pieces;
  std::vector<std::map<int, int>> remap;
  for (std::size_t f = 0; f < nq; ++f) {
    const std::size_t root = find(f);
    // Pieces are numbered when their first quad is met, so their order follows the mesh's quads
    // and not the root numbers.
    auto it = pieceOf.find(root);
    if (it == pieceOf.end()) {
      it = pieceOf.emplace(root, pieces.size()).first;
      pieces.emplace_back();
      remap.emplace_back();
    }
    // Taken after emplace_back, which may move the vector's elements and would leave an earlier
    // reference dangling.
    auto& cage = pieces[it->second];
    auto& ids = remap[it->second];
    std::array<int, 4> quad{};
    for (int k = 0; k < 4; ++k) {
      const int n = q[f * 4 + k];
      auto found = ids.find(n);
      // Node numbers start again in each cage: a first quad {7, 3, 9, 5} becomes {0, 1, 2, 3}, and
      // a later quad of the piece that uses node 9 gets 2 again.
      if (found == ids.end()) {
        found = ids.emplace(n, static_cast<int>(cage.nodes.size())).first;
        const auto at = static_cast<std::size_t>(n) * 3;
        cage.nodes.push_back({xyz[at], xyz[at + 1], xyz[at + 2]});
      }
      quad[static_cast<std::size_t>(k)] = found->second;
    }
    cage.quads.push_back(quad);
  }
  return pieces;
}

}  // namespace

void NativeHost::convertQuadMesh(WorkbenchCommand& cmd, Commit& commit) {
  commit.addsTimelineItem = false;  // a step inside the Form session
  int direction = 0;
  for (auto& row : inputs_of<NativeChoiceInput>(cmd)) {
    if (row->rawId() == "conversionType" || row->rawId() == "typeRow") direction = row->selectedIndex();
  }
  auto store = FormStore::of(commit.design);
  // Checked before the direction is looked at, so even the direction that makes nothing is refused
  // without a session.
  if (!store->sessionOpen()) throw HostError("Convert: no Form session is open");
  std::vector<TSplineCage> cages;
  auto ui = app_.lock()->ui();
  if (direction == 1) {
    // BRep faces to T-spline: one T-spline body per body of the selected faces, one control
    // quad per face through the corners of its parameter box.
    std::map<std::string, TSplineCage> byBody;
    // The map sorts by token; this list keeps the bodies in the order in which their first face
    // was selected.
    std::vector<std::string> order;
    for (const auto& entity : ui->selections()->entities()) {
      auto face = std::dynamic_pointer_cast<BRepFace>(entity);
      if (!face || !face->isValid()) continue;
      auto box = face->evaluator()->parametricRange();
      auto ev = face->evaluator();
      const double u0 = box->minPoint()->x(), v0 = box->minPoint()->y(), u1 = box->maxPoint()->x(), v1 = box->maxPoint()->y();
      const std::string key = face->body() ? face->body()->entityToken() : "";
      if (!byBody.count(key)) order.push_back(key);
      auto& cage = byBody[key];
      std::array<int, 4> quad{};
      // The corners run round the box. For u 0 to 2 and v 0 to 1 they are (0,0), (2,0), (2,1),
      // (0,1); swapping the last two would give a crossed quad.
      const double uv[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
      for (int k = 0; k < 4; ++k) {
        Ptr<Point3D> p;
        ev->getPointAtParameter(Point2D::create(uv[k][0], uv[k][1]), p);
        // Each face adds four nodes of its own: the first face of a body gets 0 to 3, the second 4
        // to 7, even where the faces meet.
        quad[static_cast<std::size_t>(k)] = static_cast<int>(cage.nodes.size());
        cage.nodes.push_back({p ? p->x() : 0.0, p ? p->y() : 0.0, p ? p->z() : 0.0});
      }
      cage.quads.push_back(quad);
    }
    for (const auto& key : order) cages.push_back(byBody[key]);
  } else if (direction != 2) {
    return;  // T-spline to BRep finds no T-spline selected
  }
  std::vector<Ptr<MeshBody>> sources;
  // For BRep faces the cages are complete already, so this loop gets an empty list.
  for (const auto& entity : direction == 2 ? ui->selections()->entities() : std::vector<Ptr<Base>>{}) {
    auto mesh = std::dynamic_pointer_cast<MeshBody>(entity);
    if (!mesh || !mesh->isValid()) continue;
    auto pieces = quad_pieces(mesh->polygonMesh());
    // Nothing has been queued yet, so one unsuitable mesh stops the conversion for the other
    // selected meshes too.
    if (!pieces) return;  // the host refuses the whole conversion
    cages.insert(cages.end(), pieces->begin(), pieces->end());
    sources.push_back(mesh);
  }
  // The extra body repeats the first cage and is queued after the others.
  if (commit.extraBody && !cages.empty()) cages.push_back(cages.front());
  for (auto& cage : cages) {
    // The Commit is held by reference, which relies on commitActive owning it through a shared
    // pointer for as long as deliveries run. The cage is copied, as the local list is gone by
    // then.
    commit.pending.push_back([&commit, store, cage] {
      auto body = store->addTSpline(cage);
      commit.undo.push_back([store, body] {
        store->removeTSpline(body.get());
        body->invalidate();
      });
    });
  }
  // Queued last, so the meshes go after the final body, and a cancel before that leaves them in
  // place. It counts as a step of its own: two bodies at one per pump need a third delivery for
  // the deletion.
  if (consumeQuadMesh && !cages.empty()) {
    commit.pending.push_back([sources] {
      for (const auto& mesh : sources) {
        if (mesh->isValid()) mesh->deleteMe();
      }
    });
  }
}

}  // namespace platform::workbench
