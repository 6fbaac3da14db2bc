// The model file writers: the static mesh file (.smo), the skinned mesh file (.amo) and the
// animation frame file (.oaf).
//
// All three share one text convention: CR LF after every line, single spaces between values,
// counts and indices in plain decimal, and every float spelled by FormatFloat (five significant
// digits in the %g manner, a three-digit exponent). Each file is streamed into a temporary file
// beside its target and renamed over it only when complete, so a failed write never leaves a
// truncated file behind and never touches an existing one.
//
// A writer that cannot write its file sends "ファイル出力にエラーが発生しました" as a diagnostic,
// still goes through all of its work, and returns false.
#pragma once

#include <span>
#include <string>

#include "fbx/scene.h"
#include "mesh/mesh.h"

namespace fbxbake {

// Writes the mesh count, then per mesh its vertex count, three lines per vertex (position,
// normal, texture coordinate), its index count and one line of indices, each followed by a space.
bool WriteStaticMeshFile(std::span<const ConvertedMesh> meshes, const std::string& path,
                         Diagnostics& diagnostics);

// The same with two more lines per vertex: the four weights, and the four bone indices each
// followed by a space.
bool WriteSkinnedMeshFile(std::span<const ConvertedMesh> meshes, const std::string& path,
                          Diagnostics& diagnostics);

// Writes the frame count, then the smallest cluster count among the meshes that have a skin (0
// when none has one), then for every frame from 0 to frameCount - 1, every mesh with a skin and
// every cluster of its first skin, one line of the sixteen values of the cluster's bone matrix.
bool WriteAnimationFrameFile(const Scene& scene, std::span<const ConvertedMesh> meshes,
                             int64_t frameCount, const std::string& path,
                             Diagnostics& diagnostics);

}  // namespace fbxbake
