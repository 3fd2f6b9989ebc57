#include "zr_vx_core/host/form_session.hpp"

#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

bool _is_valid(const platform::Ptr<platform::Base>& obj) {
  if (!obj) return false;
  return absorb_failure([&] { return obj->isValid(); }, false);
}

int _form_tspline_count(const platform::Ptr<platform::FormFeature>& form_feature) {
  if (!_is_valid(form_feature)) return 0;
  return absorb_failure(
      [&] {
        auto bodies = form_feature->tSplineBodies();
        return bodies ? static_cast<int>(bodies->count()) : 0;
      },
      0);
}

OpenFormLookup _resolve_open_form_feature(const platform::Ptr<platform::Application>& app,
                                          platform::Ptr<platform::Component> root_comp,
                                          std::optional<int> baseline_form_count) {
  platform::Ptr<platform::Design> design;
  platform::Ptr<platform::FormFeature> edit;
  absorb_failure([&] {
    design = platform::Design::cast(app->activeProduct());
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
      auto forms = root_comp->features()->formFeatures();
      count = static_cast<int>(forms->count());
      if (count > *baseline_form_count && count > 0) newest = forms->item(static_cast<std::size_t>(count - 1));
    });
    if (_is_valid(newest)) {
      return {newest, "newest after baseline " + std::to_string(*baseline_form_count) + " -> " + std::to_string(count)};
    }
  }
  return {nullptr, "not observable"};
}

}  // namespace zr_vx_core
