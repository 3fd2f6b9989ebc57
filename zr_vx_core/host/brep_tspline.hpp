#pragma once
// BRep faces into a T-spline body of a new Form feature through the host's Form Convert
// command, and the Form tools that fix internal seams afterwards.
#include <string>
#include <utility>
#include <vector>

#include "platform/api/application.hpp"
#include "platform/api/design.hpp"
#include "platform/api/form.hpp"
#include "platform/api/ui.hpp"

namespace zr_vx_core {

struct BrepFacesFormResult {
  platform::Ptr<platform::FormFeature> form_feature;
  std::vector<platform::Ptr<platform::BRepBody>> result_bodies;
  bool form_left_open = false;
  std::string manual_step;
};

// Converts the faces of the bodies in a new Form feature, verified by the growth of its
// T-spline bodies, then finishes the Form (named result bodies) or leaves it open, opening a
// seam tool or Merge Edge as asked. Throws std::runtime_error when no result is reached;
// UserAbort when the user holds Esc (after the Form feature and its T-spline bodies are removed).
BrepFacesFormResult _convert_brepfaces_to_tspline(const platform::Ptr<platform::Application>& app,
                                                  const platform::Ptr<platform::UserInterface>& ui,
                                                  const platform::Ptr<platform::Component>& root_comp,
                                                  const std::vector<platform::Ptr<platform::BRepBody>>& brep_bodies,
                                                  bool open_merge_dialog = false, bool leave_form_open = false,
                                                  bool stay_in_form_edit = false,
                                                  const std::string& internal_seam_action = "none");

// Starts the Form tool the action names (Freeze, Fix, Crease); ("", "") when it names none.
std::pair<std::string, std::string> _start_tspline_internal_seam_tool(const platform::Ptr<platform::Application>& app,
                                                                     const std::string& action = "freeze");

}  // namespace zr_vx_core
