#pragma once
// Several Split Face features and their tool sketches that together make one logical cut,
// standing as one feature: wherever a split is held, validated, renamed or rolled back, a
// batch serves as a host Split Face feature does (isValid, faces, name, deleteMe). It is
// plain add-in state, never registered with the host; the members belong to the design.
#include <string>
#include <vector>

#include "platform/api/brep.hpp"
#include "platform/api/features.hpp"
#include "platform/api/sketches.hpp"

namespace zr_vx_core {

class SplitFeatureBatchV1758 : public platform::Feature {
 public:
  // Takes its own copies of both lists (in creation order; entries may be empty handles).
  SplitFeatureBatchV1758(std::vector<platform::Ptr<platform::Feature>> features = {},
                         std::vector<platform::Ptr<platform::Sketch>> sketches = {});

  std::string objectType() const override;

  // True while a member reads valid; a member whose validity cannot be read counts as valid.
  // The sketches play no part; an empty batch is not valid.
  bool isValid() const override;

  // The faces of all members, member after member, each face once (by face identity) at its
  // first position. A member whose faces fail part-way contributes those read before.
  std::vector<platform::Ptr<platform::BRepFace>> face_list() const;
  // face_list() as a collection.
  platform::Ptr<platform::BRepFaces> faces() override;

  // The batch's own name ("ZR Segmented Split Face Batch" until renamed), without suffix.
  std::string name() override;
  // Stores the name and names member i of n "{name} [{i}/{n}]"; a refusing member keeps its
  // name. Always true.
  bool name(const std::string& value) override;

  // Deletes the valid members last first, pumps host events, deletes the sketches last first,
  // pumps again. A failing item is skipped; never fails; the lists stay as they were. True.
  bool deleteMe() override;

  const std::vector<platform::Ptr<platform::Feature>>& features() const { return features_; }
  const std::vector<platform::Ptr<platform::Sketch>>& sketches() const { return sketches_; }

 private:
  std::vector<platform::Ptr<platform::Feature>> features_;
  std::vector<platform::Ptr<platform::Sketch>> sketches_;
  std::string name_ = "ZR Segmented Split Face Batch";
};

}  // namespace zr_vx_core
