// Selection sweep: what share of the connected selections a user makes converts to a sound cage.
//
// For every model (the STEP models kept with the tests and the workbench's fixtures, or the
// models named on the command line) it draws seeded random connected selections of 2 to 6
// faces, converts each with `zrvantro convert MODEL --faces LIST --all-regions` in a folder of
// its own (keeping every part of each part-number box the run asks, with `--answer all`), and
// checks the OBJ the run wrote: quads only, valid indices, no edge used by more than two quads,
// every edge run once each way where two quads share it (consistent orientation); then, held
// against the selected faces with the host's evaluators, no quad crossing another or itself,
// every quad on a face facing out of the part as the face it lies along does (not one it stands
// on steeply, as a sliver along an edge may stand on the face across it), and every vertex of
// the raw cage on the faces (or over a hole of one, on its surface or, where the hole's rim lies
// flat, on the flat cap that spans it, or on the chords of the outline as the run samples it), and
// every selected face under the raw cage (each of its sample points,
// on a lattice of its parameters, near a quad). Where several bodies are
// selected, each quad is held to its own body's faces, and the cages of two bodies that touch
// may lie on one another as the run's output check allows (no deeper than twice the cages' deviation from their
// faces that the run measured), while a body's own cages still cross wherever they meet. A run
// that ends with an OBJ passing all of that converted to a valid cage. It prints one line per model, the share of the whole sweep that converted, the stop
// messages (and the refusals of the check) by count, numbers written as #, with a selection
// that shows each, and the sweep's time. A run that ended by a signal (a crash of the program) is
// counted apart, by its signal, with every selection that crashed.
//
// Use: selection_sweep [--zrvantro PATH] [--per-model N] [--seed S] [--jobs J] [--timeout SEC]
//                      [--work DIR] [--list] [--faces LIST]... [MODEL ...]
// MODEL is a STEP file or fixture:NAME; without models every model of the test data folder and
// every fixture is swept. --list prints the selections without converting them. --faces converts
// and checks the selections given ("B:F,...", all for every face of the model, or each for every
// face alone) in place of random ones, for each model.
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include "apps/zrvantro/convert_command.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/support/body_crossings.hpp"
#include "tests/support/design_faces.hpp"
#include "tests/support/selected_faces.hpp"
#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"
#include "zr_vx_core/host/cage_coverage.hpp"

namespace fs = std::filesystem;

namespace {

// A face as `zrvantro faces` numbers it.
struct FaceRef {
  std::size_t body = 0;
  std::size_t face = 0;
  bool operator<(const FaceRef& o) const { return body != o.body ? body < o.body : face < o.face; }
  bool operator==(const FaceRef& o) const { return body == o.body && face == o.face; }
};

// Faces of a body that share an edge, per face.
using Adjacency = std::map<FaceRef, std::set<FaceRef>>;

Adjacency adjacency_of(const std::string& model) {
  Adjacency out;
  auto design = zrvantro::open_model(model);
  auto bodies = design->rootComponent()->bRepBodies();
  for (std::size_t b = 0; b < bodies->count(); ++b) {
    auto body = bodies->item(b);
    auto faces = body->faces();
    const std::size_t listed = zrv_test::listed_body(design, b);
    std::map<int, FaceRef> by_id;
    for (std::size_t f = 0; f < faces->count(); ++f) by_id[faces->item(f)->tempId()] = FaceRef{listed, f};
    auto edges = body->edges();
    for (std::size_t e = 0; e < edges->count(); ++e) {
      auto on = edges->item(e)->faces();
      std::vector<FaceRef> refs;
      for (std::size_t k = 0; k < on->count(); ++k) {
        const auto it = by_id.find(on->item(k)->tempId());
        if (it != by_id.end()) refs.push_back(it->second);
      }
      for (const FaceRef& a : refs)
        for (const FaceRef& c : refs)
          if (!(a == c)) out[a].insert(c);
    }
  }
  return out;
}

// A small generator of its own, so that a seed draws the same selections everywhere.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : s_(seed ? seed : 0x9E3779B97F4A7C15ull) {}
  std::uint64_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return s_;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t s_;
};

std::uint64_t text_hash(const std::string& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

std::string face_list(const std::set<FaceRef>& sel) {
  std::string out;
  for (const FaceRef& f : sel) out += fmt::format("{}{}:{}", out.empty() ? "" : ",", f.body, f.face);
  return out;
}

// Every face of the model, "B:F,..." in the order of the model's bodies and faces.
std::string every_face(const std::string& model) {
  auto design = zrvantro::open_model(model);
  auto bodies = design->rootComponent()->bRepBodies();
  std::set<FaceRef> all;
  for (std::size_t b = 0; b < bodies->count(); ++b)
    for (std::size_t f = 0; f < bodies->item(b)->faces()->count(); ++f)
      all.insert(FaceRef{zrv_test::listed_body(design, b), f});
  return face_list(all);
}

// Up to `count` different connected selections of 2 to 6 faces: a random face, grown by random
// neighbours of the faces taken so far up to a random size.
std::vector<std::string> selections(const Adjacency& adj, std::size_t count, std::uint64_t seed) {
  std::vector<FaceRef> faces;
  for (const auto& [f, nb] : adj)
    if (!nb.empty()) faces.push_back(f);
  std::vector<std::string> out;
  if (faces.empty()) return out;
  Draw draw(seed);
  std::set<std::string> seen;
  for (std::size_t attempt = 0; attempt < 200 * count && out.size() < count; ++attempt) {
    const std::size_t size = 2 + draw.below(5);
    std::set<FaceRef> sel{faces[draw.below(faces.size())]};
    while (sel.size() < size) {
      std::set<FaceRef> frontier;
      for (const FaceRef& f : sel)
        for (const FaceRef& n : adj.at(f))
          if (!sel.count(n)) frontier.insert(n);
      if (frontier.empty()) break;
      auto it = frontier.begin();
      std::advance(it, static_cast<long>(draw.below(frontier.size())));
      sel.insert(*it);
    }
    if (sel.size() < 2) continue;
    const std::string key = face_list(sel);
    if (seen.insert(key).second) out.push_back(key);
  }
  return out;
}

// A quad whose centre lies within ON_FACE_MM of a selected face lies on that face; the quads of
// a filled hole lie over the hole, farther off. The sweep converts at the default mesh tolerance
// of 0.01 mm, and the follow compensation moves the output cage's vertices a few tolerances at
// most. Every vertex of the raw cage (before follow compensation) lies within ON_FACE_MM of the
// selected faces, or of a face's surface over a hole of it, or of the flat cap over a hole whose
// rim lies flat (however far the faces round it lie: a chamfer's foot 5 mm below the plate whose
// hole it rounds): the raw cage lies on a tessellation
// of the faces a few mesh tolerances off them at most, and its rim on the selection's outline as
// the run samples it (its boundary samples per edge), whose chords stand off a curved edge by
// their sag (0.156 mm for a 73 mm circle in 48 chords): a rim vertex within ON_FACE_MM of those
// chords lies on the outline. Where the run wrote no raw OBJ, the OBJ's vertices may stand off by
// as much as the follow compensation moved them besides.
constexpr double ON_FACE_MM = 0.1;

// Vertices of two bodies' cages this close (cm) are one where the contact rule measures how deep
// the cages meet: the output check's floor for the default tolerance.
constexpr double CONTACT_EPSILON_CM = 1e-7;

// The OBJ check: empty when the cage is a quad-only, consistently oriented 2-manifold (with or
// without a boundary), else what is wrong. `mesh` receives the cage (in the OBJ's millimetres).
std::string obj_fault(const fs::path& path, zr_vantro_engine::QuadMesh& mesh) {
  std::ifstream in(path);
  if (!in) return "OBJ unreadable";
  std::size_t verts = 0, quads = 0, other = 0, bad_index = 0;
  std::map<std::pair<std::size_t, std::size_t>, int> directed;
  std::map<std::pair<std::size_t, std::size_t>, int> undirected;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ss(line);
    std::string tag;
    ss >> tag;
    if (tag == "v") {
      ++verts;
      zr_vantro_engine::Vec3 p{0.0, 0.0, 0.0};
      ss >> p[0] >> p[1] >> p[2];
      mesh.verts.push_back(p);
    } else if (tag == "f") {
      std::vector<long long> idx;
      std::string word;
      while (ss >> word) idx.push_back(std::atoll(word.substr(0, word.find('/')).c_str()));
      if (idx.size() != 4) {
        ++other;
        continue;
      }
      ++quads;
      std::set<long long> distinct(idx.begin(), idx.end());
      bool ok = distinct.size() == 4;
      for (long long i : idx) ok = ok && i >= 1 && static_cast<std::size_t>(i) <= verts;
      if (!ok) {
        ++bad_index;
        continue;
      }
      for (std::size_t k = 0; k < 4; ++k) {
        const auto a = static_cast<std::size_t>(idx[k]), b = static_cast<std::size_t>(idx[(k + 1) % 4]);
        ++directed[{a, b}];
        ++undirected[{std::min(a, b), std::max(a, b)}];
      }
      mesh.quads.push_back({static_cast<int>(idx[0] - 1), static_cast<int>(idx[1] - 1), static_cast<int>(idx[2] - 1),
                            static_cast<int>(idx[3] - 1)});
    }
  }
  std::size_t nonmanifold = 0, flipped = 0;
  for (const auto& [e, n] : undirected) nonmanifold += n > 2 ? 1 : 0;
  for (const auto& [e, n] : directed) flipped += n > 1 ? 1 : 0;
  if (quads == 0) return "OBJ without quads";
  if (other || bad_index || nonmanifold || flipped)
    return fmt::format("OBJ refused: non-quad faces {} / bad faces {} / non-manifold edges {} / inconsistent edges {}",
                       other, bad_index, nonmanifold, flipped);
  return {};
}

// The cage in the host's centimetres.
zr_vantro_engine::QuadMesh in_cm(zr_vantro_engine::QuadMesh m) {
  for (auto& v : m.verts)
    for (double& c : v) c /= 10.0;
  return m;
}

// The cage held against the selected faces: empty when no quad crosses another or itself, every
// quad that lies on a face faces out of the part as the face it lies along does and every vertex of
// the raw cage `mm_raw` lies within `on_face_mm` of the faces or of their outline's chords at the
// run's `outline_samples` boundary samples per edge (none: of the faces), and every selected face under the
// raw cage within `on_face_mm` and `cover_depth_cm` (how far the run measured its cage off its
// faces), else what is wrong. Quads over a hole the run filled
// lie on no face and are not held to a face's normal. A quad is held to its own body's faces
// (where it can be told; else to all). The quads of one body's cages cross wherever they meet;
// those of two bodies' cages that meet where the solids touch cross only where the run's output
// check would refuse them (deeper than `contact_depth_cm`, or one sheet through the other).
std::string on_faces_fault(const zr_vantro_engine::QuadMesh& mm_mesh, const zr_vantro_engine::QuadMesh& mm_raw,
                           double on_face_mm, int outline_samples, double contact_depth_cm, double cover_depth_cm,
                           const std::string& model, const std::string& faces) {
  namespace zve = zr_vantro_engine;
  // The kernel's model reading and queries run one check at a time.
  static std::mutex kernel;
  const std::lock_guard<std::mutex> lock(kernel);
  const zve::QuadMesh m = in_cm(mm_mesh);
  auto design = zrvantro::open_model(model);
  const std::vector<int> places = zrv_test::face_places(design, faces);
  const zrv_test::SelectedFaces selected(design, places);
  std::vector<platform::Ptr<platform::BRepFace>> picked;
  const auto all_faces = zrv_test::faces_of(design);
  for (const int p : places) picked.push_back(all_faces.at(static_cast<std::size_t>(p)));
  const zrv_test::FacesByBody by_body = zrv_test::faces_by_body(picked);
  const std::vector<int> quad_body =
      by_body.faces.size() > 1 ? zrv_test::quad_bodies(m, by_body.faces, std::max(ON_FACE_MM / 10.0, contact_depth_cm))
                               : std::vector<int>(m.quads.size(), 0);
  const zrv_test::BodyCrossings on =
      zrv_test::body_crossings(m, selected.probe(), quad_body, contact_depth_cm, CONTACT_EPSILON_CM);
  if (on.truncated) return "cage check: the crossing search reached its limit";
  if (on.within_body > 0 || on.between_bodies > 0 || on.self_crossing > 0) {
    if (by_body.faces.size() < 2)
      return fmt::format("cage check: crossing quad pairs {} / self-crossing quads {}", on.within_body,
                         on.self_crossing);
    return fmt::format("cage check: crossing quad pairs {} within a body / {} between bodies / self-crossing quads {}",
                       on.within_body, on.between_bodies, on.self_crossing);
  }
  std::size_t facing_in = 0;
  zve::Vec3 first_in{0.0, 0.0, 0.0};
  // A quad of a known body is held to its own body's faces: where two solids touch, the faces of
  // the other face the opposite way.
  std::vector<zrv_test::FacesProbe> body_probes;
  if (by_body.faces.size() > 1)
    for (const auto& faces_of_body : by_body.faces) body_probes.emplace_back(faces_of_body);
  for (std::size_t qi = 0; qi < m.quads.size(); ++qi) {
    const auto& q = m.quads[qi];
    zve::Vec3 centre{0.0, 0.0, 0.0};
    for (int v : q) centre = zve::_add(centre, zve::_scale(m.verts[static_cast<std::size_t>(v)], 0.25));
    const int body = quad_body[qi];
    const zrv_test::FacesProbe& probe =
        body >= 0 && !body_probes.empty() ? body_probes[static_cast<std::size_t>(body)] : selected.probe();
    // Held to the face it lies on: a sliver along an edge can lie nearer the face it stands on.
    const zve::Vec3 normal = m.quad_normal(q);
    const auto foot = zrv_test::facing_foot(probe, centre, normal, ON_FACE_MM / 10.0);
    if (!foot || 10.0 * zve::_dist(centre, foot->point) > ON_FACE_MM) continue;
    if (zve::_dot(normal, foot->outward) < 0.0 && facing_in++ == 0) first_in = centre;
  }
  if (facing_in > 0)
    return fmt::format("cage check: quads facing into the part {} (the first centred at {:.3f}, {:.3f}, {:.3f} mm)",
                       facing_in, 10.0 * first_in[0], 10.0 * first_in[1], 10.0 * first_in[2]);
  const zrv_test::SelectedFaces::OffVertices off =
      selected.vertices_off(in_cm(mm_raw).verts, on_face_mm / 10.0, outline_samples);
  if (off.count > 0)
    return fmt::format("cage check: raw cage vertices off the selected faces {} (up to {:.3g} mm)", off.count,
                       10.0 * off.farthest);
  // Every selected face lies under the raw cage: each of its sample points within `on_face_mm`
  // of a quad, and as far again as the cages deviate from their faces where the run measured it
  // and the product's sag share of the quad's size besides (a flat quad across a curved face
  // stands off it between its vertices).
  const double reach_cm = on_face_mm / 10.0 + std::max(contact_depth_cm, cover_depth_cm);
  const zr_vx_core::CoverageGap gap = zr_vx_core::_cage_coverage_gap(in_cm(mm_raw), picked, reach_cm);
  if (gap.uncovered > 0) {
    // The face as `zrvantro faces` numbers it (B:F), from its place in the model's face list.
    std::string face = "?";
    if (gap.first_face >= 0 && static_cast<std::size_t>(gap.first_face) < places.size()) {
      int place = places[static_cast<std::size_t>(gap.first_face)];
      auto bodies = design->rootComponent()->bRepBodies();
      for (std::size_t b = 0; b < bodies->count(); ++b) {
        const int count = static_cast<int>(bodies->item(b)->faces()->count());
        if (place < count) {
          face = fmt::format("{}:{}", zrv_test::listed_body(design, b), place);
          break;
        }
        place -= count;
      }
    }
    return fmt::format("cage check: sample points of the selected faces off the raw cage {} of {} (up to {:.3g} mm, "
                       "face {} the first)",
                       gap.uncovered, gap.points, 10.0 * gap.farthest, face);
  }
  return {};
}

// The largest number that `pattern` captures in any line of the run's logs in `dir`, 0 without one.
double largest_logged(const fs::path& dir, const std::regex& pattern) {
  double largest = 0.0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().filename() != "ZRVantro.log") continue;
    std::ifstream in(e.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_search(line, m, pattern)) largest = std::max(largest, std::stod(m[1]));
  }
  return largest;
}

// The largest move of the follow compensation that the run's log in `dir` reports (mm), 0 without one.
double largest_follow_shift_mm(const fs::path& dir) {
  static const std::regex shift(R"(follow compensation: applied=True .*maxShift=([0-9.e+-]+)mm)");
  return largest_logged(dir, shift);
}

// The boundary samples per edge that the run's log in `dir` names among its settings, 0 without one.
int boundary_samples(const fs::path& dir) {
  static const std::regex samples(R"(settings: .* boundary samples=([0-9]+) )");
  return static_cast<int>(largest_logged(dir, samples));
}

// How deep two bodies' cages may meet where the solids touch, as the run's output check allows
// it (cm): twice the largest deviation of the cages from their faces that the run's log in `dir`
// measured, at least CONTACT_EPSILON_CM.
double contact_depth_cm(const fs::path& dir) {
  static const std::regex deviation(R"(cage deviation \(five samples per quad\): surface=([0-9.e+-]+)cm)");
  return std::max(CONTACT_EPSILON_CM, 2.0 * largest_logged(dir, deviation));
}

// How far the cage before follow compensation lies off its faces as the run's log in `dir`
// measured it, whatever strategy built it (cm), 0 without one.
double raw_deviation_cm(const fs::path& dir) {
  static const std::regex deviation(R"(Pre-compensation Quad-cage sampled deviation: surface ([0-9.e+-]+) mm)");
  return largest_logged(dir, deviation) / 10.0;
}

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Run {
  std::string model, label, faces;
  bool converted = false;
  std::string message;  // the stop message, or what the OBJ check refused
  int signal = 0;       // the signal the run ended by, or 0
  double seconds = 0.0;
};

// The signal a run of `sh -c "... timeout N zrvantro ..."` ended by, or 0. `timeout` ends by the
// signal its command ended by, and the shell then exits with 128 + the signal (or ends by it
// itself where it ran the command in its own place).
int ended_by_signal(int status) {
  if (WIFSIGNALED(status)) return WTERMSIG(status);
  if (!WIFEXITED(status)) return 0;
  const int code = WEXITSTATUS(status);
  return code > 128 && code < 128 + NSIG ? code - 128 : 0;
}

// The last "zrvantro: " line of the output, else its last non-empty line.
std::string stop_message(const std::string& output) {
  std::istringstream ss(output);
  std::string line, last_tagged, last;
  while (std::getline(ss, line)) {
    if (line.rfind("zrvantro: ", 0) == 0) last_tagged = line;
    if (!line.empty() && line.rfind("log: ", 0) != 0) last = line;
  }
  return last_tagged.empty() ? last : last_tagged;
}

// The answers that keep every part of a part-number box the run stopped at ("--answer OK --answer
// all" and the like: the answers of the boxes before it, then "all"), or none when it stopped for
// anything else.
std::vector<std::string> answers_keeping_all_parts(const std::string& output) {
  if (output.find("decides how much of the selection is converted") == std::string::npos) return {};
  static const std::regex before(R"(^after the answers of the [0-9]+ box\(es\) before it: (.*)$)");
  std::vector<std::string> out;
  std::istringstream ss(output);
  std::string line;
  std::smatch m;
  while (std::getline(ss, line))
    if (std::regex_match(line, m, before)) {
      std::istringstream words(m[1].str());
      std::string w;
      while (words >> w) out.push_back(w);
    }
  out.push_back("--answer");
  out.push_back("all");
  return out;
}

void convert_one(Run& r, const std::string& exe, const fs::path& dir, int timeout_s) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path out_file = dir / "output.txt";
  // A user converting the whole selection keeps every part of each region's part-number box: a
  // run that stops at one is run again with the answers it names and "all" for that box, within
  // the selection's time limit.
  std::vector<std::string> answers;
  std::string output;
  int rc = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (;;) {
    const double spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const int left = std::max(1, timeout_s - static_cast<int>(spent));
    std::string extra;
    for (const auto& a : answers) extra += " " + shell_quote(a);
    const std::string cmd = fmt::format(
        "cd {} && TMPDIR={} timeout {} {} convert {} --faces {} --all-regions --quiet --language en{} > {} 2>&1",
        shell_quote(dir.string()), shell_quote(dir.string()), left, shell_quote(exe), shell_quote(r.model), r.faces,
        extra, shell_quote(out_file.string()));
    const int status = std::system(cmd.c_str());
    rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.signal = ended_by_signal(status);
    std::ifstream in(out_file);
    output.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (r.signal || rc != 2) break;
    std::vector<std::string> next = answers_keeping_all_parts(output);
    if (next.size() <= answers.size()) break;
    answers = std::move(next);
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (r.signal) {
    r.message = fmt::format("ended by signal {} ({})", r.signal, strsignal(r.signal));
  } else if (rc == 124) {
    r.message = fmt::format("timed out after {} s", timeout_s);
  } else if (rc != 0) {
    r.message = stop_message(output);
    if (r.message.empty()) r.message = fmt::format("exit code {}", rc);
  } else {
    static const std::regex obj_line(R"(^OBJ: (.+\.obj)\s*$)");
    static const std::regex raw_line(R"(^raw OBJ: (.+\.obj)\s*$)");
    std::smatch m;
    std::string obj, raw;
    std::istringstream ss(output);
    std::string line;
    while (std::getline(ss, line)) {
      if (std::regex_match(line, m, obj_line)) obj = m[1];
      if (std::regex_match(line, m, raw_line)) raw = m[1];
    }
    if (obj.empty()) {
      r.message = "converted without an OBJ";
    } else {
      zr_vantro_engine::QuadMesh mesh, raw_mesh;
      r.message = obj_fault(obj, mesh);
      // Without a raw OBJ the run's cage is its raw cage (no follow compensation moved it).
      if (r.message.empty() && !raw.empty()) r.message = obj_fault(raw, raw_mesh);
      if (r.message.empty()) {
        try {
          r.message = on_faces_fault(
              mesh, raw.empty() ? mesh : raw_mesh, raw.empty() ? ON_FACE_MM + largest_follow_shift_mm(dir) : ON_FACE_MM,
              boundary_samples(dir), contact_depth_cm(dir), raw_deviation_cm(dir), r.model, r.faces);
        } catch (const zr_vantro_engine::EngineInterrupt&) {
          throw;
        } catch (const std::exception& e) {
          r.message = std::string("cage check failed: ") + e.what();
        }
      }
      r.converted = r.message.empty();
    }
  }
  fs::remove_all(dir);
}

// The message with its numbers as #, a list of like items (", and # more" included) as its
// first item and "...", and the holes a walled-hole stop names after the first ("; Region #:
// hole loop ...", "; and # more") as "; ...", so that one kind of stop counts once.
std::string message_kind(const std::string& m) {
  static const std::regex number(R"([0-9]+(\.[0-9]+)?(e[-+]?[0-9]+)?)");
  static const std::regex repeated(R"(([^(),]+)(, \1)+(, and # more)?)");
  static const std::regex more_holes(R"((; ((Region|Face) #: hole loop|and # more)((?!\)\. )[^;])*)+)");
  const std::string kind = std::regex_replace(std::regex_replace(m, number, "#"), repeated, "$1, ...");
  return std::regex_replace(kind, more_holes, "; ...");
}

int usage() {
  std::cerr << "usage: selection_sweep [--zrvantro PATH] [--per-model N] [--seed S] [--jobs J] [--timeout SEC]\n"
               "                       [--work DIR] [--list] [--faces LIST]... [MODEL ...]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string exe = ZRV_ZRVANTRO_PATH;
  std::size_t per_model = 8;
  std::uint64_t seed = 1;
  int jobs = 3, timeout_s = 300;
  bool list_only = false;
  fs::path work = fs::temp_directory_path() / "zrv-selection-sweep";
  std::vector<std::string> models, given;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string a = argv[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(a + " needs a value");
        return argv[++i];
      };
      if (a == "--zrvantro") exe = value();
      else if (a == "--per-model") per_model = std::stoul(value());
      else if (a == "--seed") seed = std::stoull(value());
      else if (a == "--jobs") jobs = std::max(1, std::stoi(value()));
      else if (a == "--timeout") timeout_s = std::max(1, std::stoi(value()));
      else if (a == "--work") work = value();
      else if (a == "--list") list_only = true;
      else if (a == "--faces") given.push_back(value());
      else if (!a.empty() && a[0] == '-') return usage();
      // Each conversion runs in a folder of its own: a file is named by its absolute path.
      else models.push_back(a.rfind("fixture:", 0) == 0 ? a : fs::absolute(a).string());
    }
  } catch (const std::exception& e) {
    std::cerr << "selection_sweep: " << e.what() << "\n";
    return usage();
  }
  if (models.empty()) {
    std::vector<std::string> step;
    for (const auto& e : fs::directory_iterator(ZRV_STEP_MODELS_DIR)) {
      const std::string ext = e.path().extension().string();
      if (ext == ".stp" || ext == ".step") step.push_back(e.path().string());
    }
    std::sort(step.begin(), step.end());
    models = step;
    for (const auto& n : platform::workbench::fixtures::names()) models.push_back("fixture:" + n);
  }

  const auto t0 = std::chrono::steady_clock::now();
  std::vector<Run> runs;
  for (const std::string& model : models) {
    const std::string label = model.rfind("fixture:", 0) == 0 ? model : fs::path(model).filename().string();
    std::vector<std::string> sels;
    try {
      if (given.empty()) {
        sels = selections(adjacency_of(model), per_model, seed ^ text_hash(label));
      } else {
        for (const std::string& g : given) {
          if (g != "each") {
            sels.push_back(g == "all" ? every_face(model) : g);
            continue;
          }
          std::istringstream faces(every_face(model));
          for (std::string face; std::getline(faces, face, ',');) sels.push_back(face);
        }
      }
    } catch (const std::exception& e) {
      std::cerr << "selection_sweep: " << label << ": " << e.what() << "\n";
      continue;
    }
    for (const std::string& s : sels) {
      Run r;
      r.model = model;
      r.label = label;
      r.faces = s;
      runs.push_back(std::move(r));
    }
  }
  if (list_only) {
    for (const Run& r : runs) std::cout << r.label << " --faces " << r.faces << "\n";
    return 0;
  }

  std::atomic<std::size_t> next{0};
  std::mutex print;
  std::vector<std::thread> workers;
  for (int j = 0; j < jobs; ++j) {
    workers.emplace_back([&, j] {
      for (std::size_t i = next++; i < runs.size(); i = next++) {
        convert_one(runs[i], exe, work / fmt::format("run{}", j), timeout_s);
        std::lock_guard<std::mutex> lock(print);
        std::cerr << fmt::format("[{}/{}] {} --faces {}: {} ({:.1f} s)\n", i + 1, runs.size(), runs[i].label,
                                 runs[i].faces, runs[i].converted ? "converted" : runs[i].message, runs[i].seconds);
      }
    });
  }
  for (auto& w : workers) w.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  std::map<std::string, std::pair<std::size_t, std::size_t>> per_label;  // converted, runs
  std::vector<std::string> order;
  std::map<std::string, std::pair<std::size_t, std::string>> kinds;  // count, an example
  std::vector<const Run*> crashed;
  std::size_t converted = 0;
  for (const Run& r : runs) {
    if (r.signal) crashed.push_back(&r);
    if (!per_label.count(r.label)) order.push_back(r.label);
    auto& pl = per_label[r.label];
    ++pl.second;
    if (r.converted) {
      ++pl.first;
      ++converted;
      continue;
    }
    if (r.signal) continue;
    auto& k = kinds[message_kind(r.message)];
    if (k.first++ == 0) k.second = r.label + " --faces " + r.faces;
  }
  for (const auto& label : order)
    std::cout << fmt::format("{:<40} {:>3} / {:>3} converted\n", label, per_label[label].first, per_label[label].second);
  std::cout << fmt::format("\n{} of {} selections converted to valid cages ({:.1f} %) in {:.0f} s with {} jobs\n",
                           converted, runs.size(), runs.empty() ? 0.0 : 100.0 * converted / runs.size(), seconds,
                           jobs);
  // A run that ended by a signal is a crash, whatever else it printed: its own class, every one
  // of them named.
  std::cout << fmt::format("{} selections ended by a signal\n", crashed.size());
  std::map<int, std::size_t> by_signal;
  for (const Run* r : crashed) ++by_signal[r->signal];
  for (const auto& [sig, n] : by_signal) std::cout << fmt::format("{:>5}  signal {} ({})\n", n, sig, strsignal(sig));
  for (const Run* r : crashed)
    std::cout << fmt::format("       signal {}: {} --faces {}\n", r->signal, r->label, r->faces);
  std::vector<std::pair<std::size_t, std::string>> by_count;
  for (const auto& [m, k] : kinds) by_count.push_back({k.first, m});
  std::sort(by_count.begin(), by_count.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  if (!by_count.empty()) std::cout << "\nstops by count:\n";
  for (const auto& [n, m] : by_count)
    std::cout << fmt::format("{:>5}  {}\n       e.g. {}\n", n, m, kinds[m].second);
  return 0;
}
