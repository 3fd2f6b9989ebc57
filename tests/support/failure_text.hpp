#pragma once
// The text of the error a step fails with, for tests that compare failure messages.
#include <exception>
#include <string>
#include <utility>

namespace zrv_test {

// what() of the std::exception that `fn` throws, or `none` when it returns.
template <class Fn>
std::string failure_text(Fn&& fn, std::string none = "") {
  try {
    std::forward<Fn>(fn)();
  } catch (const std::exception& e) {
    return e.what();
  }
  return none;
}

}  // namespace zrv_test
