/*
 * Fills in the Form feature classes' destructors, type names and checked cast.
 */
#include "platform/api/form.hpp"

#include "platform/api/design.hpp"

namespace platform {

TSplineBody::~TSplineBody() = default;
std::string TSplineBody::objectType() const { return "TSplineBody"; }
FormFeature::~FormFeature() = default;
std::string FormFeature::objectType() const { return "FormFeature"; }
Ptr<FormFeature> FormFeature::cast(const Ptr<Base>& object) { return std::dynamic_pointer_cast<FormFeature>(object); }

// This accessor and the next throw instead of returning an empty handle, so callers must catch
// HostError.
Ptr<FormFeatures> Features::formFeatures() { throw HostError("Features.formFeatures is not offered"); }
Ptr<Base> Design::activeEditObject() { throw HostError("Design.activeEditObject is not offered"); }

}  // namespace platform
