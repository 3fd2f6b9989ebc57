#pragma once
// Runs the built zrvantro program with arguments and collects its exit code and output.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/workbench/mesh_bodies.hpp"
#include "zr_vantro_engine/quad_mesh.hpp"

namespace cli_test {

struct CliRun {
  int code = -1;
  std::string out, err;
};

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The rest of the output line that begins with `label` (not on the first line), or "".
inline std::string line_after(const std::string& text, const std::string& label) {
  const auto at = text.find("\n" + label);
  if (at == std::string::npos) return {};
  const auto from = at + 1 + label.size();
  return text.substr(from, text.find('\n', from) - from);
}

// `args` is passed to the shell as written (quote paths yourself); `env` ("NAME=value ...")
// is set for the program only.
inline CliRun runCli(const std::string& args, const std::string& env = "") {
  const auto dir = std::filesystem::temp_directory_path();
  // Test programs run in parallel: each call gets files of its own.
  static std::atomic<int> calls{0};
  const std::string stem = "zrv_cli_" + std::to_string(::getpid()) + "_" + std::to_string(++calls);
  const auto out = dir / (stem + ".out"), err = dir / (stem + ".err");
  const std::string cmd =
      env + (env.empty() ? "" : " ") + "'" + ZRV_APP_BINARY + "' " + args + " >'" + out.string() + "' 2>'" + err.string() + "'";
  const int status = std::system(cmd.c_str());
  CliRun r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return r;
}

// A run with a temporary folder of its own, so that its log holds this run only.
struct PrivateRun {
  CliRun r;
  std::string log;
  explicit PrivateRun(const std::string& args) {
    static std::atomic<int> calls{0};
    const auto tmp = std::filesystem::temp_directory_path() /
                     ("zrv_cli_private_" + std::to_string(::getpid()) + "_" + std::to_string(++calls));
    std::filesystem::create_directories(tmp);
    r = runCli(args, "TMPDIR='" + tmp.string() + "'");
    std::string path = line_after(r.out, "log: ");
    if (path.empty()) path = line_after(r.err, "log: ");  // a stopped run names its log there
    if (!path.empty()) log = slurp(path);
  }
  bool logged(const std::string& text) const { return log.find(text) != std::string::npos; }
  // The position of `text` in the log, or npos.
  std::size_t at(const std::string& text, std::size_t from = 0) const { return log.find(text, from); }
};

// A folder of the test's own in the temporary folder ("zrv_cli_NAME_PID"), removed with what it
// holds when the test ends.
struct Folder {
  std::filesystem::path path;
  explicit Folder(const std::string& name)
      : path(std::filesystem::temp_directory_path() / ("zrv_cli_" + name + "_" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
  }
  ~Folder() { std::filesystem::remove_all(path); }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

// The cage OBJ and the raw OBJ (before follow compensation) that a converting run's output names
// on its "OBJ: " and "raw OBJ: " lines; an output that leaves either out fails the test. Call it
// through ASSERT_NO_FATAL_FAILURE.
inline void read_objs(const std::string& out, std::string& obj, std::string& raw) {
  obj = line_after(out, "OBJ: ");
  raw = line_after(out, "raw OBJ: ");
  ASSERT_FALSE(obj.empty()) << out;
  ASSERT_FALSE(raw.empty()) << out;
}

// The same, for a run that writes its raw OBJ only when follow compensation moved the cage:
// without a "raw OBJ: " line, `raw` is the cage OBJ itself.
inline void read_obj_and_raw_or_obj(const std::string& out, std::string& obj, std::string& raw) {
  obj = line_after(out, "OBJ: ");
  ASSERT_FALSE(obj.empty()) << out;
  raw = line_after(out, "raw OBJ: ");
  if (raw.empty()) raw = obj;
}

// The quads of an OBJ the program wrote (millimetres), in centimetres; a face that is not a quad
// fails the test and is left out.
inline zr_vantro_engine::QuadMesh quad_mesh_of(const std::string& obj_path) {
  const auto obj = platform::workbench::read_obj_mesh(obj_path, platform::MeshUnits::MillimeterMeshUnit);
  zr_vantro_engine::QuadMesh m;
  for (const auto& p : obj.nodes) m.verts.push_back({p[0], p[1], p[2]});
  for (const auto& f : obj.faces) {
    EXPECT_EQ(f.size(), 4u);
    if (f.size() == 4) m.quads.push_back({f[0], f[1], f[2], f[3]});
  }
  return m;
}

// The area of a quad cage: each quad measured as half the cross product of its diagonals.
inline double surface_area(const zr_vantro_engine::QuadMesh& m) {
  namespace zve = zr_vantro_engine;
  double area = 0.0;
  for (const auto& q : m.quads)
    area += 0.5 * zve::_length(zve::_cross(zve::_sub(m.verts[q[2]], m.verts[q[0]]), zve::_sub(m.verts[q[3]], m.verts[q[1]])));
  return area;
}

}  // namespace cli_test
