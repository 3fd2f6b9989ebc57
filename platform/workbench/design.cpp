#include "platform/workbench/design.hpp"

#include <BRepBuilderAPI_Transform.hxx>
#include <IFSelect_ReturnStatus.hxx>
#include <Message.hxx>
#include <Message_Gravity.hxx>
#include <Message_Messenger.hxx>
#include <Message_Printer.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Compound.hxx>
#include <gp_Trsf.hxx>

#include <filesystem>
#include <fstream>

#include "platform/workbench/brep_impl.hpp"
#include "platform/workbench/mesh_bodies.hpp"

namespace platform::workbench {

WorkbenchDesign::WorkbenchDesign(std::shared_ptr<DesignState> state) : state_(std::move(state)) {}

namespace {
class WbTimeline : public Timeline {
 public:
  explicit WbTimeline(std::shared_ptr<DesignState> state) : state_(std::move(state)) {}
  int count() override {
    if (faulted("Timeline.count")) return 0;
    return state_->meshStore()->timelineItems();
  }

 private:
  std::shared_ptr<DesignState> state_;
};
}  // namespace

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
  return state_->findEntityByToken(token);
}

namespace {

// Keeps the kernel's reader quiet (it reports to standard output) while it runs.
class QuietMessages {
 public:
  QuietMessages() {
    const Handle(Message_Messenger)& m = Message::DefaultMessenger();
    for (Message_SequenceOfPrinters::Iterator it(m->Printers()); it.More(); it.Next()) {
      saved_.push_back({it.Value(), it.Value()->GetTraceLevel()});
      it.Value()->SetTraceLevel(Message_Fail);
    }
  }
  ~QuietMessages() {
    for (auto& [p, level] : saved_) p->SetTraceLevel(level);
  }

 private:
  std::vector<std::pair<Handle(Message_Printer), Message_Gravity>> saved_;
};

bool looksLikeStep(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(64, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(in.gcount()));
  return head.find("ISO-10303-21") != std::string::npos;
}

}  // namespace

Ptr<WorkbenchDesign> WorkbenchDesign::fromStepFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec))
    throw HostError("cannot read '" + path + "': no such file");
  if (!looksLikeStep(path)) throw HostError("'" + path + "' is not a STEP file");
  TopoDS_Shape shape;
  try {
    QuietMessages quiet;
    STEPControl_Reader reader;
    if (reader.ReadFile(path.c_str()) != IFSelect_RetDone)
      throw HostError("'" + path + "' is not a readable STEP file");
    reader.TransferRoots();
    if (reader.NbShapes() > 0) shape = reader.OneShape();
  } catch (const Standard_Failure& f) {
    throw HostError("'" + path + "' could not be read: " + std::string(f.GetMessageString()));
  }
  if (shape.IsNull()) throw HostError("'" + path + "' holds no shapes");
  // Millimetres in the file, centimetres in the design.
  gp_Trsf scale;
  scale.SetScale(gp_Pnt(0, 0, 0), 0.1);
  try {
    shape = BRepBuilderAPI_Transform(shape, scale, Standard_True).Shape();
  } catch (const Standard_Failure& f) {
    throw HostError("'" + path + "' could not be scaled: " + std::string(f.GetMessageString()));
  }
  auto design = create();
  DesignState& st = *design->state();
  for (TopExp_Explorer ex(shape, TopAbs_SOLID); ex.More(); ex.Next()) st.addBody(ex.Current());
  for (TopExp_Explorer ex(shape, TopAbs_SHELL, TopAbs_SOLID); ex.More(); ex.Next()) st.addBody(ex.Current());
  for (TopExp_Explorer ex(shape, TopAbs_FACE, TopAbs_SHELL); ex.More(); ex.Next()) st.addBody(ex.Current());
  if (st.bodyIds().empty()) throw HostError("'" + path + "' holds no shapes");
  return design;
}

}  // namespace platform::workbench
