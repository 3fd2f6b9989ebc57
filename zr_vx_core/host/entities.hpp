#pragma once
// Best-effort wrappers for reading and changing host bodies, features, faces and entities.
//
// Cosmetic writes (names, display state, selectability) swallow their failures; readers of
// names, tokens, owning bodies and collections return a fallback instead of failing. None of
// them keeps state between calls.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/api/geometry.hpp"
#include "platform/api/ui.hpp"
#include "zr_vx_core/host/safe_name.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core {

// ---- collections ------------------------------------------------------------------------------

// The items of a host collection as a new list: count() then item(0 .. count-1), each as
// returned (empty handles included). When any part of that read fails, the items read so far
// are dropped and the collection is iterated instead; when that fails too, or `coll` is empty,
// the list is empty. Never fails.
template <class C>
auto _iter_api_collection(const platform::Ptr<C>& coll) -> std::vector<decltype(coll->item(0))> {
  using Item = decltype(coll->item(0));
  std::vector<Item> out;
  if (!coll) return out;
  try {
    const std::size_t n = coll->count();
    for (std::size_t i = 0; i < n; ++i) out.push_back(coll->item(i));
    return out;
  } catch (...) {
    rethrow_interrupt();
    out.clear();
  }
  try {
    for (auto item : *coll) out.push_back(item);
  } catch (...) {
    rethrow_interrupt();
    out.clear();
  }
  return out;
}

// ---- names and display state ------------------------------------------------------------------

// Sets the body's name when the body is present and valid. Every failure is swallowed.
template <class B>
void _name_body(const platform::Ptr<B>& body, const std::string& name) {
  try {
    if (body && body->isValid()) body->name(name);
  } catch (...) {
    rethrow_interrupt();
  }
}

// Sets the feature's name when the feature is present; its validity is not read. Every failure
// is swallowed.
template <class F>
void _name_feature(const platform::Ptr<F>& feature, const std::string& name) {
  try {
    if (feature) feature->name(name);
  } catch (...) {
    rethrow_interrupt();
  }
}

namespace detail {
template <class P>
auto* deref(const P& handle) {
  if (!handle) throw platform::HostError("no object");
  return handle.get();
}
template <class Fn>
void swallow(Fn&& fn) {
  try {
    fn();
  } catch (...) {
    rethrow_interrupt();
  }
}
}  // namespace detail

// Light bulb on, visible, then selectable when `selectable`; each write guarded on its own (an
// empty handle fails each one quietly).
template <class B>
void _show_body(const platform::Ptr<B>& body, bool selectable = true) {
  detail::swallow([&] { detail::deref(body)->isLightBulbOn(true); });
  detail::swallow([&] { detail::deref(body)->isVisible(true); });
  if (selectable) detail::swallow([&] { detail::deref(body)->isSelectable(true); });
}

// Light bulb off, not visible, then not selectable when `lock`; each write guarded on its own.
template <class B>
void _hide_body(const platform::Ptr<B>& body, bool lock = false) {
  detail::swallow([&] { detail::deref(body)->isLightBulbOn(false); });
  detail::swallow([&] { detail::deref(body)->isVisible(false); });
  if (lock) detail::swallow([&] { detail::deref(body)->isSelectable(false); });
}

// The body's name as read (an empty name included); "Body" when it cannot be read.
template <class B>
std::string _body_name(const platform::Ptr<B>& body) {
  try {
    if (body) return body->name();
  } catch (...) {
    rethrow_interrupt();
  }
  return "Body";
}

// ---- tokens -----------------------------------------------------------------------------------

// The substitute key of an object whose token cannot be read: the decimal text of the object's
// serial number, which no other host object of the process ever gets. "0" for no object.
std::string _substitute_key(const platform::Ptr<platform::Base>& obj);

// The body's entityToken as the host returns it; the substitute key when it cannot be read.
// Never fails.
std::string _body_token(const platform::Ptr<platform::Base>& body);

// The entity's entityToken; an empty text when it is empty, absent or unreadable. Never fails.
std::string _entity_token(const platform::Ptr<platform::Base>& entity);

// ---- faces and bodies -------------------------------------------------------------------------

// The face's body, or an empty handle when it cannot be read. Never fails.
platform::Ptr<platform::BRepBody> _body_from_face(const platform::Ptr<platform::BRepFace>& face);

// The distinct bodies of the faces, in first-seen order, told apart by _body_token. Faces
// without a readable body contribute nothing.
std::vector<platform::Ptr<platform::BRepBody>> _unique_bodies_from_faces(
    const std::vector<platform::Ptr<platform::BRepFace>>& faces);

// The faces of the valid bodies, body after body, each body's faces in index order. A failure
// inside one body ends that body only; the faces it already gave stay.
std::vector<platform::Ptr<platform::BRepFace>> _faces_from_bodies(
    const std::vector<platform::Ptr<platform::BRepBody>>& bodies);

// A new host object collection holding the present items in order. Not guarded: a failure to
// create the collection or to add an item reaches the caller.
template <class T>
platform::Ptr<platform::ObjectCollection> _object_collection(
    const std::vector<platform::Ptr<T>>& items) {
  auto coll = platform::ObjectCollection::create();
  if (!coll) throw platform::HostError("ObjectCollection.create gave no collection");
  for (const auto& item : items) {
    if (item) coll->add(item);
  }
  return coll;
}
platform::Ptr<platform::ObjectCollection> _object_collection();

// ---- diagnostics ------------------------------------------------------------------------------

// One log entry "BODY INVENTORY [label]: rows" listing every body of the active design's root
// component as "name vis=True solid=False faces=6" (vis is the light bulb), rows joined by
// " | ", "none" without bodies, "<unreadable body>" for a body that cannot be read. Any other
// failure ends the call quietly without an entry.
void _log_body_inventory(const std::string& label);

// The user interface's active selections; throws HostError when the host gives no user
// interface or no selections.
inline platform::Ptr<platform::Selections> _active_selections(const platform::Ptr<platform::UserInterface>& ui) {
  return require_handle(require_handle(ui, "user interface")->activeSelections(), "active selections");
}

}  // namespace zr_vx_core
