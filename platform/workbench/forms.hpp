#pragma once
// Form features and T-spline bodies of the workbench. A T-spline body holds its control cage:
// the quads it was made from, with their corner coordinates (cm). A Form feature is in edit
// from add() (or startEdit) until finishEdit, which turns each of its T-spline bodies into a
// BRep body of the component (its quads as faces, sewn, coplanar neighbours merged).
//
// One Form session is open at a time: the feature in edit, or, in a direct design, a
// featureless session (Create Form there opens no feature, and formFeatures.add is refused).
// T-spline bodies made in a featureless session belong to no feature.
//
// Fault switches: "FormFeatures.add" (Throw; Empty/Fail: no feature), "FormFeature.startEdit"
// and "FormFeature.finishEdit" (Throw; Fail: false), "FormFeature.deleteMe" and
// "TSplineBody.deleteMe" (Throw; Fail: false), "Design.activeEditObject" (Throw; Empty: none).
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/api/form.hpp"

namespace platform::workbench {

class DesignState;
class FormStore;

struct TSplineCage {
  std::vector<std::array<double, 3>> nodes;
  std::vector<std::array<int, 4>> quads;
  // The quads as corner coordinates, in order (for comparing with a mesh's quads).
  std::vector<std::array<std::array<double, 3>, 4>> corners() const;
};

class WbTSplineBody : public TSplineBody {
 public:
  WbTSplineBody(std::weak_ptr<FormStore> store, std::string name, TSplineCage cage)
      : store_(std::move(store)), name_(std::move(name)), cage_(std::move(cage)) {}
  bool isValid() const override { return valid_; }
  std::string entityToken() const override { return "tsplinebody:" + std::to_string(serial()); }
  std::string name() override { return name_; }
  bool name(const std::string& value) override;
  bool deleteMe() override;
  const TSplineCage& cage() const { return cage_; }
  void invalidate() { valid_ = false; }

 private:
  std::weak_ptr<FormStore> store_;
  std::string name_;
  TSplineCage cage_;
  bool valid_ = true;
};

class WbFormFeature : public FormFeature, public std::enable_shared_from_this<WbFormFeature> {
 public:
  WbFormFeature(std::weak_ptr<FormStore> store, std::string name) : store_(std::move(store)), name_(std::move(name)) {}
  bool isValid() const override { return valid_; }
  std::string name() override { return name_; }
  bool name(const std::string& value) override;
  bool deleteMe() override;
  bool startEdit() override;
  bool finishEdit() override;
  Ptr<TSplineBodies> tSplineBodies() override;
  Ptr<BRepBodies> bodies() override;

  std::vector<std::shared_ptr<WbTSplineBody>>& tsplines() { return tsplines_; }
  const std::vector<int>& brepIds() const { return brepIds_; }
  bool editing() const;

 private:
  friend class FormStore;
  std::weak_ptr<FormStore> store_;
  std::string name_;
  bool valid_ = true;
  std::vector<std::shared_ptr<WbTSplineBody>> tsplines_;
  std::vector<int> brepIds_;
};

class FormStore : public std::enable_shared_from_this<FormStore> {
 public:
  explicit FormStore(std::weak_ptr<DesignState> design) : design_(std::move(design)) {}
  // The store of a design, made on first use.
  static std::shared_ptr<FormStore> of(const std::shared_ptr<DesignState>& design);

  Ptr<FormFeatures> collection();
  // A new feature in edit (the open session); throws HostError in a direct design.
  std::shared_ptr<WbFormFeature> addFeature();
  // The Create Form command: a new feature in edit, or in a direct design a featureless session.
  void openSession();
  // Whether a session is open, and its feature (none for a featureless one).
  bool sessionOpen() const { return editing_ != nullptr || featureless_; }
  std::shared_ptr<WbFormFeature> editing() const { return editing_; }
  // Adds a T-spline body to the open session; throws HostError when none is open.
  std::shared_ptr<WbTSplineBody> addTSpline(TSplineCage cage);
  void removeTSpline(const WbTSplineBody* body);
  // Every live T-spline body: the features' and the featureless session's.
  std::vector<std::shared_ptr<WbTSplineBody>> allTSplines() const;
  const std::vector<std::shared_ptr<WbFormFeature>>& features() const { return features_; }
  std::shared_ptr<DesignState> design() const { return design_.lock(); }

 private:
  friend class WbFormFeature;
  std::weak_ptr<DesignState> design_;
  std::vector<std::shared_ptr<WbFormFeature>> features_;
  std::shared_ptr<WbFormFeature> editing_;
  bool featureless_ = false;
  std::vector<std::shared_ptr<WbTSplineBody>> loose_;
  int made_ = 0;
  int bodiesMade_ = 0;
};

}  // namespace platform::workbench
