#pragma once
// `zrvantro run-addin`: load the add-in library, start it in a workbench host, deliver
// the host's events, and shut it down again.
namespace zrvantro {

// Arguments after the command name. Answers the process exit code.
int run_addin_command(int argc, char** argv);

}  // namespace zrvantro
