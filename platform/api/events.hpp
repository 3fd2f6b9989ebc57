#pragma once
// Host events and their handlers. A handler is a class with one `notify`; an event holds
// its handlers by shared ownership, so a connected handler stays alive for as long as it
// is connected, whatever the add-in does with its own references.
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include <string>

#include "platform/api/core.hpp"

namespace platform {

class Command;
class CommandInputs;

class EventArgs {
 public:
  virtual ~EventArgs() = default;
};

template <class Args>
class EventHandler {
 public:
  using ArgsType = Args;
  virtual ~EventHandler() = default;
  virtual void notify(const Ptr<Args>& args) = 0;
};

// An event of the host: add() connects a handler, remove() disconnects it. Both answer
// false when the host refuses (for example a handler that is not connected); either may
// throw HostError.
template <class Handler>
class Event {
 public:
  virtual ~Event() = default;
  virtual bool add(const Ptr<Handler>& handler) = 0;
  virtual bool remove(const Ptr<Handler>& handler) = 0;
};

// Arguments of the command-created event: the command being created.
class CommandCreatedEventArgs : public EventArgs {
 public:
  virtual Ptr<Command> command() = 0;
};

// Arguments of a command's execute, destroy and similar events. An execute handler sets
// executeFailed to have the host undo what the command changed; a host may refuse the write.
class CommandEventArgs : public EventArgs {
 public:
  virtual Ptr<Command> command() = 0;
  virtual bool executeFailed() = 0;
  virtual bool executeFailed(bool value) = 0;
  // The host's own verdict on the command's result at this event. A host that does not tell
  // throws HostError.
  virtual bool isValidResult();
};

// Arguments of an application-wide command event (started, terminated).
class ApplicationCommandEventArgs : public EventArgs {
 public:
  virtual std::string commandId() = 0;
};

// Arguments of a custom event: the text given when it was fired.
class CustomEventArgs : public EventArgs {
 public:
  virtual std::string additionalInfo() = 0;
};

class CommandCreatedEventHandler : public EventHandler<CommandCreatedEventArgs> {};
class CommandEventHandler : public EventHandler<CommandEventArgs> {};
class ApplicationCommandEventHandler : public EventHandler<ApplicationCommandEventArgs> {};
class CustomEventHandler : public EventHandler<CustomEventArgs> {};

using CommandCreatedEvent = Event<CommandCreatedEventHandler>;
using CommandEvent = Event<CommandEventHandler>;
using ApplicationCommandEvent = Event<ApplicationCommandEventHandler>;

// A custom event registered with the application under an id.
class CustomEvent : public Event<CustomEventHandler> {
 public:
  virtual std::string eventId() = 0;
};

}  // namespace platform
