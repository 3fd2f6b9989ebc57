/*
 * Numbers objects from one atomic counter, so those made on different threads still get different
 * serials, and supplies the defaults that derived classes override.
 */
#include "platform/api/base.hpp"

#include <atomic>

namespace platform {
namespace {
std::atomic<std::uint64_t> g_next_serial{1};
}

Base::Base() : serial_(g_next_serial.fetch_add(1)) {}
Base::Base(const Base&) : serial_(g_next_serial.fetch_add(1)) {}
Base::~Base() = default;

std::string Base::objectType() const { return "Base"; }
bool Base::isValid() const { return true; }
// objectType() is virtual, so the message names the derived class: "BRepLoop has no entity token".
std::string Base::entityToken() const { throw HostError(objectType() + " has no entity token"); }

}  // namespace platform
