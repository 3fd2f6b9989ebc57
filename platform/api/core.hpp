#pragma once
// Basic shapes of the host interfaces: handles, errors and collections.
//
// Host objects are handles (std::shared_ptr); an empty handle is the host's "no value".
// A member that can fail either answers without success (a bool result with an
// out-parameter) or throws HostError. A call whose arguments the host rejects by type or
// number throws ArgumentError, the one failure some callers retry on.
//
// Threads: the host calls the add-in (`run`, `stop`, every event handler) on its user-interface
// thread, and every member of every host object is called on that thread alone; the host makes
// no promise for a call from any other. The add-in's helper threads work on plain data it
// fetched from the host first. The exceptions are named where they are declared:
// Application::fireCustomEvent, which a timer thread calls to reach the user-interface thread,
// and the process's own services (Clock, Threads, OperatingSystem), which are not the host's.
#include <cstddef>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform {

template <class T>
using Ptr = std::shared_ptr<T>;

class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The host rejected the shape of a call's arguments (wrong type or number).
class ArgumentError : public HostError {
 public:
  using HostError::HostError;
};

// A host collection: count(), item(i) and iteration. item() of an index out of range
// returns an empty handle; either member may throw HostError.
template <class T>
class Collection {
 public:
  virtual ~Collection() = default;
  virtual std::size_t count() const = 0;
  virtual Ptr<T> item(std::size_t index) const = 0;

  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Ptr<T>;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Ptr<T>;
    iterator(const Collection* c, std::size_t i) : c_(c), i_(i) {}
    Ptr<T> operator*() const { return c_->item(i_); }
    iterator& operator++() {
      ++i_;
      return *this;
    }
    iterator operator++(int) {
      iterator t = *this;
      ++i_;
      return t;
    }
    bool operator==(const iterator& o) const { return i_ == o.i_; }
    bool operator!=(const iterator& o) const { return i_ != o.i_; }

   private:
    const Collection* c_;
    std::size_t i_;
  };
  // Iteration calls startIteration(), reads count() once, then item(i) for each index.
  iterator begin() const {
    startIteration();
    return iterator(this, 0);
  }
  iterator end() const { return iterator(this, count()); }

 protected:
  // Called when an iteration starts; a host may refuse the iteration here (HostError).
  virtual void startIteration() const {}
};

}  // namespace platform
