// How fast the record reader gets through large files, next to what the machine can do anyway.
//
// Run (Release build recommended):
//   cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DFBXBAKE_BENCH=ON
//   cmake --build build-bench -j2 --target read_records_bench
//   ./build-bench/bench/read_records_bench [--binary-mb 200] [--ascii-mb 100] [--reps 5]
//                                          [--dir /tmp] [--keep]
//
// It writes into a fresh temporary folder (a) a binary FBX whose zlib arrays hold at least
// --binary-mb MB of mesh-like data once inflated and (b) an ASCII FBX of about --ascii-mb MB,
// then times, several repetitions each, and prints medians of wall and CPU seconds, with
// throughputs per CPU second (MB = 10^6 bytes):
//   - reading the file's bytes (what `cat file > /dev/null` costs, page cache warm);
//   - binary: inflating the same arrays with zlib and with libdeflate, nothing else;
//     ASCII: converting every number of the file with std::from_chars, nothing else;
//   - the reader: OpenFbxFile, OpenMainSection, every block entered, every value and array read.
// and the ratio reader / zlib inflate in CPU time, which should stay within 1.5.
#include <libdeflate.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fbx/records/records.h"
#include "support/fbx_writer.h"
#include "timing.h"

namespace {

using namespace fbxbake::detail;
using namespace fbxbake::detail::testing;
using namespace fbxbake::detail::bench;

struct Settings {
  double binaryMb = 200;
  double asciiMb = 100;
  int reps = 5;
  std::string dir;
  bool keep = false;
};

// ---- Mesh-like content -----------------------------------------------------------------------

// A wavy grid: positions, per-corner normals and UVs stored as exporters do, doubles that came
// from singles, so they compress like real meshes rather than like noise or zeros.
FbxRecord GridGeometry(int64_t id, int side, double phase) {
  std::vector<double> vertices, normals, uvs;
  std::vector<int64_t> polygons, uvIndex;
  auto single = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      double u = x / double(side - 1), v = y / double(side - 1);
      double h = 0.1 * std::sin(6.0 * u + phase) * std::cos(5.0 * v - phase);
      vertices.insert(vertices.end(), {single(u * 2 - 1), single(h), single(v * 2 - 1)});
      uvs.insert(uvs.end(), {single(u), single(v)});
    }
  }
  for (int y = 0; y + 1 < side; ++y) {
    for (int x = 0; x + 1 < side; ++x) {
      int64_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
      // Triangles, the last corner of each stored as -(index + 1) to close the polygon.
      for (int64_t corner : {a, b, ~d, a, d, ~c}) polygons.push_back(corner);
      for (int64_t corner : {a, b, d, a, d, c}) {
        uvIndex.push_back(corner);
        double nx = single(-0.6 * std::cos(6.0 * double(corner % side) / side + phase));
        double nz = single(0.5 * std::sin(5.0 * double(corner / side) / side - phase));
        normals.insert(normals.end(), {nx, single(std::sqrt(1 - nx * nx - nz * nz)), nz});
      }
    }
  }
  return Rec("Geometry", {I64(id), Text("Geometry::grid" + std::to_string(id)), Text("Mesh")},
             {Rec("Vertices", {F64Array(std::move(vertices))}),
              Rec("PolygonVertexIndex", {I32Array(std::move(polygons))}),
              Rec("LayerElementNormal", {I32(0)},
                  {Rec("MappingInformationType", {Text("ByPolygonVertex")}),
                   Rec("ReferenceInformationType", {Text("Direct")}),
                   Rec("Normals", {F64Array(std::move(normals))})}),
              Rec("LayerElementUV", {I32(0)},
                  {Rec("MappingInformationType", {Text("ByPolygonVertex")}),
                   Rec("ReferenceInformationType", {Text("IndexToDirect")}),
                   Rec("UV", {F64Array(std::move(uvs))}),
                   Rec("UVIndex", {I32Array(std::move(uvIndex))})})});
}

// Bytes of array data in one grid: 3 + 2 doubles per vertex, 6 corners per cell with 3 doubles
// and 2 ints each.
double GridArrayBytes(int side) {
  double cells = double(side - 1) * (side - 1);
  return double(side) * side * 5 * 8 + cells * 6 * (3 * 8 + 2 * 4);
}

constexpr int kGridSide = 200;  // about 9 MB of array data per geometry

std::vector<FbxRecord> MeshScene(double arrayBytes, int side) {
  std::vector<FbxRecord> objects;
  for (double made = 0; made < arrayBytes; made += GridArrayBytes(side)) {
    objects.push_back(
        GridGeometry(1000 + int64_t(objects.size()), side, 0.1 * double(objects.size())));
  }
  return {Rec("Objects", {}, std::move(objects))};
}

void PrintHeading() {
  std::printf("  %-26s %9s %9s %15s %15s\n", "", "wall s", "cpu s", "file MB/s", "arrays MB/s");
}

void PrintRow(const char* what, Seconds t, double inputBytes, double arrayBytes) {
  std::printf("  %-26s %9.3f %9.3f %15.1f", what, t.wall, t.cpu, inputBytes / t.cpu / 1e6);
  if (arrayBytes > 0) {
    std::printf(" %15.1f\n", arrayBytes / t.cpu / 1e6);
  } else {
    std::printf(" %15s\n", "-");
  }
}

// Reads the whole file through a 1 MB buffer, as cat does.
size_t ReadWholeFile(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return 0;
  static std::vector<char> buffer(1 << 20);
  size_t total = 0;
  for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0;) total += n;
  std::fclose(file);
  return total;
}

std::vector<uint8_t> LoadFile(const std::string& path) {
  std::vector<uint8_t> bytes(std::filesystem::file_size(path));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr || std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    bytes.clear();
  }
  if (file != nullptr) std::fclose(file);
  return bytes;
}

// ---- The reader's walk -------------------------------------------------------------------------

struct WalkTotals {
  size_t records = 0;
  size_t values = 0;
  size_t arrayBytes = 0;
  size_t textBytes = 0;
  uint64_t checksum = 0;  // keeps scalar reads from being dropped
};

template <class T>
size_t Bytes(const std::vector<T>& v) {
  return v.size() * sizeof(T);
}

// ASCII arrays do not say their element type; the mesh records of these files do by their name.
bool HoldsIndices(std::string_view name) {
  return name == "PolygonVertexIndex" || name == "UVIndex";
}

// Reads the value under the cursor as its type code says; returns the bytes of array data.
size_t ReadValue(FbxReader& reader, std::string_view recordName, WalkTotals& totals) {
  switch (ValueTypeCode(reader)) {
    case 'b':
      return Bytes(ReadBoolArray(reader));
    case 'c':
      return Bytes(ReadByteArray(reader));
    case 'h':
      return Bytes(ReadInt16Array(reader));
    case 'i':
      return Bytes(ReadInt32Array(reader));
    case 'l':
      return Bytes(ReadInt64Array(reader));
    case 'f':
      return Bytes(ReadFloatArray(reader));
    case 'd':
      return Bytes(ReadDoubleArray(reader));
    case 'a':
      return HoldsIndices(recordName) ? Bytes(ReadInt32Array(reader))
                                      : Bytes(ReadDoubleArray(reader));
    case 'S':
      totals.textBytes += ReadText(reader).size();
      return 0;
    case 'R':
      totals.textBytes += ReadRaw(reader).size();
      return 0;
    case 'L':
    case 'I':
      totals.checksum += static_cast<uint64_t>(ReadInt64(reader));
      return 0;
    default:
      totals.checksum += static_cast<uint64_t>(ReadDouble(reader));
      return 0;
  }
}

bool WalkBlock(FbxReader& reader, WalkTotals& totals, FbxError& error) {
  return WalkRecords(reader, error, [&](std::string_view name, int) {
    ++totals.records;
    bool hadArray = false;
    for (int v = ValueCount(reader); v > 0; --v) {
      hadArray = hadArray || ValueTypeCode(reader) == 'a';
      totals.arrayBytes += ReadValue(reader, name, totals);
      ++totals.values;
    }
    return !hadArray;  // an ASCII array's block holds only its elements
  });
}

bool ReadEverything(const std::string& path, WalkTotals& totals) {
  FbxReader reader;
  FbxError error;
  totals = {};
  if (!OpenFbxFile(path, reader, error) || !OpenMainSection(reader, error) ||
      !WalkBlock(reader, totals, error)) {
    std::fprintf(stderr, "reader failed on %s: %s\n", path.c_str(), error.message.c_str());
    return false;
  }
  CloseSection(reader);
  return true;
}

// ---- Baselines ---------------------------------------------------------------------------------

struct StoredArray {
  size_t offset = 0;  // the compressed bytes
  size_t stored = 0;
  size_t inflated = 0;
};

uint32_t Load32(const std::vector<uint8_t>& bytes, size_t at) {
  uint32_t v;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// Every compressed array of the file, found through the writer's layout (one array per record).
std::vector<StoredArray> CompressedArrays(const std::vector<uint8_t>& file,
                                          const BinaryLayout& layout) {
  std::vector<StoredArray> arrays;
  for (const RecordLayout& record : layout.records) {
    size_t at = record.properties;
    if (at >= record.end || std::strchr("bchilfd", file[at]) == nullptr) continue;
    size_t element = std::strchr("bc", file[at])   ? 1
                     : file[at] == 'h'             ? 2
                     : std::strchr("if", file[at]) ? 4
                                                   : 8;
    if (file[at + 5] != 1) continue;
    arrays.push_back({at + 13, Load32(file, at + 9), Load32(file, at + 1) * element});
  }
  return arrays;
}

size_t ZlibInflateAll(const std::vector<uint8_t>& file, const std::vector<StoredArray>& arrays) {
  size_t total = 0;
  for (const StoredArray& a : arrays) {
    std::unique_ptr<uint8_t[]> out(new uint8_t[a.inflated]);  // not zero-filled, like a reader's
    uLongf size = static_cast<uLongf>(a.inflated);
    if (uncompress(out.get(), &size, file.data() + a.offset, static_cast<uLong>(a.stored)) !=
        Z_OK) {
      return 0;
    }
    total += size;
  }
  return total;
}

size_t LibdeflateInflateAll(const std::vector<uint8_t>& file,
                            const std::vector<StoredArray>& arrays) {
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  size_t total = 0;
  for (const StoredArray& a : arrays) {
    std::unique_ptr<uint8_t[]> out(new uint8_t[a.inflated]);
    size_t size = 0;
    if (libdeflate_zlib_decompress(inflater, file.data() + a.offset, a.stored, out.get(),
                                   a.inflated, &size) != LIBDEFLATE_SUCCESS) {
      total = 0;
      break;
    }
    total += size;
  }
  libdeflate_free_decompressor(inflater);
  return total;
}

// Every number of the text converted on its own: digits, signs, points and exponents.
size_t ParseAllNumbers(const std::vector<uint8_t>& file, double& sum) {
  const char* p = reinterpret_cast<const char*>(file.data());
  const char* end = p + file.size();
  size_t count = 0;
  while (p < end) {
    if ((*p >= '0' && *p <= '9') || *p == '-') {
      double v = 0;
      auto result = std::from_chars(p, end, v);
      if (result.ec == std::errc()) {
        sum += v;
        ++count;
        p = result.ptr;
        continue;
      }
    }
    ++p;
  }
  return count;
}

// ---- Runs --------------------------------------------------------------------------------------

bool RunBinary(const Settings& settings, const std::string& path) {
  std::printf("binary file: generating...\n");
  std::fflush(stdout);
  BinaryWriteOptions options;
  options.version = 7500;
  BinaryLayout layout;
  {
    std::vector<uint8_t> file =
        WriteBinaryFbx(MeshScene(settings.binaryMb * 1e6, kGridSide), options, &layout);
    if (!WriteFile(path, file)) return false;
  }
  std::vector<uint8_t> file = LoadFile(path);
  std::vector<StoredArray> arrays = CompressedArrays(file, layout);
  double arrayBytes = 0;
  for (const StoredArray& a : arrays) arrayBytes += double(a.inflated);
  double fileBytes = double(file.size());
  std::printf("binary file: %.1f MB, %.1f MB of array data in %zu zlib arrays\n", fileBytes / 1e6,
              arrayBytes / 1e6, arrays.size());
  PrintHeading();

  Seconds readFile = TimeMedian(settings.reps, [&] { ReadWholeFile(path); });
  PrintRow("read file (cat)", readFile, fileBytes, 0);
  Seconds zlib = TimeMedian(settings.reps, [&] {
    if (ZlibInflateAll(file, arrays) != size_t(arrayBytes)) std::fprintf(stderr, "zlib failed\n");
  });
  PrintRow("zlib inflate only", zlib, fileBytes, arrayBytes);
  Seconds deflate = TimeMedian(settings.reps, [&] {
    if (LibdeflateInflateAll(file, arrays) != size_t(arrayBytes)) {
      std::fprintf(stderr, "libdeflate failed\n");
    }
  });
  PrintRow("libdeflate inflate only", deflate, fileBytes, arrayBytes);
  WalkTotals totals;
  bool ok = true;
  Seconds reader = TimeMedian(settings.reps, [&] { ok = ReadEverything(path, totals) && ok; });
  if (!ok) return false;
  PrintRow("reader (open, walk, read)", reader, fileBytes, double(totals.arrayBytes));
  std::printf("  reader: %zu records, %zu values, %.1f MB of array data\n", totals.records,
              totals.values, double(totals.arrayBytes) / 1e6);
  std::printf("  reader / zlib inflate: %.2fx   reader / libdeflate inflate: %.2fx\n\n",
              reader.cpu / zlib.cpu, reader.cpu / deflate.cpu);
  return true;
}

bool RunAscii(const Settings& settings, const std::string& path) {
  std::printf("ASCII file: generating...\n");
  std::fflush(stdout);
  AsciiWriteOptions options;
  // About 2.3 bytes of text per byte of array data for these grids.
  if (!WriteFile(path,
                 WriteAsciiFbx(MeshScene(settings.asciiMb * 1e6 / 2.3, kGridSide), options))) {
    return false;
  }
  std::vector<uint8_t> file = LoadFile(path);
  double fileBytes = double(file.size());
  std::printf("ASCII file: %.1f MB\n", fileBytes / 1e6);
  PrintHeading();

  Seconds readFile = TimeMedian(settings.reps, [&] { ReadWholeFile(path); });
  PrintRow("read file (cat)", readFile, fileBytes, 0);
  double sum = 0;
  size_t numbers = 0;
  Seconds parse = TimeMedian(settings.reps, [&] { numbers = ParseAllNumbers(file, sum); });
  PrintRow("from_chars every number", parse, fileBytes, 0);
  WalkTotals totals;
  bool ok = true;
  Seconds reader = TimeMedian(settings.reps, [&] { ok = ReadEverything(path, totals) && ok; });
  if (!ok) return false;
  PrintRow("reader (open, walk, read)", reader, fileBytes, double(totals.arrayBytes));
  std::printf("  reader: %zu records, %zu values, %.1f MB of array data; %zu numbers in the text\n",
              totals.records, totals.values, double(totals.arrayBytes) / 1e6, numbers);
  std::printf("  reader / from_chars: %.2fx\n\n", reader.cpu / parse.cpu);
  return true;
}

bool ParseArguments(int argc, char** argv, Settings& settings) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--binary-mb" && hasValue) {
      settings.binaryMb = std::atof(argv[++i]);
    } else if (arg == "--ascii-mb" && hasValue) {
      settings.asciiMb = std::atof(argv[++i]);
    } else if (arg == "--reps" && hasValue) {
      settings.reps = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--dir" && hasValue) {
      settings.dir = argv[++i];
    } else if (arg == "--keep") {
      settings.keep = true;
    } else {
      std::fprintf(stderr,
                   "usage: %s [--binary-mb N] [--ascii-mb N] [--reps N] [--dir D] [--keep]\n",
                   argv[0]);
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!ParseArguments(argc, argv, settings)) return 2;
  std::string base =
      settings.dir.empty() ? std::filesystem::temp_directory_path().string() : settings.dir;
  std::string pattern = base + "/read_records_bench.XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot create a folder in %s\n", base.c_str());
    return 1;
  }
  std::string folder = pattern;
  bool ok = (settings.binaryMb <= 0 || RunBinary(settings, folder + "/mesh_binary.fbx")) &&
            (settings.asciiMb <= 0 || RunAscii(settings, folder + "/mesh_ascii.fbx"));
  if (settings.keep) {
    std::printf("files kept in %s\n", folder.c_str());
  } else {
    std::filesystem::remove_all(folder);
  }
  return ok ? 0 : 1;
}
