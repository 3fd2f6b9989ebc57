#pragma once
// What every modelling feature of the workbench's timeline shares (surface_features.cpp,
// split_face.cpp): the record of what one feature did, its api handle and its deletion.
// Workbench sources only.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/split_face.hpp"
#include "platform/api/surface_features.hpp"
#include "platform/workbench/brep_impl.hpp"
#include "platform/workbench/surface_features.hpp"

namespace platform::workbench {

// What one modelling feature did, kept so that deleting it can undo it.
struct FeatureRecord {
  std::string kind;  // the api class name, e.g. "StitchFeature"
  std::string name;
  bool alive = true;
  std::vector<BodyRecord> before;  // bodies it changed or removed, as they were
  std::vector<int> created;        // bodies it made
  std::vector<int> results;        // bodies it lists: made or changed
  // The faces it lists, for a feature that makes faces inside bodies it keeps (Split Face);
  // without a list, the faces of its result bodies.
  std::optional<std::vector<TopoDS_Shape>> madeFaces;
  TokenRegistry tokens{""};  // the registry before it ran
  std::weak_ptr<DesignState> state;
};

// Deletes a feature: first the later features built on its bodies, newest first, then removes
// the bodies it made and gives the bodies it changed back their shapes, names and tokens.
// Fault switch "<Kind>.deleteMe" unless `entered` (a deletion the host does for another one).
bool deleteFeature(const std::shared_ptr<FeatureRecord>& rec, bool entered);

template <class Api>
class WbModelFeature : public Api {
 public:
  explicit WbModelFeature(std::shared_ptr<FeatureRecord> rec) : rec_(std::move(rec)) {}
  bool isValid() const override { return rec_->alive; }
  std::string name() override { return rec_->name; }
  bool name(const std::string& value) override {
    if (faulted(rec_->kind + ".name.set")) return false;
    rec_->name = value;
    return true;
  }
  bool deleteMe() override { return deleteFeature(rec_, false); }
  Ptr<BRepBodies> bodies() override {
    if (faulted(rec_->kind + ".bodies")) return nullptr;
    std::vector<Ptr<BRepBody>> items;
    if (auto st = rec_->state.lock()) {
      if (rec_->alive)
        for (int id : rec_->results)
          if (auto b = st->bodyHandle(id)) items.push_back(b);
    }
    return std::make_shared<WbCollection<BRepBodies, BRepBody>>("BRepBodies", std::move(items));
  }
  Ptr<BRepFaces> faces() override {
    if (faulted(rec_->kind + ".faces")) return nullptr;
    std::vector<Ptr<BRepFace>> items;
    if (auto st = rec_->state.lock()) {
      if (rec_->alive && rec_->madeFaces) {
        for (const auto& f : *rec_->madeFaces)
          if (const int id = st->bodyOf(f)) items.push_back(st->faceHandle(id, f));
      } else if (rec_->alive) {
        for (int id : rec_->results)
          if (BodyRecord* b = st->body(id))
            for (int i = 1; i <= b->faces.Extent(); ++i) items.push_back(st->faceHandle(id, b->faces.FindKey(i)));
      }
    }
    // "<Kind>.faces.failAfter" forced to k: the list's items from index k on throw HostError,
    // as a host does when its face list breaks part-way.
    if (auto k = Faults::instance().forced(rec_->kind + ".faces.failAfter"))
      return std::make_shared<FailingAfter>(std::move(items), static_cast<std::size_t>(*k));
    return std::make_shared<WbCollection<BRepFaces, BRepFace>>("BRepFaces", std::move(items));
  }

 private:
  class FailingAfter : public WbCollection<BRepFaces, BRepFace> {
   public:
    FailingAfter(std::vector<Ptr<BRepFace>> items, std::size_t k)
        : WbCollection<BRepFaces, BRepFace>("BRepFaces", std::move(items)), k_(k) {}
    Ptr<BRepFace> item(std::size_t index) const override {
      if (index >= k_) throw HostError("BRepFaces.item: the face list broke");
      return WbCollection<BRepFaces, BRepFace>::item(index);
    }

   private:
    std::size_t k_;
  };

  std::shared_ptr<FeatureRecord> rec_;
};

// The Split Face collection of a design (split_face.cpp).
Ptr<SplitFaceFeatures> makeSplitFaceFeatures(const std::shared_ptr<DesignState>& state);

}  // namespace platform::workbench
