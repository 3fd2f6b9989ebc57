#pragma once
// The two earlier generations of the neck pre-split of the source faces. Before a conversion
// they look for necks in the selected faces one cut at a time, let the user confirm each cut
// (the later one also the parts to keep), split the source faces along it with a Split Face
// feature and hand back the faces to convert. Their Split Face features stay in the design when
// a later step fails or the user cancels: the command's transaction is what undoes them.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/api/design.hpp"
#include "zr_vx_core/superseded/presplit_steps.hpp"

namespace zr_vx_core {

struct LegacyPresplitResult {
  FaceList faces;             // the faces to convert, split pieces included
  std::int64_t cuts = 0;      // splits made plus cuts found present already
  bool fallback_needed = false;  // a detected neck was left uncut on the source
};

// The first generation: at most 8 iterations, each splitting at most one neck after the OK of
// its confirmation. A selected face without entity token ends the call at once (report line,
// the selection unchanged, 0 cuts, fallback needed). Raises "presplit: the selected faces no
// longer resolve" (at an iteration start), "presplit: the selected faces no longer resolve after
// splitting" (at the end) and OperationCancelled from the confirmation; the failures of a
// candidate's preparation, preflight, cut polyline and split are logged and reported instead.
LegacyPresplitResult _presplit_necks_on_source_v160_legacy(
    const platform::Ptr<platform::Component>& root_comp, const platform::Ptr<platform::Design>& design,
    const FaceList& faces, double u_div, double v_div, double samples_per_coedge, double fit_tol_cm,
    double boundary_tol_cm, double boundary_auto_max_div, double max_face_div, std::vector<std::string>& report);

struct PresplitOutcome {
  FaceList faces;               // the live faces of the final working set, each once
  std::int64_t cuts = 0;        // Split Face cuts plus cuts accepted on existing seams
  bool fallback_needed = false;
  bool partial_selection = false;  // some cut kept only some of its parts
};

// The 1.7.54 generation: at most 24 iterations; each candidate is searched inside its own search
// scope, its cut is confirmed, the parts to keep are chosen, and the cut is accepted on existing
// edges when they already separate the parts, else made with a Split Face that must classify
// cleanly on both sides; the working set then holds the faces outside the candidate and those of
// the kept parts. Raises "presplit: the selected faces no longer resolve", "presplit: selected
// faces no longer resolve after splitting", the token and post-cut failures of its steps and
// OperationCancelled from the confirmation and the part selection.
PresplitOutcome _presplit_necks_on_source_v1754(const platform::Ptr<platform::Component>& root_comp,
                                                const platform::Ptr<platform::Design>& design, const FaceList& faces,
                                                double u_div, double v_div, double samples_per_coedge,
                                                double fit_tol_cm, double boundary_tol_cm,
                                                double boundary_auto_max_div, double max_face_div,
                                                std::vector<std::string>& report);

}  // namespace zr_vx_core
