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
  armed_[member] = Entry{kind, times, after > 0 ? after : 0, nullptr};
}

void Faults::arm_error(const std::string& member, std::exception_ptr error, int times, int after) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (times <= 0 || !error) {
    armed_.erase(member);
    return;
  }
  armed_[member] = Entry{FaultKind::Raise, times, after > 0 ? after : 0, std::move(error)};
}

void Faults::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  armed_.clear();
  calls_.clear();
  forced_.clear();
}

void Faults::force(const std::string& member, int value, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (times == 0) {
    forced_.erase(member);
    return;
  }
  forced_[member] = Forced{value, times};
}

std::optional<int> Faults::forced(const std::string& member) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = forced_.find(member);
  if (it == forced_.end()) return std::nullopt;
  const int value = it->second.value;
  if (it->second.remaining > 0 && --it->second.remaining == 0) forced_.erase(it);
  return value;
}

std::optional<FaultKind> Faults::take(const std::string& member) {
  auto taken = take_with_error(member);
  if (!taken) return std::nullopt;
  return taken->first;
}

std::optional<std::pair<FaultKind, std::exception_ptr>> Faults::take_with_error(std::string_view member) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto counted = calls_.find(member); counted != calls_.end())
    ++counted->second;
  else
    calls_.emplace(std::string(member), 1);
  auto it = armed_.find(member);
  if (it == armed_.end()) return std::nullopt;
  if (it->second.after > 0) {
    --it->second.after;
    return std::nullopt;
  }
  std::pair<FaultKind, std::exception_ptr> taken{it->second.kind, it->second.error};
  if (--it->second.remaining <= 0) armed_.erase(it);
  return taken;
}

int Faults::calls(const std::string& member) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = calls_.find(member);
  return it == calls_.end() ? 0 : it->second;
}

std::vector<std::string> Faults::entered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  out.reserve(calls_.size());
  for (const auto& [member, count] : calls_) out.push_back(member);
  return out;
}

std::optional<FaultKind> enter(std::string_view member) {
  auto taken = Faults::instance().take_with_error(member);
  if (!taken) return std::nullopt;
  if (taken->first == FaultKind::Throw) throw HostError("injected fault: " + std::string(member));
  if (taken->first == FaultKind::Raise) std::rethrow_exception(taken->second);
  return taken->first;
}

}  // namespace platform::workbench
