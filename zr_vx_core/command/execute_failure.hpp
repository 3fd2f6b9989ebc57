#pragma once
// What a failed execution of the command does: it asks the host to abort the command's
// transaction, deletes the source split features the failed run still holds, logs and shows
// one message box of the failure's kind.
#include <exception>

#include "platform/api/events.hpp"

namespace zr_vx_core {

// Sets executeFailed on the execute event's arguments (viewed as command event arguments) and
// answers whether it reads back as set; a failure to set it is logged and answers false.
bool _mark_execute_failed_v1754(const platform::Ptr<platform::EventArgs>& args);

// Takes the recorded source split features out of the record (it is left empty before any
// deletion), deletes those still valid, the last first, and answers how many were recorded.
int _rollback_failed_neck_splits_v1775();

// The failure paths of the execute handler for the error `error`: a cancelled confirmation, a
// tolerance reachability stop, or any other failure. Never raises.
void _handle_execute_failure_v1754(const platform::Ptr<platform::EventArgs>& args, std::exception_ptr error);

}  // namespace zr_vx_core
