#pragma once
// Splitter surfaces through a cut: transient host bodies (never in the design) that a Split
// Face feature takes as its tool. A ruled strip sweeps the cut both ways along one direction;
// a normal ribbon offsets every cut point both ways along the surface normal there, so that it
// stays perpendicular to the surface where the cut wraps around curved faces.
#include <vector>

#include "platform/api/split_face.hpp"
#include "zr_vx_core/host/cut_job.hpp"

namespace zr_vx_core {

struct WirePair {
  platform::Ptr<platform::BRepBody> body;
  platform::Ptr<platform::BRepWire> wire;
};

// The transient wire of the polyline shifted by `offset`: one line per segment longer than
// 1e-10 cm. Fails with "split wire has no non-zero segments", "TemporaryBRep wire creation
// failed" or "TemporaryBRep wire body contains no wire".
WirePair _wire_from_offset_polyline_v152(const platform::Ptr<platform::TemporaryBRepManager>& manager,
                                         const std::vector<Vec3>& points, const Vec3& offset);

// The strip ruled between the cut shifted by +span and by -span along `direction` (any
// length; zero gives Z), span = max(diag x 0.15, length x 0.12, mesh_tol x 30, 0.05) cm.
platform::Ptr<platform::BRepBody> _create_ruled_splitter_v152(const CutJobView& job, const std::vector<Vec3>& points,
                                                              const Vec3& direction);

// The ribbon ruled between the cut offset by +span and by -span along its smoothed normals,
// span = max(length x 0.22, mesh_tol x 30, 0.08) x max(span_scale, 0.05) cm. Normals are
// turned to agree with the one before; a missing one takes the previous one or Z.
platform::Ptr<platform::BRepBody> _create_normal_ribbon_splitter_v161(const CutJobView& job,
                                                                      const std::vector<Vec3>& points,
                                                                      double span_scale = 1.0);

}  // namespace zr_vx_core
