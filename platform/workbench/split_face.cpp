// The workbench's Split Face feature (platform/api/split_face.hpp) on the kernel.
//
// The faces to split are cut by edges that lie on them, found per face:
// - a sketch curve with the closest-point split type is sampled densely, each sample is taken
//   to its closest point on the face's surface, and every run of samples that lies inside the
//   face with a sample outside it before and after (a crossing from boundary to boundary)
//   becomes an edge on the surface through those parameter points;
// - a surface tool (a transient or design body) is intersected with each face; with
//   isSplittingToolExtended its faces are first enlarged over their free sides.
// The edges then split the body at once with the kernel's splitter; a face the edges leave in
// one piece is split by none of them (a dangling edge is dropped and the body split again), so
// only listed faces change and a tool crossing no listed face gives a feature that adds no
// face. The splitter's history carries the tokens: a split face's token names all its pieces.
//
// Fault switches (faults.hpp): "SplitFaceFeatures.createInput" (Throw; Empty/Fail: no input);
// "SplitFaceFeatureInput.setClosestPointSplitType" (Throw; Fail: false; Empty: no value);
// "SplitFaceFeatures.add" (Throw; Empty/Fail: no feature, nothing changes);
// "SplitFaceFeatures.add.noFaceAdded" (any kind): a feature that changes nothing;
// "SplitFaceFeature.name.set", "SplitFaceFeature.deleteMe", "SplitFaceFeature.faces",
// "SplitFaceFeature.bodies" as for every modelling feature.
#include <BRepAlgoAPI_Section.hxx>
#include <BRepAlgoAPI_Splitter.hxx>
#include <BRepBndLib.hxx>
#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <BRepLib.hxx>
#include <BRepTools.hxx>
#include <BRepTopAdaptor_FClass2d.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Geom2dAPI_Interpolate.hxx>
#include <Geom2d_BSplineCurve.hxx>
#include <GeomConvert.hxx>
#include <GeomLib.hxx>
#include <Geom_BSplineSurface.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <ShapeAnalysis_Surface.hxx>
#include <Standard_Failure.hxx>
#include <TColgp_HArray1OfPnt2d.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopoDS_Compound.hxx>

#include <algorithm>
#include <cmath>

#include "platform/workbench/model_feature.hpp"
#include "platform/workbench/kernel_signals.hpp"
#include "platform/workbench/sketches.hpp"

namespace platform::workbench {

// The switches built from this feature's kind (see WbModelFeature, deleteFeature).
const SwitchNames kSplitFaceSwitches{{"SplitFaceFeature"}, {"deleteMe", "name.set", "bodies", "faces"}};

namespace {

HostError kernelError(const std::string& what, const Standard_Failure& f) {
  return HostError(what + ": " + f.GetMessageString());
}

constexpr int kCurveSamples = 400;

// ---- edges on one face ----------------------------------------------------------------------

// Moves `uv` by whole periods of a periodic surface into the face's parameter box.
gp_Pnt2d intoBox(const Handle(Geom_Surface)& s, gp_Pnt2d uv, double u0, double u1, double v0, double v1) {
  auto shift = [](double x, double lo, double hi, double period) {
    if (period <= 0.0) return x;
    const double mid = 0.5 * (lo + hi);
    return x + period * std::round((mid - x) / period);
  };
  if (s->IsUPeriodic()) uv.SetX(shift(uv.X(), u0, u1, s->UPeriod()));
  if (s->IsVPeriodic()) uv.SetY(shift(uv.Y(), v0, v1, s->VPeriod()));
  return uv;
}

// The edges on `face` along the closest-point image of `curve` where it crosses the face from
// boundary to boundary.
std::vector<TopoDS_Shape> closestPointEdges(const TopoDS_Face& face, const Handle(Geom_Curve)& curve) {
  Handle(Geom_Surface) surf = BRep_Tool::Surface(face);
  ShapeAnalysis_Surface sas(surf);
  double u0, u1, v0, v1;
  BRepTools::UVBounds(face, u0, u1, v0, v1);
  BRepTopAdaptor_FClass2d cls(face, Precision::PConfusion());
  const double t0 = curve->FirstParameter(), t1 = curve->LastParameter();
  std::vector<gp_Pnt2d> uv(kCurveSamples);
  std::vector<bool> in(kCurveSamples);
  for (int i = 0; i < kCurveSamples; ++i) {
    const gp_Pnt p = curve->Value(t0 + (t1 - t0) * i / (kCurveSamples - 1));
    uv[i] = i == 0 ? intoBox(surf, sas.ValueOfUV(p, 1e-7), u0, u1, v0, v1) : sas.NextValueOfUV(uv[i - 1], p, 1e-7);
    in[i] = cls.Perform(uv[i]) == TopAbs_IN;
  }
  std::vector<TopoDS_Shape> out;
  for (int i = 0; i < kCurveSamples;) {
    if (!in[i]) {
      ++i;
      continue;
    }
    int j = i;
    while (j + 1 < kCurveSamples && in[j + 1]) ++j;
    if (i > 0 && j + 1 < kCurveSamples) {
      const int a = i - 1, b = j + 1;
      Handle(TColgp_HArray1OfPnt2d) pts = new TColgp_HArray1OfPnt2d(1, b - a + 1);
      for (int k = a; k <= b; ++k) pts->SetValue(k - a + 1, uv[k]);
      Geom2dAPI_Interpolate interp(pts, Standard_False, 1e-12);
      interp.Perform();
      if (interp.IsDone()) {
        TopoDS_Edge e = BRepBuilderAPI_MakeEdge(interp.Curve(), surf).Edge();
        BRepLib::BuildCurves3d(e, 1e-7);
        out.push_back(e);
      }
    }
    i = j + 1;
  }
  return out;
}

// The edges where `tool` meets `face`.
std::vector<TopoDS_Shape> sectionEdges(const TopoDS_Face& face, const TopoDS_Shape& tool) {
  BRepAlgoAPI_Section sec(face, tool, Standard_False);
  sec.ComputePCurveOn1(Standard_True);
  sec.Approximation(Standard_True);
  sec.Build();
  std::vector<TopoDS_Shape> out;
  if (!sec.IsDone()) return out;
  for (TopExp_Explorer ex(sec.Shape(), TopAbs_EDGE); ex.More(); ex.Next()) out.push_back(ex.Current());
  return out;
}

// The tool with each face enlarged by `length` over every side that no other face of the tool
// shares (the free edges of a strip or ribbon).
TopoDS_Shape enlarged(const TopoDS_Shape& tool, double length) {
  TopTools_IndexedDataMapOfShapeListOfShape edgeFaces;
  TopExp::MapShapesAndAncestors(tool, TopAbs_EDGE, TopAbs_FACE, edgeFaces);
  BRep_Builder b;
  TopoDS_Compound out;
  b.MakeCompound(out);
  for (TopExp_Explorer ex(tool, TopAbs_FACE); ex.More(); ex.Next()) {
    const TopoDS_Face f = TopoDS::Face(ex.Current());
    double u0, u1, v0, v1;
    BRepTools::UVBounds(f, u0, u1, v0, v1);
    Handle(Geom_BSplineSurface) s =
        GeomConvert::SurfaceToBSplineSurface(new Geom_RectangularTrimmedSurface(BRep_Tool::Surface(f), u0, u1, v0, v1));
    const double du = 1e-6 * std::max(1.0, u1 - u0), dv = 1e-6 * std::max(1.0, v1 - v0);
    bool freeSide[4] = {false, false, false, false};  // u0, u1, v0, v1
    for (TopExp_Explorer ee(f, TopAbs_EDGE); ee.More(); ee.Next()) {
      const TopoDS_Edge e = TopoDS::Edge(ee.Current());
      if (edgeFaces.FindFromKey(e).Extent() > 1) continue;
      double a, c;
      Handle(Geom2d_Curve) pc = BRep_Tool::CurveOnSurface(e, f, a, c);
      if (pc.IsNull()) continue;
      const gp_Pnt2d m = pc->Value(0.5 * (a + c));
      if (std::abs(m.X() - u0) < du) freeSide[0] = true;
      if (std::abs(m.X() - u1) < du) freeSide[1] = true;
      if (std::abs(m.Y() - v0) < dv) freeSide[2] = true;
      if (std::abs(m.Y() - v1) < dv) freeSide[3] = true;
    }
    Handle(Geom_BoundedSurface) bs = s;
    if (freeSide[0]) GeomLib::ExtendSurfByLength(bs, length, 1, Standard_True, Standard_False);
    if (freeSide[1]) GeomLib::ExtendSurfByLength(bs, length, 1, Standard_True, Standard_True);
    if (freeSide[2]) GeomLib::ExtendSurfByLength(bs, length, 1, Standard_False, Standard_False);
    if (freeSide[3]) GeomLib::ExtendSurfByLength(bs, length, 1, Standard_False, Standard_True);
    BRepBuilderAPI_MakeFace mk(bs, Precision::Confusion());
    if (mk.IsDone()) b.Add(out, mk.Face());
  }
  return out;
}

double diagonal(const TopoDS_Shape& s) {
  Bnd_Box box;
  BRepBndLib::Add(s, box);
  return box.IsVoid() ? 0.0 : std::sqrt(box.SquareExtent());
}

// ---- the feature ----------------------------------------------------------------------------

struct Target {
  int body = 0;
  TopoDS_Face face;
};

struct WbSplitInput : SplitFaceFeatureInput {
  std::vector<Target> targets;
  Ptr<Base> tool;
  bool extended = false;
  bool closestPoint = false;
  std::optional<bool> setClosestPointSplitType() override {
    if (auto k = enter("SplitFaceFeatureInput.setClosestPointSplitType")) {
      if (*k == FaultKind::Empty) return std::nullopt;
      return false;
    }
    closestPoint = true;
    return true;
  }
};

std::vector<Target> targetsOf(const std::shared_ptr<DesignState>& st, const Ptr<Base>& faces) {
  std::vector<Ptr<Base>> items;
  if (auto coll = std::dynamic_pointer_cast<ObjectCollection>(faces)) {
    for (std::size_t i = 0; i < coll->count(); ++i) items.push_back(coll->item(i));
  } else if (faces) {
    items.push_back(faces);
  }
  std::vector<Target> out;
  for (const auto& item : items) {
    int id = 0;
    auto owner = kernelDesign(item, &id);
    const TopoDS_Shape shape = kernelShape(item);
    if (!owner || owner != st || shape.IsNull() || shape.ShapeType() != TopAbs_FACE)
      throw ArgumentError("Split Face: the faces must be faces of this design");
    if (!st->holds(id, shape)) throw HostError("Split Face: a face to split is no longer in the design");
    const bool repeat = std::any_of(out.begin(), out.end(), [&](const Target& t) { return t.face.IsSame(shape); });
    if (!repeat) out.push_back({id, TopoDS::Face(shape)});
  }
  if (out.empty()) throw ArgumentError("Split Face: no faces to split");
  return out;
}

// The body's shape split by `edges`, its history, and how many pieces each of `faces` became.
struct SplitResult {
  TopoDS_Shape shape;
  Handle(BRepTools_History) history;
  std::vector<int> pieces;
};

SplitResult splitBody(const TopoDS_Shape& body, const std::vector<TopoDS_Shape>& edges,
                      const std::vector<TopoDS_Face>& faces) {
  BRepAlgoAPI_Splitter sp;
  TopTools_ListOfShape args, tools;
  args.Append(body);
  for (const auto& e : edges) tools.Append(e);
  sp.SetArguments(args);
  sp.SetTools(tools);
  sp.SetNonDestructive(Standard_True);
  sp.Build();
  if (!sp.IsDone() || sp.HasErrors()) throw HostError("Split Face: the kernel could not split the body");
  SplitResult r;
  r.shape = sp.Shape();
  if (r.shape.ShapeType() == TopAbs_COMPOUND) {
    TopoDS_Iterator it(r.shape);
    if (it.More()) {
      const TopoDS_Shape first = it.Value();
      it.Next();
      if (!it.More()) r.shape = first;
    }
  }
  r.history = sp.History();
  for (const auto& f : faces) {
    const TopTools_ListOfShape& mods = sp.Modified(f);
    r.pieces.push_back(mods.IsEmpty() ? 1 : mods.Extent());
  }
  return r;
}

class WbSplitFaceFeatures : public SplitFaceFeatures {
 public:
  explicit WbSplitFaceFeatures(std::shared_ptr<DesignState> st) : st_(std::move(st)) {}
  std::size_t count() const override { return live().size(); }
  Ptr<SplitFaceFeature> item(std::size_t index) const override {
    const auto l = live();
    return index < l.size() ? std::make_shared<WbModelFeature<SplitFaceFeature>>(l[index]) : nullptr;
  }

  Ptr<SplitFaceFeatureInput> createInput(const Ptr<Base>& faces, const Ptr<Base>& tool,
                                         bool isSplittingToolExtended) override {
    auto in = std::make_shared<WbSplitInput>();
    in->targets = targetsOf(st_, faces);
    if (!tool) throw ArgumentError("Split Face: no splitting tool");
    if (kernelSpline(tool).IsNull() && kernelShape(tool).IsNull())
      throw ArgumentError("Split Face: the tool must be a sketch curve or a body");
    in->tool = tool;
    in->extended = isSplittingToolExtended;
    if (faulted("SplitFaceFeatures.createInput")) return nullptr;
    return in;
  }

  Ptr<SplitFaceFeature> add(const Ptr<SplitFaceFeatureInput>& input) override {
    auto in = std::dynamic_pointer_cast<WbSplitInput>(input);
    if (!in) throw ArgumentError("Split Face: the input was not made by this collection");
    for (const auto& t : in->targets)
      if (!st_->holds(t.body, t.face)) throw HostError("Split Face: a face to split is no longer in the design");
    if (faulted("SplitFaceFeatures.add")) return nullptr;
    const bool inert = enter("SplitFaceFeatures.add.noFaceAdded").has_value();
    auto rec = std::make_shared<FeatureRecord>();
    rec->kind = "SplitFaceFeature";
    rec->state = st_;
    rec->tokens = st_->tokens();
    rec->madeFaces.emplace();
    if (!inert) split(*in, *rec);
    auto timeline = st_->modelTimeline();
    rec->name = "Split Face" + std::to_string(++timeline->made);
    timeline->records.push_back(rec);
    return std::make_shared<WbModelFeature<SplitFaceFeature>>(rec);
  }

 private:
  std::vector<std::shared_ptr<FeatureRecord>> live() const {
    std::vector<std::shared_ptr<FeatureRecord>> out;
    for (const auto& r : st_->modelTimeline()->records)
      if (r->alive && r->kind == "SplitFaceFeature") out.push_back(r);
    return out;
  }

  // Finds the edges per target, splits each body, and records what changed. Every shape is
  // computed before the design changes, so a kernel failure leaves the design as it was.
  void split(const WbSplitInput& in, FeatureRecord& rec) {
    Handle(Geom_BSplineCurve) curve = kernelSpline(in.tool);
    TopoDS_Shape surfaceTool;
    if (curve.IsNull()) {
      surfaceTool = kernelShape(in.tool);
      if (surfaceTool.IsNull()) throw HostError("Split Face: the splitting tool no longer exists");
    } else if (!in.closestPoint) {
      throw HostError("Split Face: a curve tool needs the closest-point split type");
    }
    struct Plan {
      int body;
      std::vector<TopoDS_Face> faces;
      std::vector<std::vector<TopoDS_Shape>> edges;
      SplitResult result;
    };
    std::vector<Plan> plans;
    try {
      kernelCall([&] {
        if (!surfaceTool.IsNull() && in.extended) {
          double reach = diagonal(surfaceTool);
          for (const auto& t : in.targets) reach = std::max(reach, diagonal(t.face));
          surfaceTool = enlarged(surfaceTool, 0.5 * reach);
        }
        for (const auto& t : in.targets) {
          auto it = std::find_if(plans.begin(), plans.end(), [&](const Plan& p) { return p.body == t.body; });
          if (it == plans.end()) {
            plans.push_back({t.body, {}, {}, {}});
            it = plans.end() - 1;
          }
          it->faces.push_back(t.face);
          it->edges.push_back(curve.IsNull() ? sectionEdges(t.face, surfaceTool) : closestPointEdges(t.face, curve));
        }
        for (auto& p : plans) {
          // Drop the edges of faces they leave whole and split again, until every face that
          // keeps edges is split by them.
          for (int round = 0; round < 4; ++round) {
            std::vector<TopoDS_Shape> all;
            for (const auto& e : p.edges) all.insert(all.end(), e.begin(), e.end());
            if (all.empty()) {
              p.result = {};
              break;
            }
            p.result = splitBody(st_->body(p.body)->shape, all, p.faces);
            bool dropped = false;
            for (std::size_t i = 0; i < p.faces.size(); ++i) {
              if (!p.edges[i].empty() && p.result.pieces[i] < 2) {
                p.edges[i].clear();
                dropped = true;
              }
            }
            if (!dropped) break;
            p.result = {};
          }
        }
      });
    } catch (const Standard_Failure& f) {
      throw kernelError("Split Face failed", f);
    }
    for (const auto& p : plans) {
      if (p.result.shape.IsNull()) continue;
      rec.before.push_back(*st_->body(p.body));
      st_->replaceBodyShape(p.body, p.result.shape, p.result.history);
      rec.results.push_back(p.body);
      for (const auto& f : p.faces) {
        const TopTools_ListOfShape& mods = p.result.history->Modified(f);
        if (mods.Extent() < 2) continue;
        for (TopTools_ListOfShape::Iterator m(mods); m.More(); m.Next()) rec.madeFaces->push_back(m.Value());
      }
    }
  }

  std::shared_ptr<DesignState> st_;
};

}  // namespace

Ptr<SplitFaceFeatures> makeSplitFaceFeatures(const std::shared_ptr<DesignState>& state) {
  return std::make_shared<WbSplitFaceFeatures>(state);
}

}  // namespace platform::workbench
