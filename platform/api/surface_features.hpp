#pragma once
// Modelling features that take faces out of bodies and put bodies together again: Unstitch,
// Stitch, Surface Delete, Delete Face and Offset, with the inputs and values they take.
//
// Every collection offers the call forms host versions differ in; a form a host does not offer
// throws ArgumentError. A feature made by one of them lies on the design's timeline: deleting it
// (deleteMe) gives the bodies it changed back their shapes and entity tokens and removes the
// bodies it made. Lengths are centimetres.
//
// Called only on the host's user-interface thread, as every host interface is (core.hpp).
#include <string>

#include "platform/api/brep.hpp"
#include "platform/api/features.hpp"
#include "platform/api/geometry_types.hpp"
#include "platform/api/value_input.hpp"

namespace platform {

// How a feature's result meets the bodies already there.
enum class FeatureOperations {
  JoinFeatureOperation,
  CutFeatureOperation,
  IntersectFeatureOperation,
  NewBodyFeatureOperation,
  NewComponentFeatureOperation,
};

// ---- Unstitch: faces leave their bodies as surface bodies of their own ----------------------

class UnstitchFeature : public Feature {
 public:
  std::string objectType() const override;
};

class UnstitchFeatureInput {
 public:
  virtual ~UnstitchFeatureInput() = default;
};

class UnstitchFeatures : public Collection<UnstitchFeature> {
 public:
  // `faces`: a face or an ObjectCollection of faces (of one or several bodies).
  virtual Ptr<UnstitchFeature> add(const Ptr<Base>& faces, bool isChainSelection) = 0;
  virtual Ptr<UnstitchFeature> add(const Ptr<Base>& faces) = 0;
  virtual Ptr<UnstitchFeatureInput> createInput(const Ptr<Base>& faces, bool isChainSelection) = 0;
  virtual Ptr<UnstitchFeature> add(const Ptr<UnstitchFeatureInput>& input) = 0;
};

// ---- Stitch: surface bodies joined along coincident edges ------------------------------------

class StitchFeature : public Feature {
 public:
  std::string objectType() const override;
};

class StitchFeatureInput {
 public:
  virtual ~StitchFeatureInput() = default;
};

class StitchFeatures : public Collection<StitchFeature> {
 public:
  // `entities`: an ObjectCollection of bodies or of faces.
  virtual Ptr<StitchFeatureInput> createInput(const Ptr<Base>& entities, const Ptr<ValueInput>& tolerance,
                                              FeatureOperations operation) = 0;
  virtual Ptr<StitchFeatureInput> createInput(const Ptr<Base>& entities, const Ptr<ValueInput>& tolerance) = 0;
  virtual Ptr<StitchFeature> add(const Ptr<StitchFeatureInput>& input) = 0;
  virtual Ptr<StitchFeature> add(const Ptr<Base>& entities, const Ptr<ValueInput>& tolerance) = 0;
  virtual Ptr<StitchFeature> add(const Ptr<Base>& entities) = 0;
};

// ---- Surface Delete: faces removed, the opening left open -----------------------------------

class SurfaceDeleteFaceFeature : public Feature {
 public:
  std::string objectType() const override;
};

class SurfaceDeleteFaceFeatureInput {
 public:
  virtual ~SurfaceDeleteFaceFeatureInput() = default;
};

class SurfaceDeleteFaceFeatures : public Collection<SurfaceDeleteFaceFeature> {
 public:
  // `faces`: a face or an ObjectCollection of faces.
  virtual Ptr<SurfaceDeleteFaceFeature> add(const Ptr<Base>& faces) = 0;
  virtual Ptr<SurfaceDeleteFaceFeature> add(const Ptr<SurfaceDeleteFaceFeatureInput>& input) = 0;
  virtual Ptr<SurfaceDeleteFaceFeatureInput> createInput(const Ptr<Base>& faces) = 0;
  virtual Ptr<SurfaceDeleteFaceFeatureInput> createInputFromFaces(const Ptr<Base>& faces) = 0;
};

// ---- Delete Face: faces removed, the opening healed unless told otherwise --------------------

class DeleteFaceFeature : public Feature {
 public:
  std::string objectType() const override;
};

class DeleteFaceFeatureInput {
 public:
  virtual ~DeleteFaceFeatureInput() = default;
  // Whether the neighbouring faces are extended to close the opening; two names for one flag.
  virtual bool isHeal() = 0;
  virtual bool isHeal(bool value) = 0;
  virtual bool heal() = 0;
  virtual bool heal(bool value) = 0;
};

class DeleteFaceFeatures : public Collection<DeleteFaceFeature> {
 public:
  // A face or an ObjectCollection of faces, with the command's default (healing).
  virtual Ptr<DeleteFaceFeature> add(const Ptr<Base>& faces) = 0;
  virtual Ptr<DeleteFaceFeature> add(const Ptr<DeleteFaceFeatureInput>& input) = 0;
  virtual Ptr<DeleteFaceFeatureInput> createInput(const Ptr<Base>& faces, bool isHeal) = 0;
  virtual Ptr<DeleteFaceFeatureInput> createInput(const Ptr<Base>& faces) = 0;
};

// ---- Offset: faces copied at a distance ----------------------------------------------------

class OffsetFeature : public Feature {
 public:
  std::string objectType() const override;
};

class OffsetFeatureInput {
 public:
  virtual ~OffsetFeatureInput() = default;
  virtual bool isChainSelection() = 0;
  virtual bool isChainSelection(bool value) = 0;
};

class OffsetFeatures : public Collection<OffsetFeature> {
 public:
  // `entities`: an ObjectCollection of faces. A host that takes only the three-argument form
  // throws ArgumentError for the four-argument one.
  virtual Ptr<OffsetFeatureInput> createInput(const Ptr<Base>& entities, const Ptr<ValueInput>& distance,
                                              FeatureOperations operation, bool isChainSelection) = 0;
  virtual Ptr<OffsetFeatureInput> createInput(const Ptr<Base>& entities, const Ptr<ValueInput>& distance,
                                              FeatureOperations operation) = 0;
  virtual Ptr<OffsetFeature> add(const Ptr<OffsetFeatureInput>& input) = 0;
};

}  // namespace platform
