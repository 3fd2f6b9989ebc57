#pragma once
// The common base of every host object.
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include <cstdint>
#include <string>

#include "platform/api/core.hpp"

namespace platform {

class Base {
 public:
  Base();
  // A copy is a different object and gets its own serial number.
  Base(const Base&);
  Base& operator=(const Base&) { return *this; }
  virtual ~Base();

  // A number given to this object when it was made. It is never given to another object in
  // the same process, so it tells live handles apart where no entity token can be read.
  std::uint64_t serial() const { return serial_; }

  // The host's class name of the object, e.g. "BRepFace".
  virtual std::string objectType() const;
  // False once the object no longer belongs to the design (deleted or replaced).
  virtual bool isValid() const;
  // An opaque, never empty text that identifies a body, face, edge or vertex across
  // topology changes (see Design::findEntityByToken). Objects without one throw HostError.
  virtual std::string entityToken() const;

 private:
  std::uint64_t serial_;
};

}  // namespace platform
