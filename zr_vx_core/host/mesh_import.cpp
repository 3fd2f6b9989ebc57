#include "zr_vx_core/host/mesh_import.hpp"

#include <fmt/format.h>

#include <stdexcept>

#include "zr_vx_core/host/entities.hpp"
#include "zr_vx_core/shell/absorb.hpp"
#include "zr_vx_core/shell/log.hpp"
#include "zr_vx_core/shell/handles.hpp"

namespace zr_vx_core {

namespace {

using platform::BaseFeature;
using platform::MeshBodyList;
using platform::Ptr;

bool has_bodies(const Ptr<MeshBodyList>& list) { return list && list->count() >= 1; }

// Deletes a base feature that holds no body, so that a failed fallback leaves no empty
// feature in the timeline. Never throws.
void discard_if_empty(const Ptr<BaseFeature>& feature) {
  try {
    const Ptr<MeshBodyList> inside = feature->meshBodies();
    if (inside && inside->count() == 0) feature->deleteMe();
  } catch (...) {
    rethrow_interrupt();
  }
}

template <class F>
void guarded(F&& f) {
  try {
    f();
  } catch (...) {
    rethrow_interrupt();
  }
}

}  // namespace

MeshImportResult _import_obj_as_mesh(const platform::Ptr<platform::Component>& root_comp,
                                     const platform::Ptr<platform::Design>& design,
                                     const std::string& obj_path, const std::string& name,
                                     const std::string& unit) {
  const platform::MeshUnits units = unit == "mm" ? platform::MeshUnits::MillimeterMeshUnit
                                                 : platform::MeshUnits::CentimeterMeshUnit;
  MeshImportRoute route = MeshImportRoute::direct;
  Ptr<MeshBodyList> list;

  try {
    list = require_handle(root_comp->meshBodies(), "mesh body collection")->add(obj_path, units);
  } catch (const std::exception& e) {
    rethrow_interrupt();
    _log(std::string("direct meshBodies.add failed, falling back to BaseFeature: ") + e.what());
    list = nullptr;
  }

  if (!has_bodies(list)) {
    route = MeshImportRoute::basefeature;
    if (require_handle(design, "design")->designType() == platform::DesignTypes::ParametricDesignType) {
      const Ptr<BaseFeature> feature =
          require_handle(require_handle(root_comp->features(), "feature collections")->baseFeatures(),
                   "base feature collection")
              ->add();
      if (!feature) throw std::runtime_error("BaseFeature creation failed");
      _name_feature(feature, name + "_BaseFeature");

      bool started = false;
      try {
        started = feature->startEdit();
      } catch (...) {
        discard_if_empty(feature);
        throw;
      }
      if (!started) {
        discard_if_empty(feature);
        throw std::runtime_error("BaseFeature.startEdit failed");
      }

      try {
        list = require_handle(root_comp->meshBodies(), "mesh body collection")->add(obj_path, units, feature);
      } catch (...) {
        // finishEdit runs either way; its own error would replace the import's.
        try {
          feature->finishEdit();
        } catch (...) {
          discard_if_empty(feature);
          throw;
        }
        discard_if_empty(feature);
        throw;
      }
      bool finished = false;
      try {
        finished = feature->finishEdit();
      } catch (...) {
        if (!has_bodies(list)) discard_if_empty(feature);
        throw;
      }
      // A refused finish leaves the design in the base feature's edit: the import has not
      // succeeded. The feature, which holds this import alone, is deleted with its bodies, so
      // that no edit stays open where the host does not take the run back either.
      if (!finished) {
        guarded([&] { feature->deleteMe(); });
        throw std::runtime_error("BaseFeature.finishEdit failed");
      }
      if (!has_bodies(list)) {
        discard_if_empty(feature);
        throw std::runtime_error("MeshBodies.add failed");
      }
    } else {
      list = require_handle(root_comp->meshBodies(), "mesh body collection")->add(obj_path, units);
    }
  }

  if (!has_bodies(list)) throw std::runtime_error("MeshBodies.add failed");

  const std::size_t n = list->count();
  for (std::size_t i = 0; i < n; ++i) {
    try {
      const Ptr<platform::MeshBody> body = list->item(i);
      if (!body) continue;
      if (!body->name(n == 1 ? name : fmt::format("{}_{:02d}", name, i + 1))) continue;
      guarded([&] { body->isLightBulbOn(true); });
      guarded([&] { body->isVisible(true); });
      guarded([&] { body->isSelectable(true); });
    } catch (...) {
      rethrow_interrupt();
    }
  }
  return MeshImportResult{list, route};
}

}  // namespace zr_vx_core
