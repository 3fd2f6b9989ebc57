/*
 * Reads the host's state around a Form session and undoes what a failed conversion left behind.
 * Host reads go through absorb_failure, so a failed one becomes a fallback and the code after it
 * decides what an unknown means. For the clean-up, a caller takes the body tokens before the
 * attempt and the Form count before the run; _close_form_session_left_open compares both with the
 * present state to pick what it may delete. The design-type functions touch no host object: they
 * reduce mixed inputs to a number, on which the readiness test rests.
 */
#include "zr_vx_core/host/form_session.hpp"

#include <cxxabi.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <typeinfo>
#include <vector>

#include "platform/api/brep.hpp"
#include "platform/api/features.hpp"
#include "platform/api/mesh_body.hpp"
#include "zr_vantro_engine/py_compat.hpp"
#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core {

bool _is_valid(const platform::Ptr<platform::Base>& obj) {
  if (!obj) return false;
  return absorb_failure([&] { return obj->isValid(); }, false);
}

int _form_tspline_count(const platform::Ptr<platform::FormFeature>& form_feature) {
  if (!_is_valid(form_feature)) return 0;
  return absorb_failure(
      [&] {
        // A missing collection counts as 0 too. A caller who must tell "empty" from "unknown"
        // needs _form_tspline_tokens, which gives an empty set for the one and no value for the
        // other.
        auto bodies = form_feature->tSplineBodies();
        return bodies ? static_cast<int>(bodies->count()) : 0;
      },
      0);
}

std::optional<std::set<std::string>> _form_tspline_tokens(const platform::Ptr<platform::FormFeature>& form_feature) {
  if (!_is_valid(form_feature)) return std::nullopt;
  return absorb_failure(
      [&]() -> std::optional<std::set<std::string>> {
        const auto bodies = form_feature->tSplineBodies();
        if (!bodies) return std::nullopt;
        std::set<std::string> tokens;
        const std::size_t n = bodies->count();
        for (std::size_t i = 0; i < n; ++i) {
          const auto body = bodies->item(i);
          const std::string token = body ? body->entityToken() : std::string();
          // One unreadable token voids the whole set. With a partial baseline an older body would
          // look new to _form_tsplines_added_since, and the clean-up would delete it.
          if (token.empty()) return std::nullopt;
          tokens.insert(token);
        }
        return tokens;
      },
      std::optional<std::set<std::string>>());
}

// Compares by token, not by position or count: baseline {A, B} against bodies A, B, C gives C. An
// empty baseline set is still a baseline and makes each valid body with a readable token count as
// added. The result is a list of its own, so a caller can delete from it without walking the live
// collection.
std::vector<platform::Ptr<platform::TSplineBody>> _form_tsplines_added_since(
    const platform::Ptr<platform::FormFeature>& form_feature, const std::optional<std::set<std::string>>& baseline) {
  std::vector<platform::Ptr<platform::TSplineBody>> added;
  if (!baseline || !_is_valid(form_feature)) return added;
  const auto bodies = absorb_failure([&] { return form_feature->tSplineBodies(); }, platform::Ptr<platform::TSplineBodies>());
  for (const auto& body : _iter_api_collection(bodies)) {
    if (!_is_valid(body)) continue;
    const std::string token = _entity_token(body);
    if (!token.empty() && !baseline->count(token)) added.push_back(body);
  }
  return added;
}

OpenFormLookup _resolve_open_form_feature(const platform::Ptr<platform::Application>& app,
                                          platform::Ptr<platform::Component> root_comp,
                                          std::optional<int> baseline_form_count) {
  platform::Ptr<platform::Design> design;
  platform::Ptr<platform::FormFeature> edit;
  // If only the read of the edit object fails, `design` is already set, and the fallback below can
  // still get the root component from it.
  absorb_failure([&] {
    design = platform::Design::cast(require_handle(app, "application")->activeProduct());
    if (design) edit = platform::FormFeature::cast(design->activeEditObject());
  });
  if (_is_valid(edit)) return {edit, "activeEditObject"};
  if (!root_comp && design) {
    if (!absorb_failure([&] { root_comp = design->rootComponent(); })) return {nullptr, "not observable"};
  }
  if (root_comp && baseline_form_count) {
    platform::Ptr<platform::FormFeature> newest;
    int count = 0;
    absorb_failure([&] {
      auto forms = require_handle(require_handle(root_comp->features(), "feature collections")->formFeatures(), "Form features");
      count = static_cast<int>(forms->count());
      // The last item is taken as the newest: baseline 2 and count 3 pick item 2. The test against
      // 0 matters for a negative baseline, where a count of 0 would pass the first test and the
      // index would wrap.
      if (count > *baseline_form_count && count > 0) newest = forms->item(static_cast<std::size_t>(count - 1));
    });
    if (_is_valid(newest)) {
      return {newest, "newest after baseline " + std::to_string(*baseline_form_count) + " -> " + std::to_string(count)};
    }
  }
  return {nullptr, "not observable"};
}

// The order of the steps matters. Deleting the attempt's bodies first can leave its Form empty,
// and only a Form that reads as empty is deleted in the last step. The edit is finished in
// between, before any feature is removed. Each deletion is absorbed on its own, so one refusal
// does not stop the rest, and the counters hold only deletions that reported success.
FormSessionClosing _close_form_session_left_open(const platform::Ptr<platform::Application>& app,
                                                 const platform::Ptr<platform::Component>& root_comp,
                                                 const platform::Ptr<platform::FormFeature>& attempt_form,
                                                 const std::optional<std::set<std::string>>& attempt_baseline,
                                                 std::optional<int> own_after_count) {
  FormSessionClosing closing;
  const auto added = _form_tsplines_added_since(attempt_form, attempt_baseline);
  for (auto it = added.rbegin(); it != added.rend(); ++it) {
    if (absorb_failure([&] { return (*it)->deleteMe(); }, false)) ++closing.tsplines_removed;
  }
  platform::Ptr<platform::FormFeature> edit;
  absorb_failure([&] {
    const auto design = platform::Design::cast(require_handle(app, "application")->activeProduct());
    if (design) edit = platform::FormFeature::cast(design->activeEditObject());
  });
  // The Form finished here is whichever one the host has in edit now, which need not be
  // `attempt_form`.
  if (_is_valid(edit)) closing.finished = absorb_failure([&] { return edit->finishEdit(); }, false);
  if (!own_after_count || *own_after_count < 0 || !root_comp) return closing;
  std::vector<platform::Ptr<platform::FormFeature>> own;
  absorb_failure([&] {
    const auto forms = require_handle(require_handle(root_comp->features(), "feature collections")->formFeatures(),
                                      "Form features");
    const std::size_t n = forms->count();
    // The features are gathered before any is deleted, since a deletion would shift the indices of
    // a live walk. With own_after_count 2 and five Forms, items 2, 3 and 4 are gathered and then
    // tried as 4, 3, 2.
    for (std::size_t i = static_cast<std::size_t>(*own_after_count); i < n; ++i) own.push_back(forms->item(i));
  });
  for (auto it = own.rbegin(); it != own.rend(); ++it) {
    const auto tokens = _form_tspline_tokens(*it);
    if (!tokens || !tokens->empty()) continue;  // it holds bodies, or they cannot be read
    if (absorb_failure([&] { return (*it)->deleteMe(); }, false)) ++closing.features_deleted;
  }
  return closing;
}

namespace {

// A text that spells a whole number (blanks around it, an optional sign, digits with single
// underscores between them, as a number literal may be written); no value otherwise.
std::optional<long long> whole_number_text(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  std::string digits;
  std::size_t i = b;
  bool negative = false;
  if (i < e && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Catches empty text, blanks alone and a lone sign. Past this point the first character must be
  // a digit, so `digits` cannot end up empty: "_1" is refused, " -1_000 " gives -1000, and "1__0"
  // fails because an underscore needs a digit right after it.
  if (i == e) return std::nullopt;
  for (; i < e; ++i) {
    const char c = text[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
    } else if (c == '_' && !digits.empty() && i + 1 < e && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
      continue;
    } else {
      return std::nullopt;
    }
  }
  if (digits.size() > 18) return std::nullopt;  // beyond any design type, and beyond a long long
  const long long n = std::strtoll(digits.c_str(), nullptr, 10);
  return negative ? -n : n;
}

// Despite its name it does not saturate: 3000000000 gives no value rather than the largest int, so
// an oversized number cannot pass for a design type.
std::optional<int> clamp_code(long long n) {
  if (n > std::numeric_limits<int>::max() || n < std::numeric_limits<int>::min()) return std::nullopt;
  return static_cast<int>(n);
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::optional<int> code_from_text(const std::string& text) {
  // Text that spells a number is settled here, even when it is out of int range and gives no
  // value; the name search is for other text. "DesignTypes.ParametricDesignType" goes on to the
  // search and gives 1.
  if (auto n = whole_number_text(text)) return clamp_code(*n);
  const std::string low = lower(text);
  if (low.find("directdesigntype") != std::string::npos) return 0;
  if (low.find("parametricdesigntype") != std::string::npos) return 1;
  return std::nullopt;
}

// The name of an object of one of the host's named kinds; throws when it has none.
std::string name_of(const platform::Ptr<platform::Base>& obj) {
  if (auto f = std::dynamic_pointer_cast<platform::Feature>(obj)) return f->name();
  if (auto c = std::dynamic_pointer_cast<platform::Component>(obj)) return c->name();
  if (auto b = std::dynamic_pointer_cast<platform::BRepBody>(obj)) return b->name();
  if (auto m = std::dynamic_pointer_cast<platform::MeshBody>(obj)) return m->name();
  if (auto t = std::dynamic_pointer_cast<platform::TSplineBody>(obj)) return t->name();
  throw platform::HostError("the object has no name");
}

// The object's class name without its namespace.
std::string class_name(const platform::Base& obj) {
  const char* raw = typeid(obj).name();
  int status = 0;
  // The demangler allocates its result with malloc, hence std::free as the deleter. If demangling
  // fails, the raw type name is used instead.
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(raw, nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : raw;
  const auto colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

}  // namespace

std::optional<int> _design_type_code_v1760(const DesignTypeValue& value) {
  struct Visit {
    std::optional<int> operator()(std::monostate) const { return std::nullopt; }
    std::optional<int> operator()(platform::DesignTypes t) const {
      // Any enumeration value other than Direct reads as 1.
      return t == platform::DesignTypes::DirectDesignType ? 0 : 1;
    }
    std::optional<int> operator()(bool b) const { return b ? 1 : 0; }
    std::optional<int> operator()(long long n) const { return clamp_code(n); }
    std::optional<int> operator()(double x) const {
      // A number is truncated toward zero; a value without a whole part (nan, inf) reads as
      // its text, which names no design type.
      if (!std::isfinite(x) || std::fabs(x) >= 9.0e18) return std::nullopt;
      // The bound above lies below the long long limit of about 9.22e18, which keeps this cast
      // defined. 1.9 gives 1 and -0.5 gives 0.
      return clamp_code(static_cast<long long>(x));
    }
    std::optional<int> operator()(const std::string& s) const { return code_from_text(s); }
  };
  return std::visit(Visit{}, value);
}

bool _featureless_form_ready_v1760(const DesignTypeValue& baseline_design_type, const DesignTypeValue& current_design_type,
                                   bool create_form_fired) {
  if (!create_form_fired) return false;
  const auto current = _design_type_code_v1760(current_design_type);
  const auto baseline = _design_type_code_v1760(baseline_design_type);
  // The two unknowns are treated differently: an unreadable current type never equals 0 and so is
  // not ready, while an unreadable baseline is accepted. Baseline 1 and current 0 after Create
  // Form is ready; a baseline of 2 is not.
  return current == 0 && (!baseline || *baseline == 0 || *baseline == 1);
}

std::string _active_edit_signature_v1760(const platform::Ptr<platform::Design>& design) {
  platform::Ptr<platform::Base> edit;
  if (!design || !absorb_failure([&] { edit = design->activeEditObject(); }) || !edit) return "none";
  std::vector<std::string> fields;
  // Each field is read under its own guard, so an object without a name, for which name_of throws,
  // loses only that field.
  auto add = [&](const char* label, auto&& read) {
    absorb_failure([&] {
      const std::string value = read();
      if (!value.empty()) fields.push_back(std::string(label) + "=" + value);
    });
  };
  add("objectType", [&] { return edit->objectType(); });
  add("name", [&] { return name_of(edit); });
  absorb_failure([&] { fields.push_back("valid=" + zr_vantro_engine::py_bool_str(edit->isValid())); });
  if (fields.empty()) return class_name(*edit);
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) out += (i ? ", " : "") + fields[i];
  return out;
}

}  // namespace zr_vx_core
