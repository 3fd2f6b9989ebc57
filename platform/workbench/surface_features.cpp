/*
 * Surface features that rebuild bodies from their faces: unstitch, stitch, delete face (open or
 * healed) and offset at distance 0, plus the shells and copies of a body. A collection's add()
 * checks its entities, then perform() runs the matching do... function on a Mutation, which
 * changes the DesignState and notes in a FeatureRecord what it touched, made and replaced. The
 * record joins the design's ModelTimeline only after the change succeeded. deleteFeature() reads
 * the same record backwards to undo it, after the later features that depend on it. Named fault
 * switches can make most entry points return null, throw or skip their work.
 */
#include "platform/workbench/surface_features.hpp"

#include <BRepAlgoAPI_Defeaturing.hxx>
#include <BRepBuilderAPI_Copy.hxx>
#include <BRepBuilderAPI_MakeSolid.hxx>
#include <BRepBuilderAPI_Sewing.hxx>
#include <BRepLib.hxx>
#include <BRep_Builder.hxx>
#include <BRep_Tool.hxx>
#include <Standard_Failure.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Shell.hxx>
#include <TopoDS_Solid.hxx>

#include <algorithm>
#include <numeric>
#include <set>

#include "platform/api/surface_features.hpp"
#include "platform/workbench/brep_impl.hpp"
#include "platform/workbench/kernel_signals.hpp"
#include "platform/workbench/model_feature.hpp"
#include "platform/workbench/disjoint_sets.hpp"
#include "platform/workbench/face_geometry.hpp"

namespace platform::workbench {

// The switches built from the feature collections' classes and the features' kinds here, and
// those of the collections these files make (see WbFeatureCollection, WbModelFeature).
const SwitchNames kFeatureCollectionSwitches{
    {"UnstitchFeatures", "StitchFeatures", "SurfaceDeleteFaceFeatures", "DeleteFaceFeatures", "OffsetFeatures"},
    {"add", "add.noFeatureObject", "add.leavesSolid", "createInput"}};
// Kept apart from the list above because only this collection has a second way to make an input;
// its make() hands the member's name to input(), which asks for
// "SurfaceDeleteFaceFeatures.createInputFromFaces".
const SwitchNames kSurfaceDeleteInputSwitches{{"SurfaceDeleteFaceFeatures"}, {"createInputFromFaces"}};
// deleteFeature() asks for the record's kind plus ".deleteMe", for example
// "StitchFeature.deleteMe", so the names here must match the kinds the collections below pass to
// their base class.
const SwitchNames kFeatureSwitches{
    {"UnstitchFeature", "StitchFeature", "SurfaceDeleteFaceFeature", "DeleteFaceFeature", "OffsetFeature"},
    {"deleteMe", "name.set", "bodies", "faces"}};
const SwitchNames kSurfaceCollectionSwitches{{"BRepBodies", "BRepFaces", "BRepShells"}, {"count", "item", "iterate"}};

// Deleted features stay in `records` with `alive` false, so this can be less than records.size().
int ModelTimeline::count() const {
  return static_cast<int>(std::count_if(records.begin(), records.end(), [](const auto& r) { return r->alive; }));
}

namespace {
// A timeline's state at one moment. The flag is stored beside each record because the records are
// shared: a later deletion changes `alive` in the very object this list points to.
struct SavedTimeline {
  std::vector<std::pair<std::shared_ptr<FeatureRecord>, bool>> records;
  int made = 0;
};
}  // namespace

// The result is untyped so that callers need not know SavedTimeline; the shared pointer still
// destroys it as the type it was made with.
std::shared_ptr<const void> ModelTimeline::save() const {
  auto s = std::make_shared<SavedTimeline>();
  for (const auto& r : records) s->records.emplace_back(r, r->alive);
  s->made = made;
  return s;
}

// `saved` must come from save(), since the cast back is unchecked.
void ModelTimeline::restore(const std::shared_ptr<const void>& saved) {
  const auto* s = static_cast<const SavedTimeline*>(saved.get());
  // Every present record is marked dead first, so a handle to a feature made after the save
  // reports a dead feature; the loop below revives those that were alive when saved.
  for (const auto& r : records) r->alive = false;
  records.clear();
  // With nothing saved the timeline is emptied and the running number stays as it is.
  if (!s) return;
  for (const auto& [r, alive] : s->records) {
    r->alive = alive;
    records.push_back(r);
  }
  // Numbering goes on from the saved point: saved at 3, the next feature is number 4 again.
  made = s->made;
}

// Made on first use and then shared, so that all collections and handles of one design see the
// same records.
std::shared_ptr<ModelTimeline> DesignState::modelTimeline() {
  if (!modelTimeline_) modelTimeline_ = std::make_shared<ModelTimeline>();
  return modelTimeline_;
}

namespace {

// Takes the switch and tells only whether it was set; unlike a plain failure, what the switch then
// changes is up to the caller.
bool armed(const std::string& member) { return Faults::instance().take(member).has_value(); }

HostError kernelError(const std::string& what, const Standard_Failure& f) {
  return HostError(what + ": " + f.GetMessageString());
}

// ---- shapes ---------------------------------------------------------------------------------

TopoDS_Shell makeShell(const std::vector<TopoDS_Shape>& faces) {
  BRep_Builder b;
  TopoDS_Shell shell;
  b.MakeShell(shell);
  for (const auto& f : faces) b.Add(shell, f);
  // The builder does not set the flag when faces are added, so it is worked out from the edges
  // here: a shell with a free edge is open.
  shell.Closed(BRep_Tool::IsClosed(shell));
  return shell;
}

// The faces in connected sets (joined through shared edges), each set in input order, sets in
// the order of their first face.
std::vector<std::vector<TopoDS_Shape>> connectedSets(const std::vector<TopoDS_Shape>& faces) {
  // Each edge remembers the first face seen with it; a later face with the same edge is united
  // with that one. With faces 0, 1 and 2, where only 0 and 2 share an edge, the sets are {0, 2}
  // and {1}.
  const int n = static_cast<int>(faces.size());
  DisjointSets sharing(static_cast<std::size_t>(n));
  ShapeMap<int> owner;
  for (int i = 0; i < n; ++i) {
    for (TopExp_Explorer ex(faces[i], TopAbs_EDGE); ex.More(); ex.Next()) {
      // A degenerated edge, such as the pole of a sphere, has no length in space and must not
      // count as a join between faces.
      if (BRep_Tool::Degenerated(TopoDS::Edge(ex.Current()))) continue;
      auto [it, fresh] = owner.emplace(ex.Current(), i);
      if (!fresh) {
        sharing.unite(i, it->second);
      }
    }
  }
  std::vector<std::vector<TopoDS_Shape>> sets;
  // Maps the representative of a set to its place in `sets`. Filling it while walking the faces in
  // input order gives the promised order, whichever member the representative happens to be.
  std::map<int, std::size_t> slot;
  for (int i = 0; i < n; ++i) {
    const int r = sharing.find(i);
    auto [it, fresh] = slot.emplace(r, sets.size());
    if (fresh) sets.emplace_back();
    sets[it->second].push_back(faces[i]);
  }
  return sets;
}

// A shell, or a solid when the shell closes.
TopoDS_Shape closeIfPossible(const TopoDS_Shell& shell) {
  if (!BRep_Tool::IsClosed(shell)) return shell;
  BRepBuilderAPI_MakeSolid mk(shell);
  if (!mk.IsDone()) return shell;
  TopoDS_Solid solid = mk.Solid();
  // The shell's faces may point inwards, which would make the solid the infinite space outside;
  // this turns it so that the material lies within.
  BRepLib::OrientClosedSolid(solid);
  return solid;
}

// ---- entities handed to a feature -----------------------------------------------------------

struct FaceRef {
  int body = 0;
  TopoDS_Shape face;
};

// Lets every feature take either one entity or a collection of them. Null gives an empty list,
// which facesOf() and bodiesOf() then refuse.
std::vector<Ptr<Base>> itemsOf(const Ptr<Base>& entities) {
  std::vector<Ptr<Base>> out;
  if (auto coll = std::dynamic_pointer_cast<ObjectCollection>(entities)) {
    for (std::size_t i = 0; i < coll->count(); ++i) out.push_back(coll->item(i));
  } else if (entities) {
    out.push_back(entities);
  }
  return out;
}

// The faces among the entities with the ids of their bodies, each once, in the order given. Throws
// ArgumentError for what is no face of this design or for an empty list, HostError for a face that
// has gone since its handle was made.
std::vector<FaceRef> facesOf(const std::shared_ptr<DesignState>& st, const Ptr<Base>& entities) {
  std::vector<FaceRef> out;
  for (const auto& item : itemsOf(entities)) {
    int id = 0;
    auto owner = kernelDesign(item, &id);
    const TopoDS_Shape shape = kernelShape(item);
    if (!owner || owner != st || shape.IsNull() || shape.ShapeType() != TopAbs_FACE)
      throw ArgumentError("the entities must be faces of this design");
    // A handle can outlive its face: after an earlier feature rebuilt the body, the old shape may
    // no longer be part of it.
    if (!st->holds(id, shape)) throw HostError("a face handed to the feature is no longer in the design");
    // IsSame ignores orientation, so a face given twice with opposite orientations still counts as
    // one.
    const bool repeat = std::any_of(out.begin(), out.end(), [&](const FaceRef& r) { return r.face.IsSame(shape); });
    if (!repeat) out.push_back({id, shape});
  }
  if (out.empty()) throw ArgumentError("no faces were given");
  return out;
}

// The bodies of the entities (bodies, or the bodies of faces), each once, in order.
std::vector<int> bodiesOf(const std::shared_ptr<DesignState>& st, const Ptr<Base>& entities) {
  std::vector<int> out;
  for (const auto& item : itemsOf(entities)) {
    int id = 0;
    auto owner = kernelDesign(item, &id);
    if (!owner || owner != st || !st->body(id)) throw ArgumentError("the entities must be bodies or faces of this design");
    if (!item->isValid()) throw HostError("an entity handed to the feature is no longer in the design");
    // Two faces of body 3 and one of body 5 give {3, 5}.
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  if (out.empty()) throw ArgumentError("no bodies were given");
  return out;
}

// The faces of a body in its order.
std::vector<TopoDS_Shape> bodyFaces(const BodyRecord& rec) {
  std::vector<TopoDS_Shape> out;
  for (int i = 1; i <= rec.faces.Extent(); ++i) out.push_back(rec.faces.FindKey(i));
  return out;
}

// ---- changing the design --------------------------------------------------------------------

// Applies one feature's changes and records them for its deletion. Shapes are computed before
// any change, so a kernel failure leaves the design as it was.
struct Mutation {
  DesignState& st;
  FeatureRecord& rec;
  // Collects what became of single faces, edges and vertices during the operation; finish() hands
  // it to the tokens in one go once all bodies are in place.
  Handle(BRepTools_History) hist = new BRepTools_History;

  // Keeps a body's state from before the feature. Only the first call for an id stores it: a
  // second snapshot would hold the feature's own changes and deletion would restore those.
  void touch(int id) {
    const bool seen = std::any_of(rec.before.begin(), rec.before.end(), [&](const BodyRecord& b) { return b.id == id; });
    if (!seen) rec.before.push_back(*st.body(id));
  }
  // Gives the body a new shape under its old id. The history passed on is null because the changes
  // of single faces are gathered in `hist` instead.
  void replace(int id, const TopoDS_Shape& shape) {
    touch(id);
    st.replaceBodyShape(id, shape, Handle(BRepTools_History)());
    // `results` lists the bodies this feature changed or made; deleteFeature() finds dependent
    // features through it.
    rec.results.push_back(id);
  }
  // The id goes into `before` but not into `results`: the body is gone, yet deletion can bring it
  // back.
  void remove(int id) {
    touch(id);
    st.removeBody(id);
  }
  // A new body has no earlier state, so it goes into `created`, which deletion removes, and not
  // into `before`.
  int create(const TopoDS_Shape& shape) {
    const int id = st.addBody(shape);
    rec.created.push_back(id);
    rec.results.push_back(id);
    return id;
  }
  // Passes over pairs the history cannot hold or that say nothing: a null result, an unchanged
  // shape, an unsupported type such as a shell, or two different types.
  void modified(const TopoDS_Shape& from, const TopoDS_Shape& to) {
    if (!to.IsNull() && !from.IsSame(to) && BRepTools_History::IsSupportedType(from) &&
        from.ShapeType() == to.ShapeType())
      hist->AddModified(from, to);
  }
  void removed(const TopoDS_Shape& s) {
    if (BRepTools_History::IsSupportedType(s)) hist->Remove(s);
  }
  void finish() { st.tokens().applyHistory(*hist); }
};

// The faces grouped per body, bodies in the order of their first face.
std::vector<std::pair<int, std::vector<TopoDS_Shape>>> perBody(const std::vector<FaceRef>& refs) {
  std::vector<std::pair<int, std::vector<TopoDS_Shape>>> out;
  for (const auto& r : refs) {
    // A linear search instead of a map, to keep the bodies in the order given: faces a, b, c of
    // bodies 7, 4, 7 give 7 with {a, c}, then 4 with {b}.
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& p) { return p.first == r.body; });
    if (it == out.end()) {
      out.emplace_back(r.body, std::vector<TopoDS_Shape>{});
      it = out.end() - 1;
    }
    it->second.push_back(r.face);
  }
  return out;
}

// What is left of each body once `refs` are taken out: the first connected set stays in the
// body, further sets become new bodies; a body with nothing left is removed. With `copies`, each
// taken face lives on as a new one-face body that its token then names.
void takeFacesOut(DesignState& st, Mutation& m, const std::vector<FaceRef>& refs, bool copies) {
  struct Taken {
    TopoDS_Shape face, copy;  // the copy: null without `copies`
    std::shared_ptr<FaceGeometry> geometry;  // the face's, for its copy
  };
  // All that is to happen to one body, worked out in full before the first change to any of them.
  struct Plan {
    int body;
    std::vector<TopoDS_Shell> rest;
    std::vector<Taken> taken;
  };
  std::vector<Plan> plans;
  for (const auto& [id, chosen] : perBody(refs)) {
    Plan p{id, {}, {}};
    std::vector<TopoDS_Shape> left;
    for (const auto& f : bodyFaces(*st.body(id))) {
      const bool gone = std::any_of(chosen.begin(), chosen.end(), [&](const TopoDS_Shape& c) { return c.IsSame(f); });
      if (!gone) left.push_back(f);
    }
    // Taking the middle face out of a strip of three leaves two sets, so the body keeps the first
    // and the second becomes a new body; taking one face off a box leaves a single set of five.
    for (const auto& set : connectedSets(left)) p.rest.push_back(makeShell(set));
    for (const auto& f : chosen) {
      Taken t{f, {}, nullptr};
      if (copies) {
        // The flag asks for the geometry to be copied too, so the new body shares no surface or
        // curve with the one it came from.
        BRepBuilderAPI_Copy copier(f, Standard_True);
        t.copy = copier.Shape();
        // Fetched now, while the body still has the face; the loop below replaces or removes that
        // body before the copy is added.
        t.geometry = faceGeometry(*st.body(id), f);
      }
      p.taken.push_back(std::move(t));
    }
    plans.push_back(std::move(p));
  }
  // Only from here on does the design change.
  for (const auto& p : plans) {
    if (p.rest.empty()) {
      m.remove(p.body);
    } else {
      m.replace(p.body, p.rest.front());
      for (std::size_t i = 1; i < p.rest.size(); ++i) m.create(p.rest[i]);
    }
    for (const auto& [face, copy, geometry] : p.taken) {
      // Without a copy the face is gone for good and the history says so; with one, the history
      // leads from the face to its copy.
      if (copy.IsNull()) {
        m.removed(face);
        continue;
      }
      const int made = m.create(makeShell({copy}));
      // The copy's area and box are its face's: a large free-form face would otherwise be
      // measured again, a cost that grows with the face and is paid for nothing.
      faceGeometry(*st.body(made), copy)->adoptMeasuresOf(*geometry);
      m.modified(face, copy);
    }
  }
}

void doUnstitch(const std::shared_ptr<DesignState>& st, Mutation& m, const Ptr<Base>& entities) {
  const auto refs = facesOf(st, entities);
  try {
    // `true` asks for copies: unstitching loses no face, it only parts them into bodies of their
    // own.
    takeFacesOut(*st, m, refs, true);
  } catch (const Standard_Failure& f) {
    throw kernelError("Unstitch failed", f);
  }
}

void doDelete(const std::shared_ptr<DesignState>& st, Mutation& m, const Ptr<Base>& entities, bool heal) {
  const auto refs = facesOf(st, entities);
  if (!heal) {
    // Without healing the body is left open where the faces were, and may fall into several
    // bodies.
    takeFacesOut(*st, m, refs, false);
    return;
  }
  // Healing: the kernel's defeaturing extends the neighbours over each opening.
  std::vector<std::pair<int, TopoDS_Shape>> healed;
  // Parallel to `healed`: entry i of both belongs to the same body.
  std::vector<Handle(BRepTools_History)> histories;
  for (const auto& [id, chosen] : perBody(refs)) {
    try {
      const TopoDS_Shape& shape = st->body(id)->shape;
      // A structured binding is named again here: Clang does not let a lambda capture one.
      const auto& faces = chosen;
      // The result and its history leave the lambda together, and both are null when the kernel
      // reports errors or gives no shape.
      const auto [result, history] = kernelCall([&] {
        BRepAlgoAPI_Defeaturing df;
        df.SetShape(shape);
        for (const auto& f : faces) df.AddFaceToRemove(f);
        df.SetToFillHistory(Standard_True);
        df.Build();
        const bool done = df.IsDone() && !df.HasErrors() && !df.Shape().IsNull();
        return std::make_pair(done ? df.Shape() : TopoDS_Shape(), done ? df.History() : Handle(BRepTools_History)());
      });
      // Thrown before any body is changed, so when the second of two bodies cannot be healed the
      // first keeps its faces as well.
      if (result.IsNull()) throw HostError("Delete Face could not heal the opening of " + st->body(id)->name);
      healed.emplace_back(id, result);
      histories.push_back(history);
    } catch (const Standard_Failure& f) {
      throw kernelError("Delete Face could not heal the opening", f);
    }
  }
  // Does by hand what Mutation::replace() does, because here the kernel's own history must go with
  // the new shape and replace() passes a null one.
  for (std::size_t i = 0; i < healed.size(); ++i) {
    m.touch(healed[i].first);
    st->replaceBodyShape(healed[i].first, healed[i].second, histories[i]);
    m.rec.results.push_back(healed[i].first);
  }
}

void doStitch(const std::shared_ptr<DesignState>& st, Mutation& m, const Ptr<Base>& entities, double tol,
              bool absorb) {
  std::vector<int> ids = bodiesOf(st, entities);
  if (absorb) {
    // A host that also sews in other surface bodies touching the inputs (an opened shell).
    for (int id : st->bodyIds()) {
      if (std::find(ids.begin(), ids.end(), id) != ids.end()) continue;
      const TopoDS_Shape& s = st->body(id)->shape;
      // Solids are left alone. Any other body not yet listed joins `ids`, and so is removed and
      // rebuilt from the sewn pieces just like the inputs.
      if (s.ShapeType() == TopAbs_SOLID || s.ShapeType() == TopAbs_COMPSOLID) continue;
      ids.push_back(id);
    }
  }
  std::vector<TopoDS_Shape> pieces;
  // What sewing turned each face, edge and vertex into; kept until the new bodies exist, then
  // entered in the history.
  std::vector<std::pair<TopoDS_Shape, TopoDS_Shape>> mods;
  try {
    kernelCall([&] {
      // Keeps the sewing tolerance above zero: a tolerance of 0 is sewn with 1e-9.
      BRepBuilderAPI_Sewing sew(std::max(tol, 1e-9));
      for (int id : ids) sew.Add(st->body(id)->shape);
      sew.Perform();
      // Sewing without a shared edge would only hand back the same loose pieces, so it counts as a
      // failure and the inputs stay untouched.
      if (sew.NbContigousEdges() == 0) throw HostError("Stitch found no coincident edges within the tolerance");
      const TopoDS_Shape result = sew.SewedShape();
      for (TopExp_Explorer ex(result, TopAbs_SHELL); ex.More(); ex.Next())
        pieces.push_back(closeIfPossible(TopoDS::Shell(ex.Current())));
      // Faces that sewing left outside any shell; the third argument skips those inside one, which
      // the loop above has already taken. Each gets a shell of its own so that no face is lost.
      for (TopExp_Explorer ex(result, TopAbs_FACE, TopAbs_SHELL); ex.More(); ex.Next())
        pieces.push_back(makeShell({ex.Current()}));
      // Must run while the input bodies are still in the design, since it reads their records, and
      // while `sew` is alive, since only it knows the changes.
      for (int id : ids) {
        const BodyRecord& rec = *st->body(id);
        for (const auto* map : {&rec.faces, &rec.edges, &rec.vertices}) {
          for (int i = 1; i <= map->Extent(); ++i) {
            const TopoDS_Shape& s = map->FindKey(i);
            if (sew.IsModifiedSubShape(s)) mods.emplace_back(s, sew.ModifiedSubShape(s));
          }
        }
      }
    });
  } catch (const Standard_Failure& f) {
    throw kernelError("Stitch failed", f);
  }
  if (pieces.empty()) throw HostError("Stitch made no body");
  // Every input is removed, even if just one piece results, and the pieces come in as new bodies:
  // a stitched body does not keep the id of an input.
  for (int id : ids) m.remove(id);
  for (const auto& p : pieces) m.create(p);
  for (const auto& [from, to] : mods) m.modified(from, to);
}

void doOffset(const std::shared_ptr<DesignState>& st, Mutation& m, const Ptr<Base>& entities, double distance) {
  // createInput() takes any distance; another one than 0 is refused only here, when the feature is
  // added.
  if (distance != 0.0) throw HostError("this host offsets faces only at distance 0");
  const auto refs = facesOf(st, entities);
  std::vector<TopoDS_Shape> copies;
  try {
    BRep_Builder b;
    TopoDS_Compound all;
    b.MakeCompound(all);
    for (const auto& r : refs) b.Add(all, r.face);
    // The faces are copied as one compound so that edges shared between them stay shared in the
    // copy. Copied one by one, neighbours would have separate edges and connectedSets() would
    // split them.
    const TopoDS_Shape copied = kernelCall([&] { return BRepBuilderAPI_Copy(all, Standard_True).Shape(); });
    for (TopExp_Explorer ex(copied, TopAbs_FACE); ex.More(); ex.Next()) copies.push_back(ex.Current());
  } catch (const Standard_Failure& f) {
    throw kernelError("Offset failed", f);
  }
  // The source bodies are neither touched nor entered in the history, so their tokens keep naming
  // the original faces.
  for (const auto& set : connectedSets(copies)) m.create(makeShell(set));
}

// ---- feature handles ------------------------------------------------------------------------

}  // namespace

bool deleteFeature(const std::shared_ptr<FeatureRecord>& rec, bool entered) {
  // `entered` is true for the recursive calls below, so one deletion asks for the switch only
  // once, for the feature the caller named.
  if (!entered && faulted(rec->kind + ".deleteMe")) return false;
  auto st = rec->state.lock();
  // False for a feature already deleted, or one whose design no longer exists.
  if (!rec->alive || !st) return false;
  // Later features built on what this one made or changed go first, newest first.
  std::set<int> mine(rec->results.begin(), rec->results.end());
  auto& records = st->modelTimeline()->records;
  const auto pos = std::find(records.begin(), records.end(), rec);
  // Walks from the newest record down to the one after `rec`. Deleting only clears `alive` and
  // erases nothing from `records`, so the iterators stay good through the recursion.
  for (auto it = records.end(); pos != records.end() && it != pos + 1;) {
    --it;
    const auto& later = *it;
    if (!later->alive) continue;
    // A later feature depends on this one if it changed or removed one of its bodies. If an
    // unstitch made body 5 and a stitch then used it, the stitch has 5 in `before` and is undone
    // first; body 5 is then back for this call to remove.
    const bool depends = std::any_of(later->before.begin(), later->before.end(), [&](const BodyRecord& b) { return mine.count(b.id) > 0; });
    if (depends) deleteFeature(later, true);
  }
  for (int id : rec->created) st->removeBody(id);
  for (const auto& b : rec->before) {
    // Puts back the body as it was before the feature, then the tokens of its faces, edges and
    // vertices from those the record kept.
    st->restoreBody(b);
    for (const auto* map : {&b.faces, &b.edges, &b.vertices})
      for (int i = 1; i <= map->Extent(); ++i) st->tokens().restoreFrom(rec->tokens, map->FindKey(i));
  }
  rec->alive = false;
  return true;
}

namespace {

// ---- collections ----------------------------------------------------------------------------

template <class ApiColl, class ApiFeat>
class WbFeatureCollection : public ApiColl {
 public:
  WbFeatureCollection(std::shared_ptr<DesignState> st, std::string cls, std::string kind)
      : st_(std::move(st)), cls_(std::move(cls)), kind_(std::move(kind)) {}
  // Counts only living features of this collection's kind, not the whole timeline.
  std::size_t count() const override { return live().size(); }
  // Indexes count living features, so they shift after a deletion: once the first of three is
  // deleted, item(1) is the former third. An index past the end gives null.
  Ptr<ApiFeat> item(std::size_t index) const override {
    const auto l = live();
    return index < l.size() ? std::make_shared<WbModelFeature<ApiFeat>>(l[index]) : nullptr;
  }

 protected:
  std::vector<std::shared_ptr<FeatureRecord>> live() const {
    std::vector<std::shared_ptr<FeatureRecord>> out;
    for (const auto& r : st_->modelTimeline()->records)
      if (r->alive && r->kind == kind_) out.push_back(r);
    return out;
  }
  // Runs one feature under the collection's fault switches.
  template <class Fn>
  Ptr<ApiFeat> perform(Fn&& op) {
    // This switch comes before everything else: nothing is changed or recorded.
    if (faulted(cls_ + ".add")) return nullptr;
    const bool noObject = armed(cls_ + ".add.noFeatureObject");
    // With this switch the operation is skipped but the feature is still recorded, with empty
    // lists, as if it had run and left the bodies alone.
    const bool leaves = armed(cls_ + ".add.leavesSolid");
    auto rec = std::make_shared<FeatureRecord>();
    rec->kind = kind_;
    rec->state = st_;
    // Taken before the operation runs, since finish() changes the design's tokens and deletion
    // needs the earlier ones.
    rec->tokens = st_->tokens();
    if (!leaves) {
      Mutation m{*st_, *rec};
      // If this throws, the record is never added to the timeline and no number is used up.
      op(m);
      m.finish();
    }
    auto timeline = st_->modelTimeline();
    // Drops "Feature" from the kind and adds a number shared by all kinds: an unstitch and then a
    // stitch are "Unstitch1" and "Stitch2". The kind must therefore end in "Feature".
    rec->name = kind_.substr(0, kind_.size() - std::string("Feature").size()) + std::to_string(++timeline->made);
    timeline->records.push_back(rec);
    // Here the feature has run and is on the timeline; only its handle is withheld.
    if (noObject) return nullptr;
    return std::make_shared<WbModelFeature<ApiFeat>>(rec);
  }
  template <class T>
  std::shared_ptr<T> input(const std::string& member, std::shared_ptr<T> made) {
    // The input is already made when the switch is asked, so bad values given to createInput()
    // throw even with the switch set.
    if (faulted(cls_ + "." + member)) return nullptr;
    return made;
  }

  std::shared_ptr<DesignState> st_;
  std::string cls_, kind_;
};

// Inputs.
struct WbUnstitchInput : UnstitchFeatureInput {
  Ptr<Base> faces;
};
struct WbStitchInput : StitchFeatureInput {
  Ptr<Base> entities;
  double tol = 0.0;
};
struct WbSurfaceDeleteInput : SurfaceDeleteFaceFeatureInput {
  Ptr<Base> faces;
};
struct WbDeleteFaceInput : DeleteFaceFeatureInput {
  Ptr<Base> faces;
  bool healFlag = true;
  bool isHeal() override { return healFlag; }
  // The comma stores the value and then returns true: the result means the setting was accepted,
  // not what it was set to. isHeal and heal share the one flag.
  bool isHeal(bool v) override { return healFlag = v, true; }
  bool heal() override { return healFlag; }
  bool heal(bool v) override { return healFlag = v, true; }
};
struct WbOffsetInput : OffsetFeatureInput {
  Ptr<Base> faces;
  double distance = 0.0;
  bool chain = true;
  bool isChainSelection() override { return chain; }
  bool isChainSelection(bool v) override { return chain = v, true; }
};

// Gives back the collection's own input type. Null fails the cast too, so a null input gets the
// same ArgumentError as one from another collection.
template <class Want, class Have>
std::shared_ptr<Want> ours(const std::shared_ptr<Have>& in) {
  auto p = std::dynamic_pointer_cast<Want>(in);
  if (!p) throw ArgumentError("the input was not made by this collection");
  return p;
}

// Also reads the distance of an offset; a missing value is refused before it is used.
double tolOf(const Ptr<ValueInput>& v) {
  if (!v) throw ArgumentError("no tolerance value");
  return v->realValue();
}

class WbUnstitchFeatures : public WbFeatureCollection<UnstitchFeatures, UnstitchFeature> {
 public:
  explicit WbUnstitchFeatures(std::shared_ptr<DesignState> st)
      : WbFeatureCollection(std::move(st), "UnstitchFeatures", "UnstitchFeature") {}
  Ptr<UnstitchFeature> add(const Ptr<Base>& faces, bool) override { return run(faces); }
  Ptr<UnstitchFeature> add(const Ptr<Base>& faces) override { return run(faces); }
  Ptr<UnstitchFeatureInput> createInput(const Ptr<Base>& faces, bool) override {
    auto in = std::make_shared<WbUnstitchInput>();
    in->faces = faces;
    return input<UnstitchFeatureInput>("createInput", in);
  }
  Ptr<UnstitchFeature> add(const Ptr<UnstitchFeatureInput>& in) override { return run(ours<WbUnstitchInput>(in)->faces); }

 private:
  Ptr<UnstitchFeature> run(const Ptr<Base>& faces) {
    facesOf(st_, faces);  // refuse bad arguments before any switch is consumed
    return perform([&](Mutation& m) { doUnstitch(st_, m, faces); });
  }
};

class WbStitchFeatures : public WbFeatureCollection<StitchFeatures, StitchFeature> {
 public:
  explicit WbStitchFeatures(std::shared_ptr<DesignState> st)
      : WbFeatureCollection(std::move(st), "StitchFeatures", "StitchFeature") {}
  Ptr<StitchFeatureInput> createInput(const Ptr<Base>& entities, const Ptr<ValueInput>& tolerance,
                                      FeatureOperations operation) override {
    if (operation != FeatureOperations::NewBodyFeatureOperation)
      throw ArgumentError("Stitch makes new bodies only");
    return make(entities, tolerance);
  }
  Ptr<StitchFeatureInput> createInput(const Ptr<Base>& entities, const Ptr<ValueInput>& tolerance) override {
    return make(entities, tolerance);
  }
  Ptr<StitchFeature> add(const Ptr<StitchFeatureInput>& in) override {
    auto s = ours<WbStitchInput>(in);
    return run(s->entities, s->tol);
  }
  Ptr<StitchFeature> add(const Ptr<Base>& entities, const Ptr<ValueInput>& tolerance) override {
    return run(entities, tolOf(tolerance));
  }
  // The command's default tolerance.
  Ptr<StitchFeature> add(const Ptr<Base>& entities) override { return run(entities, 0.001); }

 private:
  Ptr<StitchFeatureInput> make(const Ptr<Base>& entities, const Ptr<ValueInput>& tolerance) {
    auto in = std::make_shared<WbStitchInput>();
    in->entities = entities;
    in->tol = tolOf(tolerance);
    return input<StitchFeatureInput>("createInput", in);
  }
  Ptr<StitchFeature> run(const Ptr<Base>& entities, double tol) {
    // The result is dropped: the call is there to refuse bad entities before the two switches
    // below are taken. doStitch() works the list out again.
    bodiesOf(st_, entities);
    // Asked before perform(), so it is used up even when the "StitchFeatures.add" switch then
    // makes the call return null.
    const bool absorb = armed("StitchFeatures.add.absorbsShell");
    return perform([&](Mutation& m) { doStitch(st_, m, entities, tol, absorb); });
  }
};

class WbSurfaceDeleteFeatures : public WbFeatureCollection<SurfaceDeleteFaceFeatures, SurfaceDeleteFaceFeature> {
 public:
  explicit WbSurfaceDeleteFeatures(std::shared_ptr<DesignState> st)
      : WbFeatureCollection(std::move(st), "SurfaceDeleteFaceFeatures", "SurfaceDeleteFaceFeature") {}
  Ptr<SurfaceDeleteFaceFeature> add(const Ptr<Base>& faces) override { return run(faces); }
  Ptr<SurfaceDeleteFaceFeature> add(const Ptr<SurfaceDeleteFaceFeatureInput>& in) override {
    return run(ours<WbSurfaceDeleteInput>(in)->faces);
  }
  Ptr<SurfaceDeleteFaceFeatureInput> createInput(const Ptr<Base>& faces) override { return make("createInput", faces); }
  Ptr<SurfaceDeleteFaceFeatureInput> createInputFromFaces(const Ptr<Base>& faces) override {
    return make("createInputFromFaces", faces);
  }

 private:
  Ptr<SurfaceDeleteFaceFeatureInput> make(const std::string& member, const Ptr<Base>& faces) {
    auto in = std::make_shared<WbSurfaceDeleteInput>();
    in->faces = faces;
    return input<SurfaceDeleteFaceFeatureInput>(member, in);
  }
  Ptr<SurfaceDeleteFaceFeature> run(const Ptr<Base>& faces) {
    facesOf(st_, faces);
    // `false` leaves the opening unhealed, which is what sets this feature apart from
    // DeleteFaceFeature.
    return perform([&](Mutation& m) { doDelete(st_, m, faces, false); });
  }
};

class WbDeleteFaceFeatures : public WbFeatureCollection<DeleteFaceFeatures, DeleteFaceFeature> {
 public:
  explicit WbDeleteFaceFeatures(std::shared_ptr<DesignState> st)
      : WbFeatureCollection(std::move(st), "DeleteFaceFeatures", "DeleteFaceFeature") {}
  // Adding faces directly heals; leaving the opening takes an input with the flag set to false.
  Ptr<DeleteFaceFeature> add(const Ptr<Base>& faces) override { return run(faces, true); }
  Ptr<DeleteFaceFeature> add(const Ptr<DeleteFaceFeatureInput>& in) override {
    auto d = ours<WbDeleteFaceInput>(in);
    return run(d->faces, d->healFlag);
  }
  Ptr<DeleteFaceFeatureInput> createInput(const Ptr<Base>& faces, bool isHeal) override {
    auto in = std::make_shared<WbDeleteFaceInput>();
    in->faces = faces;
    in->healFlag = isHeal;
    return input<DeleteFaceFeatureInput>("createInput", in);
  }
  Ptr<DeleteFaceFeatureInput> createInput(const Ptr<Base>& faces) override { return createInput(faces, true); }

 private:
  Ptr<DeleteFaceFeature> run(const Ptr<Base>& faces, bool heal) {
    facesOf(st_, faces);
    return perform([&](Mutation& m) { doDelete(st_, m, faces, heal); });
  }
};

class WbOffsetFeatures : public WbFeatureCollection<OffsetFeatures, OffsetFeature> {
 public:
  explicit WbOffsetFeatures(std::shared_ptr<DesignState> st)
      : WbFeatureCollection(std::move(st), "OffsetFeatures", "OffsetFeature") {}
  Ptr<OffsetFeatureInput> createInput(const Ptr<Base>& entities, const Ptr<ValueInput>& distance,
                                      FeatureOperations operation, bool isChainSelection) override {
    // Plays a host whose createInput() lacks the chain argument; the message is worded as a Python
    // caller would see it, and the overload below still works.
    if (armed("OffsetFeatures.createInput.threeArgumentsOnly"))
      throw ArgumentError("createInput() takes 4 positional arguments but 5 were given");
    auto in = make(entities, distance, operation);
    // make() gives null when the "OffsetFeatures.createInput" switch is set.
    if (in) in->isChainSelection(isChainSelection);
    return in;
  }
  Ptr<OffsetFeatureInput> createInput(const Ptr<Base>& entities, const Ptr<ValueInput>& distance,
                                      FeatureOperations operation) override {
    return make(entities, distance, operation);
  }
  Ptr<OffsetFeature> add(const Ptr<OffsetFeatureInput>& in) override {
    auto o = ours<WbOffsetInput>(in);
    facesOf(st_, o->faces);
    return perform([&](Mutation& m) { doOffset(st_, m, o->faces, o->distance); });
  }

 private:
  Ptr<OffsetFeatureInput> make(const Ptr<Base>& entities, const Ptr<ValueInput>& distance,
                               FeatureOperations operation) {
    if (operation != FeatureOperations::NewBodyFeatureOperation)
      throw ArgumentError("this host offsets faces into new bodies only");
    auto in = std::make_shared<WbOffsetInput>();
    in->faces = entities;
    in->distance = tolOf(distance);
    return input<OffsetFeatureInput>("createInput", in);
  }
};

// Adds the surface collections to a component's features and passes base and form features on to
// `base_`. The collections made here are new on each call; they hold no features themselves, so
// two of them show the same timeline.
class WbComponentFeatures : public Features {
 public:
  WbComponentFeatures(std::shared_ptr<DesignState> st, Ptr<Features> base) : st_(std::move(st)), base_(std::move(base)) {}
  Ptr<BaseFeatures> baseFeatures() override { return base_->baseFeatures(); }
  Ptr<FormFeatures> formFeatures() override { return base_->formFeatures(); }
  Ptr<StitchFeatures> stitchFeatures() override {
    return faulted("Features.stitchFeatures") ? nullptr : std::make_shared<WbStitchFeatures>(st_);
  }
  Ptr<UnstitchFeatures> unstitchFeatures() override {
    return faulted("Features.unstitchFeatures") ? nullptr : std::make_shared<WbUnstitchFeatures>(st_);
  }
  Ptr<SurfaceDeleteFaceFeatures> surfaceDeleteFaceFeatures() override {
    return faulted("Features.surfaceDeleteFaceFeatures") ? nullptr : std::make_shared<WbSurfaceDeleteFeatures>(st_);
  }
  Ptr<DeleteFaceFeatures> deleteFaceFeatures() override {
    return faulted("Features.deleteFaceFeatures") ? nullptr : std::make_shared<WbDeleteFaceFeatures>(st_);
  }
  Ptr<OffsetFeatures> offsetFeatures() override {
    return faulted("Features.offsetFeatures") ? nullptr : std::make_shared<WbOffsetFeatures>(st_);
  }
  Ptr<SplitFaceFeatures> splitFaceFeatures() override {
    return faulted("Features.splitFaceFeatures") ? nullptr : makeSplitFaceFeatures(st_);
  }

 private:
  std::shared_ptr<DesignState> st_;
  Ptr<Features> base_;
};

// ---- shells ---------------------------------------------------------------------------------

class WbShell : public BRepShell {
 public:
  WbShell(std::shared_ptr<DesignState> st, int bodyId, TopoDS_Shape shell)
      : st_(std::move(st)), bodyId_(bodyId), shell_(std::move(shell)) {}
  // Looks up the first face instead of the shell, because WbBody::shells() may have built the
  // shell itself and the body then does not contain it. A shell without faces is not valid.
  bool isValid() const override {
    TopExp_Explorer ex(shell_, TopAbs_FACE);
    return ex.More() && st_->holds(bodyId_, ex.Current());
  }
  Ptr<BRepFaces> faces() override {
    std::vector<Ptr<BRepFace>> items;
    // Faces for which the design gives no handle are left out, so the collection may be shorter
    // than the shell.
    for (TopExp_Explorer ex(shell_, TopAbs_FACE); ex.More(); ex.Next())
      if (auto f = st_->faceHandle(bodyId_, ex.Current())) items.push_back(f);
    return std::make_shared<WbCollection<BRepFaces, BRepFace>>("BRepFaces", std::move(items));
  }
  bool isClosed() override { return BRep_Tool::IsClosed(shell_); }

 private:
  std::shared_ptr<DesignState> st_;
  int bodyId_;
  TopoDS_Shape shell_;
};

}  // namespace

Ptr<Features> componentFeatures(const std::shared_ptr<DesignState>& state, Ptr<Features> base) {
  // No features to wrap, so none are returned; the wrapper calls `base_` without checking it.
  if (!base) return nullptr;
  return std::make_shared<WbComponentFeatures>(state, std::move(base));
}

// ---- body members ---------------------------------------------------------------------------

Ptr<BRepShells> WbBody::shells() {
  enter("BRepBody.shells");
  const BodyRecord& rec = record();
  std::vector<Ptr<BRepShell>> items;
  for (TopExp_Explorer ex(rec.shape, TopAbs_SHELL); ex.More(); ex.Next())
    items.push_back(std::make_shared<WbShell>(state_, bodyId_, ex.Current()));
  // A body can have faces without any shell around them, such as a single bare face; they are then
  // shown as one shell built for the purpose, whether or not they are connected.
  if (items.empty() && rec.faces.Extent() > 0) {
    std::vector<TopoDS_Shape> faces;
    for (int i = 1; i <= rec.faces.Extent(); ++i) faces.push_back(rec.faces.FindKey(i));
    items.push_back(std::make_shared<WbShell>(state_, bodyId_, makeShell(faces)));
  }
  return std::make_shared<WbCollection<BRepShells, BRepShell>>("BRepShells", std::move(items));
}

int WbBody::tempId() {
  enter("BRepBody.tempId");
  record();
  return bodyId_;
}

namespace {
Ptr<BRepBody> copyBody(WbBody& body, const std::string& member) {
  if (faulted(member)) return nullptr;
  const BodyRecord& rec = body.record();
  TopoDS_Shape copy;
  try {
    // Copies the geometry as well, so that the new body shares nothing with this one.
    copy = kernelCall([&] { return BRepBuilderAPI_Copy(rec.shape, Standard_True).Shape(); });
  } catch (const Standard_Failure& f) {
    throw kernelError("the body could not be copied", f);
  }
  // Added under the same name and without a FeatureRecord, so the copy is not a feature that could
  // be deleted from the timeline.
  const int id = body.state()->addBody(copy, rec.name);
  return body.state()->bodyHandle(id);
}
}  // namespace

Ptr<BRepBody> WbBody::copyToComponent(const Ptr<Component>& target) {
  auto comp = std::dynamic_pointer_cast<WbComponent>(target);
  // Checked before copyBody() asks for the switch, so a refused target does not use it up. Null
  // and components of another design are both refused.
  if (!comp || comp->state() != state_) throw ArgumentError("copyToComponent: a component of this design");
  return copyBody(*this, "BRepBody.copyToComponent");
}

Ptr<BRepBody> WbBody::copy() { return copyBody(*this, "BRepBody.copy"); }

}  // namespace platform::workbench
