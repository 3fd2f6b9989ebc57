#pragma once
// The add-in's start-up and shut-down.
#include <string>

namespace zr_vx_core {

// Binds the host application and its user interface, starts a fresh log, creates the
// command definition with its created handler, places the toolbar button and, unless
// the host itself is starting up, opens the command. `context` is the host's context as
// JSON text ({"IsApplicationStartup": true} while the host starts).
void run(const std::string& context);

// Takes back everything the add-in registered in the host.
void stop(const std::string& context);

}  // namespace zr_vx_core
