// Whole runs on real shapes: the OBJ is quad-only, one mesh body per component arrives with the
// host's merge switch on and off, the summary's figures are those of the OBJ, the cage lies on
// the selected faces as an independent measurement finds, and the log frames the result.
#include "tests/pipeline/pipeline_fixture.hpp"

#include <fmt/format.h>

#include <cmath>
#include <regex>

#include "apps/zrvantro/convert_command.hpp"
#include "platform/api/mesh_body.hpp"
#include "platform/workbench/fixtures.hpp"
#include "zr_vx_core/host/quad_obj_builder.hpp"
#include "zr_vx_core/blocks/synced_build.hpp"
#include "zr_vx_core/pipeline/execute_build.hpp"
#include "zr_vx_core/pipeline/stages.hpp"
#include "tests/support/edge_uses.hpp"
#include "tests/support/step_models.hpp"

namespace {

using namespace pipeline_test;
namespace fx = platform::workbench::fixtures;
using platform::workbench::MeshImportSwitches;
using P = std::array<double, 3>;

struct Obj {
  std::vector<P> v;                  // cm
  std::vector<std::array<int, 4>> q;  // 0-based
};

Obj read_obj(const std::string& path) {
  Obj o;
  std::istringstream in(read_text(path));
  for (std::string line; std::getline(in, line);) {
    std::istringstream ls(line);
    std::string tag;
    ls >> tag;
    if (tag == "v") {
      P p;
      ls >> p[0] >> p[1] >> p[2];
      o.v.push_back({p[0] / 10.0, p[1] / 10.0, p[2] / 10.0});  // written in millimetres
    } else if (tag == "f") {
      std::array<int, 4> f{};
      for (auto& i : f) {
        ls >> i;
        --i;
      }
      o.q.push_back(f);
    }
  }
  return o;
}

// Connected pieces of the cage (quads joined through shared vertices).
int components(const Obj& o) {
  return static_cast<int>(
      zrv_test::quad_components_of(o.v.size(), o.q, [](const auto& f, int k) { return static_cast<std::size_t>(f[k]); }));
}

// The largest distance from the selected faces of five bilinear samples per quad (its centre
// and the points halfway from it to its side middles), each measured by closest-point queries on
// the faces' own evaluators (exact surfaces, not tessellations), nearest face first.
double sampled_deviation(const Obj& o, const std::vector<platform::Ptr<platform::BRepFace>>& faces) {
  struct Face {
    platform::Ptr<platform::SurfaceEvaluator> ev;
    P lo, hi;
  };
  std::vector<Face> fs;
  for (const auto& f : faces) {
    auto b = f->boundingBox();
    fs.push_back({f->evaluator(), {b->minPoint()->x(), b->minPoint()->y(), b->minPoint()->z()},
                  {b->maxPoint()->x(), b->maxPoint()->y(), b->maxPoint()->z()}});
  }
  auto box_gap = [](const Face& f, const P& p) {
    double g = 0.0;
    for (int k = 0; k < 3; ++k) g = std::max({g, f.lo[k] - p[k], p[k] - f.hi[k]});
    return g;
  };
  // The nearest foot point that lies on its trimmed face; the nearest untrimmed one when none does.
  auto dist = [&](const P& p) {
    double best = 1e300, untrimmed = 1e300;
    for (const auto& f : fs) {
      if (box_gap(f, p) >= best) continue;  // no point of this face can be nearer
      platform::Ptr<platform::Point2D> uv;
      platform::Ptr<platform::Point3D> on;
      if (!f.ev->getParameterAtPoint(platform::Point3D::create(p[0], p[1], p[2]), uv)) continue;
      if (!f.ev->getPointAtParameter(uv, on)) continue;
      const double d = std::hypot(on->x() - p[0], on->y() - p[1], on->z() - p[2]);
      untrimmed = std::min(untrimmed, d);
      if (f.ev->isParameterOnFace(uv)) best = std::min(best, d);
    }
    return best < 1e300 ? best : untrimmed;
  };
  auto bilinear = [](const P& a, const P& b, const P& c, const P& d, double u, double v) {
    P out{};
    for (int k = 0; k < 3; ++k)
      out[k] = (1 - u) * (1 - v) * a[k] + u * (1 - v) * b[k] + u * v * c[k] + (1 - u) * v * d[k];
    return out;
  };
  double worst = 0.0;
  for (const auto& f : o.q) {
    const P &a = o.v[f[0]], &b = o.v[f[1]], &c = o.v[f[2]], &d = o.v[f[3]];
    for (const auto& [u, v] : std::vector<std::pair<double, double>>{{0.5, 0.5}, {0.5, 0.25}, {0.75, 0.5}, {0.5, 0.75}, {0.25, 0.5}})
      worst = std::max(worst, dist(bilinear(a, b, c, d, u, v)));
  }
  return worst;
}

// The number after the last `label` of the text.
double number_after(const std::string& text, const std::string& label) {
  const auto at = text.rfind(label);
  EXPECT_NE(at, std::string::npos) << label;
  return at == std::string::npos ? -1.0 : std::stod(text.substr(at + label.size()));
}

class EndToEnd : public PipelineTest {
 protected:
  struct Result {
    zr_vx_core::BuildOutcome outcome;
    Obj obj;
    std::string log;
  };

  Result convert(const std::vector<platform::Ptr<platform::BRepFace>>& faces, bool merge,
                 const zrvantro::ConvertSettings& settings = {}) {
    MeshImportSwitches::instance().merge_components = merge;
    zr_vx_core::BuildRequest r = zrvantro::dialog_request(settings, faces);
    // These runs check the cage against the source faces, which must stay in the design for the
    // next run: the source-face removal is checked by the surgery tests.
    r.use_unstitch = false;
    Result res;
    res.outcome = zr_vx_core::_execute_build(r);
    res.obj = read_obj(res.outcome.obj_path);
    res.log = log_text();
    return res;
  }

  // What every successful run must show.
  void check(const Result& r, const std::vector<platform::Ptr<platform::BRepFace>>& faces, const std::string& label) {
    const auto counts = zr_vx_core::_verify_obj_quad_only(r.outcome.obj_path);
    EXPECT_GT(counts.quad, 0) << label;
    EXPECT_EQ(counts.tri, 0) << label;
    EXPECT_EQ(counts.other, 0) << label;
    EXPECT_EQ(counts.quad, static_cast<std::int64_t>(r.obj.q.size()));
    // The summary's figures are the OBJ's.
    EXPECT_NE(r.outcome.summary.find(fmt::format("Generated Quads: {}", counts.quad)), std::string::npos) << label;
    EXPECT_NE(r.outcome.summary.find(fmt::format("Selected faces: {} / converted: {} / not converted: 0", faces.size(),
                                                 faces.size())),
              std::string::npos)
        << label;
    EXPECT_NE(r.log.find(fmt::format("OBJ verification: faces={} / quad={} / triangle=0 / other=0", counts.quad,
                                     counts.quad)),
              std::string::npos)
        << label;
    EXPECT_NE(r.log.find(fmt::format("OBJ vertices: {} / quads: {}", r.obj.v.size(), r.obj.q.size())), std::string::npos)
        << label;
    // One mesh body per component of the cage, each a quad mesh.
    const int pieces = components(r.obj);
    EXPECT_EQ(r.outcome.mesh_body_names.size(), static_cast<std::size_t>(pieces)) << label;
    std::int64_t body_quads = 0;
    auto bodies = design->rootComponent()->meshBodies();
    for (std::size_t i = 0; i < bodies->count(); ++i) body_quads += bodies->item(i)->polygonMesh()->quadCount();
    EXPECT_EQ(body_quads, counts.quad) << label;
    EXPECT_NE(r.log.find(fmt::format("Component/body verification: OBJ components={} / imported MeshBodies={} / one body "
                                     "per component=True",
                                     pieces, pieces)),
              std::string::npos)
        << label;
    // The deviation the run reports agrees with an independent measurement of the OBJ.
    const double reported_mm =
        number_after(r.log, "Output Quad-cage deviation (five samples per Quad): surface ");
    const double measured_mm = sampled_deviation(r.obj, faces) * 10.0;
    // The run measures each quad against its own face's display tessellation, this test against
    // the nearest of the selected faces' exact trimmed surfaces, which is never farther: the
    // measurement stays at or below the reported figure (tessellation slack aside) and near it.
    EXPECT_LE(measured_mm, reported_mm * 1.02 + 2e-3) << label;
    EXPECT_GE(measured_mm, reported_mm * 0.75 - 2e-3) << label;
    RecordProperty(label + " deviation mm (reported/measured)", fmt::format("{:.6g}/{:.6g}", reported_mm, measured_mm));
    // The result frame and the stage tags.
    const auto start = r.log.rfind("=== EXECUTION RESULT v2.0.1 / Geometry v5.41 START ===");
    const auto end = r.log.rfind("=== EXECUTION RESULT v2.0.1 / Geometry v5.41 END ===");
    ASSERT_NE(start, std::string::npos) << label;
    ASSERT_NE(end, std::string::npos) << label;
    EXPECT_LT(start, end);
    for (const char* tag : {"Resource limits v1.7.73", "BLOCKS 5.25 density source", "BLOCKS 5.27", "PERF 5.41",
                            "SYNC BLOCKS 5.25 OK", "SYNC RAW-CAGE MEASURED", "OUTPUT CAGE CONTRACT OK", "OBJ verify",
                            "MESH IMPORT CONTRACT OK"})
      EXPECT_NE(r.log.find(tag), std::string::npos) << label << ": " << tag;
    // The source faces are still there.
    for (const auto& f : faces) EXPECT_TRUE(f->isValid()) << label;
  }

  void remove_mesh_bodies() {
    auto bodies = design->rootComponent()->meshBodies();
    while (bodies->count() > 0) bodies->item(0)->deleteMe();
  }
};

TEST_F(EndToEnd, AllFacesOfABox) {
  use(fx::box());
  for (bool merge : {false, true}) {
    const auto faces = faces_of_body();
    const Result r = convert(faces, merge);
    check(r, faces, merge ? "box, merged" : "box");
    EXPECT_EQ(components(r.obj), 1);
    EXPECT_TRUE(r.outcome.do_deferred_tspline);
    remove_mesh_bodies();
  }
  // The next run starts without the stitching figures the last build left.
  EXPECT_GT(zr_vx_core::last_edge_deviation_bound_cm(), 0.0);
  zr_vx_core::BuildRunState next(zr_vx_core::BuildRequest{});
  zr_vx_core::stage_setup(next);
  EXPECT_EQ(zr_vx_core::last_edge_deviation_bound_cm(), 0.0);
  EXPECT_EQ(zr_vx_core::last_boundary_fit_tol_cm(), 0.0);
}

TEST_F(EndToEnd, FacesOfABoxWithFilletedVerticalEdges) {
  use(fx::boxFilletedVerticalEdges());
  const auto all = faces_of_body();
  // Every face (a closed cage), and the eight side faces alone (planes and fillets: a band open at
  // the top and the bottom).
  std::vector<platform::Ptr<platform::BRepFace>> sides;
  for (const auto& f : all) {
    const auto box = f->boundingBox();
    if (box->maxPoint()->z() - box->minPoint()->z() > 1.0) sides.push_back(f);
  }
  ASSERT_EQ(sides.size(), 8u);
  using Faces = std::vector<platform::Ptr<platform::BRepFace>>;

  // The top face and the eight sides, at a 0.05 mm mesh tolerance (an open cage: the bottom rim).
  std::vector<platform::Ptr<platform::BRepFace>> top_and_sides;
  for (const auto& f : all)
    if (f->boundingBox()->maxPoint()->z() > 1e-9) top_and_sides.push_back(f);
  ASSERT_EQ(top_and_sides.size(), 9u);
  zrvantro::ConvertSettings coarser;
  coarser.tolerance_mm = 0.05;
  for (bool merge : {false, true}) {
    const std::string label = fmt::format("filleted box, top and sides{}", merge ? ", merged" : "");
    const Result r = convert(top_and_sides, merge, coarser);
    check(r, top_and_sides, label);
    EXPECT_EQ(components(r.obj), 1) << label;
    for (const auto& p : r.obj.v) EXPECT_GE(p[2], -1e-9) << label;  // nothing below the bottom rim
    remove_mesh_bodies();
  }
  for (const Faces* faces : {&all, static_cast<const Faces*>(&sides)}) {
    for (bool merge : {false, true}) {
      const std::string label = fmt::format("filleted box, {} faces{}", faces->size(), merge ? ", merged" : "");
      const Result r = convert(*faces, merge);
      check(r, *faces, label);
      EXPECT_EQ(components(r.obj), 1) << label;
      remove_mesh_bodies();
    }
  }
}

TEST_F(EndToEnd, FourSidedFacesOfTheSamplePart) {
  use(platform::workbench::WorkbenchDesign::fromStepFile(zrv_test::step_model_path("face_recognition_sample_part.stp")));
  const auto all = faces_of_body();
  std::vector<platform::Ptr<platform::BRepFace>> faces;
  for (int i : {3, 4, 5, 8, 9, 14, 15, 16, 17}) {
    ASSERT_EQ(all[i]->edges()->count(), 4u);
    faces.push_back(all[i]);
  }
  for (bool merge : {false, true}) {
    const Result r = convert(faces, merge);
    check(r, faces, merge ? "sample, merged" : "sample");
    remove_mesh_bodies();
  }
}

}  // namespace
