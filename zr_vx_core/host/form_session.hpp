#pragma once
// Observing the host's objects around a Form session.
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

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

// The entity tokens of the Form feature's T-spline bodies: the baseline of an attempt that takes
// back the bodies it adds. No value when the Form is not valid or any of its bodies or their
// tokens cannot be read; then no body can be told to be the attempt's own. Never fails.
std::optional<std::set<std::string>> _form_tspline_tokens(const platform::Ptr<platform::FormFeature>& form_feature);

// The valid T-spline bodies of the Form feature whose tokens are readable and not in `baseline`,
// in the collection's order; none without a baseline. Never fails.
std::vector<platform::Ptr<platform::TSplineBody>> _form_tsplines_added_since(
    const platform::Ptr<platform::FormFeature>& form_feature, const std::optional<std::set<std::string>>& baseline);

// What closing a Form session left open took back and closed.
struct FormSessionClosing {
  int tsplines_removed = 0;   // T-spline bodies of the failed attempt deleted
  bool finished = false;      // the Form in edit was finished
  int features_deleted = 0;   // empty Form features of the run's own deleted
  bool any() const { return tsplines_removed > 0 || finished || features_deleted > 0; }
};

// Closes the Form session that a failed conversion left open, so that a Form feature of its own
// can be added (the host keeps one Form session open at a time). The T-spline bodies that the
// attempt added to `attempt_form` since `attempt_baseline` (its bodies' tokens before the
// attempt; none: nothing is taken back) are deleted, newest first; the Form in edit is
// finished; and the Form features past `own_after_count` (the count before the run added any;
// none or negative: no feature counts as the run's) that hold no T-spline body are deleted,
// newest first. Nothing else is touched: the user's Forms and bodies stay. Never fails.
FormSessionClosing _close_form_session_left_open(const platform::Ptr<platform::Application>& app,
                                                 const platform::Ptr<platform::Component>& root_comp,
                                                 const platform::Ptr<platform::FormFeature>& attempt_form,
                                                 const std::optional<std::set<std::string>>& attempt_baseline,
                                                 std::optional<int> own_after_count);

struct OpenFormLookup {
  platform::Ptr<platform::FormFeature> feature;
  std::string note;
};

// The Form feature of the open session: the design's edit object, else the newest Form
// feature when the count grew past `baseline_form_count`; (none, "not observable") otherwise.
OpenFormLookup _resolve_open_form_feature(const platform::Ptr<platform::Application>& app,
                                          platform::Ptr<platform::Component> root_comp = nullptr,
                                          std::optional<int> baseline_form_count = std::nullopt);

// A design type as it reaches the add-in: nothing, the host's enumeration value, a truth value,
// a number, or a text naming it ("DirectDesignType", "DesignTypes.ParametricDesignType", "1").
using DesignTypeValue = std::variant<std::monostate, platform::DesignTypes, bool, long long, double, std::string>;

// The design type as a plain number: 0 for a Direct design, 1 for a Parametric one. A value
// that reads as a whole number gives that number (other numbers pass through unchanged);
// otherwise a text holding "directdesigntype" gives 0 and one holding "parametricdesigntype"
// gives 1 (case ignored); anything else gives no value. Never fails.
std::optional<int> _design_type_code_v1760(const DesignTypeValue& value);

// Whether a Form session without any Form feature counts as open: Create Form was fired, the
// design now reads as Direct (0) and read as Direct, Parametric or unknown before it.
bool _featureless_form_ready_v1760(const DesignTypeValue& baseline_design_type, const DesignTypeValue& current_design_type,
                                   bool create_form_fired);

// One line for the log about the design's edit object: "objectType=..., name=..., valid=True",
// leaving out the fields that cannot be read; "none" without an edit object; the object's
// class name when no field can be read.
std::string _active_edit_signature_v1760(const platform::Ptr<platform::Design>& design);

}  // namespace zr_vx_core
