#pragma once
// Observing the host's objects around a Form session.
#include <optional>
#include <string>

#include "platform/api/application.hpp"
#include "platform/api/base.hpp"
#include "platform/api/design.hpp"
#include "platform/api/form.hpp"
#include "platform/api/core.hpp"

namespace zr_vx_core {

// True when `obj` is present and its isValid reads true; false otherwise, and when the read
// fails. Never fails.
bool _is_valid(const platform::Ptr<platform::Base>& obj);

// The Form feature's T-spline body count; 0 when it is not valid or cannot be read.
int _form_tspline_count(const platform::Ptr<platform::FormFeature>& form_feature);

struct OpenFormLookup {
  platform::Ptr<platform::FormFeature> feature;
  std::string note;
};

// The Form feature of the open session: the design's edit object, else the newest Form
// feature when the count grew past `baseline_form_count`; (none, "not observable") otherwise.
OpenFormLookup _resolve_open_form_feature(const platform::Ptr<platform::Application>& app,
                                          platform::Ptr<platform::Component> root_comp = nullptr,
                                          std::optional<int> baseline_form_count = std::nullopt);

}  // namespace zr_vx_core
