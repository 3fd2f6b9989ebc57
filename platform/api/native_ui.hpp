#pragma once
// What the add-in uses of the host's interactive side when it drives the host's own commands:
// the user's active selection and the keyboard's state.
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include "platform/api/base.hpp"
#include "platform/api/commands.hpp"
#include "platform/api/core.hpp"

namespace platform {

// The user's active selection. add() throws HostError when the entity cannot be selected.
class Selections : public Collection<Selection> {
 public:
  virtual bool clear() = 0;
  virtual bool add(const Ptr<Base>& entity) = 0;
};

// The keyboard as the operating system reports it. Without one installed, the real system
// answers: on a system that cannot tell (no Windows user32) every query throws HostError.
class Keyboard {
 public:
  virtual ~Keyboard() = default;
  static Ptr<Keyboard> get();
  static void set(Ptr<Keyboard> keyboard);

  // The asynchronous state of a virtual key, as the Windows call of that name answers it:
  // bit 0x8000 is set while the key is held.
  virtual int asyncKeyState(int virtualKey) = 0;
};

}  // namespace platform
