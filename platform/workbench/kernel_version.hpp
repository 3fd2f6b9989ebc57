#pragma once
// The geometry kernel the workbench is built on, for a program that reports its versions.
#include <string>

namespace platform::workbench {

// The kernel's name and version as the workbench was built against it ("Open CASCADE 7.6.3").
std::string kernelVersion();

}  // namespace platform::workbench
