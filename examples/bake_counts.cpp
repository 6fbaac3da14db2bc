// bake_counts FILE.fbx: bakes the file in this process and prints what the three files would hold.
#include <fbxbake/fbxbake.h>

#include <cstdio>

// Bakes in memory and sums vertices and indices over the meshes. Totals and diagnostics go to
// standard output, usage and bake errors to standard error, and the exit status tells a wrong call
// (2) from a failed bake (1).
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bake_counts FILE.fbx\n");
    return 2;
  }
  const fbxbake::BakeResult result = fbxbake::Bake(argv[1]);
  if (!result.ok()) {
    std::fprintf(stderr, "bake_counts: %s\n", result.error().message.c_str());
    return 1;
  }
  const fbxbake::BakedScene& scene = result.scene();
  size_t vertices = 0, triangles = 0;
  for (const fbxbake::BakedMesh& mesh : scene.meshes) {
    vertices += mesh.vertices.size();
    // Three indices make one triangle, so 36 of them count as 12.
    triangles += mesh.indices.size() / 3;
  }
  std::printf("fbxbake %s: %zu meshes, %zu vertices, %zu triangles, %lld frames, %zu matrices\n",
              fbxbake::Version(), scene.meshes.size(), vertices, triangles,
              static_cast<long long>(scene.frameCount), scene.matrices.size());
  // These lines come with a bake that succeeded and leave the exit status at 0.
  for (const fbxbake::Diagnostic& line : scene.diagnostics) {
    std::printf("  %s (mesh %d)\n", line.text.c_str(), line.mesh);
  }
  return 0;
}
