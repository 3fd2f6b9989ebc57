#pragma once
// The workbench's design: bodies made from a STEP file or from shapes built in code (see
// fixtures.hpp). Lengths are centimetres. Kernel access for workbench code is in kernel.hpp.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/api/design.hpp"

namespace platform::workbench {

class DesignState;

// The largest coordinate magnitude a model may hold, in millimetres (one kilometre): a STEP file
// with a number beyond it is refused, and no length the user sets may exceed it.
inline constexpr double kModelSizeLimitMm = 1.0e6;

// How long reading one STEP file may take: the kernel's translation with its shape healing, and
// the validity check after it. A file that needs longer is refused.
inline constexpr std::chrono::seconds kStepLoadTimeLimit{30};

struct StepLoadLimits {
  std::chrono::milliseconds time_limit = kStepLoadTimeLimit;
};

// A body of a STEP file that the kernel's checker finds invalid: it is left out of the design.
struct RefusedStepBody {
  // Its place among all the file's bodies, in the order the design lists them (solids, then
  // shells, then faces), counting the refused ones.
  std::size_t index = 0;
  // Why, naming the smallest faulty piece ("wire #118 is not valid by the kernel's checker
  // (BRepCheck_SelfIntersectingWire)").
  std::string reason;
};

// One group of the timeline: its name and its first and last item index.
struct TimelineGroupRecord {
  std::string name;
  int start = 0;
  int end = 0;
};

class WorkbenchDesign : public platform::Design {
 public:
  explicit WorkbenchDesign(std::shared_ptr<DesignState> state);
  // An empty design.
  static Ptr<WorkbenchDesign> create();
  // A design holding the shapes of a STEP file: each solid is a body, then each shell and each
  // face that belongs to no solid. The file's lengths are scaled to centimetres. Throws
  // HostError with a one-line message when the file is missing, is a folder, is not STEP, holds
  // no shape, holds a number that is not finite or lies beyond the model size in an entity its
  // shapes are built from (step_checks.hpp), gives only bodies the kernel's checker finds
  // invalid, or takes longer than the time limit. Nothing of a refused file is healed, meshed or
  // handed on. A body the checker finds invalid beside sound ones is left out and listed in
  // `refusedBodies`; the others keep their places and names.
  static Ptr<WorkbenchDesign> fromStepFile(const std::string& path, const StepLoadLimits& limits = {});

  Ptr<Component> rootComponent() override;
  std::vector<Ptr<Base>> findEntityByToken(const std::string& token) override;
  // Parametric unless set otherwise.
  DesignTypes designType() override;
  void designType(DesignTypes value) override;
  // The timeline's items: the design's base features and, in a parametric design, one item
  // per plain mesh import that made bodies. Fault switch "Design.timeline" (Throw: HostError;
  // Empty/Fail: no timeline).
  Ptr<Timeline> timeline() override;
  // The Form feature in edit, or the root component (forms.hpp).
  Ptr<Base> activeEditObject() override;

  const std::shared_ptr<DesignState>& state() const { return state_; }
  // The bodies of the STEP file that were left out, in file order (none for other designs).
  const std::vector<RefusedStepBody>& refusedBodies() const { return refused_; }
  // What the reading of the STEP file left out beside the shapes, one line each
  // ("3 annotation entities not read"), or nothing.
  const std::vector<std::string>& readingNotes() const { return notes_; }
  // The timeline's groups as they stand, in order of creation.
  std::vector<TimelineGroupRecord> timelineGroupRecords() const;

 private:
  std::shared_ptr<DesignState> state_;
  std::vector<RefusedStepBody> refused_;
  std::vector<std::string> notes_;
};

}  // namespace platform::workbench
