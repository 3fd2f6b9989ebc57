/*
 * Prints the numbered listing of a model's bodies and faces, and reads the arguments of that
 * command and of the demo. The listing is gathered in a string while the model is walked and
 * reaches `out` after the last face, so an exception on the way leaves no partial listing, just
 * the error line. Exit codes are 0 for success, 1 for an exception while listing and 2 for
 * arguments that don't fit.
 */
#include "apps/zrvantro/faces_command.hpp"

#include "apps/zrvantro/convert_command.hpp"
#include "apps/zrvantro/help.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <iostream>
#include <map>

#include "platform/api/design.hpp"
#include "platform/workbench/design.hpp"

namespace zrvantro {

int list_faces(const std::string& path, std::ostream& out, std::ostream& err) {
  try {
    auto design = open_model(path);
    auto bodies = design->rootComponent()->bRepBodies();
    const auto& refused = design->refusedBodies();
    // Tallies faces by surface type; the map's order makes the summary list types by name,
    // whatever order the faces come in.
    std::map<std::string, int> kinds;
    std::size_t faceTotal = 0;
    std::string lines;
    // Bodies are numbered among all the file's bodies: a refused one keeps its number.
    std::size_t open = 0, next_refused = 0;
    // Merges two sequences into one numbering: `b` is the number shown, `open` the position among
    // the opened bodies. With three bodies and number 1 refused, body 2 is item(1). This relies on
    // `refused` being in ascending order of index; an entry out of order would not be matched, and
    // item() would be asked for positions past the opened bodies.
    for (std::size_t b = 0; b < bodies->count() + refused.size(); ++b) {
      if (next_refused < refused.size() && refused[next_refused].index == b) {
        lines += fmt::format("body {} Body{} refused: {}\n", b, b + 1, refused[next_refused++].reason);
        continue;
      }
      auto body = bodies->item(open++);
      auto faces = body->faces();
      lines += fmt::format("body {} {} token={} {} faces={}\n", b, body->name(), body->entityToken(),
                           body->isSolid() ? "solid" : "open", faces->count());
      for (std::size_t f = 0; f < faces->count(); ++f) {
        auto face = faces->item(f);
        const std::string kind = platform::surfaceTypeName(face->geometry()->surfaceType());
        ++kinds[kind];
        ++faceTotal;
        // The design is in centimetres; the listing gives areas in square millimetres.
        lines += fmt::format("  face {} token={} type={} area={:.3f} mm2 loops={} edges={}\n", f,
                             face->entityToken(), kind, face->area() * 100.0, face->loops()->count(),
                             face->edges()->count());
      }
    }
    std::string summary;
    for (const auto& [kind, n] : kinds) summary += fmt::format("{}{} {}", summary.empty() ? "" : ", ", n, kind);
    const std::string refusedText = refused.empty() ? std::string() : fmt::format(" ({} refused)", refused.size());
    out << "model " << path << "\n" << lines
        << fmt::format("total: {} bodies{}, {} faces ({})\n", bodies->count() + refused.size(), refusedText, faceTotal,
                       summary);
    for (const auto& note : design->readingNotes()) out << "note: " << note << "\n";
    return 0;
  } catch (const std::exception& e) {
    err << "zrvantro: error: " << e.what() << "\n";
    return 1;
  }
}

void faces_usage(std::ostream& out) {
  out << "usage: zrvantro faces MODEL.step\n"
         "  Lists each body of the model and each of its faces (token, surface type, area, loops,\n"
         "  edges), numbered as `zrvantro convert --faces` takes them. MODEL may also be\n"
         "  fixture:NAME, as for convert; `--` before MODEL ends the options (a name that begins\n"
         "  with -).\n";
}

void demo_usage(std::ostream& out) {
  out << "usage: zrvantro demo [--language ja|en]\n"
         "  Converts the bundled sample with the dialog's defaults: every face of a box whose vertical\n"
         "  edges are filleted, then the same box without its bottom face.\n";
}

int faces_command(int argc, char** argv) {
  if (argc == 1 && is_help_flag(argv[0])) {
    faces_usage(std::cout);
    return 0;
  }
  // `--` ends the options: the model may then begin with a dash.
  const bool ended = argc == 2 && std::string(argv[0]) == "--";
  // Without `--` there must be exactly one argument, not starting with a dash. The count is tested
  // first, so argv[0] isn't read when there are no arguments. A lone `--` ends here too, while `--
  // -part.step` passes and the model is taken from argv[1].
  if (!ended && (argc != 1 || argv[0][0] == '-')) {
    faces_usage(std::cerr);
    return 2;
  }
  return list_faces(argv[ended ? 1 : 0], std::cout, std::cerr);
}

std::string bundled_sample_path() {
  // ZRV_SOURCE_DIR is fixed at build time, so the path points into the source tree whatever the
  // working directory is. Whether the file exists isn't checked here.
  return (std::filesystem::path(ZRV_SOURCE_DIR) / "samples" / "face_recognition_sample_part.stp").string();
}

int demo_command(int argc, char** argv) {
  std::string language;
  if (argc == 1 && is_help_flag(argv[0])) {
    demo_usage(std::cout);
    return 0;
  }
  // Only the exact pair `--language ja` or `--language en` is taken; anything else that isn't
  // empty gets the usage and code 2. With no arguments `language` stays empty and goes to run_demo
  // that way.
  if (argc == 2 && std::string(argv[0]) == "--language" &&
      (std::string(argv[1]) == "ja" || std::string(argv[1]) == "en")) {
    language = argv[1];
  } else if (argc != 0) {
    demo_usage(std::cerr);
    return 2;
  }
  return run_demo(std::cout, std::cerr, language);
}

}  // namespace zrvantro
