#include "platform/workbench/faults.hpp"

#include <execinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

namespace platform::workbench {

namespace {

// The return addresses of three frames: the lookup's caller (enter, or take), the member (and
// the helper it looks up through), and the place its caller called it from. Each call of a member
// in the add-in's code is so a site of its own. The member's frame is found by `caller`, the
// return address enter or take were called with: the frames below it depend on the build (a
// sanitizer's interception of the stack walk adds one of its own). Without it, the frames are
// counted from the walk's start, as an uninstrumented build lays them out.
[[gnu::noinline]] CallSite current_site(const void* caller) {
  constexpr int kFrames = 10;
  void* frames[kFrames];
  const int n = ::backtrace(frames, kFrames);
  int member = 3;
  for (int i = 1; caller && i + 1 < n; ++i)
    if (frames[i] == caller) {
      member = i;
      break;
    }
  std::uint64_t key = 1469598103934665603ull;  // FNV-1a over the return addresses
  for (int i = member - 1; i <= member + 1 && i < n; ++i) {
    key ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(frames[i]));
    key *= 1099511628211ull;
  }
  return key;
}

std::set<std::string>& declared() {
  static std::set<std::string> names;
  return names;
}

std::mutex& declared_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

SwitchNames::SwitchNames(std::initializer_list<const char*> prefixes, std::initializer_list<const char*> members) {
  std::lock_guard<std::mutex> lock(declared_mutex());
  for (const char* p : prefixes)
    for (const char* m : members) declared().insert(std::string(p) + "." + m);
}

std::vector<std::string> declared_switches() {
  std::lock_guard<std::mutex> lock(declared_mutex());
  return {declared().begin(), declared().end()};
}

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
  armed_[member] = Entry{kind, times, after > 0 ? after : 0, nullptr, std::nullopt, std::nullopt};
  refresh_quiet();
}

void Faults::arm_at_site(const std::string& member, FaultKind kind, CallSite site, int times) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (times <= 0) {
    armed_.erase(member);
    return;
  }
  armed_[member] = Entry{kind, times, 0, nullptr, site, std::nullopt};
  refresh_quiet();
}

void Faults::arm_then(const std::string& member, FaultKind first, FaultKind then, int after, std::exception_ptr error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (first == FaultKind::Raise && !error) first = FaultKind::Throw;
  armed_[member] = Entry{first, 1, after > 0 ? after : 0, std::move(error), std::nullopt, then};
  refresh_quiet();
}

void Faults::record_sites(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  recording_ = on;
  refresh_quiet();
}

std::map<std::string, std::vector<Faults::SiteCalls>> Faults::sites() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return sites_;
}

void Faults::arm_error(const std::string& member, std::exception_ptr error, int times, int after) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (times <= 0 || !error) {
    armed_.erase(member);
    return;
  }
  armed_[member] = Entry{FaultKind::Raise, times, after > 0 ? after : 0, std::move(error), std::nullopt, std::nullopt};
  refresh_quiet();
}

void Faults::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  armed_.clear();
  for (auto& [member, count] : calls_) count.store(0, std::memory_order_relaxed);
  forced_.clear();
  recording_ = false;
  sites_.clear();
  off_thread_.clear();
  refresh_quiet();
}

void Faults::refresh_quiet() { quiet_.store(armed_.empty() && !recording_, std::memory_order_release); }

namespace {

// Where each of a thread's recent call places counts its member: a member is looked up by
// name under the lock once per place and thread, then counted by its place. A place may name
// several members (a name built at run time), so the name is compared as well.
struct CountedPlace {
  const Faults* faults = nullptr;
  const void* caller = nullptr;
  std::string member;
  std::atomic<int>* count = nullptr;
};
constexpr std::size_t kCountedPlaces = 512;

}  // namespace

std::atomic<int>& Faults::counter(std::string_view member, const void* caller) {
  thread_local std::vector<CountedPlace> places(kCountedPlaces);
  const auto slot = (reinterpret_cast<std::uintptr_t>(caller) >> 2) % kCountedPlaces;
  CountedPlace& place = places[slot];
  if (place.faults == this && place.caller == caller && place.member == member) return *place.count;
  std::lock_guard<std::mutex> lock(mutex_);
  auto counted = calls_.find(member);
  if (counted == calls_.end()) counted = calls_.emplace(std::string(member), 0).first;
  place = CountedPlace{this, caller, std::string(member), &counted->second};
  return counted->second;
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

[[gnu::noinline]] std::optional<FaultKind> Faults::take(const std::string& member) {
  auto taken = take_with_error(member, __builtin_return_address(0));
  if (!taken) return std::nullopt;
  return taken->first;
}

std::optional<std::pair<FaultKind, std::exception_ptr>> Faults::take_with_error(std::string_view member,
                                                                               const void* caller) {
  if (quiet_.load(std::memory_order_acquire)) {
    counter(member, caller).fetch_add(1, std::memory_order_relaxed);
    return std::nullopt;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  int call = 1;
  if (auto counted = calls_.find(member); counted != calls_.end())
    call = ++counted->second;
  else
    calls_.emplace(std::string(member), 1);
  auto it = armed_.find(member);
  const bool at_site = it != armed_.end() && it->second.site;
  if (recording_ || at_site) {
    const CallSite site = current_site(caller);
    if (recording_) {
      auto& seen = sites_[std::string(member)];
      auto s = std::find_if(seen.begin(), seen.end(), [&](const SiteCalls& c) { return c.site == site; });
      if (s == seen.end()) seen.push_back({site, call, 1});
      else ++s->calls;
    }
    if (at_site && site != *it->second.site) return std::nullopt;
  }
  if (it == armed_.end()) return std::nullopt;
  if (it->second.after > 0) {
    --it->second.after;
    return std::nullopt;
  }
  std::pair<FaultKind, std::exception_ptr> taken{it->second.kind, it->second.error};
  if (--it->second.remaining <= 0) {
    if (const auto then = it->second.then) it->second = Entry{*then, 1, 0, nullptr, std::nullopt, std::nullopt};
    else armed_.erase(it);
  }
  return taken;
}

int Faults::calls(const std::string& member) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = calls_.find(member);
  return it == calls_.end() ? 0 : it->second.load(std::memory_order_relaxed);
}

std::vector<std::string> Faults::entered() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> out;
  out.reserve(calls_.size());
  for (const auto& [member, count] : calls_)
    if (count.load(std::memory_order_relaxed) > 0) out.push_back(member);
  std::sort(out.begin(), out.end());
  return out;
}

void Faults::bind_user_interface_thread() { ui_thread_.store(std::this_thread::get_id()); }

bool Faults::on_user_interface_thread() const { return ui_thread_.load() == std::this_thread::get_id(); }

void Faults::report_off_thread_calls(std::function<void(const std::string&)> reporter) {
  std::lock_guard<std::mutex> lock(mutex_);
  off_thread_reporter_ = std::move(reporter);
}

std::vector<std::string> Faults::off_thread_calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return off_thread_;
}

void Faults::refuse_off_thread_call(std::string_view member) {
  const std::string name(member);
  std::function<void(const std::string&)> reporter;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    off_thread_.push_back(name);
    reporter = off_thread_reporter_;
  }
  if (reporter) {
    reporter(name);
  } else {
    std::fprintf(stderr, "workbench: %s was called off the host's user-interface thread\n", name.c_str());
    std::abort();
  }
  throw HostError(name + ": called off the host's user-interface thread");
}

namespace {

// The process's first thread is the user-interface thread until a host binds one: made here, as
// the program starts, the fault table notes it.
[[maybe_unused]] const Faults& g_faults_at_start = Faults::instance();

// The fault armed for `member` at the call from `site`, thrown or raised where it is one.
std::optional<FaultKind> take_at(std::string_view member, const void* site) {
  auto taken = Faults::instance().take_with_error(member, site);
  if (!taken) return std::nullopt;
  if (taken->first == FaultKind::Throw) throw HostError("injected fault: " + std::string(member));
  if (taken->first == FaultKind::Raise) std::rethrow_exception(taken->second);
  return taken->first;
}

}  // namespace

// Each entry names the member's call site by its own return address, so neither is inlined.
[[gnu::noinline]] std::optional<FaultKind> enter_from_any_thread(std::string_view member) {
  return take_at(member, __builtin_return_address(0));
}

[[gnu::noinline]] std::optional<FaultKind> enter(std::string_view member) {
  Faults& faults = Faults::instance();
  if (!faults.on_user_interface_thread()) faults.refuse_off_thread_call(member);
  return take_at(member, __builtin_return_address(0));
}

}  // namespace platform::workbench
