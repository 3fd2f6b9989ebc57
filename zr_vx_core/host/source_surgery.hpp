#pragma once
// Surgery on the user's source bodies at the end of a run: the converted faces leave their
// bodies by one Unstitch, each side is restitched group by group and verified by the face
// budget, hidden copies of the solids are kept on request, the detached faces are stitched into
// support bodies that never swallow an opened shell, and that support is hidden.
//
// Features a call makes are appended to `made_features` when given, oldest first, so that a
// caller can delete them after a failure.
#include <optional>
#include <string>
#include <vector>

#include "platform/api/design.hpp"
#include "platform/api/features.hpp"
#include "zr_vx_core/shell/run_settings_value.hpp"

namespace zr_vx_core {

using BodyList = std::vector<platform::Ptr<platform::BRepBody>>;
using FeatureList = std::vector<platform::Ptr<platform::Feature>>;

// The bodies a feature made: its own bodies as listed, else the distinct bodies of its faces.
BodyList _bodies_from_feature(const platform::Ptr<platform::Feature>& feat);

// Groups of bodies connected through edges whose rounded end positions agree (step
// max(1e-7, tol_cm)); groups ordered by their first body, bodies in input order.
std::vector<BodyList> _group_bodies_by_shared_edges_v1739(const BodyList& bodies, double tol_cm = 0.001);

// One hidden, numbered copy of each valid body (copyToComponent, then copy). Never fails.
BodyList _copy_bodies_as_hidden_v1740(const platform::Ptr<platform::Component>& root_comp, const BodyList& bodies,
                                      const std::string& name_fmt = "ZR_元ソリッド_{:03d}");

struct GroupStitchResult {
  BodyList bodies_out;
  std::string note;
};

// True when the inputs changed (fewer remain, or a body appeared) and the candidates hold at
// least the input faces (input_faces > 0).
bool _stitch_document_change_verified_v1771(std::int64_t input_count, std::int64_t input_faces,
                                            std::int64_t remaining_input_count, std::int64_t candidate_faces,
                                            std::int64_t new_body_count);

// Stitches one connected group through four call forms, accepting a stitch only when its inputs
// are gone and what it left holds all their faces; a returned feature that joined nothing is
// deleted and the next form is tried.
GroupStitchResult _stitch_group_v1740(const platform::Ptr<platform::Component>& root_comp, const BodyList& bodies,
                                      double tol_cm, FeatureList* made_features = nullptr);

struct SourceRemovalResult {
  BodyList open_bodies;      // what is left of the source bodies: "ZR_元面参照_{:03d}"
  BodyList detached_bodies;  // the converted faces: "ZR_変換元面_{:03d}"
  std::vector<std::string> report;
};

// The removal the pipeline calls: the unstitch removal under the run's settings `run`, or, in
// the compatibility mode, the error that sends the pipeline to its fallbacks.
SourceRemovalResult _remove_selected_faces_from_source_v154(const platform::Ptr<platform::Component>& root_comp,
                                                            const platform::Ptr<platform::Design>& design,
                                                            const std::vector<platform::Ptr<platform::BRepFace>>& selected_faces,
                                                            const RunSettings& run,
                                                            bool show_detached_surfaces = true,
                                                            FeatureList* made_features = nullptr);

// Unstitch, classification by face signature, restitch of each side, face budget, names.
// Throws runtime_error on every failure; undoes nothing.
SourceRemovalResult _remove_selected_faces_by_unstitch_v1740(const platform::Ptr<platform::Component>& root_comp,
                                                             const platform::Ptr<platform::Design>& design,
                                                             const std::vector<platform::Ptr<platform::BRepFace>>& selected_faces,
                                                             bool show_detached_surfaces = false, bool keep_source_solid = false,
                                                             double stitch_tol_cm = 0.001, FeatureList* made_features = nullptr);

// The stitch tolerance handed to the host: the largest of the configured value (at least
// 1e-8), 1.5 x the last recorded edge-deviation bound and the last boundary-fit tolerance,
// capped at 0.1 cm.
double _effective_stitch_tol_cm_v1785(double stitch_tol_cm);

struct DetachedStitchResult {
  BodyList bodies;
  std::vector<std::string> report;
};

// Stitches the detached surfaces per connected group into support bodies, leaving the opened
// shells (protect_tokens) out; deletes every stitch again when one absorbed an opened shell.
DetachedStitchResult _try_stitch_detached_surfaces(const platform::Ptr<platform::Component>& root_comp,
                                                   const BodyList& detached_bodies, double stitch_tol_cm,
                                                   const std::optional<std::vector<std::string>>& protect_tokens = std::nullopt);

// Names, hides and locks the support bodies (stitched first, then detached), leaving the opened
// shells and "ZR_元面参照" bodies alone. Never fails.
void _hide_detached_surface_support(const BodyList& detached_bodies, const BodyList& stitched_bodies,
                                    const std::optional<std::vector<std::string>>& protect_tokens = std::nullopt);

}  // namespace zr_vx_core
