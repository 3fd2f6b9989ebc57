/*
 * Reads OBJ text into polygon meshes and keeps the bodies made from them, with the base features
 * that can own them, in one state per store. An import runs from MeshBodies.add through
 * read_obj_mesh and, unless merging is switched on, connected_pieces, and ends as body objects
 * listed in that state. The collections handed out are views over the same state, so a change made
 * through one shows in the others. The state owns bodies and features strongly and they point back
 * weakly. A base feature must be in edit before an import may target it. Saving and restoring roll
 * values back on the same objects.
 */
#include "platform/workbench/mesh_bodies.hpp"
#include "platform/workbench/surface_features.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/workbench/brep_impl.hpp"
#include "platform/workbench/design.hpp"
#include "platform/workbench/faults.hpp"
#include "platform/workbench/forms.hpp"
#include "platform/workbench/kernel.hpp"
#include "platform/workbench/disjoint_sets.hpp"

namespace platform::workbench {

// ---------------------------------------------------------------- OBJ reading

namespace {

// Factors that bring file coordinates to centimetres: a 25 mm edge becomes 2.5 and a 2 inch edge
// 5.08.
double unit_scale(MeshUnits units) {
  switch (units) {
    case MeshUnits::MillimeterMeshUnit: return 0.1;
    case MeshUnits::CentimeterMeshUnit: return 1.0;
    case MeshUnits::MeterMeshUnit: return 100.0;
    case MeshUnits::InchMeshUnit: return 2.54;
    case MeshUnits::FootMeshUnit: return 30.48;
  }
  // Reached for a value outside the enumerators; coordinates are then taken as they stand.
  return 1.0;
}

// Line ends are not listed because the reader has already cut the text at them.
bool space(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The tokens are views into the caller's buffer, so that buffer must outlive them.
std::vector<std::string_view> tokens_of(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && space(line[i])) ++i;
    const std::size_t s = i;
    while (i < line.size() && !space(line[i])) ++i;
    // Blanks at the end of a line leave i equal to s, and no empty token is made.
    if (i > s) out.push_back(line.substr(s, i - s));
  }
  return out;
}

// The whole token has to be a number: "1.5" passes, while "1.5mm" stops parsing before the end and
// throws. std::from_chars ignores the locale, so a decimal point reads the same on every machine,
// but it refuses a leading plus, which is stepped over first.
double number(std::string_view t, const std::string& path) {
  double v = 0.0;
  const char* first = t.data();
  if (!t.empty() && *first == '+') ++first;
  auto r = std::from_chars(first, t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) {
    throw HostError("mesh file " + path + " holds a coordinate that is not a number: " +
                    std::string(t));
  }
  return v;
}

}  // namespace

// Keeps the vertex and face records and passes over the rest, such as normals and groups. Face
// corners are collected first and range-checked after the last line, because a face may name a
// vertex that the file defines further down. The faces returned are zero-based, have at least
// three corners and stay within the node list, which connected_pieces relies on.
ObjMesh read_obj_mesh(const std::string& path, MeshUnits units) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw HostError("cannot read mesh file: " + path);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw HostError("cannot read mesh file: " + path);

  const double scale = unit_scale(units);
  ObjMesh mesh;
  std::vector<std::vector<long long>> raw_faces;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    const auto tokens = tokens_of(std::string_view(text).substr(pos, end - pos));
    // With CR LF ends the next round starts on the LF and finds an empty line, which is skipped.
    // After a last line without an end, pos passes the size and the loop stops.
    pos = end + 1;
    if (tokens.empty()) continue;
    if (tokens[0] == "v") {
      // The record name and three coordinates make four tokens; further values on the line are
      // ignored.
      if (tokens.size() < 4) throw HostError("mesh file " + path + " has a short vertex record");
      mesh.nodes.push_back({number(tokens[1], path) * scale, number(tokens[2], path) * scale,
                            number(tokens[3], path) * scale});
    } else if (tokens[0] == "f") {
      if (tokens.size() < 4) throw HostError("mesh file " + path + " has a face of fewer than three corners");
      std::vector<long long> face;
      for (std::size_t k = 1; k < tokens.size(); ++k) {
        // Keeps the vertex part of a corner: "7/2/5" gives "7". Without a slash, find returns npos
        // and substr takes the whole token.
        const std::string_view head = tokens[k].substr(0, tokens[k].find('/'));
        long long idx = 0;
        auto r = std::from_chars(head.data(), head.data() + head.size(), idx);
        // Zero is refused here because OBJ counts vertices from 1 forwards and from -1 backwards.
        if (head.empty() || r.ec != std::errc() || r.ptr != head.data() + head.size() || idx == 0) {
          throw HostError("mesh file " + path + " has a bad face corner: " + std::string(tokens[k]));
        }
        // A negative index counts back from the vertices read so far, so it must be resolved now
        // and not after the loop. With 8 vertices read, -1 becomes 8 and -8 becomes 1; -9 becomes
        // 0 and fails the range check below.
        if (idx < 0) idx = static_cast<long long>(mesh.nodes.size()) + idx + 1;
        face.push_back(idx);
      }
      raw_faces.push_back(std::move(face));
    }
  }
  const auto n = static_cast<long long>(mesh.nodes.size());
  for (const auto& f : raw_faces) {
    std::vector<int> face;
    for (long long idx : f) {
      if (idx < 1 || idx > n) {
        throw HostError("mesh file " + path + " names vertex " + std::to_string(idx) + " of " +
                        std::to_string(n));
      }
      face.push_back(static_cast<int>(idx - 1));
    }
    mesh.faces.push_back(std::move(face));
  }
  return mesh;
}

// Splits a mesh into groups of faces linked through shared node indices. Two nodes at the same
// position but with different indices do not link their faces. Nodes that no face uses are left
// out, so a mesh without faces gives no pieces. Each face needs at least one corner, since f[0] is
// read unchecked.
std::vector<ObjMesh> connected_pieces(const ObjMesh& mesh) {
  DisjointSets sets(mesh.nodes.size());
  for (const auto& f : mesh.faces)
    for (std::size_t k = 1; k < f.size(); ++k) sets.unite(f[0], f[k]);
  // Pieces in order of their first face; each keeps its nodes in file order.
  std::vector<ObjMesh> pieces;
  std::unordered_map<int, std::size_t> piece_of_root;
  std::vector<std::size_t> face_piece;
  for (const auto& f : mesh.faces) {
    // pieces.size() is the number the next new piece will get. try_emplace stores it when the root
    // is new and otherwise returns the number already held, so the map and the vector stay in
    // step.
    auto [it, fresh] = piece_of_root.try_emplace(sets.find(f[0]), pieces.size());
    if (fresh) pieces.emplace_back();
    face_piece.push_back(it->second);
  }
  // Holds three things in turn: -1 for a node no face uses, 0 as a mark that one does, and then
  // the node's index within its own piece.
  std::vector<int> new_index(mesh.nodes.size(), -1);
  std::vector<std::size_t> node_piece(mesh.nodes.size(), 0);
  for (std::size_t k = 0; k < mesh.faces.size(); ++k)
    for (int v : mesh.faces[k]) {
      new_index[static_cast<std::size_t>(v)] = 0;
      node_piece[static_cast<std::size_t>(v)] = face_piece[k];
    }
  for (std::size_t v = 0; v < mesh.nodes.size(); ++v) {
    if (new_index[v] < 0) continue;
    ObjMesh& piece = pieces[node_piece[v]];
    // The index is the piece's size before the push. For faces {0,1,2} and {3,4,5}, node 4 becomes
    // node 1 of the second piece. Walking nodes in ascending order is what keeps the file order.
    new_index[v] = static_cast<int>(piece.nodes.size());
    piece.nodes.push_back(mesh.nodes[v]);
  }
  for (std::size_t k = 0; k < mesh.faces.size(); ++k) {
    std::vector<int> face;
    for (int v : mesh.faces[k]) face.push_back(new_index[static_cast<std::size_t>(v)]);
    pieces[face_piece[k]].faces.push_back(std::move(face));
  }
  return pieces;
}

// One set of switches for the whole process, made on first use, so a change affects imports into
// every design.
MeshImportSwitches& MeshImportSwitches::instance() {
  static MeshImportSwitches switches;
  return switches;
}

// ---------------------------------------------------------------- bodies and features

class WbMeshBody;
class WbBaseFeature;

// The collections share this state through shared_ptr, while bodies and features hold it weakly,
// which avoids an ownership cycle. An object kept by a caller can therefore outlive the store.
struct MeshStore::State {
  // Asked anew at each use, so a changed design type counts from the next call. It may be empty,
  // and callers test for that.
  std::function<DesignTypes()> design_type;
  std::vector<std::shared_ptr<WbMeshBody>> bodies;
  std::vector<std::shared_ptr<WbBaseFeature>> base_features;
  // Source of the numbers in feature names. Deleting a feature does not lower it, so a number is
  // not given out twice unless a restore winds it back.
  int features_made = 0;
  // Plain imports that made bodies in a parametric design (each one timeline item).
  int direct_imports = 0;
  // The component's Form features (forms.hpp).
  std::function<Ptr<FormFeatures>()> form_features;
};

namespace {

// A fixed list holding its own references: later imports or deletions do not change its length. An
// index past the end gives null.
class ListOf : public MeshBodyList {
 public:
  explicit ListOf(std::vector<Ptr<MeshBody>> items) : items_(std::move(items)) {}
  std::size_t count() const override { return items_.size(); }
  Ptr<MeshBody> item(std::size_t i) const override { return i < items_.size() ? items_[i] : nullptr; }

 private:
  std::vector<Ptr<MeshBody>> items_;
};

// Sorts faces by corner count on each request. Faces of five or more corners are counted but
// appear in neither index list.
class WbPolygonMesh : public PolygonMesh {
 public:
  explicit WbPolygonMesh(ObjMesh m) : mesh_(std::move(m)) {}
  int nodeCount() override { return static_cast<int>(mesh_.nodes.size()); }
  // Flat x, y, z values: node k occupies positions 3k to 3k+2, in centimetres.
  std::vector<double> nodeCoordinatesAsDouble() override {
    std::vector<double> out;
    out.reserve(mesh_.nodes.size() * 3);
    for (const auto& p : mesh_.nodes) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  int triangleCount() override { return corners(3); }
  int quadCount() override { return corners(4); }
  int polygonCount() override {
    return static_cast<int>(std::count_if(mesh_.faces.begin(), mesh_.faces.end(),
                                          [](const auto& f) { return f.size() > 4; }));
  }
  std::vector<int> triangleNodeIndices() override { return indices(3); }
  std::vector<int> quadNodeIndices() override { return indices(4); }

 private:
  int corners(std::size_t n) const {
    return static_cast<int>(std::count_if(mesh_.faces.begin(), mesh_.faces.end(),
                                          [n](const auto& f) { return f.size() == n; }));
  }
  // Corners of the matching faces laid end to end in face order, so with n = 3 the second triangle
  // starts at position 3.
  std::vector<int> indices(std::size_t n) const {
    std::vector<int> out;
    for (const auto& f : mesh_.faces)
      if (f.size() == n) out.insert(out.end(), f.begin(), f.end());
    return out;
  }
  ObjMesh mesh_;
};

// Compares raw addresses so that an object can take itself off a list with this. The erased entry
// may be the last reference, so the caller must hold one of its own while the object is still in
// use.
template <class T>
void erase_ptr(std::vector<std::shared_ptr<T>>& v, const T* p) {
  v.erase(std::remove_if(v.begin(), v.end(), [p](const auto& q) { return q.get() == p; }), v.end());
}

}  // namespace

// Deleting a body lowers valid_ and takes it off the lists, but the object and its mesh live on
// while someone holds them. That lets a restore revive the same object, and callers' pointers to
// it work again.
class WbMeshBody : public MeshBody {
 public:
  WbMeshBody(std::weak_ptr<MeshStore::State> store, std::weak_ptr<WbBaseFeature> feature,
             std::string name, ObjMesh mesh, bool shown)
      : store_(std::move(store)),
        feature_(std::move(feature)),
        name_(std::move(name)),
        bulb_(shown),
        visible_(shown),
        selectable_(shown),
        mesh_(std::make_shared<WbPolygonMesh>(std::move(mesh))) {}

  bool isValid() const override { return valid_; }
  std::string entityToken() const override { return "meshbody:" + std::to_string(serial()); }

  std::string name() override { return name_; }
  bool name(const std::string& value) override {
    if (!writable("MeshBody.name")) return false;
    name_ = value;
    return true;
  }
  bool isLightBulbOn() override { return bulb_; }
  bool isLightBulbOn(bool value) override {
    if (!writable("MeshBody.isLightBulbOn")) return false;
    bulb_ = value;
    return true;
  }
  bool isVisible() override { return valid_ && bulb_ && visible_; }
  // Showing a body also lights its bulb, as isVisible() needs both. Hiding it leaves the bulb
  // alone: from bulb off, setting true and then false ends with the bulb on and the body hidden.
  bool isVisible(bool value) override {
    if (!writable("MeshBody.isVisible")) return false;
    visible_ = value;
    if (value) bulb_ = true;
    return true;
  }
  bool isSelectable() override { return selectable_; }
  bool isSelectable(bool value) override {
    if (!writable("MeshBody.isSelectable")) return false;
    selectable_ = value;
    return true;
  }
  bool deleteMe() override;
  // Null after deletion, although mesh_ is kept for a possible restore.
  Ptr<PolygonMesh> polygonMesh() override { return valid_ ? mesh_ : nullptr; }
  Ptr<BaseFeature> baseFeature() override;

  // Drops the body from the design (no fault switch; used by its base feature).
  void remove();

  // The body's own values, for a transaction to put back.
  struct Memo {
    // The mesh is not recorded because it does not change after construction.
    std::weak_ptr<WbBaseFeature> feature;
    std::string name;
    bool valid, bulb, visible, selectable;
  };
  Memo memo() const { return {feature_, name_, valid_, bulb_, visible_, selectable_}; }
  void recall(const Memo& m) {
    feature_ = m.feature;
    name_ = m.name;
    valid_ = m.valid;
    bulb_ = m.bulb;
    visible_ = m.visible;
    selectable_ = m.selectable;
  }

 private:
  // Throws for an armed Throw fault; false for Fail or Empty, or a deleted body.
  bool writable(const std::string& member) {
    if (enter(member)) return false;
    return valid_;
  }
  std::weak_ptr<MeshStore::State> store_;
  // Weak because the feature holds its bodies strongly; two strong links would keep both alive for
  // good. Empty for a body imported without a base feature.
  std::weak_ptr<WbBaseFeature> feature_;
  std::string name_;
  bool valid_ = true;
  bool bulb_, visible_, selectable_;
  std::shared_ptr<WbPolygonMesh> mesh_;
};

class WbBaseFeature : public BaseFeature, public std::enable_shared_from_this<WbBaseFeature> {
 public:
  WbBaseFeature(std::weak_ptr<MeshStore::State> store, std::string name)
      : store_(std::move(store)), name_(std::move(name)) {}

  bool isValid() const override { return valid_; }
  std::string entityToken() const override { return "basefeature:" + std::to_string(serial()); }
  std::string name() override { return name_; }
  bool name(const std::string& value) override {
    if (enter("BaseFeature.name") || !valid_) return false;
    name_ = value;
    return true;
  }
  // Succeeds again on a feature already in edit, whereas finishEdit fails when no edit is open.
  // Calls do not nest: one finishEdit ends the edit however often it was started.
  bool startEdit() override {
    if (enter("BaseFeature.startEdit")) return false;
    if (!valid_) return false;
    editing_ = true;
    return true;
  }
  bool finishEdit() override {
    if (enter("BaseFeature.finishEdit")) return false;
    if (!valid_ || !editing_) return false;
    editing_ = false;
    return true;
  }
  bool isEditing() override { return valid_ && editing_; }
  Ptr<MeshBodyList> meshBodies() override {
    std::vector<Ptr<MeshBody>> items(bodies_.begin(), bodies_.end());
    return std::make_shared<ListOf>(std::move(items));
  }
  bool deleteMe() override {
    if (enter("BaseFeature.deleteMe")) return false;
    if (!valid_) return false;
    // Works on a copy because each remove() calls release(), which erases from bodies_ and would
    // invalidate the loop's iterators. The copy also keeps each body alive until its remove() has
    // returned.
    const auto held = bodies_;
    for (const auto& b : held) b->remove();
    bodies_.clear();
    valid_ = false;
    editing_ = false;
    // Left to the end, since the list may hold the last reference to this feature if the caller
    // has none.
    if (auto s = store_.lock()) erase_ptr(s->base_features, this);
    return true;
  }

  // Records one side of the link. The body gets its pointer to the feature in its constructor, so
  // both must name the same pair.
  void adopt(const std::shared_ptr<WbMeshBody>& body) { bodies_.push_back(body); }

  struct Memo {
    std::string name;
    bool valid, editing;
    std::vector<std::shared_ptr<WbMeshBody>> bodies;
  };
  Memo memo() const { return {name_, valid_, editing_, bodies_}; }
  void recall(const Memo& m) {
    name_ = m.name;
    valid_ = m.valid;
    editing_ = m.editing;
    bodies_ = m.bodies;
  }
  void release(const WbMeshBody* body) { erase_ptr(bodies_, body); }
  std::weak_ptr<MeshStore::State> store() const { return store_; }

 private:
  std::weak_ptr<MeshStore::State> store_;
  std::string name_;
  bool valid_ = true;
  bool editing_ = false;
  std::vector<std::shared_ptr<WbMeshBody>> bodies_;
};

// A second call does nothing. feature_ is left set, so a deleted body still names its feature
// while that feature exists. Both lists may let go of the body here, so the caller must hold a
// reference.
void WbMeshBody::remove() {
  if (!valid_) return;
  valid_ = false;
  if (auto s = store_.lock()) erase_ptr(s->bodies, this);
  if (auto f = feature_.lock()) f->release(this);
}

bool WbMeshBody::deleteMe() {
  if (enter("MeshBody.deleteMe")) return false;
  if (!valid_) return false;
  remove();
  return true;
}

Ptr<BaseFeature> WbMeshBody::baseFeature() { return feature_.lock(); }

namespace {

// A view over the shared list: indices shift down when an earlier feature is deleted.
class WbBaseFeatures : public BaseFeatures {
 public:
  explicit WbBaseFeatures(std::shared_ptr<MeshStore::State> s) : s_(std::move(s)) {}
  std::size_t count() const override { return s_->base_features.size(); }
  Ptr<BaseFeature> item(std::size_t i) const override {
    return i < s_->base_features.size() ? s_->base_features[i] : nullptr;
  }
  Ptr<BaseFeature> add() override {
    if (enter("BaseFeatures.add")) return nullptr;
    // A store without a design type callback is treated as parametric.
    if (s_->design_type && s_->design_type() != DesignTypes::ParametricDesignType) {
      throw HostError("base features exist only in a parametric design");
    }
    // The counter is raised before use, so the first feature is "Base Feature1".
    auto f = std::make_shared<WbBaseFeature>(s_, "Base Feature" + std::to_string(++s_->features_made));
    s_->base_features.push_back(f);
    return f;
  }

 private:
  std::shared_ptr<MeshStore::State> s_;
};

class WbFeatures : public Features {
 public:
  explicit WbFeatures(std::shared_ptr<MeshStore::State> s) : s_(std::move(s)) {}
  Ptr<BaseFeatures> baseFeatures() override { return std::make_shared<WbBaseFeatures>(s_); }
  Ptr<FormFeatures> formFeatures() override {
    if (enter("Features.formFeatures")) return nullptr;
    if (!s_->form_features) throw HostError("Features.formFeatures: no Form features here");
    return s_->form_features();
  }

 private:
  std::shared_ptr<MeshStore::State> s_;
};

// Reading count or item under a fault that does not throw looks like an empty collection: 0 or
// null.
class WbMeshBodies : public MeshBodies {
 public:
  explicit WbMeshBodies(std::shared_ptr<MeshStore::State> s) : s_(std::move(s)) {}
  std::size_t count() const override {
    if (enter("MeshBodies.count")) return 0;
    return s_->bodies.size();
  }
  Ptr<MeshBody> item(std::size_t i) const override {
    if (enter("MeshBodies.item")) return nullptr;
    return i < s_->bodies.size() ? s_->bodies[i] : nullptr;
  }

  // The order of checks matters: an armed fault comes first, then the base feature, then the
  // switch that yields nothing, and then the file. Bodies are added after the whole file has been
  // read, so a file that fails to parse leaves the store unchanged.
  Ptr<MeshBodyList> add(const std::string& fullFilename, MeshUnits units,
                        const Ptr<BaseFeature>& baseFeature) override {
    if (auto f = enter("MeshBodies.add")) {
      // An Empty fault gives null, while another fault that does not throw gives a list with no
      // bodies; callers have to cope with both.
      if (*f == FaultKind::Empty) return nullptr;
      return std::make_shared<ListOf>(std::vector<Ptr<MeshBody>>{});
    }
    std::shared_ptr<WbBaseFeature> feature;
    if (baseFeature) {
      feature = std::dynamic_pointer_cast<WbBaseFeature>(baseFeature);
      // The cast turns away other implementations of BaseFeature, and comparing states turns away
      // features of another store, including one already gone.
      if (!feature || feature->store().lock() != s_) {
        throw HostError("the base feature belongs to another component");
      }
      if (!feature->isEditing()) throw HostError("the base feature is not being edited");
    }
    MeshImportSwitches& sw = MeshImportSwitches::instance();
    // Each such import uses up one count. The file is not opened, so a missing file raises no
    // error here. Imports into a base feature neither use nor lower the count.
    if (!feature && sw.direct_adds_yielding_nothing > 0) {
      --sw.direct_adds_yielding_nothing;
      return std::make_shared<ListOf>(std::vector<Ptr<MeshBody>>{});
    }
    ObjMesh mesh = read_obj_mesh(fullFilename, units);
    std::vector<ObjMesh> pieces;
    if (sw.merge_components) {
      // A file of vertices without faces makes no body either way. Merged import keeps nodes that
      // no face uses, whereas splitting drops them.
      if (!mesh.faces.empty()) pieces.push_back(std::move(mesh));
    } else {
      pieces = connected_pieces(mesh);
    }
    // Counted once per file, however many bodies it gives, and not for a file that gave none. An
    // import into a base feature is not counted because the feature is itself a timeline item.
    if (!feature && !pieces.empty() && s_->design_type &&
        s_->design_type() == DesignTypes::ParametricDesignType) {
      ++s_->direct_imports;
    }
    const std::string stem = std::filesystem::path(fullFilename).stem().string();
    std::vector<Ptr<MeshBody>> made;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
      // "bracket.obj" gives "bracket" for a single piece, and "bracket (1)" to "bracket (3)" for
      // three.
      std::string name = pieces.size() == 1 ? stem : stem + " (" + std::to_string(k + 1) + ")";
      auto body = std::make_shared<WbMeshBody>(s_, feature, std::move(name), std::move(pieces[k]),
                                               !sw.initially_hidden);
      s_->bodies.push_back(body);
      if (feature) feature->adopt(body);
      made.push_back(body);
    }
    return std::make_shared<ListOf>(std::move(made));
  }

 private:
  std::shared_ptr<MeshStore::State> s_;
};

}  // namespace

// The form_features callback starts empty and has to be set through the state afterwards; until
// then Features.formFeatures throws.
std::shared_ptr<MeshStore> MeshStore::create(std::function<DesignTypes()> design_type) {
  auto store = std::shared_ptr<MeshStore>(new MeshStore());
  store->state_ = std::make_shared<State>();
  store->state_->design_type = std::move(design_type);
  return store;
}

Ptr<MeshBodies> MeshStore::meshBodies() { return std::make_shared<WbMeshBodies>(state_); }
Ptr<Features> MeshStore::features() { return std::make_shared<WbFeatures>(state_); }

std::vector<Ptr<BaseFeature>> MeshStore::liveBaseFeatures() const {
  return {state_->base_features.begin(), state_->base_features.end()};
}

// Two base features and one direct import give 3. Deleting a directly imported body does not lower
// the count.
int MeshStore::timelineItems() const {
  return static_cast<int>(state_->base_features.size()) + state_->direct_imports;
}

namespace {
// The strong references keep objects deleted after the save alive, so that a restore can bring
// back those same objects.
struct MeshStoreSaved {
  std::vector<std::pair<std::shared_ptr<WbMeshBody>, WbMeshBody::Memo>> bodies;
  std::vector<std::pair<std::shared_ptr<WbBaseFeature>, WbBaseFeature::Memo>> features;
  // Every body and feature the store held at the time, deleted ones included, so that ones
  // made later can be told apart.
  int features_made = 0;
  int direct_imports = 0;
};
}  // namespace

// Handed out as a void pointer so callers need not know the record's type; shared_ptr still
// remembers how to destroy it.
std::shared_ptr<const void> MeshStore::save() const {
  auto saved = std::make_shared<MeshStoreSaved>();
  for (const auto& b : state_->bodies) saved->bodies.emplace_back(b, b->memo());
  for (const auto& f : state_->base_features) saved->features.emplace_back(f, f->memo());
  saved->features_made = state_->features_made;
  saved->direct_imports = state_->direct_imports;
  return saved;
}

// Newcomers are retired first, while the lists still show them, and the lists are then rebuilt
// from the record. The argument must come from save(), as the cast does not check it; null leaves
// the store as it is.
void MeshStore::restore(const std::shared_ptr<const void>& saved_any) {
  const auto* saved = static_cast<const MeshStoreSaved*>(saved_any.get());
  if (!saved) return;
  // Bodies and features that are not in the record were made since: they end as deleted.
  auto kept_body = [&](const WbMeshBody* b) {
    for (const auto& [p, m] : saved->bodies)
      if (p.get() == b) return true;
    return false;
  };
  auto kept_feature = [&](const WbBaseFeature* f) {
    for (const auto& [p, m] : saved->features)
      if (p.get() == f) return true;
    return false;
  };
  // A copy, because remove() erases from the state's own list during the loop.
  const auto bodies_now = state_->bodies;
  for (const auto& b : bodies_now)
    if (!kept_body(b.get())) b->remove();
  const auto features_now = state_->base_features;
  for (const auto& f : features_now) {
    if (kept_feature(f.get())) continue;
    // Ends the feature by rewriting its values instead of calling deleteMe(), which could be
    // stopped by an armed fault. Its name stays readable to anyone still holding it.
    WbBaseFeature::Memo gone = f->memo();
    gone.valid = false;
    gone.editing = false;
    gone.bodies.clear();
    f->recall(gone);
  }
  // Rebuilding from the record brings back deleted bodies and the saved order; recall() makes them
  // valid again.
  state_->bodies.clear();
  for (const auto& [b, m] : saved->bodies) {
    b->recall(m);
    state_->bodies.push_back(b);
  }
  state_->base_features.clear();
  for (const auto& [f, m] : saved->features) {
    f->recall(m);
    state_->base_features.push_back(f);
  }
  // Winding the counter back makes names repeat: saved at 2, a feature made and rolled back was
  // "Base Feature3", and so is the next one.
  state_->features_made = saved->features_made;
  state_->direct_imports = saved->direct_imports;
}

// ---------------------------------------------------------------- the design's members

std::shared_ptr<MeshStore> DesignState::meshStore() {
  // Made on first use and then kept, so all callers share one store.
  if (!meshStore_) {
    // The design owns the store and the store owns these callbacks, so capturing a strong pointer
    // would keep the design alive for good.
    std::weak_ptr<DesignState> self = weak_from_this();
    meshStore_ = MeshStore::create([self] {
      auto s = self.lock();
      // Once the design is gone, its type reads as parametric instead of failing.
      return s ? s->designType : DesignTypes::ParametricDesignType;
    });
    meshStore_->state()->form_features = [self]() -> Ptr<FormFeatures> {
      auto s = self.lock();
      if (!s) throw HostError("Features.formFeatures: the design is closed");
      return FormStore::of(s)->collection();
    };
  }
  return meshStore_;
}

Ptr<MeshBodies> WbComponent::meshBodies() {
  if (faulted("Component.meshBodies")) return nullptr;
  return state()->meshStore()->meshBodies();
}

// A fault that does not throw gives null, as in meshBodies(); otherwise the store's features are
// passed on together with the design state.
Ptr<Features> WbComponent::features() {
  if (faulted("Component.features")) return nullptr;
  return componentFeatures(state(), state()->meshStore()->features());
}

// The result of enter() is dropped, so a Fail or Empty fault still returns the real type; a Throw
// fault does interrupt the call.
DesignTypes WorkbenchDesign::designType() {
  enter("Design.designType");
  return state()->designType;
}

// Changes the type alone: existing bodies, base features and the import count stay. The store sees
// the new value at its next question.
void WorkbenchDesign::designType(DesignTypes value) { state()->designType = value; }

}  // namespace platform::workbench
