// The static and the skinned mesh files.
#include <string_view>

#include "writers/reported_file.h"
#include "writers/writers.h"

namespace fbxbake {
namespace {

template <size_t N>
void AppendFloats(TextFile& file, const std::array<float, N>& values) {
  for (size_t i = 0; i < N; ++i) {
    if (i > 0) file.AppendSpace();
    file.AppendFloat(values[i]);
  }
  file.EndLine();
}

bool WriteMeshFile(std::span<const ConvertedMesh> meshes, const std::string& path, bool skinned,
                   TextFile& file, Diagnostics& diagnostics) {
  const bool opened = OpenReported(file, path, diagnostics);
  file.AppendUnsigned(meshes.size());
  file.EndLine();
  for (const ConvertedMesh& mesh : meshes) {
    if (file.Failed()) break;
    file.AppendUnsigned(mesh.vertices.size());
    file.EndLine();
    for (const MeshVertex& vertex : mesh.vertices) {
      AppendFloats(file, vertex.position);
      AppendFloats(file, vertex.normal);
      AppendFloats(file, vertex.uv);
      if (skinned) {
        AppendFloats(file, vertex.weights);
        for (uint8_t bone : vertex.boneIndices) {
          file.AppendUnsigned(bone);
          file.AppendSpace();
        }
        file.EndLine();
      }
    }
    file.AppendUnsigned(mesh.indices.size());
    file.EndLine();
    for (uint32_t index : mesh.indices) {
      file.AppendUnsigned(index);
      file.AppendSpace();
    }
    file.EndLine();
  }
  return CompleteReported(file, opened, diagnostics);
}

}  // namespace

bool WriteStaticMeshFile(std::span<const ConvertedMesh> meshes, const std::string& path,
                         Diagnostics& diagnostics, TextFile* uncommitted) {
  return WriteCommitted(uncommitted, diagnostics, [&](TextFile& file) {
    return WriteMeshFile(meshes, path, /*skinned=*/false, file, diagnostics);
  });
}

bool WriteSkinnedMeshFile(std::span<const ConvertedMesh> meshes, const std::string& path,
                          Diagnostics& diagnostics, TextFile* uncommitted) {
  return WriteCommitted(uncommitted, diagnostics, [&](TextFile& file) {
    return WriteMeshFile(meshes, path, /*skinned=*/true, file, diagnostics);
  });
}

bool CommitOutput(TextFile& file, Diagnostics& diagnostics) {
  const bool completed = !file.Failed();
  const bool committed = file.Commit();
  if (completed && !committed) SendDiagnostic(diagnostics, kWriteErrorDiagnostic);
  return committed;
}

}  // namespace fbxbake
