#pragma once
// Fault switches of the workbench host. Any member can be told, by name, to throw, to
// answer without success, or to return an empty handle for the next N calls. Member
// names are "Class.member" with the api's class name, e.g. "BRepFace.evaluator",
// "SurfaceEvaluator.getPointAtParameter" (both kinds of surface evaluator share the name),
// "BRepFaces.count"; a property write is "Class.property.set" ("BRepBody.name.set").
// Collections also answer to "Collection.count" and "Collection.item".
// "CurveEvaluator3D.getStrokes.endsOnly", armed with any kind, makes the next strokes come
// back as their two end points only, as a host does when it under-samples a curved edge.
// "MeshCalculator.calculate.nonFiniteNode", armed with any kind, makes the next display mesh
// come back with NaN coordinates for its first node.
// "CurveEvaluator3D.getPointAtParameter.rangeEnds", armed with any kind, makes the next calls
// of a model-space curve evaluator at exactly the start or the end of its range answer without
// success (other parameters still evaluate), as a host does on a trimmed or singular curve.
// "Design.findEntityByToken:<token>" is the lookup of that one token only (Throw: it throws,
// Fail/Empty: it finds nothing). A modelling feature's "<Kind>.faces.failAfter" forced to k
// ("SplitFaceFeature.faces.failAfter") gives face lists whose items from index k on throw.
// Fail and Empty make a member answer its failure value: false for a success flag or a
// refused write, an empty handle, zero for a count or number, an empty text or list.
// Raise makes a member throw an error the caller gives (arm_error), e.g. the add-in's user
// abort, as a host raises it when the user holds Esc inside a call.
// A forced value (force) makes a member answer that value instead of computing it: by name,
// "BRepBody.pointContainment" answers the PointContainment value given (as its integer).
// A fault can also be armed for the calls made from one place only (arm_at_site): the sites a
// run calls a member from are noted while record_sites is on.
// Every member is called on the host's user-interface thread: the thread the host calls the
// add-in's `run` on, and delivers every event on (bind_user_interface_thread; until a host binds
// one, the thread that started the process). A member entered from any other thread is a fault
// of the caller's: it is noted (off_thread_calls), reported (report_off_thread_calls: a test
// fails; without a reporter the process ends with the member's name on standard error, as an
// assertion does) and the member throws HostError. Only a member the host documents for other
// threads (Application.fireCustomEvent, which a timer thread calls) enters through
// enter_from_any_thread.
// Names built at run time from a class or kind ("BRepEdges.count", "DeleteFaceFeatures.createInput",
// "StitchFeature.deleteMe") are declared by the source that builds them (SwitchNames), so that
// declared_switches() lists them without running that code.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <exception>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/api/core.hpp"

namespace platform::workbench {

// Where a member was called from: the return addresses of the frames above its fault lookup,
// folded into one key. Keys compare within one process and the processes forked from it.
using CallSite = std::uint64_t;

enum class FaultKind {
  Throw,  // the call throws HostError
  Fail,   // the call answers without success (for members that have a success flag)
  Empty,  // the call returns an empty handle
  Raise,  // the call throws the error given to arm_error
};

class Faults {
 public:
  static Faults& instance();

  // Arm `member` so that, after `after` more calls that pass normally, its next `times` calls
  // take `kind` (after = 2: the third call is the first to fail).
  void arm(const std::string& member, FaultKind kind, int times = 1, int after = 0);
  // Arm `member` as arm() does, with kind Raise: those calls throw `error`.
  void arm_error(const std::string& member, std::exception_ptr error, int times = 1, int after = 0);
  // Arm `member` so that its next `times` calls made from `site` take `kind`; its calls from
  // anywhere else pass.
  void arm_at_site(const std::string& member, FaultKind kind, CallSite site, int times = 1);
  // Arm `member` so that, after `after` calls that pass, its next call takes `first` (for Raise,
  // throwing `error`) and the call after that `then`: a host that refuses one form of a call
  // and answers empty in the form its caller falls back to.
  void arm_then(const std::string& member, FaultKind first, FaultKind then, int after = 0,
                std::exception_ptr error = nullptr);
  // Remove every armed fault, reset the call counters and stop noting sites.
  void clear();
  // While on, every call notes the site it was made from (a walk of the stack per call).
  void record_sites(bool on);
  struct SiteCalls {
    CallSite site;
    int first_call;  // the index, from 1, of the member's first call from the site
    int calls;       // how many of its calls came from there
  };
  // The sites each member was called from while record_sites was on, in the order first seen.
  std::map<std::string, std::vector<SiteCalls>> sites() const;
  // Consume one armed fault of `member`, if any. Every call also counts toward calls().
  std::optional<FaultKind> take(const std::string& member);
  // As take(), and for a Raise fault the error to throw. `caller`: the return address into the
  // member that asks (enter and take give it), which its call site is found by.
  std::optional<std::pair<FaultKind, std::exception_ptr>> take_with_error(std::string_view member,
                                                                          const void* caller = nullptr);
  // How many times `member` was entered since the last clear().
  int calls(const std::string& member) const;
  // Every member entered since the last clear(), by name in order.
  std::vector<std::string> entered() const;
  // Make `member` answer `value` on its next `times` calls (times < 0: until cleared); times = 0
  // removes the forced value. clear() removes every forced value.
  void force(const std::string& member, int value, int times = -1);
  // Consume one forced answer of `member`, if any.
  std::optional<int> forced(const std::string& member);

  // The calling thread becomes the host's user-interface thread (the host calls this as it calls
  // the add-in's `run`, on the thread it runs the add-in on).
  void bind_user_interface_thread();
  bool on_user_interface_thread() const;
  // Called with the member's name for every member entered off the user-interface thread (on
  // that thread); an empty function restores the default, which ends the process.
  void report_off_thread_calls(std::function<void(const std::string&)> reporter);
  // The members entered off the user-interface thread since the last clear(), in order.
  std::vector<std::string> off_thread_calls() const;
  // Notes and reports a call of `member` off the user-interface thread, and throws HostError.
  [[noreturn]] void refuse_off_thread_call(std::string_view member);

 private:
  struct Entry {
    FaultKind kind;
    int remaining;
    int after;
    std::exception_ptr error;
    std::optional<CallSite> site;  // only the calls from there
    std::optional<FaultKind> then;  // the kind of the one call after these
  };
  mutable std::mutex mutex_;
  // Looked up by a member's name as the member gives it, without making a string of it: members
  // are entered on every query a host call makes.
  std::map<std::string, Entry, std::less<>> armed_;
  // Counted on every call, so found by hash (an ordered map compares a name at each level).
  struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };
  // A member's count stays where it is once made (clear() sets it back to zero), so a thread
  // can keep its place and count a call without the lock (counter()).
  std::unordered_map<std::string, std::atomic<int>, NameHash, std::equal_to<>> calls_;
  bool recording_ = false;
  // No fault armed and no site noted: a call only counts. Set under the lock by refresh_quiet().
  std::atomic<bool> quiet_{true};
  void refresh_quiet();
  // The count of `member`, as called from `caller`.
  std::atomic<int>& counter(std::string_view member, const void* caller);
  std::map<std::string, std::vector<SiteCalls>> sites_;
  struct Forced {
    int value;
    int remaining;  // < 0: unlimited
  };
  std::map<std::string, Forced> forced_;
  std::atomic<std::thread::id> ui_thread_{std::this_thread::get_id()};
  std::vector<std::string> off_thread_;
  std::function<void(const std::string&)> off_thread_reporter_;
};

// Declares the switch names "<prefix>.<member>" for every prefix and member given; a source
// that builds names at run time holds one as a static object.
class SwitchNames {
 public:
  SwitchNames(std::initializer_list<const char*> prefixes, std::initializer_list<const char*> members);
};
// Every switch name declared by a SwitchNames, sorted.
std::vector<std::string> declared_switches();

// Convenience for members: throws HostError when a Throw fault is armed (the given error for
// a Raise fault), and returns
// the fault kind (Fail or Empty) for the caller to act on, or no value.
// Refuses a call off the user-interface thread (see the top of this file).
std::optional<FaultKind> enter(std::string_view member);
// As enter(), from any thread: for the members the host lets other threads call.
std::optional<FaultKind> enter_from_any_thread(std::string_view member);

}  // namespace platform::workbench
