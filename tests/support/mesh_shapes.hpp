// Triangle meshes of simple analytic shapes, for projection tests and benchmarks.
#pragma once

#include <array>
#include <cmath>
#include <vector>

namespace zrv_test {

struct TriMesh {
  std::vector<std::array<double, 3>> nodes;
  std::vector<long long> indices;
  long long tri_count() const { return static_cast<long long>(indices.size() / 3); }
};

// A latitude/longitude sphere of `radius` about `centre` with `stacks` x `slices` quads, each
// split in two (the pole rows keep their collapsed triangles out: they are skipped).
inline TriMesh sphere_mesh(double radius, int stacks, int slices,
                           std::array<double, 3> centre = {0.0, 0.0, 0.0}) {
  TriMesh m;
  const double pi = std::acos(-1.0);
  for (int s = 0; s <= stacks; ++s) {
    const double th = pi * s / stacks;
    for (int k = 0; k < slices; ++k) {
      const double ph = 2.0 * pi * k / slices;
      m.nodes.push_back({centre[0] + radius * std::sin(th) * std::cos(ph),
                         centre[1] + radius * std::sin(th) * std::sin(ph), centre[2] + radius * std::cos(th)});
    }
  }
  auto id = [&](int s, int k) { return static_cast<long long>(s * slices + (k % slices)); };
  for (int s = 0; s < stacks; ++s) {
    for (int k = 0; k < slices; ++k) {
      if (s != 0) m.indices.insert(m.indices.end(), {id(s, k), id(s + 1, k), id(s, k + 1)});
      if (s != stacks - 1) m.indices.insert(m.indices.end(), {id(s, k + 1), id(s + 1, k), id(s + 1, k + 1)});
    }
  }
  return m;
}

// A free-form patch z = f(x, y) over [0, size]^2 sampled on an n x n lattice of quads.
inline double patch_height(double x, double y) {
  return 0.8 * std::sin(0.9 * x) * std::cos(0.7 * y) + 0.05 * x * y - 0.3 * std::sin(1.7 * y + 0.4 * x);
}
inline TriMesh patch_mesh(double size, int n) {
  TriMesh m;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) {
      const double x = size * i / n, y = size * j / n;
      m.nodes.push_back({x, y, patch_height(x, y)});
    }
  auto id = [&](int j, int i) { return static_cast<long long>(j * (n + 1) + i); };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      m.indices.insert(m.indices.end(), {id(j, i), id(j, i + 1), id(j + 1, i + 1)});
      m.indices.insert(m.indices.end(), {id(j, i), id(j + 1, i + 1), id(j + 1, i)});
    }
  return m;
}

}  // namespace zrv_test
