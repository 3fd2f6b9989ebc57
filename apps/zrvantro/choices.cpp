/*
 * Builds the texts that the convert command prints when a run needs a choice, or when it converted
 * one region out of several. The public functions only read the plan, the selection or the
 * recorded boxes and return a string; printing and exit codes stay with run_convert. An empty
 * result from the box and summary functions means there is nothing to say, and the caller branches
 * on that. Small helpers split a box's prompt into lines, pick out the part numbers and quote
 * earlier answers, so the suggested options can be pasted back into a shell.
 */
#include "apps/zrvantro/choices.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "apps/zrvantro/dialog_driver.hpp"
#include "zr_vx_core/neck/region_catalog.hpp"

namespace zrvantro {

namespace {

// A character a shell takes as it is, inside a word.
bool plain_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ',' || c == '.' ||
         c == '_' || c == '+' || c == '-';
}

// An answer as the shell takes it back: plain words as they are, anything else single-quoted.
// An answer may be of any length: it is looked at one character at a time.
std::string shell_word(const std::string& text) {
  // Empty text must fall through to the quotes: all_of is true for an empty range, and a bare
  // empty word would vanish from the command line, while '' stays an argument.
  if (!text.empty() && std::all_of(text.begin(), text.end(), plain_char)) return text;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A box title without the build tag the part-number box puts before it (" [v2.0.1] ZR Vantro - ...").
std::string bare_title(const std::string& title) {
  std::string t = title;
  const auto start = t.find_first_not_of(' ');
  t = start == std::string::npos ? std::string() : t.substr(start);
  if (!t.empty() && t[0] == '[') {
    // A title that opens with a bracket but has no "] " after it is kept whole.
    const auto end = t.find("] ");
    if (end != std::string::npos) t = t.substr(end + 2);
  }
  return t;
}

// The number of a part line ("  2 = light blue / perimeter 5.2 mm"), or "".
std::string part_number(const std::string& line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  const std::size_t start = i;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  // Digits alone are not enough: "2 = light blue" gives "2", but "12 mm" gives "". Near the end of
  // the line compare looks at fewer characters, so a short line simply doesn't match.
  if (i == start || line.compare(i, 3, " = ") != 0) return "";
  return line.substr(start, i - start);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The bound includes text.size(), so empty text gives one empty line and "a\n" gives "a" and "".
  while (start <= text.size()) {
    const auto nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

}  // namespace

std::string face_list_text(const std::vector<FaceRef>& faces) {
  std::string out;
  // Faces are joined in the order given, without sorting: 0:3, 0:4, 0:5, 0:9 becomes "0:3-5,0:9",
  // while 0:5, 0:4 stays two items. The loop header has no step because i jumps past the whole
  // range at the end of the body.
  for (std::size_t i = 0; i < faces.size();) {
    std::size_t j = i;
    while (j + 1 < faces.size() && faces[j + 1].body == faces[i].body && faces[j + 1].face == faces[j].face + 1) ++j;
    if (!out.empty()) out += ",";
    out += fmt::format("{}:{}", faces[i].body, faces[i].face);
    if (j > i) out += fmt::format("-{}", faces[j].face);
    i = j + 1;
  }
  return out;
}

std::string region_choice_message(const zr_vx_core::NeckPlan& plan, const std::vector<FaceRef>& selection) {
  // A plan without a catalog is handled like one with an empty catalog.
  const std::vector<zr_vx_core::NeckRegionEntry> catalog = plan.region_catalog.value_or(std::vector<zr_vx_core::NeckRegionEntry>{});
  std::string text;
  if (catalog.empty()) {
    text = fmt::format(
        "the split plan ({} cut(s), {} candidate region(s)) needs a region choice in step 2 but lists no region that "
        "can be chosen; pass --all-regions to convert every region (one body per connected component)",
        plan.total_cuts, plan.total_parts);
  } else {
    text = fmt::format(
        "the split plan divides the selected faces into {} candidate region(s), and step 2 converts the one chosen "
        "or all of them: pass --region N to convert region N only, or --all-regions to convert every region (one "
        "body per connected component)",
        catalog.size());
    for (std::size_t i = 0; i < catalog.size(); ++i) {
      const auto& entry = catalog[i];
      std::vector<FaceRef> faces;
      // A component's indices are positions in the selection, not face numbers. An index outside
      // either list is skipped, and a region left with no faces is still listed, just without its
      // face list.
      const auto ci = static_cast<std::size_t>(entry.component_index);
      if (ci < plan.components.size())
        for (const std::int64_t at : plan.components[ci].indices)
          if (at >= 0 && static_cast<std::size_t>(at) < selection.size()) faces.push_back(selection[static_cast<std::size_t>(at)]);
      text += fmt::format("\n  --region {}: {}", i + 1,
                          zr_vx_core::_neck_region_label_v1783(static_cast<std::int64_t>(i) + 1, entry));
      if (!faces.empty()) text += fmt::format(" of {} {}", faces.size() == 1 ? "face" : "faces", face_list_text(faces));
    }
  }
  if (!plan.region_catalog_dropped.empty())
    text += fmt::format("\n  ({} more region(s) could not be given an interior point and cannot be chosen)",
                        plan.region_catalog_dropped.size());
  return text;
}

std::string withheld_box_message(const platform::workbench::WorkbenchUserInterface& ui) {
  std::vector<std::string> before;
  // The flag tells which list the index belongs to, message boxes or input boxes. Walking this
  // shared order keeps the answers in the sequence in which --answer options are consumed.
  for (const auto& [message, index] : ui.boxOrder()) {
    if (message) {
      before.push_back(dialog_result_name(ui.boxes()[index].answer));
      continue;
    }
    const auto& box = ui.inputBoxes()[index];
    if (!box.withheld) {
      before.push_back(shell_word(box.answer.text));
      continue;
    }
    // The part lines ("2 = light blue / perimeter 5.2 mm") give the choices; a first line that is
    // no sentence names the region the box asks about.
    const std::vector<std::string> lines = lines_of(box.prompt);
    std::vector<std::pair<std::string, std::string>> choices;
    for (const auto& line : lines)
      if (const std::string number = part_number(line); !number.empty())
        choices.emplace_back(number, line.substr(line.find_first_not_of(' ')));
    std::string label;
    if (!lines.empty() && !lines[0].empty() && lines[0].back() != '.' && lines[0].find("\xE3\x80\x82") == std::string::npos)
      label = " (" + lines[0] + ")";
    // Each earlier box added exactly one entry to before, so its size plus one is this box's
    // place: after two answered boxes it is box 3.
    std::string text = fmt::format(
        "box {}, \"{}\"{}, decides how much of the selection is converted, so the command line does not take its "
        "default '{}'; answer it with one of:",
        before.size() + 1, bare_title(box.title), label, box.defaultValue);
    for (const auto& [number, line] : choices) text += fmt::format("\n  --answer {}: {}", number, line);
    text += fmt::format("\n  --answer all: all {} parts", choices.size());
    if (!before.empty()) {
      std::string answers;
      for (const auto& a : before) {
        if (!answers.empty()) answers += ' ';
        answers += "--answer ";
        answers += a;
      }
      text += fmt::format("\nafter the answers of the {} box(es) before it: {}", before.size(), answers);
    }
    text += "\nor pass --all-parts to keep every part of every part-number box of the run";
    // Returning inside the loop means only the first withheld box is reported.
    return text;
  }
  return "";
}

std::string converted_region_line(int region, std::size_t regions, std::int64_t converted_faces,
                                  std::size_t selected_faces) {
  // Converting 4 of 10 faces gives a line, 10 of 10 gives none. The sign is tested before the cast
  // to an unsigned type.
  if (converted_faces < 0 || static_cast<std::size_t>(converted_faces) >= selected_faces) return "";
  return fmt::format("converted region {} of {} ({} of {} selected faces)", region, regions, converted_faces,
                     selected_faces);
}

}  // namespace zrvantro
