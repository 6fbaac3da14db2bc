// The fuzz targets that run a whole program: a scratch folder of their own, in which the fuzzed
// bytes become the input file.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

struct Scratch {
  std::string input;             // the input file's path
  std::FILE* nothing = nullptr;  // the null device, for the program's console
};

// Makes a scratch folder under /tmp named after `target`, removed with its content when the
// process ends.
inline Scratch MakeScratch(const char* target) {
  static std::string folder;  // for the exit handler, which takes no argument
  folder = "/tmp/" + std::string(target) + ".XXXXXX";
  if (::mkdtemp(folder.data()) == nullptr) std::abort();
  std::atexit([] { std::filesystem::remove_all(folder); });
  return {folder + "/in.fbx", std::fopen("/dev/null", "r+")};
}

// Makes the fuzzed bytes the input file. Failing to write it is no finding of the target's.
inline void WriteInput(const Scratch& scratch, const uint8_t* data, size_t size) {
  std::FILE* input = std::fopen(scratch.input.c_str(), "wb");
  if (input == nullptr) std::abort();
  const bool written = std::fwrite(data, 1, size, input) == size;
  if (std::fclose(input) != 0 || !written) std::abort();
}
