#pragma once
// Finding the host's Create Form command among its toolbar panels and command definitions.
#include <string>
#include <vector>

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

}  // namespace zr_vx_core
