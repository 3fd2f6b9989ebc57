/*
 * Records custom graphics in one GraphicsStore per design. The groups collection adds groups to
 * the store, and a group's addLines() makes a DrawnLines record shared by the group, the store's
 * drawn list and the returned lines handle, so a weight or colour set later on the handle shows in
 * the record. Groups point back to the store weakly, since the store owns them. Deleting a group
 * takes it out of the current list but leaves its records in drawn.
 */
#include "platform/workbench/custom_graphics.hpp"

#include <algorithm>

#include "platform/workbench/brep_impl.hpp"
#include "platform/workbench/design.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/kernel.hpp"

namespace platform::workbench {

std::vector<std::array<double, 3>> DrawnLines::points() const {
  std::vector<std::array<double, 3>> out;
  for (const int i : indices) {
    // A point takes three consecutive numbers, so index 2 reads coordinates 6, 7 and 8. Nothing is
    // range-checked here; addLines refuses bad indices before a record is made.
    const std::size_t at = static_cast<std::size_t>(i) * 3;
    out.push_back({coordinates[at], coordinates[at + 1], coordinates[at + 2]});
  }
  return out;
}

std::size_t DrawnLines::segments() const {
  // A strip joins each index to the next, so 4 indices give 3 segments; otherwise indices go in
  // pairs, and 5 give 2. The test for fewer than 2 keeps size() - 1 from wrapping on an empty
  // list.
  if (strip) return indices.size() < 2 ? 0 : indices.size() - 1;
  return indices.size() / 2;
}

std::vector<std::shared_ptr<DrawnLines>> GraphicsStore::shown() const {
  std::vector<std::shared_ptr<DrawnLines>> out;
  for (const auto& g : groups) out.insert(out.end(), g->lines().begin(), g->lines().end());
  return out;
}

namespace {

class WbGraphicsLines : public CustomGraphicsLines {
 public:
  explicit WbGraphicsLines(std::shared_ptr<DrawnLines> record) : record_(std::move(record)) {}
  double weight() override {
    if (enter("CustomGraphicsLines.weight")) return 0.0;
    // An unset weight reads as 1.0 while the record stays empty, so the record still tells it from
    // a weight set to 1.0.
    return record_->weight.value_or(1.0);
  }
  bool weight(double value) override {
    if (enter("CustomGraphicsLines.weight.set")) return false;
    record_->weight = value;
    return true;
  }
  Ptr<CustomGraphicsColorEffect> color() override {
    if (enter("CustomGraphicsLines.color")) return nullptr;
    return color_;
  }
  bool color(const Ptr<CustomGraphicsColorEffect>& value) override {
    if (enter("CustomGraphicsLines.color.set")) return false;
    color_ = value;
    // Cleared first, so a null effect or one that is not a solid colour leaves no earlier colour
    // in the record. The getter still returns the effect itself, from color_.
    record_->color.reset();
    if (const auto solid = std::dynamic_pointer_cast<CustomGraphicsSolidColorEffect>(value)) {
      if (const Ptr<Color> c = solid->color()) {
        record_->color = std::array<int, 4>{c->red(), c->green(), c->blue(), c->opacity()};
      }
    }
    return true;
  }

 private:
  std::shared_ptr<DrawnLines> record_;
  Ptr<CustomGraphicsColorEffect> color_;
};

class WbGraphicsGroups : public CustomGraphicsGroups {
 public:
  explicit WbGraphicsGroups(std::shared_ptr<GraphicsStore> store) : store_(std::move(store)) {}
  Ptr<CustomGraphicsGroup> add() override {
    if (enter("CustomGraphicsGroups.add")) return nullptr;
    auto g = std::make_shared<WbGraphicsGroup>(store_);
    store_->groups.push_back(g);
    return g;
  }
  int count() override {
    if (enter("CustomGraphicsGroups.count")) return 0;
    return static_cast<int>(store_->groups.size());
  }
  Ptr<CustomGraphicsGroup> item(int index) override {
    if (enter("CustomGraphicsGroups.item")) return nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= store_->groups.size()) return nullptr;
    return store_->groups[static_cast<std::size_t>(index)];
  }

 private:
  std::shared_ptr<GraphicsStore> store_;
};

}  // namespace

bool WbGraphicsGroup::isValid() const {
  if (enter("CustomGraphicsGroup.isValid")) return false;
  // A group held longer than its store reads as invalid even though nobody deleted it.
  return !deleted_ && !store_.expired();
}

std::string WbGraphicsGroup::id() {
  if (enter("CustomGraphicsGroup.id")) return {};
  return id_;
}

bool WbGraphicsGroup::id(const std::string& value) {
  if (enter("CustomGraphicsGroup.id.set")) return false;
  if (deleted_) throw HostError("CustomGraphicsGroup has been deleted");
  id_ = value;
  return true;
}

void GraphicsStore::destroyAll() {
  // The flag is set before the list lets go because callers may still hold a group; their handle
  // must then read as invalid and refuse changes.
  for (const auto& g : groups) g->deleted_ = true;
  groups.clear();
}

bool WbGraphicsGroup::deleteMe() {
  if (enter("CustomGraphicsGroup.deleteMe")) return false;
  if (deleted_) throw HostError("CustomGraphicsGroup has been deleted");
  deleted_ = true;
  if (const auto store = store_.lock()) {
    auto& gs = store->groups;
    gs.erase(std::remove_if(gs.begin(), gs.end(), [this](const auto& g) { return g.get() == this; }),
             gs.end());
  }
  return true;
}

Ptr<CustomGraphicsLines> WbGraphicsGroup::addLines(const Ptr<CustomGraphicsCoordinates>& coordinates,
                                                   const std::vector<int>& indexList, bool isLineStrip) {
  if (enter("CustomGraphicsGroup.addLines")) return nullptr;
  if (deleted_) throw HostError("CustomGraphicsGroup has been deleted");
  if (!coordinates) throw HostError("addLines: no coordinates");
  const std::vector<double>& xyz = coordinates->coordinates();
  if (xyz.size() % 3 != 0) throw HostError("addLines: coordinates are not triples");
  const int points = static_cast<int>(xyz.size() / 3);
  // The whole list is checked before anything is recorded, so a refused call leaves group and
  // store as they were. With 12 numbers there are 4 points: indices 0 to 3 pass and 4 throws.
  for (const int i : indexList) {
    if (i < 0 || i >= points) throw HostError("addLines: index out of range");
  }
  auto record = std::make_shared<DrawnLines>();
  record->group_serial = serial();
  // A copy, so giving the group another id later does not relabel lines already drawn.
  record->group_id = id_;
  record->coordinates = xyz;
  record->indices = indexList;
  record->strip = isLineStrip;
  lines_.push_back(record);
  if (const auto store = store_.lock()) store->drawn.push_back(record);
  return std::make_shared<WbGraphicsLines>(record);
}

Ptr<CustomGraphicsGroups> makeCustomGraphicsGroups(const std::shared_ptr<GraphicsStore>& store) {
  return std::make_shared<WbGraphicsGroups>(store);
}

std::shared_ptr<GraphicsStore> graphicsStoreOf(const Ptr<Design>& design) {
  // The cast gives null for an empty handle as well as for another kind of design, so one test
  // covers both.
  const auto wb = std::dynamic_pointer_cast<WorkbenchDesign>(design);
  if (!wb) return nullptr;
  return wb->state()->graphicsStore();
}

Ptr<CustomGraphicsGroups> WbComponent::customGraphicsGroups() {
  if (faulted("Component.customGraphicsGroups")) return nullptr;
  return makeCustomGraphicsGroups(state()->graphicsStore());
}

std::shared_ptr<GraphicsStore> DesignState::graphicsStore() {
  // Created on first use and then kept, so component handles and graphicsStoreOf() on the same
  // state work on the same store.
  if (!graphicsStore_) graphicsStore_ = std::make_shared<GraphicsStore>();
  return graphicsStore_;
}

}  // namespace platform::workbench
