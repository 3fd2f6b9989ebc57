/*
 * Lets a group of split features pass for one feature by forwarding each call to the members and
 * merging their answers. A failure is contained at the member it came from, so the remaining
 * members are still read, named or deleted. No method changes the two lists after construction,
 * which keeps the numbering and the rollback order tied to the creation order.
 */
#include "zr_vx_core/host/split_feature_batch.hpp"

#include <fmt/format.h>
#include <set>

#include "zr_vx_core/host/face_identity.hpp"
#include "zr_vx_core/host/topology_snapshot.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

namespace {

// Gives callers that expect a host collection the merged face list. It holds its own handles, so
// it is a snapshot that stays usable apart from the batch that built it.
class FaceListCollection : public platform::BRepFaces {
 public:
  explicit FaceListCollection(std::vector<platform::Ptr<platform::BRepFace>> items) : items_(std::move(items)) {}
  std::size_t count() const override { return items_.size(); }
  platform::Ptr<platform::BRepFace> item(std::size_t index) const override {
    // An index past the end answers an empty handle, so callers may probe without reading outside
    // the vector.
    return index < items_.size() ? items_[index] : nullptr;
  }

 private:
  std::vector<platform::Ptr<platform::BRepFace>> items_;
};

// Deletes each present, valid item, last first; a failure skips that item.
template <class T>
void delete_valid_last_first(const std::vector<platform::Ptr<T>>& items) {
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    const auto& item = *it;
    absorb_failure([&] {
      if (item && item->isValid()) item->deleteMe();
    });
  }
}

}  // namespace

SplitFeatureBatchV1758::SplitFeatureBatchV1758(std::vector<platform::Ptr<platform::Feature>> features,
                                               std::vector<platform::Ptr<platform::Sketch>> sketches)
    : features_(std::move(features)), sketches_(std::move(sketches)) {}

std::string SplitFeatureBatchV1758::objectType() const { return "SplitFeatureBatch"; }

bool SplitFeatureBatchV1758::isValid() const {
  for (const auto& f : features_) {
    if (!f) continue;
    try {
      if (f->isValid()) return true;
    } catch (...) {
      rethrow_interrupt();
      // Host features carry no deletion marker: a member whose validity cannot be read may
      // still be alive, so the batch must not be taken for spent.
      return true;
    }
  }
  return false;
}

std::vector<platform::Ptr<platform::BRepFace>> SplitFeatureBatchV1758::face_list() const {
  std::vector<platform::Ptr<platform::BRepFace>> out;
  std::set<FaceIdentity> seen;
  for (const auto& f : features_) {
    if (!f) continue;
    try {
      auto faces = f->faces();
      if (!faces) continue;
      auto add = [&](const platform::Ptr<platform::BRepFace>& face) {
        if (seen.insert(_face_identity_v152(face)).second) out.push_back(face);
      };
      // Tells a refused iteration from one that broke off. Only when begin() itself fails are the
      // faces read by index instead; a failure after that goes to the outer handler, which ends
      // this member and keeps the faces already added.
      bool iterated = false;
      try {
        auto it = faces->begin();  // a host may refuse an iteration as a whole
        iterated = true;
        for (; it != faces->end(); ++it) add(*it);
      } catch (...) {
        rethrow_interrupt();
        if (iterated) throw;
      }
      if (!iterated) {
        const std::size_t n = faces->count();
        for (std::size_t i = 0; i < n; ++i) add(faces->item(i));
      }
    } catch (...) {
      rethrow_interrupt();
    }
  }
  return out;
}

platform::Ptr<platform::BRepFaces> SplitFeatureBatchV1758::faces() {
  return std::make_shared<FaceListCollection>(face_list());
}

std::string SplitFeatureBatchV1758::name() { return name_; }

bool SplitFeatureBatchV1758::name(const std::string& value) {
  // Stored before any member is touched, so name() answers the new value even if members refuse
  // it.
  name_ = value;
  const std::size_t n = features_.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto& f = features_[i];
    absorb_failure([&] {
      // An empty handle still uses up its number: with the second of three empty and the name
      // "Cut", the others become "Cut [1/3]" and "Cut [3/3]".
      if (!f) throw platform::HostError("no feature");
      f->name(fmt::format("{} [{}/{}]", name_, i + 1, n));
    });
  }
  return true;
}

bool SplitFeatureBatchV1758::deleteMe() {
  // Features go before sketches because a split depends on the sketch that served as its tool.
  // Items that no longer read valid are passed over, so a repeated call does not delete them
  // again.
  delete_valid_last_first(features_);
  pump_host_events();
  delete_valid_last_first(sketches_);
  pump_host_events();
  return true;
}

}  // namespace zr_vx_core
