/*
 * Words one failed region or face as a single "cause:" line. Positions in the selection are turned
 * into body and face numbers, and the logged reason is flattened so that it cannot break the line.
 * Where no position leads to a selected face, the wording falls back on the numbers held in the
 * cause itself.
 */
#include "apps/zrvantro/stop_causes.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "apps/zrvantro/choices.hpp"

namespace zrvantro {

namespace {

// The faces at `positions` of the selection, consecutive faces of a body as a range: "0:3-5, 0:9".
std::string faces_text(const std::vector<std::size_t>& positions, const std::vector<FaceRef>& selection) {
  std::vector<FaceRef> faces;
  // A position past the end of the selection is skipped, so the result can be empty; the caller
  // tests for that.
  for (const std::size_t at : positions)
    if (at < selection.size()) faces.push_back(selection[at]);
  // Ordered by body and then face, so that neighbouring faces stand side by side whatever order
  // they were selected in.
  std::sort(faces.begin(), faces.end(),
            [](const FaceRef& a, const FaceRef& b) { return a.body != b.body ? a.body < b.body : a.face < b.face; });
  std::string text;
  for (const char c : face_list_text(faces)) {
    text += c;
    if (c == ',') text += ' ';
  }
  return text;
}

// The reason on one line: the lines of a failure text of several are joined by "; " (by a space
// after a line that ends with a colon).
std::string one_line(const std::string& text) {
  std::string out;
  std::size_t start = 0;
  // The test is <= so that empty text, or the empty rest after a final newline, still gets one
  // pass and ends at the break below. "Failed:\n  a\n\nb\n" becomes "Failed: a; b": the blank
  // lines add nothing, and the colon takes a space in place of "; ".
  while (start <= text.size()) {
    const auto nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    const auto b = line.find_first_not_of(" \t\r");
    const auto e = line.find_last_not_of(" \t\r");
    if (b != std::string::npos) {
      if (!out.empty()) out += out.back() == ':' ? " " : "; ";
      out += line.substr(b, e - b + 1);
    }
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace

std::string stop_cause_line(const StopCause& cause, const std::vector<FaceRef>& selection) {
  const std::string faces = faces_text(cause.positions, selection);
  const std::string reason = one_line(cause.reason);
  using Item = zr_vx_core::FailureCause::Item;
  switch (cause.item) {
    case Item::region:
      if (faces.empty()) return fmt::format("cause: region {}: {}", cause.region, reason);
      return fmt::format("cause: region {} ({} {}): {}", cause.region, cause.positions.size() == 1 ? "face" : "faces",
                         faces, reason);
    case Item::region_face:
      if (faces.empty()) return fmt::format("cause: region {}, face {} of the region: {}", cause.region, cause.face, reason);
      return fmt::format("cause: region {}, {} {}: {}", cause.region, cause.positions.size() == 1 ? "face" : "faces",
                         faces, reason);
    case Item::face:
      // Leaves the switch for the two returns below it, which word a face that belongs to no
      // region.
      break;
  }
  if (faces.empty()) return fmt::format("cause: face {} of the selection: {}", cause.face, reason);
  return fmt::format("cause: face {}: {}", faces, reason);
}

}  // namespace zrvantro
