// How gtest prints the plain values that tests compare, so that a failure shows the numbers rather
// than the bytes: vectors, matrices (row by row) and output vertices.
#pragma once

#include <cstdint>
#include <ostream>

#include "fbx/scene/scene_types.h"
#include "mesh/mesh.h"

namespace fbxbake::detail {

inline void PrintTo(const Vec3& v, std::ostream* out) {
  *out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}

inline void PrintTo(const Matrix4& m, std::ostream* out) {
  *out << "[";
  for (int r = 0; r < 4; ++r) {
    *out << (r == 0 ? "(" : " (");
    for (int c = 0; c < 4; ++c) *out << (c == 0 ? "" : ", ") << m(r, c);
    *out << ")";
  }
  *out << "]";
}

}  // namespace fbxbake::detail

// Beside the vertex, in the library's namespace, where gtest looks for it.
namespace fbxbake {

inline void PrintTo(const Vertex& v, std::ostream* out) {
  const auto list = [out](const auto& values) {
    *out << "(";
    for (size_t i = 0; i < values.size(); ++i) *out << (i == 0 ? "" : ", ") << +values[i];
    *out << ")";
  };
  *out << "{position ";
  list(v.position);
  *out << " normal ";
  list(v.normal);
  *out << " uv ";
  list(v.uv);
  *out << " weights ";
  list(v.weights);
  *out << " bones ";
  list(v.bones);
  *out << "}";
}

}  // namespace fbxbake
