/*
 * Plays the host for an add-in library: sets up a workbench application, loads the library, calls
 * its `run`, delivers events, calls its `stop` and prints what can be observed after each step.
 * The order matters at both ends. The application is registered before the library is loaded, and
 * the host's references are dropped before it is unloaded. Both early failures unregister the
 * application again.
 */
#include "apps/zrvantro/run_addin.hpp"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <iostream>
#include <string>

#include "apps/zrvantro/dialog_driver.hpp"
#include "apps/zrvantro/help.hpp"
#include "platform/api/application.hpp"
#include "platform/workbench/app.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/ui_user_interface.hpp"

namespace zrvantro {
namespace {

using EntryPoint = int (*)(const char*);



// Called after `run` and again after `stop`, so comparing the two listings shows which buttons
// `stop` left behind. Items that aren't workbench controls are skipped.
void print_toolbar(platform::workbench::WorkbenchUserInterface& ui) {
  for (auto& ws : ui.workspaceList()->all())
    for (auto& panel : ws->panels()->panels())
      for (std::size_t i = 0; i < panel->items()->size(); ++i) {
        auto control = std::dynamic_pointer_cast<platform::workbench::WorkbenchToolbarControl>(panel->items()->item(i));
        if (control)
          std::printf("button: %s/%s %s%s\n", ws->rawId().c_str(), panel->rawId().c_str(), control->rawId().c_str(),
                      control->rawPromoted() ? " (promoted)" : "");
      }
}

}  // namespace

void run_addin_usage(std::ostream& out) {
  out << "usage: zrvantro run-addin [--startup] [--language yes|no] [--library PATH]\n"
         "  Loads the add-in, calls run with a host context and stop, and prints what the\n"
         "  add-in showed. --startup loads it as the host would while starting (the command\n"
         "  is then not opened); --language answers the display-language question.\n";
}

int run_addin_command(int argc, char** argv) {
  bool startup = false;
  std::string library = ZRV_ADDIN_LIBRARY;
  std::string language;
  // A value option given last without its value fails the `i + 1 < argc` test and falls through to
  // the usage with code 2. When an option is repeated, the last value counts.
  for (int i = 0; i < argc; ++i) {
    std::string a = argv[i];
    if (is_help_flag(a)) {
      run_addin_usage(std::cout);
      return 0;
    } else if (a == "--startup") {
      startup = true;
    } else if (a == "--library" && i + 1 < argc) {
      library = argv[++i];
    } else if (a == "--language" && i + 1 < argc) {
      language = argv[++i];
    } else {
      run_addin_usage(std::cerr);
      return 2;
    }
  }

  // The add-in finds its manifest and icons in the source tree unless told otherwise.
  setenv("ZR_VX_ADDIN_DIR", ZRV_SOURCE_DIR, 0);

  auto app = std::make_shared<platform::workbench::WorkbenchApp>();
  platform::workbench::addDesignLayout(*app->ui());
  // The answer is queued before the add-in runs, so it is there when the question comes. A value
  // other than yes or no scripts no answer.
  if (language == "yes") app->ui()->scriptAnswer(platform::DialogResults::DialogYes);
  if (language == "no") app->ui()->scriptAnswer(platform::DialogResults::DialogNo);
  platform::Application::set(app);

  // RTLD_NOW resolves the library's functions here, so a missing one is reported through dlerror
  // instead of ending the process in the middle of `run`.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "zrvantro: cannot load the add-in: %s\n", dlerror());
    platform::Application::set(nullptr);
    return 1;
  }
  // dlsym checks the name but not the signature: the add-in must export both with C linkage and
  // the shape of EntryPoint.
  auto run = reinterpret_cast<EntryPoint>(dlsym(handle, "run"));
  auto stop = reinterpret_cast<EntryPoint>(dlsym(handle, "stop"));
  if (!run || !stop) {
    std::fprintf(stderr, "zrvantro: the add-in exports no run/stop\n");
    dlclose(handle);
    platform::Application::set(nullptr);
    return 1;
  }

  std::string context = std::string("{\"IsApplicationStartup\": ") + (startup ? "true" : "false") + "}";
  // The add-in runs, and its events are delivered, on this thread: the host's user-interface
  // thread, on which every host call is made.
  platform::workbench::Faults::instance().bind_user_interface_thread();
  // A failing `run` doesn't end the sequence: events are still delivered and `stop` is still
  // called, and the failure shows in the exit code.
  int rc = run(context.c_str());
  std::printf("run: %s\n", rc == 0 ? "ok" : "failed");
  int delivered = app->doEvents();
  std::printf("events delivered: %d\n", delivered);
  // `def` is still held across `stop`, which is why it has to be reset before dlclose. When the
  // command isn't found, its line is left out.
  auto def = app->ui()->definitions()->find("ZR_Vantro_Command_v150");
  if (def) std::printf("command opened: %d time(s)\n", def->executeCount());
  print_toolbar(*app->ui());
  for (auto& box : app->ui()->boxes())
    std::printf("box: [%s] %s -> %s\n", box.title.c_str(), box.text.c_str(), dialog_result_name(box.answer));

  int rc2 = stop("{}");
  std::printf("stop: %s\n", rc2 == 0 ? "ok" : "failed");
  print_toolbar(*app->ui());
  std::printf("command definitions left: %zu\n", app->ui()->definitions()->count());

  // The host lets go of everything the add-in made (the handlers of a command left open among
  // them) before it unloads the add-in's code: their destructors are in that code.
  def.reset();
  platform::Application::set(nullptr);
  app.reset();
  dlclose(handle);
  // Both calls must return 0: a `run` of 0 with a `stop` of 1 gives exit code 1.
  return (rc == 0 && rc2 == 0) ? 0 : 1;
}

}  // namespace zrvantro
