#pragma once
// Validity of any host object, read without failing.
#include "platform/api/base.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

// True only when the object is present and its isValid reads true; false when it is absent,
// reads false or cannot be read.
template <class T>
bool _is_valid(const platform::Ptr<T>& obj) {
  if (!obj) return false;
  return absorb_failure([&] { return static_cast<bool>(obj->isValid()); }, false);
}

}  // namespace zr_vx_core
