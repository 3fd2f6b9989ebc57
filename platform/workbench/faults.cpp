#include "platform/workbench/faults.hpp"

namespace platform::workbench {

Faults& Faults::instance() {
  static Faults f;
  return f;
}

void Faults::arm(const std::string& member, FaultKind kind, int times, int after) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (times <= 0) {
    armed_.erase(member);
    return;
  }
  armed_[member] = Entry{kind, times, after > 0 ? after : 0};
}

void Faults::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  armed_.clear();
  calls_.clear();
}

std::optional<FaultKind> Faults::take(const std::string& member) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++calls_[member];
  auto it = armed_.find(member);
  if (it == armed_.end()) return std::nullopt;
  if (it->second.after > 0) {
    --it->second.after;
    return std::nullopt;
  }
  FaultKind kind = it->second.kind;
  if (--it->second.remaining <= 0) armed_.erase(it);
  return kind;
}

int Faults::calls(const std::string& member) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = calls_.find(member);
  return it == calls_.end() ? 0 : it->second;
}

std::optional<FaultKind> enter(const std::string& member) {
  auto kind = Faults::instance().take(member);
  if (kind && *kind == FaultKind::Throw) throw HostError("injected fault: " + member);
  return kind;
}

}  // namespace platform::workbench
