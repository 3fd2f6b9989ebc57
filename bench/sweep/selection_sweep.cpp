// Selection sweep: what share of the connected selections a user makes converts to a sound cage.
//
// For every model (the STEP models kept with the tests and the workbench's fixtures, or the
// models named on the command line) it draws seeded random connected selections of 2 to 6
// faces, converts each with `zrvantro convert MODEL --faces LIST --all-regions` in a folder of
// its own (keeping every part of each part-number box the run asks, with `--all-parts`), and
// checks the OBJ the run wrote: quads only, valid indices, no edge used by more than two quads,
// every edge run once each way where two quads share it (consistent orientation); then, held
// against the selected faces with the host's evaluators, no quad crossing another or itself,
// every quad on a face facing out of the part as the face it lies along does (not one it stands
// on steeply, as a sliver along an edge may stand on the face across it), and every vertex of
// the raw cage on the faces (or over a hole of one, on its surface or, where the hole's rim lies
// flat, on the flat cap that spans it, or on the chords of the outline as the run samples it),
// and every selected face under the raw cage (each of its sample points, on a lattice of its
// parameters, near a quad). Where several bodies are selected, each quad is held to its own
// body's faces, and the cages of two bodies that touch may lie on one another as the run's
// output check allows (no deeper than twice the cages' deviation from their faces that the run
// measured), while a body's own cages still cross wherever they meet. Last, how its sheets meet,
// on the OBJ as written: no more components than the smooth regions and the neck parts kept
// apart that the run's log counts (sheets), and, once the vertices that coincide to 1e-4 mm are
// merged, every edge used by one quad on the selection's outline (meeting rims; for a whole
// closed body there is none). A run that ends with an OBJ passing all of that converted to a
// valid cage. It prints one line per run as it ends (with the sheets figures where they were
// measured), one line per model, the share of the whole sweep that converted and the share that
// passes every check but the sheets and meeting-rims checks, the stop messages (and the
// refusals of the checks) by count, numbers written as #, with a selection that shows each, and
// the sweep's time. A run that ended by a signal (a crash of the program) is counted apart, by
// its signal, with every selection that crashed.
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
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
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
#include "bench/sweep/cage_checks.hpp"
#include "bench/sweep/run_log.hpp"
#include "platform/workbench/fixtures.hpp"
#include "tests/support/selected_faces.hpp"
#include "zr_vantro_engine/errors.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"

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
  bool sheets_measured = false;
  bool passed_before_sheets = false;  // every check but the sheets and meeting-rims checks passed
  zrv_bench::SheetFigures sheets;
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

// Runs the conversion of `r` in `dir` as a user who keeps every part: every part-number box the
// run asks keeps every part (--all-parts), so the selection converts in one run within its time
// limit. Answers the exit code (the signal in r.signal) and the output.
std::pair<int, std::string> run_keeping_all_parts(Run& r, const std::string& exe, const fs::path& dir, int timeout_s) {
  const fs::path out_file = dir / "output.txt";
  const auto t0 = std::chrono::steady_clock::now();
  const std::string cmd = fmt::format(
      "cd {} && TMPDIR={} timeout {} {} convert {} --faces {} --all-regions --all-parts --quiet --language en > {} 2>&1",
      shell_quote(dir.string()), shell_quote(dir.string()), std::max(1, timeout_s), shell_quote(exe),
      shell_quote(r.model), r.faces, shell_quote(out_file.string()));
  const int status = std::system(cmd.c_str());
  const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.signal = ended_by_signal(status);
  std::ifstream in(out_file);
  std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return {rc, output};
}

// The path that the line "TAG: PATH.obj" of the output names, empty without one.
std::string obj_named(const std::string& output, const std::regex& line_pattern) {
  std::istringstream ss(output);
  std::string line, out;
  std::smatch m;
  while (std::getline(ss, line))
    if (std::regex_match(line, m, line_pattern)) out = m[1];
  return out;
}

// The checks of a run that converted, on the OBJ (and the raw OBJ) its output names: empty when
// the cage passes all of them, else what the first that fails refused. The sheets and
// meeting-rims figures are measured on every OBJ the first check passes, into r.sheets.
std::string converted_fault(Run& r, const std::string& output, const fs::path& dir) {
  static const std::regex obj_line(R"(^OBJ: (.+\.obj)\s*$)");
  static const std::regex raw_line(R"(^raw OBJ: (.+\.obj)\s*$)");
  const std::string obj = obj_named(output, obj_line), raw = obj_named(output, raw_line);
  if (obj.empty()) return "converted without an OBJ";
  zr_vantro_engine::QuadMesh mesh, raw_mesh;
  std::string fault = zrv_bench::obj_fault(obj, mesh);
  if (!fault.empty()) return fault;
  // Without a raw OBJ the run's cage is its raw cage (no follow compensation moved it).
  if (!raw.empty()) fault = zrv_bench::obj_fault(raw, raw_mesh);
  if (!fault.empty()) return fault;
  try {
    // The OBJ as written may stand off its faces by as much as the follow compensation moved it.
    const double follow_mm = zrv_bench::largest_follow_shift_mm(dir);
    const std::string sheets = zrv_bench::sheets_and_rims_fault(
        mesh, zrv_bench::last_log_text(dir), zrv_bench::ON_FACE_MM + follow_mm, r.model, r.faces, r.sheets);
    r.sheets_measured = true;
    fault = zrv_bench::on_faces_fault(
        mesh, raw.empty() ? mesh : raw_mesh, raw.empty() ? zrv_bench::ON_FACE_MM + follow_mm : zrv_bench::ON_FACE_MM,
        zrv_bench::boundary_samples(dir), zrv_bench::contact_depth_cm(dir), zrv_bench::raw_deviation_cm(dir), r.model,
        r.faces);
    r.passed_before_sheets = fault.empty();
    return fault.empty() ? sheets : fault;
  } catch (const zr_vantro_engine::EngineInterrupt&) {
    throw;
  } catch (const std::exception& e) {
    return std::string("cage check failed: ") + e.what();
  }
}

// What the conversion of a run in `dir` ended with: its exit code and output.
struct Ended {
  int rc = 0;
  std::string output;
};

// The conversion alone, in a folder of its own: a child process, which a helper thread may run.
Ended convert_one(Run& r, const std::string& exe, const fs::path& dir, int timeout_s) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto [rc, output] = run_keeping_all_parts(r, exe, dir, timeout_s);
  return Ended{rc, output};
}

// The checks of a converted run's OBJ, held against the model's faces: host calls, made on the
// thread that opened the models.
void check_one(Run& r, const Ended& e, const fs::path& dir, int timeout_s) {
  if (r.signal) {
    r.message = fmt::format("ended by signal {} ({})", r.signal, strsignal(r.signal));
  } else if (e.rc == 124) {
    r.message = fmt::format("timed out after {} s", timeout_s);
  } else if (e.rc != 0) {
    r.message = stop_message(e.output);
    if (r.message.empty()) r.message = fmt::format("exit code {}", e.rc);
  } else {
    r.message = converted_fault(r, e.output, dir);
    r.converted = r.message.empty();
  }
  fs::remove_all(dir);
}

// The sheets figures of a run for its progress line: " (groups G, components C, open edges after
// the weld E, off the outline O)", empty where they were not measured.
std::string sheets_note(const Run& r) {
  if (!r.sheets_measured) return {};
  const zrv_bench::SheetFigures& s = r.sheets;
  return fmt::format(" [groups {}{}, components {}, open edges after the weld {}, off the outline {}]",
                     s.groups ? std::to_string(*s.groups) : std::string("none logged"),
                     s.parts_apart ? fmt::format(" + neck parts kept apart {}", s.parts_apart) : std::string(),
                     s.components, s.open_after_weld, s.off_outline);
}

// The message with its numbers as # (a sign before one, as in a point's coordinates, dropped), a
// list of like items (", and # more" included) as its first item and "...", and the holes a walled-hole stop names after the first ("; Region #:
// hole loop ...", "; and # more") as "; ...", so that one kind of stop counts once.
std::string message_kind(const std::string& m) {
  static const std::regex sign(R"((^|[ (])-(?=[0-9]))");
  static const std::regex number(R"([0-9]+(\.[0-9]+)?(e[-+]?[0-9]+)?)");
  static const std::regex repeated(R"(([^(),]+)(, \1)+(, and # more)?)");
  static const std::regex more_holes(R"((; ((Region|Face) #: hole loop|and # more)((?!\)\. )[^;])*)+)");
  const std::string numbers = std::regex_replace(std::regex_replace(m, sign, "$1"), number, "#");
  const std::string kind = std::regex_replace(numbers, repeated, "$1, ...");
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

  // The helper threads run the conversions; this thread, which opened the models, checks each
  // as it ends (the checks call the host).
  std::atomic<std::size_t> next{0};
  std::mutex ended_mutex;
  std::condition_variable ended_cv;
  std::deque<std::pair<std::size_t, Ended>> ended;
  std::vector<std::thread> workers;
  for (int j = 0; j < jobs; ++j) {
    workers.emplace_back([&] {
      for (std::size_t i = next++; i < runs.size(); i = next++) {
        Ended e = convert_one(runs[i], exe, work / fmt::format("run{}", i), timeout_s);
        std::lock_guard<std::mutex> lock(ended_mutex);
        ended.emplace_back(i, std::move(e));
        ended_cv.notify_one();
      }
    });
  }
  for (std::size_t checked = 0; checked < runs.size(); ++checked) {
    std::unique_lock<std::mutex> lock(ended_mutex);
    ended_cv.wait(lock, [&] { return !ended.empty(); });
    auto [i, e] = std::move(ended.front());
    ended.pop_front();
    lock.unlock();
    check_one(runs[i], e, work / fmt::format("run{}", i), timeout_s);
    std::cerr << fmt::format("[{}/{}] {} --faces {}: {} ({:.1f} s)", i + 1, runs.size(), runs[i].label, runs[i].faces,
                             runs[i].converted ? "converted" : runs[i].message, runs[i].seconds) +
                     sheets_note(runs[i]) + "\n";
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
  const auto before_sheets =
      static_cast<std::size_t>(std::count_if(runs.begin(), runs.end(), [](const Run& r) { return r.passed_before_sheets; }));
  std::cout << fmt::format("{} of {} ({:.1f} %) pass every check but the sheets and meeting-rims checks\n", before_sheets,
                           runs.size(), runs.empty() ? 0.0 : 100.0 * before_sheets / runs.size());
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
