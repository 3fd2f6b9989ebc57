// A face read by its outer trim loop: the loop's edges in loop order as polylines sampled from
// the host's curve evaluators, each with a text key that is the same for one BRep edge seen
// from any face of a run, so that an edge shared by two faces is sampled once and carries one
// key. BRep vertices get stable keys of the same kind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/api/brep.hpp"
#include "zr_vx_core/blocks/insertion_map.hpp"
#include "zr_vx_core/blocks/polyline_fractions.hpp"

namespace zr_vx_core {

// One kept coedge of a face's outer loop: the edge's key and its polyline in the direction
// in which the loop runs (at least two points, consecutive points more than 1e-12 cm apart).
struct OuterLoopEdge {
  std::string edge_key;
  Polyline3 points;
};

// Run containers, owned by the caller and shared by every face of one run. The cache holds
// each edge's polyline in the edge's own direction (start vertex to end vertex), written once
// when the key is first met (also when empty) and never overwritten.
using EdgePolylineCache = InsertionMap<std::string, Polyline3>;
using EdgeObjectMap = InsertionMap<std::string, platform::Ptr<platform::BRepEdge>>;

// The number of coedges of the face's outer loop; 0 when there is none or anything fails.
std::int64_t _face_outer_edge_count_v1751(const platform::Ptr<platform::BRepFace>& face);

// The polyline of one edge from its start vertex to its end vertex (strokes at a fifth of the
// tolerance, exact vertex positions at the ends, repeated points removed, a parameter resample
// when the strokes under-sample a curved edge); empty when the edge cannot be sampled.
Polyline3 _edge_polyline_v1751(const platform::Ptr<platform::BRepEdge>& edge, double tol_cm);

// The edge's entityToken, else "tid:<body token>:<tempId>", else "idx:<fallback_index>".
std::string _edge_key_v1751(const platform::Ptr<platform::BRepEdge>& edge, std::int64_t fallback_index);

// The vertex's entityToken, else "tid:<body token>:<tempId>", else
// "geo:<body token>:<x>:<y>:<z>" (12 significant digits), else `fallback`. An absent vertex
// gives `fallback`.
std::string _vertex_key_v1751(const platform::Ptr<platform::BRepVertex>& vertex, const std::string& fallback);

// The outer loop of the face as keyed edge polylines in loop order; fills the containers.
// Empty when the face has no outer loop or anything fails during the walk.
std::vector<OuterLoopEdge> _face_outer_edges_v1751(const platform::Ptr<platform::BRepFace>& face, double tol_cm,
                                                   EdgePolylineCache& edge_cache, std::int64_t& counter,
                                                   EdgeObjectMap& edge_objects);

}  // namespace zr_vx_core
