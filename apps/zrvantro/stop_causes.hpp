#pragma once
// What `zrvantro convert` says under the message of a run that stopped because faces failed
// quad generation: one line per failed region or face, with the first failure the run logged.
#include <string>
#include <vector>

#include "apps/zrvantro/convert_command.hpp"
#include "apps/zrvantro/dialog_driver.hpp"

namespace zrvantro {

// "cause: region 1 (faces 0:3, 0:7): REASON", "cause: region 2, face 0:5: REASON" (a face of a
// closed region) or "cause: face 0:4: REASON" (a face built on its own); `selection` holds the
// selected faces in selection order. Faces the line cannot name are left out of it.
std::string stop_cause_line(const StopCause& cause, const std::vector<FaceRef>& selection);

}  // namespace zrvantro
