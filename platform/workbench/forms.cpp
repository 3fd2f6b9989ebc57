/*
 * Keeps the Form sessions of a design: a session collects T-spline cages, and finishing it turns
 * each cage into a BRep body of the design. A FormStore per design holds the features, the one
 * being edited and the loose T-splines of a session without a feature. Features and T-spline
 * bodies point back to the store weakly and lock it on use, so they can outlive it. At most one
 * session is open at a time, and startEdit, finishEdit and deleteMe keep the design's bodies in
 * step with it.
 */
#include "platform/workbench/forms.hpp"

#include <algorithm>
#include <map>

#include "platform/workbench/design.hpp"
#include "platform/workbench/brep_impl.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/kernel.hpp"
#include "platform/workbench/polygon_shapes.hpp"

namespace platform::workbench {
namespace {

// A snapshot list: it owns its own vector of handles, so later additions or deletions in the store
// don't change a list already handed out. An index past the end gives null; with 3 items, item(3)
// is null.
template <class T, class C>
class ListOf : public C {
 public:
  explicit ListOf(std::vector<Ptr<T>> items) : items_(std::move(items)) {}
  std::size_t count() const override { return items_.size(); }
  Ptr<T> item(std::size_t i) const override { return i < items_.size() ? items_[i] : nullptr; }

 private:
  std::vector<Ptr<T>> items_;
};

class WbFormFeatures : public FormFeatures {
 public:
  explicit WbFormFeatures(std::shared_ptr<FormStore> store) : store_(std::move(store)) {}
  std::size_t count() const override {
    enter("FormFeatures.count");
    return live().size();
  }
  Ptr<FormFeature> item(std::size_t i) const override {
    auto l = live();
    return i < l.size() ? l[i] : nullptr;
  }
  Ptr<FormFeature> add() override {
    if (enter("FormFeatures.add")) return nullptr;
    return store_->addFeature();
  }

 private:
  // Deleted features stay in the store's vector and are filtered out here, so indices count valid
  // features only. After the first of three is deleted, item(0) is the former second one.
  std::vector<std::shared_ptr<WbFormFeature>> live() const {
    std::vector<std::shared_ptr<WbFormFeature>> out;
    for (const auto& f : store_->features()) {
      if (f->isValid()) out.push_back(f);
    }
    return out;
  }
  std::shared_ptr<FormStore> store_;
};

// Keyed by address and holding weak references, so the map itself keeps no store alive.
std::map<const DesignState*, std::weak_ptr<FormStore>>& stores() {
  static std::map<const DesignState*, std::weak_ptr<FormStore>> m;
  return m;
}

}  // namespace

// Copies the four node positions of each quad, so shared nodes repeat: two quads sharing an edge
// have 6 nodes but give 8 corners. The quad indices must be valid positions in nodes, as nothing
// checks them here.
std::vector<std::array<std::array<double, 3>, 4>> TSplineCage::corners() const {
  std::vector<std::array<std::array<double, 3>, 4>> out;
  for (const auto& q : quads) {
    out.push_back({nodes[static_cast<std::size_t>(q[0])], nodes[static_cast<std::size_t>(q[1])],
                   nodes[static_cast<std::size_t>(q[2])], nodes[static_cast<std::size_t>(q[3])]});
  }
  return out;
}

bool WbTSplineBody::name(const std::string& value) {
  if (enter("TSplineBody.name.set")) return false;
  if (!valid_) throw HostError("TSplineBody.name: the body was deleted");
  name_ = value;
  return true;
}

bool WbTSplineBody::deleteMe() {
  if (enter("TSplineBody.deleteMe")) return false;
  if (!valid_) throw HostError("TSplineBody.deleteMe: already deleted");
  if (auto store = store_.lock()) store->removeTSpline(this);
  valid_ = false;
  return true;
}

bool WbFormFeature::name(const std::string& value) {
  if (enter("FormFeature.name.set")) return false;
  name_ = value;
  return true;
}

bool WbFormFeature::editing() const {
  auto store = store_.lock();
  return store && store->editing_.get() == this;
}

// Returns false while another feature is being edited or a featureless session is open, but throws
// if this feature was deleted.
bool WbFormFeature::startEdit() {
  if (enter("FormFeature.startEdit")) return false;
  auto store = store_.lock();
  if (!valid_ || !store) throw HostError("FormFeature.startEdit: the feature was deleted");
  if (store->featureless_) return false;
  if (store->editing_ && store->editing_.get() != this) return false;
  // Editing again takes the finished bodies back into the session.
  if (auto design = store->design()) {
    for (int id : brepIds_) design->removeBody(id);
  }
  // The ids must go with the bodies, because finishEdit appends new ones and would otherwise leave
  // stale ids in front.
  brepIds_.clear();
  store->editing_ = shared_from_this();
  return true;
}

// Only the feature being edited can finish. Each cage becomes one body named after its T-spline; a
// null shape is skipped, so there can be fewer bodies than T-splines. The T-splines are kept,
// which lets startEdit reopen them.
bool WbFormFeature::finishEdit() {
  if (enter("FormFeature.finishEdit")) return false;
  auto store = store_.lock();
  if (!store || store->editing_.get() != this) return false;
  auto design = store->design();
  for (const auto& ts : tsplines_) {
    std::vector<std::vector<int>> polys;
    for (const auto& q : ts->cage().quads) polys.push_back({q[0], q[1], q[2], q[3]});
    TopoDS_Shape shape = shapeFromPolygons(ts->cage().nodes, polys, true);
    if (!shape.IsNull() && design) brepIds_.push_back(design->addBody(shape, ts->name()));
  }
  store->editing_.reset();
  return true;
}

Ptr<TSplineBodies> WbFormFeature::tSplineBodies() {
  if (enter("FormFeature.tSplineBodies")) return nullptr;
  std::vector<Ptr<TSplineBody>> items(tsplines_.begin(), tsplines_.end());
  return std::make_shared<ListOf<TSplineBody, TSplineBodies>>(std::move(items));
}

Ptr<BRepBodies> WbFormFeature::bodies() {
  if (enter("FormFeature.bodies")) return nullptr;
  std::vector<Ptr<BRepBody>> items;
  auto store = store_.lock();
  auto design = store ? store->design() : nullptr;
  if (design) {
    // A body may have been removed from the design since finishEdit, so ids that no longer resolve
    // are left out.
    for (int id : brepIds_) {
      if (design->body(id)) items.push_back(design->bodyHandle(id));
    }
  }
  return std::make_shared<ListOf<BRepBody, BRepBodies>>(std::move(items));
}

bool WbFormFeature::deleteMe() {
  if (enter("FormFeature.deleteMe")) return false;
  auto store = store_.lock();
  if (!valid_ || !store) throw HostError("FormFeature.deleteMe: already deleted");
  // Handles held by callers outlive the list, so each T-spline is invalidated before the list
  // drops it.
  for (auto& ts : tsplines_) ts->invalidate();
  tsplines_.clear();
  if (auto design = store->design()) {
    for (int id : brepIds_) design->removeBody(id);
    if (design->designType == DesignTypes::ParametricDesignType) --design->nativeTimelineItems;
  }
  brepIds_.clear();
  // Deleting the feature under edit also closes its session; otherwise addFeature would keep
  // refusing new ones.
  if (store->editing_.get() == this) store->editing_.reset();
  valid_ = false;
  return true;
}

// Finds or creates the store of a design, which must not be null. An address can be reused after a
// design is destroyed, so a store found in the map counts only if it still refers to this very
// design.
std::shared_ptr<FormStore> FormStore::of(const std::shared_ptr<DesignState>& design) {
  auto& weak = stores()[design.get()];
  auto store = weak.lock();
  if (!store || store->design() != design) {
    store = std::make_shared<FormStore>(design);
    weak = store;
    design->formStore = store;
  }
  return store;
}

Ptr<FormFeatures> FormStore::collection() { return std::make_shared<WbFormFeatures>(shared_from_this()); }

std::shared_ptr<WbFormFeature> FormStore::addFeature() {
  auto design = design_.lock();
  if (!design) throw HostError("FormFeatures.add: the design is closed");
  if (design->designType == DesignTypes::DirectDesignType) {
    throw HostError("FormFeatures.add: a direct design holds no Form feature");
  }
  // The name counter only grows, so names aren't reused: after Form1 is deleted the next feature
  // is Form2.
  if (editing_ || featureless_) throw HostError("FormFeatures.add: a Form session is already open");
  auto f = std::make_shared<WbFormFeature>(weak_from_this(), "Form" + std::to_string(++made_));
  features_.push_back(f);
  editing_ = f;
  ++design->nativeTimelineItems;
  return f;
}

// Does nothing if a session is already open. A direct design can't hold a Form feature, so its
// session is only a flag and addTSpline puts its bodies in the loose list.
void FormStore::openSession() {
  auto design = design_.lock();
  if (editing_ || featureless_) return;
  if (design && design->designType == DesignTypes::DirectDesignType) {
    featureless_ = true;
    return;
  }
  addFeature();
}

std::shared_ptr<WbTSplineBody> FormStore::addTSpline(TSplineCage cage) {
  if (!sessionOpen()) throw HostError("no Form session is open");
  auto body = std::make_shared<WbTSplineBody>(weak_from_this(), "Body" + std::to_string(++bodiesMade_), std::move(cage));
  if (editing_) {
    editing_->tsplines_.push_back(body);
  } else {
    loose_.push_back(body);
  }
  return body;
}

// The body doesn't say which list holds it, so the loose list and every feature's list are
// searched.
void FormStore::removeTSpline(const WbTSplineBody* body) {
  auto drop = [&](std::vector<std::shared_ptr<WbTSplineBody>>& v) {
    v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& b) { return b.get() == body; }), v.end());
  };
  drop(loose_);
  for (auto& f : features_) drop(f->tsplines_);
}

// Loose bodies come first, then those of the features in order of creation. Deleted features add
// nothing, since deleteMe emptied their lists.
std::vector<std::shared_ptr<WbTSplineBody>> FormStore::allTSplines() const {
  std::vector<std::shared_ptr<WbTSplineBody>> out = loose_;
  for (const auto& f : features_) out.insert(out.end(), f->tsplines_.begin(), f->tsplines_.end());
  return out;
}

// With no feature under edit, the root component is the edit object.
Ptr<Base> WorkbenchDesign::activeEditObject() {
  if (enter("Design.activeEditObject")) return nullptr;
  auto store = FormStore::of(state());
  if (auto f = store->editing()) return f;
  return rootComponent();
}

}  // namespace platform::workbench
