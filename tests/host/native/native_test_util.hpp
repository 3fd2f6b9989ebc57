#pragma once
// A clean add-in in a workbench host whose own commands are installed: an empty parametric
// design, quad-grid OBJ files written on demand and imported as mesh bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/api/design.hpp"
#include "platform/api/mesh_body.hpp"
#include "platform/api/form.hpp"
#include "platform/api/native_ui.hpp"
#include "platform/workbench/design.hpp"
#include "platform/workbench/forms.hpp"
#include "platform/workbench/native_host.hpp"
#include "tests/support/clean_host.hpp"
#include "zr_vx_core/shell/state.hpp"

namespace native_test {

using platform::Ptr;

// The corners of every quad of an OBJ, as coordinate quadruples (for comparing cages).
using QuadCorners = std::vector<std::array<std::array<double, 3>, 4>>;

// An nx x ny grid of quads over [0, nx*step] x [0, ny*step]; z = bend * x^2 when bent.
inline std::string grid_obj(int nx, int ny, double step = 1.0, double bend = 0.0, double x0 = 0.0) {
  std::string s;
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) {
      const double x = x0 + i * step, y = j * step;
      s += "v " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(bend * (x - x0) * (x - x0)) + "\n";
    }
  }
  auto id = [&](int i, int j) { return std::to_string(j * (nx + 1) + i + 1); };
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) s += "f " + id(i, j) + " " + id(i + 1, j) + " " + id(i + 1, j + 1) + " " + id(i, j + 1) + "\n";
  }
  return s;
}

// The quads of an OBJ text as corner coordinates, in file order.
inline QuadCorners obj_quads(const std::string& obj) {
  std::vector<std::array<double, 3>> nodes;
  QuadCorners quads;
  std::istringstream in(obj);
  for (std::string tag; in >> tag;) {
    if (tag == "v") {
      std::array<double, 3> p{};
      in >> p[0] >> p[1] >> p[2];
      nodes.push_back(p);
    } else if (tag == "f") {
      std::array<std::array<double, 3>, 4> q{};
      for (auto& c : q) {
        int i = 0;
        in >> i;
        c = nodes[static_cast<std::size_t>(i - 1)];
      }
      quads.push_back(q);
    }
  }
  return quads;
}

inline QuadCorners cage_of(const Ptr<platform::TSplineBody>& body) {
  auto wb = std::dynamic_pointer_cast<platform::workbench::WbTSplineBody>(body);
  return wb ? wb->cage().corners() : QuadCorners{};
}

// One more quad, apart from a grid of nx x ny quads (whose nodes come first in the file).
inline std::string second_piece(int nx, int ny) {
  const int n = (nx + 1) * (ny + 1);
  return "v 10 0 0\nv 11 0 0\nv 11 1 0\nv 10 1 0\nf " + std::to_string(n + 1) + " " + std::to_string(n + 2) + " " +
         std::to_string(n + 3) + " " + std::to_string(n + 4) + "\n";
}

class NativeHostTest : public zrv_test::CleanHostTest {
 protected:
  NativeHostTest() : CleanHostTest("zrv_native_") {}

  void SetUp() override {
    CleanHostTest::SetUp();
    host = platform::workbench::NativeHost::install(app);
    design = platform::workbench::WorkbenchDesign::create();
    app->setActiveProduct(design);
    comp = design->rootComponent();
    zr_vx_core::state().LOG_PATH = (root_dir() / "native.log").string();
  }

  void TearDown() override {
    platform::Keyboard::set(nullptr);
    CleanHostTest::TearDown();
  }

  std::filesystem::path root_dir() const { return CleanHostTest::root; }

  // Imports the OBJ text as mesh bodies (one per connected piece).
  std::vector<Ptr<platform::MeshBody>> import(const std::string& obj_text, const std::string& name = "cage.obj") {
    const auto path = root_dir() / name;
    zrv_test::write_text(path, obj_text);
    auto list = comp->meshBodies()->add(path.string(), platform::MeshUnits::CentimeterMeshUnit);
    std::vector<Ptr<platform::MeshBody>> out;
    for (std::size_t i = 0; i < list->count(); ++i) out.push_back(list->item(i));
    return out;
  }

  std::vector<Ptr<platform::BRepBody>> breps() const {
    std::vector<Ptr<platform::BRepBody>> out;
    auto coll = comp->bRepBodies();
    for (std::size_t i = 0; i < coll->count(); ++i) out.push_back(coll->item(i));
    return out;
  }

  std::vector<std::string> log_lines() const { return zrv_test::log_entries_without_stamps(zr_vx_core::state().LOG_PATH); }
  int log_count(const std::string& prefix) const {
    int n = 0;
    for (const auto& l : log_lines()) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  platform::workbench::NativeCommandSwitches& convert_switches() { return host->switches("ParaMeshConvertCommand"); }
  platform::workbench::NativeCommandSwitches& form_switches() { return host->switches("TSplineConvertQuadMeshCommand"); }
  std::shared_ptr<platform::workbench::FormStore> forms() { return platform::workbench::FormStore::of(design->state()); }
  Ptr<platform::FormFeatures> form_features() { return comp->features()->formFeatures(); }

  std::shared_ptr<platform::workbench::NativeHost> host;
  Ptr<platform::workbench::WorkbenchDesign> design;
  Ptr<platform::Component> comp;
};

}  // namespace native_test
