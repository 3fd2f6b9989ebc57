#pragma once
// The help a user asks of the program or of one command.
#include <string>

namespace zrvantro {

// True for an argument that asks for help: "-h" or "--help".
inline bool is_help_flag(const std::string& arg) { return arg == "-h" || arg == "--help"; }

}  // namespace zrvantro
