#pragma once
// The open document: a product, cast to a design, with its root component and bodies.
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include <vector>

#include "platform/api/brep.hpp"
#include "platform/api/design_type.hpp"

namespace platform {

class CustomGraphicsGroups;
class Features;
class MeshBodies;
class Sketches;
class ConstructionPlane;

class Product : public Base {
 public:
  ~Product() override;
  virtual std::string productType() const = 0;
  std::string objectType() const override;
};

class Component : public Base {
 public:
  ~Component() override;
  virtual std::string name() = 0;
  virtual Ptr<BRepBodies> bRepBodies() = 0;
  // The component's mesh bodies (mesh_body.hpp) and timeline features (features.hpp).
  // A component that has none throws HostError.
  virtual Ptr<MeshBodies> meshBodies();
  virtual Ptr<Features> features();
  // The component's sketches and its XY construction plane (sketches.hpp). A component that
  // has none throws HostError.
  virtual Ptr<Sketches> sketches();
  virtual Ptr<ConstructionPlane> xYConstructionPlane();
  // The component's temporary custom graphics (custom_graphics.hpp). A component that has none
  // throws HostError.
  virtual Ptr<CustomGraphicsGroups> customGraphicsGroups();
  std::string objectType() const override;
};

// A group of consecutive timeline items, shown collapsed under its name.
class TimelineGroup : public Base {
 public:
  ~TimelineGroup() override;
  std::string objectType() const override;
  virtual std::string name() = 0;
  // False when the host refused the new name.
  virtual bool name(const std::string& value) = 0;
};

// The timeline's groups.
class TimelineGroups : public Base {
 public:
  ~TimelineGroups() override;
  std::string objectType() const override;
  virtual int count() = 0;
  virtual Ptr<TimelineGroup> item(int index) = 0;
  // Groups the items from `startIndex` to `endIndex`, both included. Throws HostError when the
  // host refuses (a range outside the timeline, items already grouped, an open edit session).
  virtual Ptr<TimelineGroup> add(int startIndex, int endIndex) = 0;
};

// The design's history of features, as far as the add-in reads it.
class Timeline : public Base {
 public:
  ~Timeline() override;
  std::string objectType() const override;
  // The number of items on the timeline.
  virtual int count() = 0;
  // The timeline's groups. The default throws HostError (a host without groups).
  virtual Ptr<TimelineGroups> timelineGroups();
};

class Design : public Product {
 public:
  ~Design() override;
  // The product as a design, or an empty handle when it is not one.
  static Ptr<Design> cast(const Ptr<Product>& product);
  std::string productType() const override;
  std::string objectType() const override;

  virtual Ptr<Component> rootComponent() = 0;
  // Every current entity that `token` names: the entity itself, or, after a modelling
  // operation split it, all its current descendants. Empty when nothing is left of it.
  virtual std::vector<Ptr<Base>> findEntityByToken(const std::string& token) = 0;
  // Whether the design records a timeline (parametric) or not (direct). A design that
  // cannot tell throws HostError.
  virtual DesignTypes designType();
  virtual void designType(DesignTypes value);
  // The design's timeline. A design without one throws HostError.
  virtual Ptr<Timeline> timeline();
  // The object being edited: a Form feature while its session is open, else the root
  // component. The default throws HostError.
  virtual Ptr<Base> activeEditObject();
};

}  // namespace platform
