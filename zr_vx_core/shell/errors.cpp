/*
 * Turns exceptions into text for the log. The type name comes from the run-time type, the message
 * from what(), and nested causes are followed one by one, each adding a line. The overloads that
 * take an exception_ptr rethrow it to get at the error inside.
 */
#include "zr_vx_core/shell/errors.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace zr_vx_core {
namespace {

std::string demangle(const char* name) {
  int status = 0;
  // __cxa_demangle returns memory from malloc, so the pointer frees it with std::free. If it
  // fails, the raw name is used.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  std::string text = (status == 0 && out) ? std::string(out.get()) : std::string(name);
  // An error thrown with std::throw_with_nested carries a library wrapper type.
  const std::string wrapper = "std::_Nested_exception<";
  // For example "std::_Nested_exception<std::runtime_error>" becomes "std::runtime_error".
  if (text.rfind(wrapper, 0) == 0 && text.back() == '>')
    text = text.substr(wrapper.size(), text.size() - wrapper.size() - 1);
  return text;
}

std::string one_line(const std::exception& e) {
  std::string msg = e.what();
  std::string name = error_type_name(e);
  return msg.empty() ? name : name + ": " + msg;
}

void append_causes(const std::exception& e, std::string& out) {
  try {
    // Does nothing when the error carries no cause, which ends the recursion. A cause that is not
    // a std::exception also ends it, since nothing further can be read from it.
    std::rethrow_if_nested(e);
  } catch (const std::exception& cause) {
    out += "\ncaused by: " + one_line(cause);
    append_causes(cause, out);
  } catch (...) {
    out += "\ncaused by: unknown error";
  }
}

}  // namespace

std::string error_type_name(const std::exception& e) { return demangle(typeid(e).name()); }

std::string traceback_text(const std::exception& e) {
  std::string out = one_line(e);
  append_causes(e, out);
  return out;
}

std::string traceback_text(std::exception_ptr error) {
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return traceback_text(e);
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace zr_vx_core

namespace zr_vx_core {
std::string error_message(std::exception_ptr error) {
  try {
    // A null pointer skips the rethrow and falls through to the final return.
    if (error) std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
  }
  return "unknown error";
}
}  // namespace zr_vx_core
