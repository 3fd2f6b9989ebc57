#pragma once
// The host's own commands in the workbench, driven as the add-in drives a host's: by text
// commands ("Commands.Start <id>", "NuCommands.CommitCmd", "NuCommands.CancelCmd",
// "Commands.Start UndoCommand", "DebugCommands.ListCommandDefinitions"), through their
// native dialogs (native_inputs.hpp) and the active selection.
//
// Convert Mesh ("ParaMeshConvertCommand") turns each selected mesh body into one BRep body
// made on the kernel from the mesh's polygons: one planar face per quad or triangle, sewn
// (the Faceted method), or with the faces that lie on one plane merged into one (Prismatic
// and Organic). Its dialog rows are Operation (Parametric, Base Feature), Method (Faceted,
// Prismatic, Organic), Resolution and Accuracy (Low, Medium, High); the choices are kept
// between runs, as a host remembers its settings. The source meshes are hidden, or left as
// they are in the New Body variant (keepMesh). A parametric design gets one timeline item per
// commit; undo removes the last commit's bodies and shows its meshes again.
//
// Form Convert ("TSplineConvertQuadMeshCommand") has one direction row (T-Spline to BRep,
// BRep to T-Spline, Quad Mesh to T-Spline; remembered, first by default) and works inside the
// open Form session (forms.hpp): in the quad-mesh direction each selected mesh becomes one
// T-spline body per piece of quads joined through shared edges, holding those quads; a mesh
// with a triangle or polygon, or an edge three quads share, makes the command make nothing.
// The source meshes stay, unless consumeQuadMesh has the conversion use them up. The
// command's execute event fires when its dialog is committed (isValidResult false for a
// failing commit).
// Without an open session its commit is refused. In the BRep-faces direction the selected
// faces give one T-spline body per body, one control quad per face through the corners of its
// parameter box. T-Spline to BRep makes nothing here.
//
// Create Form ("FormCreateCommand", also started by its internal id
// "TSplineBaseFeatureCreationCommand", which has no definition, the leftmost control of the Solid tab's "SolidCreateFormPanel";
// beside it the "SolidTransformPanel" holds Move) opens a Form session at its start: a new
// Form feature in edit, or a featureless session in a direct design.
//
// Switches per command id (NativeCommandSwitches) make a command missing, refusing its
// start, failing (its commit makes nothing), late (its created event or its bodies come
// after further pumps), make an extra body, or deliver its bodies over several pumps. A
// command stays active until its last body has arrived; cancelling it then stops the bodies
// still to come.
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/api/native_ui.hpp"
#include "platform/workbench/native_inputs.hpp"
#include "platform/workbench/ui_commands.hpp"

namespace platform::workbench {

class WorkbenchApp;
class WorkbenchDesign;

// The keyboard of the scripted user: keys held now, or held from a later query on.
class ScriptedKeyboard : public Keyboard {
 public:
  int asyncKeyState(int virtualKey) override;
  void hold(int virtualKey, bool held = true);
  // The key reads as held from its (n+1)-th query on (n = 0: at once).
  void holdAfterQueries(int virtualKey, int n);
  int queries() const { return queries_; }
  static constexpr int kEscape = 27;

 private:
  std::set<int> held_;
  std::map<int, int> heldAfter_;
  int queries_ = 0;
};

inline constexpr const char* kCreateFormInternalId = "TSplineBaseFeatureCreationCommand";

struct NativeCommandSwitches {
  bool missing = false;        // the host has no such command
  bool refuseStart = false;    // Commands.Start raises
  bool failCommit = false;     // the commit runs and makes nothing
  bool unlabelledMethod = false;  // the method row shows bare icons: no texts at all
  bool noMethodRow = false;    // the dialog has no method row
  bool seamCheckBox = false;   // the dialog has a check box that keeps internal edges as creases
  int createdAfterPumps = 0;   // the dialog's created event waits for this many pumps
  int bodiesAfterPumps = 0;    // the first body arrives after this many pumps
  int bodiesPerPump = 0;       // 0: all bodies at once; otherwise this many per pump
  bool extraBody = false;      // one body more than the command makes
};

class NativeHost : public std::enable_shared_from_this<NativeHost> {
 public:
  // Registers the host's commands with the application's user interface, makes the design
  // workspace and routes the application's text commands and pumps here.
  static std::shared_ptr<NativeHost> install(const std::shared_ptr<WorkbenchApp>& app);

  std::string executeTextCommand(const std::string& command);
  // One pump of the host: delayed created events and bodies move one step on.
  void pump();

  NativeCommandSwitches& switches(const std::string& commandId) { return switches_[commandId]; }
  std::shared_ptr<ScriptedKeyboard> keyboard() { return keyboard_; }
  // Every text command received, in order.
  const std::vector<std::string>& textCommands() const { return texts_; }
  int count(const std::string& textCommand) const;
  // The open dialog of the running command, or none.
  std::shared_ptr<WorkbenchCommand> dialog() const { return dialog_; }
  // The choices the host remembers per command and input id (item index; 0/1 for a check box).
  std::map<std::string, std::map<std::string, int>>& settings() { return settings_; }
  // New Body variant of Convert Mesh: the source mesh stays shown.
  bool keepMesh = false;
  // Form Convert's quad-mesh direction uses up its source meshes: each mesh it converted is
  // deleted from the design when its last T-spline body has arrived.
  bool consumeQuadMesh = false;
  int commits() const { return commits_; }
  // The scripted user at the open dialog: called on every pump while a dialog is open.
  std::function<void(NativeHost&)> userAtDialog;
  // What the user does in the open dialog: choose an item of a row, press OK or Cancel.
  bool userSelect(const std::string& inputId, int index);
  void userCommit() { commitActive(); }
  void userCancel() { cancelActive(); }
  int undos() const { return undos_; }

  struct Delivery;
  struct Commit;

 private:
  explicit NativeHost(std::weak_ptr<WorkbenchApp> app) : app_(std::move(app)) {}
  struct SimulatedCommand {
    std::string name;
    std::function<void(WorkbenchCommand&)> build;
    std::function<void(WorkbenchCommand&, Commit&)> commit;
    // A command without a dialog: it acts when it starts and ends at once.
    std::function<void()> onStart;
  };
  void registerCommand(const std::string& id, SimulatedCommand command);
  void start(const std::string& id);
  void commitActive();
  void cancelActive();
  void undo();
  std::string listing() const;
  void closeDialog(bool remember);
  void convertMesh(WorkbenchCommand& cmd, Commit& commit);
  void convertQuadMesh(WorkbenchCommand& cmd, Commit& commit);

  std::weak_ptr<WorkbenchApp> app_;
  std::map<std::string, SimulatedCommand> commands_;
  std::map<std::string, NativeCommandSwitches> switches_;
  std::shared_ptr<ScriptedKeyboard> keyboard_ = std::make_shared<ScriptedKeyboard>();
  std::vector<std::string> texts_;
  std::shared_ptr<WorkbenchCommand> dialog_;
  std::string dialogId_;
  std::map<std::string, std::map<std::string, int>> settings_;
  std::vector<std::function<bool()>> ticks_;  // pending pump steps; true when done
  std::vector<std::shared_ptr<Commit>> undoStack_;
  std::shared_ptr<Commit> running_;  // a commit whose bodies are still arriving
  int commits_ = 0;
  int undos_ = 0;
};

}  // namespace platform::workbench
