/*
 * Cuts a body in place with a plane. The plane becomes a large square face, the kernel's splitter
 * cuts the body's shape with it, and the result goes with its history to the body's state. A
 * splitter failure is thrown before the state is asked to replace the shape.
 */
#include "platform/workbench/operations.hpp"

#include <BRepAlgoAPI_Splitter.hxx>
#include <BRepBuilderAPI_MakeFace.hxx>
#include <Standard_Failure.hxx>
#include <TopTools_ListOfShape.hxx>
#include <gp_Pln.hxx>

#include "platform/workbench/brep_impl.hpp"
#include "platform/workbench/kernel_signals.hpp"

namespace platform::workbench {

int splitBodyByPlane(const Ptr<BRepBody>& body, const Ptr<Point3D>& origin, const Ptr<Vector3D>& normal) {
  if (faulted("Workbench.splitBodyByPlane")) throw HostError("split failed");
  auto wb = std::dynamic_pointer_cast<WbBody>(body);
  if (!wb || !origin || !normal) throw ArgumentError("splitBodyByPlane: a workbench body, a point and a normal");
  BodyRecord& rec = wb->record();
  try {
    const auto [shape, history] = kernelCall([&] {
      // gp_Dir normalizes, so the length of the normal does not matter, but a zero vector has no
      // direction.
      const gp_Pln plane(gp_Pnt(origin->x(), origin->y(), origin->z()), gp_Dir(normal->x(), normal->y(), normal->z()));
      // The tool face reaches 1e4 each way from the origin within the plane; the cut extends no
      // further.
      const TopoDS_Face tool = BRepBuilderAPI_MakeFace(plane, -1e4, 1e4, -1e4, 1e4).Face();
      BRepAlgoAPI_Splitter splitter;
      TopTools_ListOfShape args, tools;
      args.Append(rec.shape);
      tools.Append(tool);
      splitter.SetArguments(args);
      splitter.SetTools(tools);
      splitter.Build();
      if (!splitter.IsDone() || splitter.HasErrors()) throw HostError("the kernel could not split the body");
      return std::make_pair(splitter.Shape(), splitter.History());
    });
    // Must be read before the replacement: 6 faces before and 11 after answer 5.
    const int before = rec.faces.Extent();
    wb->state()->replaceBodyShape(rec.id, shape, history);
    return wb->record().faces.Extent() - before;
  } catch (const Standard_Failure& f) {
    throw HostError(std::string("the kernel could not split the body: ") + f.GetMessageString());
  }
}

}  // namespace platform::workbench
