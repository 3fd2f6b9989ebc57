// Exception types shared by the whole geometry engine.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace zr_vantro_engine {

// Base of every exception that must travel through the engine untouched: a user abort or a
// cancellation raised inside a callable the engine was given (progress, projection, mapping).
// Engine code that absorbs errors (catch-all fallbacks) rethrows these first:
//
//   try { ... } catch (const EngineInterrupt&) { throw; } catch (...) { fallback; }
class EngineInterrupt : public std::exception {
 public:
  EngineInterrupt() = default;
  explicit EngineInterrupt(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A controlled stop of a layout: it would exceed one of the engine's internal budgets, or
// there is too little to lay out. Carries only its message.
class LayoutComplexityError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised when an input point or value is not a finite number (a NaN or an infinity would
// break sorting and every measure that follows).
class NonFiniteInputError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Raised when an operation has no defined result for its input (an empty sequence, a
// loop of zero length, a side too short to sample).
class DegenerateInputError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

}  // namespace zr_vantro_engine
