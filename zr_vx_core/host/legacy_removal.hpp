#pragma once
// The compatibility route of the source surgery: the converted faces copied into surface bodies
// by zero-distance Offset features, and the source bodies opened by deleting the faces without
// healing, proven from topology snapshots and rolled back on failure; with the body and face
// resolution they stand on.
#include <string>
#include <utility>
#include <vector>

#include "platform/api/design.hpp"
#include "platform/api/features.hpp"
#include "zr_vx_core/host/source_surgery.hpp"

namespace zr_vx_core {

using FaceList = std::vector<platform::Ptr<platform::BRepFace>>;

// ---- body and face resolution ----

struct BodyFaceGroup {
  platform::Ptr<platform::BRepBody> body;  // the body of the group's first face
  FaceList faces;
};
// The faces grouped by their body (by _body_token), in the order of first appearance.
std::vector<BodyFaceGroup> _group_faces_by_body(const FaceList& faces);
// The same wrapper, equal temporary ids of two valid bodies, or equal non-empty tokens.
bool _same_body_v154(const platform::Ptr<platform::BRepBody>& left, const platform::Ptr<platform::BRepBody>& right);
// The valid fallback, else the first body the token's lookup gives, else none.
platform::Ptr<platform::BRepBody> _resolve_body_token_v154(const platform::Ptr<platform::Design>& design,
                                                           const std::string& token,
                                                           const platform::Ptr<platform::BRepBody>& fallback = nullptr);
struct SourceFaceResolution {
  platform::Ptr<platform::BRepBody> source_body;
  FaceList current;
};
// The current faces of the tokens that lie on the source body; throws runtime_error when the
// body or every face is missing.
SourceFaceResolution _resolve_faces_on_source_body_v154(const platform::Ptr<platform::Design>& design,
                                                        const std::vector<std::string>& face_tokens,
                                                        const std::string& source_body_token,
                                                        const platform::Ptr<platform::BRepBody>& fallback_body = nullptr);

// ---- face-delete call variants ----

// (feature, label of the call form); throws runtime_error listing every failed form.
std::pair<platform::Ptr<platform::Feature>, std::string> _try_surface_delete_collection(
    const platform::Ptr<platform::Component>& root_comp, const FaceList& faces);
std::pair<platform::Ptr<platform::Feature>, std::string> _try_model_delete_no_heal(
    const platform::Ptr<platform::Component>& root_comp, const FaceList& faces);
platform::Ptr<platform::Feature> _add_deleteface_set_heal(const platform::Ptr<platform::DeleteFaceFeatures>& dff,
                                                          const platform::Ptr<platform::ObjectCollection>& coll,
                                                          bool heal_value);

// ---- opening by face deletion ----

struct SourceOpeningResult {
  FeatureList deleted_features;
  BodyList result_bodies;
  std::vector<std::string> report;
};
SourceOpeningResult _open_source_bodies_by_deleting_faces(const platform::Ptr<platform::Component>& root_comp,
                                                          const FaceList& faces, bool allow_model_delete_fallback = false);

// ---- extraction to surface bodies ----

struct FaceExtractionResult {
  BodyList made_bodies;
  std::vector<std::string> report;
};
// One zero-distance Offset per face; a face that fails is reported and the others go on.
FaceExtractionResult _extract_selected_faces_to_surfaces(const platform::Ptr<platform::Component>& root_comp,
                                                         const FaceList& faces, bool show_surfaces = true);

struct SolidFaceBackupResult {
  BodyList made_bodies;
  FeatureList made_features;
  std::vector<std::string> report;
};
// One zero-distance Offset per source body, on the faces found again on that body; any failure
// ends the call.
SolidFaceBackupResult _extract_selected_faces_to_surfaces_v154(const platform::Ptr<platform::Component>& root_comp,
                                                               const platform::Ptr<platform::Design>& design,
                                                               const FaceList& faces, bool show_surfaces = true);

}  // namespace zr_vx_core
