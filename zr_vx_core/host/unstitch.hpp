#pragma once
// Taking faces out of their source bodies with the host's Unstitch: the call forms tried in
// order, and a verified unstitch that proves from topology that the source was opened.
#include <string>
#include <vector>

#include "platform/api/design.hpp"
#include "platform/api/features.hpp"

namespace zr_vx_core {

// The Unstitch feature (none when the host returned no object but the document changed) and
// the label of the call form that succeeded (" [no feature object]" appended in that case).
struct UnstitchAttempt {
  platform::Ptr<platform::Feature> feature;
  std::string method;
};

// One Unstitch of all `faces`, through three call forms in order; the first that returns a
// feature, or whose call changed the root component's bodies, is taken. Throws runtime_error
// ("unstitchFeatures collection is not available", "unstitch collection is empty",
// "Unstitch attempts failed: ..."). Deletes nothing.
UnstitchAttempt _try_unstitch_selected_faces(const platform::Ptr<platform::Component>& root_comp,
                                             const std::vector<platform::Ptr<platform::BRepFace>>& faces);

struct VerifiedUnstitchResult {
  std::vector<platform::Ptr<platform::BRepBody>> open_bodies;
  std::vector<platform::Ptr<platform::BRepBody>> detached_bodies;
  std::vector<std::string> report;
};

// Unstitches the faces and accepts the result only with a changed, open source body and a
// detached face body; otherwise deletes the Unstitch feature and throws runtime_error
// ("Unstitch false-success rejected: ..."). Names and shows the bodies on success.
VerifiedUnstitchResult _unstitch_selected_faces_from_source(const platform::Ptr<platform::Component>& root_comp,
                                                            const std::vector<platform::Ptr<platform::BRepFace>>& selected_faces,
                                                            bool show_detached_surfaces = true);

}  // namespace zr_vx_core
