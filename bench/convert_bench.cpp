// The whole conversion of a large skinned character next to loading it, phase by phase, at
// several sizes.
//
// Run (Release build):
//   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j2 --target
//   convert_bench
//   ./build/bench/convert_bench [--quads 1310000] [--scales 0.25,1,4] [--reps 3] [--dir /tmp]
//   [--settle 0] [--keep]
//
// For each scale it writes a binary FBX 7400 file with zlib arrays holding the character of
// character_scene.h at `scale` times --quads quads (40 bones, 600 frames), then, --reps times
// side by side, runs in a fresh process each (so that each has its own peak memory):
//   load      LoadFbxScene alone, on one thread: the reader's load
//   convert   the whole program (RunFbxbake) on the same file
//   write     the same number of bytes as the .smo, the .amo and the .oaf just written, spelled by
//             no one: a text pattern written to the three files at once (the mesh files on two
//             threads, as the conversion writes them) through the same output stream, each a
//             temporary file flushed to the disk, then renamed
// With --settle S, each child starts S seconds after the one before it ended. On a virtual machine
// that hands freed memory back to its host, memory a process freed moments ago is much cheaper to
// touch again than memory given back a few seconds earlier; children run back to back inherit
// whatever the one before freed (the write run the conversion's 1.4 GB at scale 4), and a pause
// of a few seconds puts every child on the same footing.
// The floor is load + write, run by run: what the conversion cannot go below, since it must read
// its input and get its outputs to the disk. It prints the medians of the wall seconds, the floor
// and the median of the ratio conversion / floor run by run (and conversion / load), and the peak
// resident memory of each. Then, in this process, the conversion step by step:
//   load         LoadFbxScene with the run's worker, as the program loads
//   weld         the material check, then every mesh triangulated and welded (WeldMesh)
//   spell        the .smo and the .amo spelled and written (AppendMesh), on two threads
//   animation    the .oaf
// and last the rate of the number formatter on the mesh's values (one core).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "character_scene.h"
#include "convert/convert.h"
#include "driver/driver.h"
#include "fbx/scene/scene.h"
#include "mesh/mesh.h"
#include "pipeline/pipeline.h"
#include "timing.h"
#include "writers/number_format.h"
#include "writers/text_file.h"
#include "writers/writers.h"

extern char** environ;

namespace {

using namespace fbxbake::detail;
using namespace fbxbake::detail::bench;
namespace fs = std::filesystem;

struct Settings {
  int64_t quads = CharacterShape{}.quads;
  std::vector<double> scales = {0.25, 1, 4};
  int reps = 3;
  int settleSeconds = 0;
  std::string dir;
  bool keep = false;
};

// ---- One step in a process of its own -----------------------------------------------------------

// The peak resident memory of this process in MB, from the kernel's high-water mark of its own
// address space. getrusage would not do in a spawned child: it counts the memory of the parent
// that spawned it, before the exec.
double PeakResidentMb() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return 0;
  char line[256];
  long kilobytes = 0;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::sscanf(line, "VmHWM: %ld kB", &kilobytes) == 1) break;
  }
  std::fclose(status);
  return static_cast<double>(kilobytes) / 1024.0;
}

// Writes `size` bytes of vertex-like text to `path` as the conversion writes a mesh file: in
// chunks of a few hundred kilobytes, then flushed to the disk and renamed into place.
bool WriteTextOfSize(const std::string& path, uintmax_t size) {
  std::string chunk;
  while (chunk.size() < 640 * 1024) chunk += "-0.12346 1.5 0.37183\r\n0.57735 -0.57735 0.57735\r\n";
  TextFile file;
  file.Open(path);
  for (uintmax_t left = size; left > 0;) {
    const size_t part = static_cast<size_t>(std::min<uintmax_t>(left, chunk.size()));
    file.AppendText(std::string_view(chunk).substr(0, part));
    left -= part;
  }
  return file.Finish();
}

// The three files of the conversion of `input`, written again with text of their sizes: the mesh
// files each on a thread of its own, then the animation frame file.
bool WriteOutputsAlone(const std::string& input) {
  const std::string base = input.substr(0, input.size() - 4);
  bool written[3] = {};
  {
    std::jthread smo(
        [&] { written[0] = WriteTextOfSize(base + ".copy.smo", fs::file_size(base + ".smo")); });
    written[1] = WriteTextOfSize(base + ".copy.amo", fs::file_size(base + ".amo"));
  }
  written[2] = WriteTextOfSize(base + ".copy.oaf", fs::file_size(base + ".oaf"));
  return written[0] && written[1] && written[2];
}

// The child's side: does the step once and prints its wall seconds and its peak memory.
int RunChild(const std::string& step, const std::string& input) {
  Seconds taken;
  if (step == "write") {
    bool written = false;
    taken = Time([&] { written = WriteOutputsAlone(input); });
    if (!written) return 1;
  } else if (step == "load") {
    Scene scene;
    FbxError error;
    taken = Time([&] { LoadFbxScene(input, scene, error); });
  } else {
    FILE* devNull = std::fopen("/dev/null", "r+");
    const char* arguments[] = {"fbxbake", input.c_str()};
    taken = Time([&] { RunFbxbake(arguments, {devNull, devNull, devNull}); });
  }
  std::printf("%.6f %.1f\n", taken.wall, PeakResidentMb());
  return 0;
}

struct ChildRun {
  double wall = 0;
  double peakMb = 0;
};

// Runs this program as `convert_bench --child STEP INPUT` and reads what it reports.
bool RunInChild(const std::string& step, const std::string& input, ChildRun& run) {
  int channel[2];
  if (::pipe(channel) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, channel[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, channel[0]);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string flag = "--child";
  std::vector<char*> argv = {self.data(), flag.data(), const_cast<char*>(step.c_str()),
                             const_cast<char*>(input.c_str()), nullptr};
  pid_t child = 0;
  const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(channel[1]);
  if (spawned != 0) {
    ::close(channel[0]);
    return false;
  }
  char text[64] = {};
  const ssize_t got = ::read(channel[0], text, sizeof(text) - 1);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  return std::sscanf(text, "%lf %lf", &run.wall, &run.peakMb) == 2;
}

// ---- Phases in this process ---------------------------------------------------------------------

struct Phase {
  const char* name;
  std::vector<double> wall{}, cpu{};
  void Add(Seconds s) {
    wall.push_back(s.wall);
    cpu.push_back(s.cpu);
  }
};

struct PhaseRun {
  Phase load{"load, with the worker"}, weld{"weld"}, spell{"spell and write .smo, .amo"},
      animation{"animation"};
  std::vector<float> values;  // every float of the first mesh's vertices, for the formatter rate
};

bool TimePhases(const std::string& input, const fs::path& folder, PhaseRun& run) {
  Worker worker;  // the run's second thread, as the program has it
  Scene scene;
  FbxError error;
  bool loaded = false;
  run.load.Add(Time([&] { loaded = LoadFbxScene(input, scene, error, kNoMemoryLimit, &worker); }));
  if (!loaded) {
    std::fprintf(stderr, "convert_bench: %s\n", error.message.c_str());
    return false;
  }
  Diagnostics diagnostics;
  std::vector<WeldedMesh> welded;
  run.weld.Add(Time([&] {
    SendMaterialDiagnostics(scene, diagnostics);
    for (size_t m = 0; m < scene.meshes.size(); ++m) {
      welded.push_back(WeldMesh(scene, static_cast<int32_t>(m), diagnostics, &worker));
    }
  }));
  TextFile smo, amo;
  smo.Open((folder / "phases.smo").string());
  amo.Open((folder / "phases.amo").string());
  run.spell.Add(Time([&] {
    const MeshFiles files{&smo, &amo, &worker};
    AppendMeshCount(files, welded.size());
    for (const WeldedMesh& mesh : welded) AppendMesh(files, MeshSourceOf(mesh));
    smo.Finish();
    amo.Finish();
  }));
  run.animation.Add(Time([&] {
    const TakeInfo* take = TakeAt(scene, 0);
    const int64_t frames = take == nullptr ? 0 : FrameCountOf(take->localStop, take->importOffset);
    std::vector<int32_t> meshes;
    for (const WeldedMesh& mesh : welded) meshes.push_back(mesh.sourceMesh);
    WriteAnimationFrameFile(FramesOf(scene, meshes, frames), (folder / "phases.oaf").string(),
                            diagnostics);
  }));
  if (run.values.empty() && !welded.empty()) {
    for (size_t v = 0; v < welded[0].vertexCorners.size(); ++v) {
      const fbxbake::Vertex vertex = WeldedVertex(welded[0], v);
      run.values.insert(run.values.end(), vertex.position.begin(), vertex.position.end());
      run.values.insert(run.values.end(), vertex.normal.begin(), vertex.normal.end());
      run.values.insert(run.values.end(), vertex.uv.begin(), vertex.uv.end());
      run.values.insert(run.values.end(), vertex.weights.begin(), vertex.weights.end());
    }
  }
  return true;
}

double FormatterRate(const std::vector<float>& values) {
  char buffer[kMaxFloatChars];
  size_t characters = 0;
  const Seconds taken = Time([&] {
    for (float value : values) characters += FormatFloat(value, buffer);
  });
  // The character count keeps the loop from being optimised away.
  return characters == 0 ? 0 : static_cast<double>(values.size()) / taken.cpu / 1e6;
}

// ---- One scale ----------------------------------------------------------------------------------

bool MeasureScale(const Settings& settings, double scale, const fs::path& folder) {
  CharacterShape shape;
  shape.quads = static_cast<int64_t>(static_cast<double>(settings.quads) * scale);
  const std::string input = (folder / ("character_x" + std::to_string(scale) + ".fbx")).string();
  if (!testing::WriteFile(input, testing::WriteBinaryScene(MakeCharacterScene(shape)))) {
    std::fprintf(stderr, "convert_bench: cannot write %s\n", input.c_str());
    return false;
  }
  std::vector<double> loads, converts, writes, floors, toFloor, toLoad, loadPeaks, convertPeaks;
  const auto runSettled = [&](const char* step, ChildRun& run) {
    if (settings.settleSeconds > 0) ::sleep(static_cast<unsigned>(settings.settleSeconds));
    return RunInChild(step, input, run);
  };
  for (int rep = 0; rep < settings.reps; ++rep) {
    ChildRun load, convert, write;
    if (!runSettled("load", load) || !runSettled("convert", convert) ||
        !runSettled("write", write)) {
      std::fprintf(stderr, "convert_bench: a child run failed on %s\n", input.c_str());
      return false;
    }
    loads.push_back(load.wall);
    converts.push_back(convert.wall);
    writes.push_back(write.wall);
    floors.push_back(load.wall + write.wall);
    toFloor.push_back(convert.wall / (load.wall + write.wall));
    toLoad.push_back(convert.wall / load.wall);
    loadPeaks.push_back(load.peakMb);
    convertPeaks.push_back(convert.peakMb);
  }
  PhaseRun phases;
  for (int rep = 0; rep < settings.reps; ++rep) {
    if (!TimePhases(input, folder, phases)) return false;
  }
  const std::string base = input.substr(0, input.size() - 4);
  const double outMb =
      static_cast<double>(fs::file_size(base + ".smo") + fs::file_size(base + ".amo") +
                          fs::file_size(base + ".oaf")) /
      1e6;

  std::printf("\nscale %g: %lld quads (%lld triangles), input %.1f MB, outputs %.1f MB\n", scale,
              static_cast<long long>(shape.quads), 2LL * shape.quads,
              static_cast<double>(fs::file_size(input)) / 1e6, outMb);
  std::printf("  separate processes, median of %d     wall s   peak MB", settings.reps);
  if (settings.settleSeconds > 0)
    std::printf("   (each %d s after the last)", settings.settleSeconds);
  std::printf("\n");
  std::printf("    load (LoadFbxScene, one thread)  %8.3f  %8.0f\n", Median(loads),
              Median(loadPeaks));
  std::printf("    whole conversion (RunFbxbake)    %8.3f  %8.0f\n", Median(converts),
              Median(convertPeaks));
  std::printf("    writing the outputs' bytes alone %8.3f\n", Median(writes));
  std::printf("    floor: load + writing            %8.3f\n", Median(floors));
  std::printf("    ratio conversion / floor         %8.2f x\n", Median(toFloor));
  std::printf("    ratio conversion / load          %8.2f x\n", Median(toLoad));
  std::printf("    per million triangles: load %.3f s, conversion %.3f s\n",
              Median(loads) / (2e-6 * static_cast<double>(shape.quads)),
              Median(converts) / (2e-6 * static_cast<double>(shape.quads)));
  std::printf("  phases in one process, median      wall s     CPU s\n");
  for (const Phase* phase : {&phases.load, &phases.weld, &phases.spell, &phases.animation}) {
    std::printf("    %-32s %8.3f  %8.3f\n", phase->name, Median(phase->wall), Median(phase->cpu));
  }
  std::printf("  FormatFloat, one core: %.1f M values/s\n", FormatterRate(phases.values));
  return true;
}

bool ParseSettings(int argc, char** argv, Settings& s) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--quads" && hasValue) {
      s.quads = std::atoll(argv[++i]);
    } else if (arg == "--scales" && hasValue) {
      s.scales.clear();
      for (std::string list = argv[++i]; !list.empty();) {
        const size_t comma = list.find(',');
        s.scales.push_back(std::atof(list.substr(0, comma).c_str()));
        list = comma == std::string::npos ? "" : list.substr(comma + 1);
      }
    } else if (arg == "--reps" && hasValue) {
      s.reps = std::atoi(argv[++i]);
    } else if (arg == "--settle" && hasValue) {
      s.settleSeconds = std::atoi(argv[++i]);
    } else if (arg == "--dir" && hasValue) {
      s.dir = argv[++i];
    } else if (arg == "--keep") {
      s.keep = true;
    } else {
      return false;
    }
  }
  for (double scale : s.scales) {
    if (!(scale > 0)) return false;
  }
  return s.quads >= 64 && s.reps > 0 && s.settleSeconds >= 0 && !s.scales.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--child") return RunChild(argv[2], argv[3]);
  Settings settings;
  if (!ParseSettings(argc, argv, settings)) {
    std::fprintf(stderr,
                 "usage: convert_bench [--quads N] [--scales S,S,...] [--reps N] [--dir DIR] "
                 "[--settle SECONDS] [--keep]\n");
    return 2;
  }
  const fs::path base = settings.dir.empty() ? fs::temp_directory_path() : fs::path(settings.dir);
  std::string pattern = (base / "convert_bench.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "convert_bench: cannot make a folder in %s\n", base.c_str());
    return 1;
  }
  const fs::path folder = pattern;
  bool measured = true;
  for (double scale : settings.scales) {
    measured = measured && MeasureScale(settings, scale, folder);
    std::fflush(stdout);
  }
  if (settings.keep) {
    std::printf("\nfiles kept in %s\n", folder.c_str());
  } else {
    fs::remove_all(folder);
  }
  return measured ? 0 : 1;
}
