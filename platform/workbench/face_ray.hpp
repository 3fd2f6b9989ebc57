#pragma once
// The crossings of a line with one trimmed face, as the kernel's face intersector
// (IntCurvesFace_Intersector, with its boundary tolerances) finds and classifies them, for a
// face that is asked about many lines.
//
// The kernel's intersector keeps the sampled surface and the trim classifier at the face's
// smallest boundary tolerance from one line to the next, but a crossing outside that trim is
// classified again at the largest boundary tolerance by a classifier it builds anew for every
// line: on a face with many edges of unequal tolerances that rebuild costs far more than the
// intersection itself. This one finds the same crossings of the same sampled surface and keeps
// both classifiers, so each line costs the intersection and the look-ups alone; the answers are
// the kernel's, point for point.
#include <IntCurveSurface_TransitionOnCurve.hxx>
#include <TopAbs_State.hxx>
#include <TopoDS_Face.hxx>
#include <gp_Lin.hxx>
#include <gp_Pnt.hxx>

#include <memory>
#include <vector>

namespace platform::workbench {

class FaceRay {
 public:
  // `tolerance`: the band, in the face's parameters, within which a point counts as on its
  // trim (the intersector's own tolerance).
  FaceRay(const TopoDS_Face& face, double tolerance);
  ~FaceRay();
  FaceRay(const FaceRay&) = delete;
  FaceRay& operator=(const FaceRay&) = delete;

  struct Crossing {
    double u, v, w;  // surface parameters and the parameter along the line
    gp_Pnt at;
    IntCurveSurface_TransitionOnCurve transition;
    TopAbs_State state;  // IN, or ON (on the trim within its tolerance)
  };

  // The crossings of `line` with the face between the line parameters [from, to], by
  // increasing parameter along the line; false when the intersection could not be computed.
  bool perform(const gp_Lin& line, double from, double to, std::vector<Crossing>& out);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::workbench
