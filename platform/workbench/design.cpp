#include "platform/workbench/design.hpp"

#include <BRepBuilderAPI_Transform.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Interface_Check.hxx>
#include <Message.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <Message_ProgressIndicator.hxx>
#include <STEPControl_Controller.hxx>
#include <STEPControl_Reader.hxx>
#include <StepData_StepModel.hxx>
#include <XSControl_TransferReader.hxx>
#include <XSControl_WorkSession.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Trsf.hxx>

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/workbench/brep_impl.hpp"
#include "platform/workbench/forms.hpp"
#include "platform/workbench/kernel_leaks.hpp"
#include "platform/workbench/kernel_signals.hpp"
#include "platform/workbench/mesh_bodies.hpp"
#include "platform/workbench/step_body_refusals.hpp"
#include "platform/workbench/step_checks.hpp"
#include "platform/workbench/surface_features.hpp"

namespace platform::workbench {

WorkbenchDesign::WorkbenchDesign(std::shared_ptr<DesignState> state) : state_(std::move(state)) {}

namespace {

int timelineItems(DesignState& state) {
  return state.meshStore()->timelineItems() + state.modelTimeline()->count() + state.nativeTimelineItems;
}

class WbTimelineGroup : public TimelineGroup {
 public:
  explicit WbTimelineGroup(std::shared_ptr<TimelineGroupRecord> rec) : rec_(std::move(rec)) {}
  std::string name() override {
    if (faulted("TimelineGroup.name")) return "";
    return rec_->name;
  }
  bool name(const std::string& value) override {
    if (faulted("TimelineGroup.name.set")) return false;
    rec_->name = value;
    return true;
  }

 private:
  std::shared_ptr<TimelineGroupRecord> rec_;
};

// Groups of consecutive items that do not overlap; refused while a Form session is open, as a
// host refuses to change the timeline during an edit.
class WbTimelineGroups : public TimelineGroups {
 public:
  explicit WbTimelineGroups(std::shared_ptr<DesignState> state) : state_(std::move(state)) {}
  int count() override {
    if (faulted("TimelineGroups.count")) return 0;
    return static_cast<int>(state_->timelineGroups.size());
  }
  Ptr<TimelineGroup> item(int index) override {
    if (faulted("TimelineGroups.item")) return nullptr;
    if (index < 0 || index >= static_cast<int>(state_->timelineGroups.size())) return nullptr;
    return std::make_shared<WbTimelineGroup>(state_->timelineGroups[static_cast<std::size_t>(index)]);
  }
  Ptr<TimelineGroup> add(int startIndex, int endIndex) override {
    if (faulted("TimelineGroups.add")) return nullptr;
    if (FormStore::of(state_)->editing() || FormStore::of(state_)->sessionOpen())
      throw HostError("TimelineGroups.add: the timeline cannot be changed during an edit session");
    const int n = timelineItems(*state_);
    if (startIndex < 0 || endIndex >= n || endIndex < startIndex)
      throw HostError("TimelineGroups.add: the range " + std::to_string(startIndex) + ".." + std::to_string(endIndex) +
                      " is not on the timeline of " + std::to_string(n) + " items");
    for (const auto& g : state_->timelineGroups)
      if (!(endIndex < g->start || startIndex > g->end))
        throw HostError("TimelineGroups.add: the items are already grouped");
    auto rec = std::make_shared<TimelineGroupRecord>();
    rec->name = "Group" + std::to_string(state_->timelineGroups.size() + 1);
    rec->start = startIndex;
    rec->end = endIndex;
    state_->timelineGroups.push_back(rec);
    return std::make_shared<WbTimelineGroup>(rec);
  }

 private:
  std::shared_ptr<DesignState> state_;
};

class WbTimeline : public Timeline {
 public:
  explicit WbTimeline(std::shared_ptr<DesignState> state) : state_(std::move(state)) {}
  int count() override {
    if (faulted("Timeline.count")) return 0;
    return timelineItems(*state_);
  }
  // Fault switch "Timeline.timelineGroups" (Throw; Empty/Fail: no groups collection).
  Ptr<TimelineGroups> timelineGroups() override {
    if (faulted("Timeline.timelineGroups")) return nullptr;
    return std::make_shared<WbTimelineGroups>(state_);
  }

 private:
  std::shared_ptr<DesignState> state_;
};
}  // namespace

std::vector<TimelineGroupRecord> WorkbenchDesign::timelineGroupRecords() const {
  std::vector<TimelineGroupRecord> out;
  for (const auto& g : state_->timelineGroups) out.push_back(*g);
  return out;
}

Ptr<Timeline> WorkbenchDesign::timeline() {
  if (faulted("Design.timeline")) return nullptr;
  return std::make_shared<WbTimeline>(state_);
}

Ptr<WorkbenchDesign> WorkbenchDesign::create() {
  return std::make_shared<WorkbenchDesign>(DesignState::create());
}

Ptr<Component> WorkbenchDesign::rootComponent() {
  if (faulted("Design.rootComponent")) return nullptr;
  return state_->rootComponent();
}

std::vector<Ptr<Base>> WorkbenchDesign::findEntityByToken(const std::string& token) {
  if (faulted("Design.findEntityByToken")) return {};
  // "Design.findEntityByToken:<token>": the switch for that one token (Throw makes it throw).
  if (faulted("Design.findEntityByToken:" + token)) return {};
  return state_->findEntityByToken(token);
}

namespace {

// Keeps the kernel's reader quiet while it runs: its printers (standard output) are taken off
// the messenger and put back afterwards. What matters of its reports reaches the caller as the
// one-line HostError of the load.
class QuietMessages {
 public:
  QuietMessages() {
    const Handle(Message_Messenger)& m = Message::DefaultMessenger();
    for (Message_SequenceOfPrinters::Iterator it(m->Printers()); it.More(); it.Next()) saved_.push_back(it.Value());
    for (const auto& p : saved_) m->RemovePrinter(p);
  }
  ~QuietMessages() {
    const Handle(Message_Messenger)& m = Message::DefaultMessenger();
    for (const auto& p : saved_) m->AddPrinter(p);
  }
  QuietMessages(const QuietMessages&) = delete;
  QuietMessages& operator=(const QuietMessages&) = delete;

 private:
  std::vector<Handle(Message_Printer)> saved_;
};

// The first syntax fault the parser recorded for the whole file, or "".
std::string syntaxFault(const StepData_StepModel& model) {
  const Handle(Interface_Check)& check = model.GlobalCheck();
  if (check.IsNull()) return "";
  for (int i = 1; i <= check->NbFails(); ++i) {
    // A reference to an entity the file does not hold is the referring entity's own fault too,
    // which the entity check judges where it lies (a body's, the shapes', or outside them).
    if (std::string(check->CFail(i, Standard_False)) == "Unresolved Reference") continue;
    std::string text = check->CFail(i);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
  }
  return "";
}

// Stops the kernel's translation once the deadline has passed.
class DeadlineIndicator : public Message_ProgressIndicator {
 public:
  explicit DeadlineIndicator(std::chrono::steady_clock::time_point deadline) : deadline_(deadline) {}
  Standard_Boolean UserBreak() override {
    if (std::chrono::steady_clock::now() >= deadline_) stopped_ = true;
    return stopped_;
  }
  void Show(const Message_ProgressScope&, const Standard_Boolean) override {}
  bool stopped() const { return stopped_; }

 private:
  std::chrono::steady_clock::time_point deadline_;
  std::atomic<bool> stopped_{false};
};

// Registers the kernel's STEP translator, once. The kernel keeps what it allocates for the
// translator's parameters and editors (Interface_Static, IFSelect_Editor) for the whole process
// but loses sight of it.
void registerStepTranslator() {
  static const bool registered = [] {
    const KernelLeaks kernel_leaks;
    return STEPControl_Controller::Init();
  }();
  (void)registered;
}

bool looksLikeStep(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(64, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head.find("ISO-10303-21") != std::string::npos;
}

}  // namespace

Ptr<WorkbenchDesign> WorkbenchDesign::fromStepFile(const std::string& path, const StepLoadLimits& limits) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) throw HostError("'" + path + "' is a folder, not a STEP file");
  if (!std::filesystem::exists(path, ec)) throw HostError("cannot read '" + path + "': no such file");
  if (!std::filesystem::is_regular_file(path, ec)) throw HostError("'" + path + "' is not a regular file");
  if (!looksLikeStep(path)) throw HostError("'" + path + "' is not a STEP file");
  const auto deadline = std::chrono::steady_clock::now() + limits.time_limit;
  const auto seconds = std::chrono::duration<double>(limits.time_limit).count();
  auto timeLeft = [&] { return std::chrono::steady_clock::now() < deadline; };
  TopoDS_Shape shape;
  std::vector<std::string> faults;  // per body slot, in the order of stepBodySlots; "" for a sound one
  std::vector<std::string> notes;
  StepFaultPlaces places;        // the bodies refused for faults in their own entities
  std::vector<bool> stands_in;   // per body slot: the place of such a body, held by its stand-in
  std::size_t standing_in = 0;
  try {
    QuietMessages quiet;
    registerStepTranslator();
    kernelCall([&] {
      STEPControl_Reader reader;
      if (reader.ReadFile(path.c_str()) != IFSelect_RetDone) {
        const Handle(StepData_StepModel) partial = reader.StepModel();
        const std::string fault = partial.IsNull() ? std::string() : syntaxFault(*partial);
        throw HostError("'" + path + "' is not a readable STEP file" + (fault.empty() ? std::string(" (its text is broken or cut short)") : ": " + fault));
      }
      const Handle(StepData_StepModel) model = reader.StepModel();
      if (model.IsNull()) throw HostError("'" + path + "' is not a readable STEP file");
      // The entities first: the kernel's healing and meshing of a shape built on a non-finite or
      // huge number can recurse or run without end, and one the parser could not read would
      // silently be left out of the shapes. A file without entities holds no shapes (below).
      const StepEntityReport entities = model->NbEntities() > 0
                                            ? checkStepEntities(*model, reader.WS()->Graph(), reader.WS()->ModelCheckList())
                                            : StepEntityReport{};
      if (entities.mended > 0)
        notes.push_back(fmt::format("{} entities whose name is not text (as an unset name $ is) read with an empty name",
                                    entities.mended));
      if (entities.unreadable_outside_shapes > 0)
        notes.push_back(fmt::format("{} annotation entities not read", entities.unreadable_outside_shapes));
      // A fault that bodies' own entities hold refuses those bodies alone: the transfer never
      // reaches their entities. A fault elsewhere, or in every body, refuses the file.
      if (!entities.faults.empty()) {
        places = placeStepFaults(*model, reader.WS()->Graph(), entities.faults);
        if (!places.file_fault.empty()) throw HostError("'" + path + "': " + places.file_fault);
        if (places.every_body) throw HostError("'" + path + "': " + entities.faults.front().text);
      }
      // A syntax fault refuses the file whatever else it holds, named by the entity it broke when
      // the entity check found one.
      if (const std::string fault = syntaxFault(*model); !fault.empty() && model->NbEntities() > 0)
        throw HostError(entities.faults.empty() ? "'" + path + "' is not a readable STEP file: " + fault
                                                : "'" + path + "': " + entities.faults.front().text);
      if (!places.bodies.empty()) standInForRefusedBodies(*model, places.bodies);
      Handle(DeadlineIndicator) progress = new DeadlineIndicator(deadline);
      reader.TransferRoots(progress->Start());
      if (progress->stopped() || !timeLeft())
        throw HostError(fmt::format("'{}': reading the shapes (with the kernel's healing) took longer than the limit of "
                                    "{:g} s; stopped",
                                    path, seconds));
      if (reader.NbShapes() > 0) shape = reader.OneShape();
      if (!shape.IsNull()) {
        const Handle(XSControl_TransferReader) transfer = reader.WS()->TransferReader();
        auto entityOf = [&](const TopoDS_Shape& s) {
          return transfer.IsNull() ? std::string() : stepEntityOf(*transfer, *model, s);
        };
        auto onTimeout = [&] {
          throw HostError(fmt::format("'{}': checking the shapes took longer than the limit of {:g} s; stopped", path,
                                      seconds));
        };
        for (std::string& note : checkStepShapeSize(shape, path, entityOf, timeLeft, onTimeout))
          notes.push_back(std::move(note));
        for (const StepBodySlot& slot : stepBodySlots(shape, places.bodies)) {
          if (!timeLeft()) onTimeout();
          faults.push_back(slot.refused ? places.bodies[*slot.refused].fault : stepBodyFault(slot.body, entityOf));
          stands_in.push_back(slot.refused.has_value());
          standing_in += slot.refused ? 1 : 0;
        }
      }
    });
  } catch (const Standard_Failure& f) {
    throw HostError("'" + path + "' could not be read: " + std::string(f.GetMessageString()));
  }
  if (shape.IsNull() || faults.empty()) throw HostError("'" + path + "' holds no shapes");
  // With no sound body left the file is refused for the first body's fault.
  if (std::all_of(faults.begin(), faults.end(), [](const std::string& f) { return !f.empty(); }))
    throw HostError("'" + path + "': " + faults.front());
  // Millimetres in the file, centimetres in the design.
  gp_Trsf scale;
  scale.SetScale(gp_Pnt(0, 0, 0), 0.1);
  try {
    shape = kernelCall([&] { return BRepBuilderAPI_Transform(shape, scale, Standard_True).Shape(); });
  } catch (const Standard_Failure& f) {
    throw HostError("'" + path + "' could not be scaled: " + std::string(f.GetMessageString()));
  }
  // The scaled shape's bodies, in the same order; the stand-ins of refused bodies (only marks)
  // are no bodies of it.
  const std::vector<StepBodySlot> scaled = stepBodySlots(shape, {});
  if (scaled.size() + standing_in != faults.size()) throw HostError("'" + path + "' could not be scaled: its bodies changed");
  auto design = create();
  DesignState& st = *design->state();
  // A refused body keeps its place: the bodies after it keep their numbers and names.
  for (std::size_t i = 0, next = 0; i < faults.size(); ++i) {
    const bool stand_in = i < stands_in.size() && stands_in[i];
    const TopoDS_Shape body = stand_in ? TopoDS_Shape() : scaled[next++].body;
    if (faults[i].empty())
      st.addBody(body, "Body" + std::to_string(i + 1));
    else
      design->refused_.push_back({i, faults[i]});
  }
  design->notes_ = std::move(notes);
  return design;
}

}  // namespace platform::workbench
