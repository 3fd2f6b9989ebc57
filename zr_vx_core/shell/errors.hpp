#pragma once
// The add-in's control-flow exceptions and the text form of an error for the log.
//
// Every handler that catches any error (std::exception) also catches these; each can be
// caught on its own. The general ones derive from AddinError, the run-time ones from
// std::runtime_error. The user's abort and cancellation derive from the engine's
// interrupt base instead, so that they pass through every engine operation unchanged
// when they are raised inside a callable the engine was given.
#include <exception>
#include <stdexcept>
#include <string>

#include "zr_vantro_engine/errors.hpp"

namespace zr_vx_core {

// The general error base of the add-in: an error that carries one message text.
class AddinError : public std::exception {
 public:
  explicit AddinError(std::string message = "") : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The user cancelled an interactive confirmation before the source topology changed.
class OperationCancelled : public zr_vantro_engine::EngineInterrupt {
 public:
  explicit OperationCancelled(std::string message = "") : EngineInterrupt(std::move(message)) {}
};

// A build of the selection again, held to the neck answers the run gave (state's
// NECK_ANSWERS_HELD), came to a neck box no answer of the run holds for: the build stops
// rather than ask the user once more, and the build before it stays.
class NeckAnswerNotHeld : public zr_vantro_engine::EngineInterrupt {
 public:
  explicit NeckAnswerNotHeld(std::string message = "") : EngineInterrupt(std::move(message)) {}
};

// Inside the deferred handler: the direct quad-mesh to T-spline route succeeded.
class DirectTSplineComplete : public AddinError {
 public:
  using AddinError::AddinError;
};

// Inside the pipeline: the source-face removal step is skipped.
class SkipSourceRemoval : public AddinError {
 public:
  using AddinError::AddinError;
};

// The requested tolerance cannot be reached under the configured limits.
class ReachabilityStop : public std::runtime_error {
 public:
  explicit ReachabilityStop(const std::string& message = "") : std::runtime_error(message) {}
};

// The user held Esc while a native conversion command was running.
class UserAbort : public zr_vantro_engine::EngineInterrupt {
 public:
  explicit UserAbort(std::string message = "") : EngineInterrupt(std::move(message)) {}
};

// A native dialog offered no method row that can be changed.
class ForceSelectUnavailable : public std::runtime_error {
 public:
  explicit ForceSelectUnavailable(const std::string& message = "") : std::runtime_error(message) {}
};

// The readable type name of an error ("platform::HostError").
std::string error_type_name(const std::exception& e);

// The traceback text of an error: its type name with its message ("Type: message"),
// followed by one line per nested cause ("caused by: Type: message").
std::string traceback_text(const std::exception& e);
std::string traceback_text(std::exception_ptr error);

}  // namespace zr_vx_core

namespace zr_vx_core {
// The message of an error (what() of a standard error, "unknown error" otherwise), as the
// "{label}: {message}" entries of failed host call forms show it.
std::string error_message(std::exception_ptr error);

// Whether `error` holds an error of type E (or of a type derived from it); false for none.
template <class E>
bool error_is(const std::exception_ptr& error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const E&) {
    return true;
  } catch (...) {
    return false;
  }
}
}  // namespace zr_vx_core
