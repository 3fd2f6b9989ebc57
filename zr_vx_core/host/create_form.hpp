#pragma once
// Finding the host's Create Form command among its toolbar panels and command definitions, and
// opening a Form through it.
#include <string>
#include <vector>

#include "platform/api/application.hpp"
#include "platform/api/design.hpp"
#include "platform/api/form.hpp"
#include "platform/api/ui.hpp"

namespace zr_vx_core {

struct CreateFormCandidate {
  int rank = 0;  // -1 best
  std::string id;
  std::string name;
  bool operator==(const CreateFormCandidate&) const = default;
};

// Whether `word` is one whole word of an id split at CamelCase humps and underscores (case ignored).
bool _id_has_word(const std::string& id, const std::string& word);

// Candidates for Create Form, best first: the leftmost control of a Form-like panel (-1), a
// definition named Create Form (0), sculpt create/activate ids (1), tspline create/base ids (2).
std::vector<CreateFormCandidate> _find_create_form_cmd_defs_v1713(const platform::Ptr<platform::UserInterface>& ui);

// Opens Create Form the way the toolbar does (its internal id, then the lookup's definitions,
// then the user-interface commands) and answers the Form feature in edit, or none when no
// command produced one (the caller then adds the feature through the collection). Only the
// lookup's own errors reach the caller.
platform::Ptr<platform::FormFeature> _create_form_feature_via_ui_v1712(const platform::Ptr<platform::Application>& app,
                                                                       const platform::Ptr<platform::UserInterface>& ui,
                                                                       const platform::Ptr<platform::Design>& design,
                                                                       double timeout = 20.0);

}  // namespace zr_vx_core
