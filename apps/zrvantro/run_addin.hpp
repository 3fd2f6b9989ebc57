#pragma once
// `zrvantro run-addin`: load the add-in library, start it in a workbench host, deliver
// the host's events, and shut it down again.
#include <iosfwd>

namespace zrvantro {

// The command's usage ("-h" or "--help" prints it to standard output).
void run_addin_usage(std::ostream& out);

// Arguments after the command name. Answers the process exit code.
int run_addin_command(int argc, char** argv);

}  // namespace zrvantro
