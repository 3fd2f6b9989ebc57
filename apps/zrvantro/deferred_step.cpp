/*
 * Runs the deferred T-spline step under a simulated host clock, then reports what it did and what
 * it left in the design. The clock and threads are swapped in process-wide before the hand-over
 * and put back once pumping is done, so the report is written with the earlier clock in place.
 * Results come from two sources: the captured log, whose text shows the stages and the route
 * taken, and the live design and user interface, which show the features, bodies, timeline groups
 * and boxes.
 */
#include "apps/zrvantro/deferred_step.hpp"

#include <fmt/format.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/api/clock.hpp"
#include "platform/api/features.hpp"
#include "platform/api/form.hpp"
#include "platform/api/threads.hpp"
#include "platform/workbench/clock.hpp"
#include "platform/workbench/forms.hpp"
#include "platform/workbench/threads.hpp"
#include "zr_vx_core/command/deferred_handler.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace zrvantro {

namespace {

// The lines of logged text without their "[time] " stamps.
std::vector<std::string> log_entries(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // A stamp is cut only where the line begins with '[' and a "] " follows: "[10:00] DEFERRED[a]
    // x" becomes "DEFERRED[a] x", as the first "] " is the one taken. Other lines, such as the
    // later lines of a multi-line entry, stay whole.
    const auto pos = line.rfind('[', 0) == 0 ? line.find("] ") : std::string::npos;
    out.push_back(pos == std::string::npos ? line : line.substr(pos + 2));
  }
  return out;
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

int obj_quad_count(const std::string& path) {
  std::ifstream in(path);
  int quads = 0;
  for (std::string line; std::getline(in, line);) {
    // The blank after "f" belongs to the test, and the line must begin with it, so vertex and
    // normal records are passed over.
    if (line.rfind("f ", 0) != 0) continue;
    std::istringstream fields(line.substr(2));
    int corners = 0;
    // Corners are counted as blank-separated fields, so "f 1/1 2/2 3/3 4/4" has four and counts as
    // a quad, while "f 1 2 3" adds nothing.
    for (std::string v; fields >> v;) ++corners;
    quads += corners == 4 ? 1 : 0;
  }
  return quads;
}

bool run_deferred_step(const std::shared_ptr<platform::workbench::WorkbenchApp>& app,
                       const std::shared_ptr<platform::workbench::NativeHost>& host,
                       const platform::Ptr<platform::workbench::WorkbenchDesign>& design, const std::string& obj_path,
                       const std::string& output_mode, const std::function<void()>& hand_over, std::ostream& out) {
  auto& st = zr_vx_core::state();
  // What this run logs from here on: the log file may be written by another run at the same time.
  zr_vx_core::LogCapture logged;
  // The boxes already shown are counted here so that the report can begin after them.
  const std::size_t boxes_from = app->ui()->boxes().size();

  // The host's clock moves only when nothing is left to deliver: to the next timer's wake.
  auto previous_clock = platform::Clock::get();
  // Starting at the previous clock's reading keeps monotonic time from jumping backwards for code
  // that noted a time earlier.
  auto clock = std::make_shared<platform::workbench::WorkbenchClock>(previous_clock->monotonic());
  platform::Clock::set(clock);
  clock->sleepMode(platform::workbench::WorkbenchClock::SleepMode::BlockOthers);
  auto threads = platform::workbench::WorkbenchThreads::install();

  hand_over();
  const auto pumped = platform::workbench::pumpHostEvents(
      *app, *clock, *threads, [] { return !zr_vx_core::_deferred_conversion_in_progress(); }, 600.0);
  // Delivers what is still queued after pumping. The outcome is read afterwards, so a step that
  // finishes in this last delivery counts as ended.
  app->deliverEvents();
  const bool ended = !zr_vx_core::_deferred_conversion_in_progress();
  // The release comes before the join, because a thread still blocked in a sleep on this clock
  // could keep the join from returning.
  clock->release();
  threads->join();
  platform::Threads::set(nullptr);
  platform::Clock::set(previous_clock == platform::Clock::real() ? nullptr : previous_clock);

  out << fmt::format("deferred T-spline step ({}): {} after {:g} s on the host's clock\n", output_mode,
                     ended ? "ended" : "still waiting", pumped.advanced);
  std::vector<std::string> result;
  bool in_result = false;
  for (const std::string& e : log_entries(logged.text())) {
    if (e == "=== DEFERRED T-SPLINE RESULT START ===") {
      in_result = true;
      continue;
    }
    if (e == "=== DEFERRED T-SPLINE RESULT END ===") {
      in_result = false;
      continue;
    }
    if (in_result) result.push_back(e);
    else if (e.rfind("DEFERRED[", 0) == 0 || e.rfind("FORM HANDOFF CONTRACT", 0) == 0 ||
             e.rfind("timeline group", 0) == 0)
      out << "  " << first_line(e) << "\n";
  }
  // The route and its ending.
  std::string ending;
  // The first line between the result markers picks the route. An open native dialog is considered
  // only when no result was logged, so a logged result wins over it.
  if (!result.empty() && result.front().rfind("mode=auto-finish", 0) == 0)
    ending = "automatic Form route: auto-finish, the T-spline body is left in the open Form";
  else if (!result.empty() && result.front().rfind("mode=manual-finish", 0) == 0)
    ending = "automatic Form route: manual finish (" + result.front() + ")";
  else if (!result.empty())
    ending = "T-spline route: shared tail";
  else if (host->dialog())
    ending = "Convert Mesh dialog mode: the dialog is left open";
  else
    ending = "no ending recorded";
  out << "deferred ending: " << ending << "\n";
  for (const auto& line : result)
    if (line.rfind("mode=", 0) != 0) out << "  | " << line << "\n";

  // What the design holds now.
  const int obj_quads = obj_quad_count(obj_path);
  auto store = platform::workbench::FormStore::of(design->state());
  auto features = design->rootComponent()->features()->formFeatures();
  for (std::size_t i = 0; features && i < features->count(); ++i) {
    auto feature = std::dynamic_pointer_cast<platform::workbench::WbFormFeature>(features->item(i));
    if (!feature || !feature->isValid()) continue;
    out << fmt::format("Form feature: {} ({})\n", feature->name(), feature->editing() ? "open for editing" : "finished");
  }
  if (store->sessionOpen() && !store->editing()) out << "Form session: open without a Form feature\n";
  int tsplines = 0;
  for (const auto& body : store->allTSplines()) {
    if (!body->isValid()) continue;
    ++tsplines;
    out << fmt::format("T-spline body: {} / quads={} (OBJ quads={})\n", body->name(), body->cage().quads.size(), obj_quads);
  }
  if (tsplines == 0) out << "T-spline bodies: none\n";
  const auto groups = design->timelineGroupRecords();
  for (const auto& g : groups) out << fmt::format("timeline group: {} ({}..{})\n", g.name, g.start, g.end);
  if (groups.empty())
    out << (st.TIMELINE_GROUP_HANDLER ? "timeline group: none yet (the watcher waits for the Form session to end)\n"
                                      : "timeline group: none\n");
  const auto& boxes = app->ui()->boxes();
  for (std::size_t i = boxes_from; i < boxes.size(); ++i)
    out << fmt::format("box: [{}] {}\n", boxes[i].title, first_line(boxes[i].text));
  if (boxes.size() == boxes_from) out << "boxes: none\n";
  if (host->dialog()) out << "open dialog: " << app->ui()->activeCommand() << "\n";
  // The answer tells only whether the step ended; differing quad counts or a missing T-spline body
  // are printed but do not change it.
  return ended;
}

}  // namespace zrvantro
