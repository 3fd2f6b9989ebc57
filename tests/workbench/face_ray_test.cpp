// A face's crossings with a line, from its kept trim classifiers, are the crossings the kernel's
// own face intersector finds, point for point: where each lies on the line and on the surface,
// how the line passes there, and whether it is inside the face or on its trim. The lines pass
// through every face of two moulded B-spline bodies, whose edges have unequal tolerances, and of
// the machined part, across each edge at distances from on it to well beside it (where the
// kernel classifies a crossing a second time, at the largest tolerance of the face's edges) and
// through the middle of the face. And a solid's containment answered by rays that search a
// short stretch first is the one the rays answer searching each ray to its end.
#include <gtest/gtest.h>

#include <BRepAdaptor_Curve.hxx>
#include <BRepAdaptor_Surface.hxx>
#include <BRepTools.hxx>
#include <BRep_Tool.hxx>
#include <IntCurvesFace_Intersector.hxx>
#include <STEPControl_Controller.hxx>
#include <STEPControl_Reader.hxx>
#include <Standard_Failure.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Lin.hxx>

#include <Bnd_Box.hxx>
#include <BRepBndLib.hxx>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/workbench/face_ray.hpp"
#include "platform/workbench/kernel_leaks.hpp"
#include "platform/workbench/ray_containment.hpp"
#include "tests/support/step_models.hpp"

namespace {

using platform::workbench::FaceRay;

TopoDS_Shape readStep(const std::string& name) {
  {
    // The kernel keeps what its STEP translator registers for the whole process but loses sight
    // of it: registered first as the workbench registers it, outside the leak checker's sight.
    const platform::workbench::KernelLeaks kernel_leaks;
    STEPControl_Controller::Init();
  }
  STEPControl_Reader reader;
  if (reader.ReadFile(zrv_test::step_model_path(name).c_str()) != IFSelect_RetDone) return {};
  reader.TransferRoots();
  return reader.OneShape();
}

// Lines through the face: across each edge at its quarter points, at offsets from the edge
// within the face's surface, and through the point at the middle of the face's parameters.
std::vector<gp_Lin> linesThrough(const TopoDS_Face& face) {
  static const gp_Dir kAcross(0.3121, -0.8713, 0.3787);
  std::vector<gp_Lin> lines;
  BRepAdaptor_Surface surface(face);
  for (TopExp_Explorer ex(face, TopAbs_EDGE); ex.More(); ex.Next()) {
    const TopoDS_Edge& edge = TopoDS::Edge(ex.Current());
    if (BRep_Tool::Degenerated(edge)) continue;
    const double tol = BRep_Tool::Tolerance(edge);
    double first = 0.0, last = 0.0;
    const Handle(Geom2d_Curve) pcurve = BRep_Tool::CurveOnSurface(edge, face, first, last);
    if (pcurve.IsNull()) continue;
    for (const double at : {0.25, 0.5, 0.75}) {
      gp_Pnt2d uv;
      gp_Vec2d along;
      pcurve->D1(first + (last - first) * at, uv, along);
      if (along.Magnitude() < 1e-12) continue;
      const gp_Vec2d side = gp_Vec2d(-along.Y(), along.X()).Normalized();
      gp_Pnt p;
      gp_Vec du, dv;
      surface.D1(uv.X(), uv.Y(), p, du, dv);
      const gp_Vec sideways = du * side.X() + dv * side.Y();
      if (sideways.Magnitude() < 1e-12) continue;
      const gp_Vec step = sideways.Normalized();
      for (const double k : {-30.0, -3.0, -1.0, -0.3, 0.0, 0.3, 1.0, 3.0, 30.0}) {
        const gp_Pnt through = p.Translated(step * (k * tol));
        lines.emplace_back(through.Translated(gp_Vec(kAcross) * -1.0), kAcross);
        gp_Vec n = du.Crossed(dv);
        if (n.Magnitude() > 1e-12) lines.emplace_back(through.Translated(n.Normalized() * -1.0), gp_Dir(n));
      }
    }
  }
  double u0, u1, v0, v1;
  BRepTools::UVBounds(face, u0, u1, v0, v1);
  lines.emplace_back(surface.Value(0.5 * (u0 + u1), 0.5 * (v0 + v1)).Translated(gp_Vec(kAcross) * -1.0), kAcross);
  return lines;
}

TEST(FaceRay, FindsTheKernelFaceIntersectorsCrossingsOnEveryFaceOfRealSolids) {
  for (const std::string name : {"ec_soapbox-A.stp", "bug27693_cornetta-step.stp", "face_recognition_sample_part.stp"}) {
    SCOPED_TRACE(name);
    const TopoDS_Shape shape = readStep(name);
    ASSERT_FALSE(shape.IsNull());
    std::size_t lines = 0, crossings = 0, on_trim = 0, failed = 0;
    int index = 0;
    for (TopExp_Explorer ex(shape, TopAbs_FACE); ex.More(); ex.Next(), ++index) {
      const TopoDS_Face& face = TopoDS::Face(ex.Current());
      FaceRay kept(face, 1e-5);
      IntCurvesFace_Intersector kernel(face, 1e-5);
      std::vector<FaceRay::Crossing> found;
      for (const gp_Lin& line : linesThrough(face)) {
        ++lines;
        const double to = std::numeric_limits<double>::infinity();
        // Where the kernel fails on a line, both fail.
        bool kept_failed = false, kernel_failed = false;
        try {
          EXPECT_TRUE(kept.perform(line, -1e-6, to, found));
        } catch (const Standard_Failure&) {
          kept_failed = true;
        }
        try {
          kernel.Perform(line, -1e-6, to);
        } catch (const Standard_Failure&) {
          kernel_failed = true;
        }
        ASSERT_EQ(kept_failed, kernel_failed) << "face " << index;
        if (kernel_failed) {
          ++failed;
          continue;
        }
        ASSERT_TRUE(kernel.IsDone());
        ASSERT_EQ(static_cast<int>(found.size()), kernel.NbPnt()) << "face " << index;
        for (int i = 1; i <= kernel.NbPnt(); ++i) {
          const FaceRay::Crossing& c = found[static_cast<std::size_t>(i - 1)];
          EXPECT_EQ(c.w, kernel.WParameter(i)) << "face " << index;
          EXPECT_EQ(c.u, kernel.UParameter(i)) << "face " << index;
          EXPECT_EQ(c.v, kernel.VParameter(i)) << "face " << index;
          EXPECT_EQ(c.state, kernel.State(i)) << "face " << index;
          EXPECT_EQ(c.transition, kernel.Transition(i)) << "face " << index;
          EXPECT_EQ(c.at.Distance(kernel.Pnt(i)), 0.0) << "face " << index;
          ++crossings;
          if (c.state == TopAbs_ON) ++on_trim;
        }
      }
    }
    // The lines meet the faces inside and on their trims.
    EXPECT_GT(crossings, lines / 2);
    EXPECT_GT(on_trim, 0u);
    EXPECT_LT(failed, lines / 100);
  }
}

// Points off every face at 1e-5 to 1e-2 of the solid's diagonal to both sides, at the
// distances the outward-normal decision probes and beyond the first stretch searched, and
// points far outside: the answers with the short stretch first are those of whole rays.
TEST(RayContainment, SearchingAShortStretchFirstGivesTheWholeRaysAnswers) {
  for (const std::string name : {"ec_soapbox-A.stp", "bug27693_cornetta-step.stp"}) {
    SCOPED_TRACE(name);
    const TopoDS_Shape shape = readStep(name);
    TopExp_Explorer solids(shape, TopAbs_SOLID);
    ASSERT_TRUE(solids.More());
    const TopoDS_Shape solid = solids.Current();
    ASSERT_TRUE(platform::workbench::RayContainment::serves(solid));
    platform::workbench::RayContainment first(solid), whole(solid, std::numeric_limits<double>::infinity());
    Bnd_Box box;
    BRepBndLib::Add(solid, box);
    const double diag = std::sqrt(box.SquareExtent());
    std::vector<gp_Pnt> probes;
    for (TopExp_Explorer ex(solid, TopAbs_FACE); ex.More(); ex.Next()) {
      const TopoDS_Face& face = TopoDS::Face(ex.Current());
      BRepAdaptor_Surface surface(face);
      double u0, u1, v0, v1;
      BRepTools::UVBounds(face, u0, u1, v0, v1);
      for (const double a : {0.3, 0.5, 0.7})
        for (const double b : {0.3, 0.5, 0.7}) {
          gp_Pnt p;
          gp_Vec du, dv;
          surface.D1(u0 + (u1 - u0) * a, v0 + (v1 - v0) * b, p, du, dv);
          const gp_Vec n = du.Crossed(dv);
          if (n.Magnitude() < 1e-12) continue;
          for (const double k : {1e-5, 1e-4, 1e-3, 2e-2})
            for (const double side : {1.0, -1.0}) probes.push_back(p.Translated(n.Normalized() * (side * k * diag)));
        }
    }
    double x0, y0, z0, x1, y1, z1;
    box.Get(x0, y0, z0, x1, y1, z1);
    probes.emplace_back(x0 - 0.1 * diag, 0.5 * (y0 + y1), 0.5 * (z0 + z1));
    probes.emplace_back(0.5 * (x0 + x1), 0.5 * (y0 + y1), 0.5 * (z0 + z1));
    int in = 0, out = 0;
    for (std::size_t i = 0; i < probes.size(); ++i) {
      const std::optional<TopAbs_State> a = first.classify(probes[i]), b = whole.classify(probes[i]);
      EXPECT_EQ(a.has_value(), b.has_value()) << "probe " << i;
      if (!a || !b) continue;
      EXPECT_EQ(*a, *b) << "probe " << i;
      in += *a == TopAbs_IN;
      out += *a == TopAbs_OUT;
    }
    EXPECT_GT(in, 100);
    EXPECT_GT(out, 100);
  }
}

}  // namespace
