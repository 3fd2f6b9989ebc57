#pragma once
// Absorbing a failure without absorbing an interrupt.
//
// Many host and engine steps of the add-in are optional: when one fails (a host error, an
// argument the host rejects, an engine error, any standard or unknown exception) the caller
// goes on with a fallback. The user's abort and cancellation (zr_vantro_engine::EngineInterrupt
// and what derives from it) are no such failure: they always travel on to the command, which
// rolls the design back.
//
//   auto token = absorb_failure([&] { return edge->entityToken(); }, std::string());
//   absorb_failure([&] { calc->surfaceTolerance(0.002); });
//
// Where the fallback is more than a value, a catch-all handler calls rethrow_interrupt() first:
//
//   try { ... } catch (...) { rethrow_interrupt(); fallback; }
#include <exception>
#include <type_traits>
#include <utility>

#include "zr_vantro_engine/errors.hpp"
#include "zr_vx_core/shell/absorb.hpp"

namespace zr_vx_core {

// Inside a catch handler: rethrows the exception being handled when it is an interrupt, and
// returns otherwise.
inline void rethrow_interrupt() {
  try {
    throw;
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
  }
}

// Runs `fn` and answers its result, or `fallback` when it fails; an interrupt passes.
template <class Fn, class T>
auto absorb_failure(Fn&& fn, T fallback) -> std::common_type_t<std::invoke_result_t<Fn>, T> {
  try {
    return std::forward<Fn>(fn)();
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
    return fallback;
  }
}

// Runs `fn` (whose result, if any, is dropped); true when it completed, false when it failed.
// An interrupt passes.
template <class Fn>
bool absorb_failure(Fn&& fn) {
  try {
    std::forward<Fn>(fn)();
    return true;
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (...) {
    return false;
  }
}

}  // namespace zr_vx_core
