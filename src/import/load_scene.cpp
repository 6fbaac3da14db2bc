// Loading a scene and converting its meshes.
#include <string_view>

#include "import/import.h"

namespace fbxbake {

void SendMaterialDiagnostics(const Scene& scene, Diagnostics& diagnostics) {
  for (size_t m = 0; m < scene.materials.size(); ++m) {
    // The text is sent once per failing material, without merging repeats: three materials without
    // an implementation give three identical lines.
    if (!MaterialHasCgfxImplementation(scene, static_cast<int32_t>(m))) {
      SendDiagnostic(diagnostics, kCgfxDiagnostic);
    }
  }
}

void PrepareAndConvertScene(const Scene& scene, std::vector<ConvertedMesh>& meshes,
                            Diagnostics& diagnostics) {
  SendMaterialDiagnostics(scene, diagnostics);
  // Results are appended, so the entries already present count too: 2 held and 3 in the scene
  // reserve room for 5.
  meshes.reserve(meshes.size() + scene.meshes.size());
  for (size_t m = 0; m < scene.meshes.size(); ++m) {
    // No worker is passed, so even a large mesh is welded on the calling thread, with the same
    // result.
    meshes.push_back(ConvertMesh(scene, static_cast<int32_t>(m), diagnostics));
  }
}

bool LoadScene(const std::string& path, Scene& scene, std::vector<ConvertedMesh>& meshes,
               Diagnostics& diagnostics, FbxError& error, uint64_t memoryLimit) {
  // Returning here leaves `meshes` and `diagnostics` untouched.
  if (!LoadFbxScene(path, scene, error, memoryLimit)) return false;
  PrepareAndConvertScene(scene, meshes, diagnostics);
  return true;
}

}  // namespace fbxbake
