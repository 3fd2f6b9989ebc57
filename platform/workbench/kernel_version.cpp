/*
 * Takes the version from a header macro, so swapping the library leaves it unchanged.
 */
#include "platform/workbench/kernel_version.hpp"

#include <Standard_Version.hxx>

namespace platform::workbench {

std::string kernelVersion() { return std::string("Open CASCADE ") + OCC_VERSION_COMPLETE; }

}  // namespace platform::workbench
