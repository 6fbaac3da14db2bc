// How fast the output numbers are spelled and written.
//
// Spells the same values with FormatFloat, snprintf("%.16e") and snprintf("%.5g"), side by side,
// then writes a mesh-like text file through TextFile. Usage: format_bench [directory] (default
// /dev/shm, else /tmp).

#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "timing.h"
#include "writers/number_format.h"
#include "writers/text_file.h"

namespace {

// Coordinates, normals and texture coordinates of a plausible model: a few metres across, unit
// normals, texture coordinates in [0, 1], with float noise in every digit.
std::vector<float> MeshLikeValues(std::size_t count) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(-250.0f, 250.0f);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_real_distribution<float> uv(0.0f, 1.0f);
  std::vector<float> values(count);
  for (std::size_t i = 0; i < count; ++i) {
    switch (i % 8) {
      case 0:
      case 1:
      case 2:
        values[i] = coordinate(random);
        break;
      case 3:
      case 4:
      case 5:
        values[i] = unit(random);
        break;
      default:
        values[i] = uv(random);
        break;
    }
  }
  return values;
}

// Every finite float is equally likely: the exponents spread from 1e-45 to 1e38.
std::vector<float> RandomPatterns(std::size_t count) {
  std::mt19937 random(11);
  std::vector<float> values;
  values.reserve(count);
  while (values.size() < count) {
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    if (value - value == 0.0f) values.push_back(value);
  }
  return values;
}

// Runs `spell` over all values and returns values per second; the checksum keeps the work alive.
template <typename Spell>
double ValuesPerSecond(const std::vector<float>& values, Spell spell, std::uint64_t& checksum) {
  char text[64];
  const double start = fbxbake::detail::bench::WallSeconds();
  for (float value : values) checksum += spell(value, text) + static_cast<unsigned char>(text[0]);
  return static_cast<double>(values.size()) / (fbxbake::detail::bench::WallSeconds() - start);
}

void CompareSpellers(const char* name, const std::vector<float>& values) {
  std::uint64_t checksum = 0;
  const double fast = ValuesPerSecond(
      values, [](float v, char* out) { return fbxbake::detail::FormatFloat(v, out); }, checksum);
  const double digits17 = ValuesPerSecond(
      values,
      [](float v, char* out) {
        return static_cast<std::size_t>(std::snprintf(out, 64, "%.16e", static_cast<double>(v)));
      },
      checksum);
  const double general5 = ValuesPerSecond(
      values,
      [](float v, char* out) {
        return static_cast<std::size_t>(std::snprintf(out, 64, "%.5g", static_cast<double>(v)));
      },
      checksum);
  std::printf(
      "%-16s %zu values: FormatFloat %7.1f M/s | snprintf %%.16e %6.2f M/s | "
      "snprintf %%.5g %6.2f M/s | ratio vs %%.16e %5.1fx, vs %%.5g %5.1fx  (checksum %llu)\n",
      name, values.size(), fast / 1e6, digits17 / 1e6, general5 / 1e6, fast / digits17,
      fast / general5, static_cast<unsigned long long>(checksum % 1000));
}

// Writes the values as a skinned mesh file would: three lines of three floats, one of two, one
// of four floats, one of four small integers, per vertex.
void MeasureTextFile(const std::string& directory, const std::vector<float>& values) {
  const std::string path = directory + "/format_bench_output.amo";
  const double start = fbxbake::detail::bench::WallSeconds();
  fbxbake::detail::TextFile file;
  if (!file.Open(path)) {
    std::printf("cannot create a file in %s\n", directory.c_str());
    return;
  }
  std::size_t next = 0;
  const auto line_of_floats = [&](int count) {
    for (int i = 0; i < count; ++i) {
      if (i > 0) file.AppendSpace();
      file.AppendFloat(values[next++ % values.size()]);
    }
    file.EndLine();
  };
  const std::size_t vertices = values.size() / 15;
  file.AppendUnsigned(1);
  file.EndLine();
  file.AppendUnsigned(vertices);
  file.EndLine();
  for (std::size_t v = 0; v < vertices; ++v) {
    line_of_floats(3);
    line_of_floats(3);
    line_of_floats(2);
    line_of_floats(4);
    for (int i = 0; i < 4; ++i) {
      file.AppendUnsigned(v % 61 + static_cast<std::size_t>(i));
      file.AppendSpace();
    }
    file.EndLine();
  }
  const bool finished = file.Finish();
  const double seconds = (fbxbake::detail::bench::WallSeconds() - start);
  long bytes = 0;
  if (std::FILE* written = std::fopen(path.c_str(), "rb")) {
    std::fseek(written, 0, SEEK_END);
    bytes = std::ftell(written);
    std::fclose(written);
  }
  std::remove(path.c_str());
  std::printf("TextFile to %s: %zu vertices, %.1f MB in %.3f s = %.0f MB/s, %.1f M values/s%s\n",
              directory.c_str(), vertices, static_cast<double>(bytes) / 1e6, seconds,
              static_cast<double>(bytes) / 1e6 / seconds,
              static_cast<double>(vertices * 12) / seconds / 1e6, finished ? "" : " (FAILED)");
}

}  // namespace

int main(int argc, char** argv) {
  std::string directory = argc > 1 ? argv[1] : "/dev/shm";
  if (argc <= 1) {
    if (std::FILE* probe = std::fopen("/dev/shm/.format_bench_probe", "w")) {
      std::fclose(probe);
      std::remove("/dev/shm/.format_bench_probe");
    } else {
      directory = "/tmp";
    }
  }
  constexpr std::size_t kCount = 10'000'000;
  const std::vector<float> mesh = MeshLikeValues(kCount);
  const std::vector<float> patterns = RandomPatterns(kCount);
  CompareSpellers("mesh-like", mesh);
  CompareSpellers("random patterns", patterns);
  MeasureTextFile(directory, mesh);
  return 0;
}
