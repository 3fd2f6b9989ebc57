#pragma once
// What the steps of one firing of the deferred conversion share: the firing's values, the
// re-fire timers and small host helpers. Internal to the deferred conversion's sources.
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/api/application.hpp"
#include "platform/api/design.hpp"
#include "platform/api/mesh_body.hpp"
#include "platform/api/ui.hpp"
#include "zr_vx_core/command/deferred_handler.hpp"
#include "zr_vx_core/shell/errors.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core::deferred {

using platform::Ptr;

// The object behind a host handle; throws HostError naming `what` when the host gave none.
template <class T>
T& need(const Ptr<T>& handle, const char* what) {
  return *require_handle(handle, what);
}

// "True" or "False", as the log writes truth values.
const char* py_bool(bool v);
// The active product as a design, or none.
Ptr<platform::Design> active_design(const Ptr<platform::Application>& app);
// The design's type as the host's number (0 Direct, 1 Parametric); none without a design.
std::optional<int> design_type_code(const Ptr<platform::Design>& design);
// Whether the active design records a timeline; false when it cannot be read.
bool is_parametric(const Ptr<platform::Application>& app);
// Each of these swallows its failure.
void refresh_viewport(const Ptr<platform::Application>& app);
void unregister_event(const Ptr<platform::Application>& app);
void pump_once(const Ptr<platform::Application>& app);
// The root component's valid mesh bodies whose name is listed, in collection order; every body
// of a listed name is taken.
std::vector<Ptr<platform::MeshBody>> listed_mesh_bodies(const Ptr<platform::Component>& root,
                                                         const std::vector<std::string>& names);
// One re-fire timer: a daemon thread that sleeps `delay` seconds on the platform clock and then
// asks the host to fire TS_EVENT_ID; it touches nothing else. Throws HostError when the thread
// cannot start.
void start_refire_timer(double delay);
// Stores the record back and starts one timer. When the thread cannot start, the slot is emptied
// again (no timer would ever take the record) and the error passes on.
void store_and_refire(const std::shared_ptr<PendingConversion>& pending, double delay);

// What one firing shares between its steps.
struct Firing {
  Ptr<platform::Application> app;
  Ptr<platform::UserInterface> ui;
  std::shared_ptr<PendingConversion> pending;
  std::vector<std::string> note_lines;
  std::string base_summary;
  // The result asks for the user's attention: the failure notes ran, or the route wrote its
  // failure lines.
  bool failed = false;

  // Rewrites the record for the Organic BRep fallback and re-fires after `delay` (at least
  // 0.25 s), in a Parametric design only. True: the caller ends the firing.
  bool schedule_parametric_organic_fallback(const std::optional<std::string>& reason, double delay = kOrganicFallbackDelay);
};


// The automatic Form route of output mode "organic_form": every firing of it ends the firing.
void auto_form_route(Firing& f);

}  // namespace zr_vx_core::deferred
