#pragma once
// What `zrvantro convert` says when a run would convert less than the selection without being
// told to: a split plan whose step 2 needs a region choice, a box whose answer decides how much
// is converted, and the summary line of a run that converted one region of several.
#include <cstdint>
#include <string>
#include <vector>

#include "apps/zrvantro/convert_command.hpp"
#include "platform/workbench/ui_user_interface.hpp"
#include "zr_vx_core/neck/neck_plan.hpp"

namespace zrvantro {

// Faces as `zrvantro faces` numbers them, consecutive faces of a body as a range: "0:3-5,0:9".
std::string face_list_text(const std::vector<FaceRef>& faces);

// The message of a plan whose step 2 needs a region choice: each candidate region of its catalog
// with its number, its label (colour and area) and the faces of its component (`selection` holds
// the selected faces in selection order), and the two options --region N and --all-regions.
std::string region_choice_message(const zr_vx_core::NeckPlan& plan, const std::vector<FaceRef>& selection);

// The message of the first box whose default was withheld: its place among the boxes, its title,
// each choice with the --answer that gives it (all parts included) and the answers of the boxes
// before it; "" when no box was withheld.
std::string withheld_box_message(const platform::workbench::WorkbenchUserInterface& ui);

// "converted region R of N (F of S selected faces)" when fewer faces were converted than selected,
// else "".
std::string converted_region_line(int region, std::size_t regions, std::int64_t converted_faces,
                                  std::size_t selected_faces);

}  // namespace zrvantro
