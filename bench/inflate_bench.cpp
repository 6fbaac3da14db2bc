// The two inflaters the reader can be built with, side by side on the same mesh-like arrays.
//
// Run from a Release build (Linux), or under Wine from the Windows build:
//   ./build/bench/inflate_bench [--mb 200] [--reps 7]
//   wine64 build-windows/bench/inflate_bench.exe [--mb 200] [--reps 7]
//
// It compresses arrays the way exporters store them (zlib streams of doubles that came from
// singles, and of polygon indices), then inflates all of them with zlib's uncompress and with
// libdeflate, alternating the two in every repetition so that both see the same machine load,
// and prints the median CPU seconds of each and the ratio zlib / libdeflate (above 1: libdeflate
// is faster).
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "timing.h"

namespace {

using namespace fbxbake::detail;

struct Array {
  std::vector<uint8_t> stored;
  size_t inflated = 0;
};

template <class T>
Array Compressed(const std::vector<T>& values) {
  const auto* bytes = reinterpret_cast<const Bytef*>(values.data());
  const uLong size = static_cast<uLong>(values.size() * sizeof(T));
  uLongf storedSize = compressBound(size);
  Array array;
  array.stored.resize(storedSize);
  if (compress(array.stored.data(), &storedSize, bytes, size) != Z_OK) std::abort();
  array.stored.resize(storedSize);
  array.inflated = size;
  return array;
}

// One wavy grid of `side` x `side` points: positions, per-corner normals and polygon indices.
void AppendGrid(int side, double phase, std::vector<Array>& arrays) {
  auto single = [](double v) { return static_cast<double>(static_cast<float>(v)); };
  std::vector<double> positions, normals;
  std::vector<int32_t> polygons;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const double u = x / double(side - 1), v = y / double(side - 1);
      const double h = 0.1 * std::sin(6.0 * u + phase) * std::cos(5.0 * v - phase);
      positions.insert(positions.end(), {single(u * 2 - 1), single(h), single(v * 2 - 1)});
    }
  }
  for (int y = 0; y + 1 < side; ++y) {
    for (int x = 0; x + 1 < side; ++x) {
      const int32_t a = y * side + x, b = a + 1, c = a + side, d = c + 1;
      for (int32_t corner : {a, b, ~d, a, d, ~c}) polygons.push_back(corner);
      for (int32_t corner : {a, b, d, a, d, c}) {
        const double nx = single(-0.6 * std::cos(6.0 * double(corner % side) / side + phase));
        const double nz = single(0.5 * std::sin(5.0 * double(corner / side) / side - phase));
        normals.insert(normals.end(), {nx, single(std::sqrt(1 - nx * nx - nz * nz)), nz});
      }
    }
  }
  arrays.push_back(Compressed(positions));
  arrays.push_back(Compressed(normals));
  arrays.push_back(Compressed(polygons));
}

// Both inflate into one buffer, allocated and touched before the clock starts: the reader pays for
// its arrays' memory whichever inflater it uses, and Wine's page faults would swamp the difference.
size_t ZlibInflateAll(const std::vector<Array>& arrays, uint8_t* out) {
  size_t total = 0;
  for (const Array& a : arrays) {
    uLongf size = static_cast<uLongf>(a.inflated);
    if (uncompress(out, &size, a.stored.data(), static_cast<uLong>(a.stored.size())) !=
        Z_OK) {
      return 0;
    }
    total += size;
  }
  return total;
}

size_t LibdeflateInflateAll(const std::vector<Array>& arrays, uint8_t* out) {
  libdeflate_decompressor* inflater = libdeflate_alloc_decompressor();
  size_t total = 0;
  for (const Array& a : arrays) {
    size_t size = 0;
    if (libdeflate_zlib_decompress(inflater, a.stored.data(), a.stored.size(), out,
                                   a.inflated, &size) != LIBDEFLATE_SUCCESS) {
      total = 0;
      break;
    }
    total += size;
  }
  libdeflate_free_decompressor(inflater);
  return total;
}

// CPU seconds of one pass of `inflate` over every array; a failed inflate ends the benchmark.
template <class InflateAll>
double CpuSecondsOf(InflateAll inflate, size_t expected) {
  size_t produced = 0;
  const double seconds = bench::Time([&] { produced = inflate(); }).cpu;
  if (produced != expected) {
    std::fprintf(stderr, "an inflater failed\n");
    std::exit(1);
  }
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = 200;
  int reps = 7;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--mb") megabytes = std::atof(argv[i + 1]);
    if (option == "--reps") reps = std::max(1, std::atoi(argv[i + 1]));
  }
  std::vector<Array> arrays;
  size_t inflated = 0;
  size_t stored = 0;
  for (int grid = 0; double(inflated) < megabytes * 1e6; ++grid) {
    AppendGrid(200, 0.1 * grid, arrays);
    inflated = stored = 0;
    for (const Array& a : arrays) {
      inflated += a.inflated;
      stored += a.stored.size();
    }
  }
  std::printf("%zu arrays, %.1f MB stored, %.1f MB inflated, %d repetitions\n", arrays.size(),
              double(stored) / 1e6, double(inflated) / 1e6, reps);

  size_t largest = 0;
  for (const Array& a : arrays) largest = std::max(largest, a.inflated);
  std::vector<uint8_t> out(largest, 1);
  std::vector<double> zlib, deflate;
  for (int rep = 0; rep < reps; ++rep) {
    zlib.push_back(CpuSecondsOf([&] { return ZlibInflateAll(arrays, out.data()); }, inflated));
    deflate.push_back(
        CpuSecondsOf([&] { return LibdeflateInflateAll(arrays, out.data()); }, inflated));
  }
  const double zlibMedian = bench::Median(zlib), deflateMedian = bench::Median(deflate);
  std::printf("  zlib        %8.3f s  %8.1f MB/s\n", zlibMedian, double(inflated) / zlibMedian / 1e6);
  std::printf("  libdeflate  %8.3f s  %8.1f MB/s\n", deflateMedian,
              double(inflated) / deflateMedian / 1e6);
  std::vector<double> ratios;
  for (int rep = 0; rep < reps; ++rep) ratios.push_back(zlib[rep] / deflate[rep]);
  std::printf("  zlib / libdeflate, median of the repetitions: %.2f\n", bench::Median(ratios));
  return 0;
}
