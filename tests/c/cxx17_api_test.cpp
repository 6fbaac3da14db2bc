// The C interface from C++17, which the C++ API's header refuses: a result held by a smart
// pointer, bakes of corpus files on several threads at once giving the program's files, and a
// progress function's own stop.
//
//   cxx17_api_test WORK CORPUS PROGRAM_OUT     (exits 77 when the corpus is absent)
#include <fbxbake/fbxbake_c.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

static_assert(__cplusplus == 201703L, "this program checks the header from C++17");

struct ResultFree {
  void operator()(fbxbake_result* result) const { fbxbake_result_free(result); }
};
using Result = std::unique_ptr<fbxbake_result, ResultFree>;

// What went wrong on one thread.
using Problems = std::vector<std::string>;

std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

Result BakeFile(const std::string& path) {
  fbxbake_result* result = nullptr;
  fbxbake_bake_file(path.c_str(), nullptr, &result);
  return Result(result);
}

// Bakes `name` and writes its files as WORK/cxx17_NAME, against the program's files.
void CheckCorpusFile(const std::string& corpus, const std::string& program,
                     const std::string& work, const std::string& name, Problems& problems) {
  const auto Fail = [&problems](const std::string& what) { problems.push_back(what); };
  const std::string stem = name.substr(0, name.size() - 4);
  const Result result = BakeFile(corpus + "/fbx/" + name);
  const std::optional<std::string> expected = ReadFile(program + "/" + stem + ".smo");
  if (!expected) {
    if (fbxbake_result_status(result.get()) == FBXBAKE_OK) Fail(name + ": baked, not refused");
    return;
  }
  if (fbxbake_result_status(result.get()) != FBXBAKE_OK) {
    Fail(name + ": " + fbxbake_result_message(result.get()));
    return;
  }
  const std::string base = work + "/cxx17_" + stem;
  char* problem = nullptr;
  if (fbxbake_write_files(result.get(), base.c_str(), &problem) != FBXBAKE_OK) {
    Fail(name + ": " + (problem != nullptr ? problem : "no problem given"));
  }
  fbxbake_string_free(problem);
  for (const char* suffix : {".smo", ".amo", ".oaf"}) {
    if (ReadFile(base + suffix) != ReadFile(program + "/" + stem + suffix)) {
      Fail(name + ": " + suffix + " differs from the program's");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: cxx17_api_test WORK CORPUS PROGRAM_OUT\n";
    return 2;
  }
  const std::string work = argv[1], corpus = argv[2], program = argv[3];
  std::ifstream manifest(corpus + "/MANIFEST.tsv");
  if (!manifest) {
    std::cout << "skipped: the shared corpus is absent (" << corpus << ")\n";
    return 77;
  }
  std::vector<std::string> names;
  std::string line;
  std::getline(manifest, line);  // the header
  while (std::getline(manifest, line)) names.push_back(line.substr(0, line.find('\t')));

  // Every eighth file, on four threads at once: calls share nothing.
  constexpr size_t kThreads = 4;
  std::vector<std::vector<std::string>> shares(kThreads);
  for (size_t n = 0; n < names.size(); n += 8) shares[(n / 8) % kThreads].push_back(names[n]);
  std::vector<Problems> problems(kThreads);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (const std::string& name : shares[t]) {
        CheckCorpusFile(corpus, program, work, name, problems[t]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  Problems failed;
  for (const Problems& share : problems) failed.insert(failed.end(), share.begin(), share.end());

  // A progress function that stops the bake: a status, never an exception through C.
  const std::string first = corpus + "/fbx/" + names.front();
  fbxbake_options options;
  fbxbake_options_init(&options);
  options.progress = [](void*, const char*, double) { return 1; };
  fbxbake_result* stopped = nullptr;
  if (fbxbake_bake_file(first.c_str(), &options, &stopped) != FBXBAKE_CANCELLED) {
    failed.push_back("a bake its progress function stops is cancelled");
  }
  fbxbake_result_free(stopped);

  for (const std::string& problem : failed) std::cerr << problem << "\n";
  if (!failed.empty()) return 1;
  return 0;
}
