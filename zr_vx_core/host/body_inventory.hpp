#pragma once
// Inventories of a component's bodies, taken before a host command runs and compared with
// later ones to find the bodies the command made. None of them ever fails.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/api/geometry.hpp"

namespace zr_vx_core {

// The _body_token values of the given bodies that are present, valid or not: a body whose
// validity reads false or cannot be read counts as there (never as one a command made).
std::set<std::string> _all_body_tokens(const std::vector<platform::Ptr<platform::BRepBody>>& bodies);

// The tokens of the component's bodies before a host command, read whole: no value when the
// collection, its count or one of its items cannot be read, or when a second reading lists
// other bodies. A clean-up that deletes the bodies a command made needs it whole: a body left
// out of it would pass for one the command made.
std::optional<std::set<std::string>> _whole_body_baseline(const platform::Ptr<platform::Component>& component);

// The count of the body's faces; 0 when it cannot be read.
int _face_count(const platform::Ptr<platform::BRepBody>& body);

// The component's BRep bodies in index order, not filtered by validity; when the collection
// fails part way, the bodies read so far (none when the first read fails).
std::vector<platform::Ptr<platform::BRepBody>> _all_root_brep_bodies(
    const platform::Ptr<platform::Component>& component);

}  // namespace zr_vx_core
