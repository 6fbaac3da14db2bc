// The C interface: the public API's bake and files behind plain functions, and the program's
// conversion of one file. Every entry point catches whatever the C++ below it throws.
#include <fbxbake/fbxbake.h>
#include <fbxbake/fbxbake_c.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "convert/convert.h"
#include "diagnostics/diagnostics.h"
#include "os/os.h"

// Turns C calls into calls on the C++ library and hands back an opaque result that the caller
// later reads and frees. Options are checked and copied into Settings first, then a bake, a
// conversion or a take list runs inside a try block and fills a new fbxbake_result. Refusals and
// caught exceptions become a result too, holding a status and, memory permitting, a message. The
// getters at the end copy counts and pointers out of that result without transferring ownership,
// so what they return lives only until fbxbake_result_free. Structs that callers pass in carry
// their own size, which decides which fields may be read or written.
struct fbxbake_result {
  fbxbake_status status = FBXBAKE_OK;
  int exitStatus = fbxbake::detail::kExitConverted;
  std::string message;
  // A conversion into files holds its diagnostics and notes here, and no meshes.
  bool hasScene = false;
  fbxbake::BakedScene scene;
  // A take list's takes (the scene then holds nothing).
  bool listed = false;
  std::vector<fbxbake::BakedTake> takes;
};

namespace {

using fbxbake::BakedScene;
using fbxbake::BakeStatus;
using fbxbake::Diagnostic;
namespace detail = fbxbake::detail;

// fbxbake_get_mesh hands out the library's vertex array through a reinterpret_cast, without
// copying. These checks stop the build when the size or a checked field offset of the two structs
// drifts apart.
static_assert(sizeof(fbxbake_vertex) == sizeof(fbxbake::Vertex), "a vertex is the library's");
static_assert(offsetof(fbxbake_vertex, normal) == offsetof(fbxbake::Vertex, normal));
static_assert(offsetof(fbxbake_vertex, uv) == offsetof(fbxbake::Vertex, uv));
static_assert(offsetof(fbxbake_vertex, weights) == offsetof(fbxbake::Vertex, weights));
static_assert(offsetof(fbxbake_vertex, bones) == offsetof(fbxbake::Vertex, bones));
// FillFrames exposes a vector of these arrays as one run of floats, matrix n beginning at float 16
// * n. Padding inside the array type would break that arithmetic for the caller.
static_assert(sizeof(std::array<float, 16>) == 16 * sizeof(float), "matrices are packed");
// Statuses cross into C by a plain static_cast, so the enumerators checked here must keep equal
// values in both enums. Renumbering one side alone fails the build.
static_assert(static_cast<fbxbake_status>(BakeStatus::Unreadable) == FBXBAKE_UNREADABLE);
static_assert(static_cast<fbxbake_status>(BakeStatus::NotFbx) == FBXBAKE_NOT_FBX);
static_assert(static_cast<fbxbake_status>(BakeStatus::TakeNotFound) == FBXBAKE_TAKE_NOT_FOUND);
static_assert(static_cast<fbxbake_status>(BakeStatus::UnsupportedVersion) ==
              FBXBAKE_UNSUPPORTED_VERSION);
static_assert(static_cast<fbxbake_status>(BakeStatus::Corrupted) == FBXBAKE_CORRUPTED);
static_assert(static_cast<fbxbake_status>(BakeStatus::OutOfMemory) == FBXBAKE_OUT_OF_MEMORY);
static_assert(static_cast<fbxbake_status>(BakeStatus::Failed) == FBXBAKE_FAILED);

// Thrown through a bake when the caller's progress function asks it to stop.
struct Cancelled {};

// What a call takes of the caller's options.
struct Settings {
  uint64_t memoryLimit = 0;
  std::string name = fbxbake::BakeOptions{}.name;
  fbxbake_progress_fn progress = nullptr;
  void* context = nullptr;
  // Unset and empty differ: a non-null empty string from the caller is kept as a requested take
  // name, while a null pointer leaves this unset.
  std::optional<std::string> take;
  bool allTakes = false;
  int32_t framesPerSecond = detail::kFramesPerSecond;
  bool fromStart = false;
};

// Whether a caller's struct of `size` bytes holds `field`, which begins `offset` bytes in.
template <typename Field>
bool Holds(uint32_t size, size_t offset, const Field&) {
  // The field must fit whole. A 4-byte field at offset 32 needs a size of at least 36, so a size
  // of 34 counts as not holding it. The third parameter serves only to deduce the field's type.
  return size >= offset + sizeof(Field);
}

// The later fields of the options that the caller's size holds; the defaults for the others.
void TakeLaterFields(const fbxbake_options& options, Settings& settings) {
  const uint32_t size = options.size;
  // The size test has to come first: an older caller's struct ends before this field, and reading
  // it would run past the caller's memory. The && gives that order.
  if (Holds(size, offsetof(fbxbake_options, take), options.take) && options.take != nullptr) {
    settings.take = std::string(options.take);
  }
  if (Holds(size, offsetof(fbxbake_options, all_takes), options.all_takes)) {
    settings.allTakes = options.all_takes != 0;
  }
  // Zero means the caller made no choice, so the default rate from Settings stays. Other values,
  // negative ones included, pass through here unjudged.
  if (Holds(size, offsetof(fbxbake_options, frames_per_second), options.frames_per_second) &&
      options.frames_per_second != 0) {
    settings.framesPerSecond = options.frames_per_second;
  }
  if (Holds(size, offsetof(fbxbake_options, from_start), options.from_start)) {
    settings.fromStart = options.from_start != 0;
  }
}

// The caller's options, or the reason they cannot be taken. A caller built against a later header
// passes a larger struct: taken when every field this library does not know is still zero, its
// default, and refused otherwise, since this library cannot do what such a field asks.
std::optional<Settings> SettingsOf(const fbxbake_options* options, std::string& problem) {
  Settings settings;
  // A null pointer is a valid way to ask for the defaults throughout.
  if (options == nullptr) return settings;
  // This minimum is what allows the fields of the first options to be read below without a Holds
  // test. It must stay ahead of those reads.
  if (options->size < FBXBAKE_OPTIONS_FIRST_SIZE) {
    problem = "the options' size is " + std::to_string(options->size) + ", below the " +
              std::to_string(FBXBAKE_OPTIONS_FIRST_SIZE) + " bytes of the first options";
    return std::nullopt;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(options);
  // Walks only the bytes beyond the struct known here. If that struct were 80 bytes and the caller
  // passed 96, bytes 80 to 95 would be looked at; with a size of 80 or less the loop does not run.
  for (size_t at = sizeof(fbxbake_options); at < options->size; ++at) {
    if (bytes[at] != 0) {
      problem = "the options set a field of a later library than " +
                std::string(fbxbake::Version());
      return std::nullopt;
    }
  }
  // reserved2 is a later field, so it is read only when the caller's size reaches its end, whereas
  // reserved is read straight away.
  if (options->reserved != 0 ||
      (Holds(options->size, offsetof(fbxbake_options, reserved2), options->reserved2) &&
       options->reserved2 != 0)) {
    problem = "the options' reserved fields are not 0";
    return std::nullopt;
  }
  settings.memoryLimit = options->memory_limit;
  // A null name keeps the library's own default, taken from a fresh BakeOptions. A given name is
  // copied, so the caller's string is not needed after this.
  if (options->name != nullptr) settings.name = options->name;
  settings.progress = options->progress;
  settings.context = options->progress_context;
  TakeLaterFields(*options, settings);
  return settings;
}

// The library's options for the caller's.
fbxbake::BakeOptions BakeOptionsOf(const Settings& settings) {
  fbxbake::BakeOptions options;
  options.memoryLimit = settings.memoryLimit;
  options.name = settings.name;
  options.take = settings.take;
  options.allTakes = settings.allTakes;
  options.framesPerSecond = settings.framesPerSecond;
  options.fromStart = settings.fromStart;
  return options;
}

// The library's progress function for the caller's C one: a non-zero answer stops the bake.
std::function<void(std::string_view, double)> ProgressOf(const Settings& settings) {
  // An empty std::function stands for no progress function, so no wrapper is made around a null
  // pointer.
  if (settings.progress == nullptr) return {};
  // The function pointer and context are captured by value, so the returned function does not
  // depend on the Settings it came from. The context itself stays the caller's and must outlive
  // the bake.
  return [progress = settings.progress, context = settings.context](std::string_view phase,
                                                                      double fraction) {
    // A string_view need not end in a NUL, so the phase is copied to give the C function a proper
    // string. The pointer is good only during that one call.
    const std::string text(phase);
    // Throwing is how the stop request unwinds through the C++ code under way. Cancelled does not
    // derive from std::exception, so a handler for that type does not catch it; BakeInto and
    // fbxbake_convert_file do.
    if (progress(context, text.c_str(), fraction) != 0) throw Cancelled{};
  };
}

// Hands `made` to the caller: its status, with the result in *result when it can be given.
fbxbake_status Give(fbxbake_result* made, fbxbake_result** result) noexcept {
  // Read before the pointer is given away or deleted, since `made` may no longer exist after that.
  // With a non-null `result`, ownership passes to the caller, who ends it with
  // fbxbake_result_free.
  const fbxbake_status status = made->status;
  if (result != nullptr) {
    *result = made;
  } else {
    delete made;
  }
  return status;
}

// A result that says only why: built without letting anything be thrown, since it is also made
// in the handlers of what was thrown. The message is `message` followed by `detail`.
fbxbake_status Refuse(fbxbake_result** result, fbxbake_status status, std::string_view message,
                      std::string_view detail = {}) noexcept {
  // Without a place to put a result nothing is allocated, and the caller sees
  // FBXBAKE_INVALID_ARGUMENT whatever status was meant.
  if (result == nullptr) return FBXBAKE_INVALID_ARGUMENT;
  *result = nullptr;
  // The non-throwing new matters because this function is noexcept: a bad_alloc escaping it would
  // end the process. When it fails, *result stays null and only the returned status tells the
  // caller.
  auto* made = new (std::nothrow) fbxbake_result;
  if (made == nullptr) return FBXBAKE_OUT_OF_MEMORY;
  made->status = status;
  // Only FBXBAKE_FAILED maps to the output-failed exit status. Cancelled, out-of-memory and
  // invalid-argument results all take the input-refused one.
  made->exitStatus = status == FBXBAKE_FAILED ? detail::kExitOutputFailed : detail::kExitInputRefused;
  try {
    // Reserving the full length first means that running out of memory happens before a character
    // is stored, so the message is either complete or empty.
    made->message.reserve(message.size() + detail.size());
    made->message.append(message).append(detail);
  } catch (...) {
    // The status alone says enough when even its message cannot be held.
  }
  return Give(made, result);
}

fbxbake_status Invalid(fbxbake_result** result, std::string_view message) noexcept {
  return Refuse(result, FBXBAKE_INVALID_ARGUMENT, message);
}

// Agrees with Refuse: running out of memory counts as a refused input here too, so the exit status
// does not depend on whether the library returned the failure or threw it.
int ExitStatusOfBake(BakeStatus status) {
  switch (status) {
    case BakeStatus::Ok: return detail::kExitConverted;
    case BakeStatus::Failed: return detail::kExitOutputFailed;
    default: return detail::kExitInputRefused;
  }
}

// Runs `bake` (which gives a fbxbake::BakeResult) into a new result for the caller, whatever it
// throws.
template <typename BakeFunction>
fbxbake_status BakeInto(const fbxbake_options* options, fbxbake_result** result,
                        BakeFunction&& bake) {
  if (result == nullptr) return FBXBAKE_INVALID_ARGUMENT;
  *result = nullptr;
  // Covers the reading of the options as well as the bake, since copying the name and building the
  // problem text can also throw. No exception may cross into a C caller.
  try {
    std::string problem;
    const std::optional<Settings> settings = SettingsOf(options, problem);
    if (!settings) return Invalid(result, problem);
    fbxbake::BakeOptions bakeOptions = BakeOptionsOf(*settings);
    // Set here and not in BakeOptionsOf, because fbxbake_list_takes shares that function and
    // reports no progress.
    bakeOptions.onProgress = ProgressOf(*settings);
    // Held by a unique_ptr while the bake runs, so an exception or a cancellation frees it on the
    // way out.
    auto made = std::make_unique<fbxbake_result>();
    try {
      fbxbake::BakeResult baked = bake(bakeOptions);
      // A bake the library refuses is no exception: its status and message travel in the same kind
      // of result as a success. The cast relies on the enum checks near the top.
      made->status = static_cast<fbxbake_status>(baked.error().status);
      made->exitStatus = ExitStatusOfBake(baked.error().status);
      made->message = baked.error().message;
      // fbxbake_write_files tests this flag, so a failed bake cannot be written out even though
      // its scene object is moved across below.
      made->hasScene = baked.ok();
      made->scene = std::move(baked.scene());
    } catch (const Cancelled&) {
      // Caught apart from the handlers below, where catch (...) would report the stop as
      // FBXBAKE_FAILED. The half-filled `made` is dropped and a fresh result carries the message.
      return Refuse(result, FBXBAKE_CANCELLED, "the bake was stopped by its progress function");
    }
    // Releasing here cannot leak, because Give is noexcept and takes over the pointer at once.
    return Give(made.release(), result);
  } catch (const std::bad_alloc&) {
    return Refuse(result, FBXBAKE_OUT_OF_MEMORY, "not enough memory for the bake");
  } catch (const std::exception& e) {
    return Refuse(result, FBXBAKE_FAILED, "the bake failed: ", e.what());
  } catch (...) {
    return Refuse(result, FBXBAKE_FAILED, "the bake failed");
  }
}

// `name` inside `folder`, joined as the program joins them.
std::string Joined(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // An empty folder gets no separator, since adding one would turn a relative name into a path
  // from the root. "out" and "mesh" get a separator between them, while a folder that already ends
  // in one is used as it stands.
  if (!path.empty() && detail::kPathSeparators.find(path.back()) == std::string_view::npos) {
    path += detail::kFolderSeparator;
  }
  return path + std::string(name);
}

// The program's planning of one file: its output names, or why it is refused before it is read.
std::optional<detail::OutputNames> PlanOutputs(const std::string& input, const char* outputFolder,
                                               const char* relative, std::string& refusal) {
  // Without an output folder the whole input path is the base, and `relative` is ignored. With
  // one, the base is `relative` when given; otherwise it is the input with its leading folder part
  // cut off, which keeps the source folders out of the output path.
  const std::string named = outputFolder == nullptr ? input
                            : relative != nullptr   ? std::string(relative)
                                                    : input.substr(detail::FolderOf(input).size());
  if (detail::NameReachesIntoFolder(named)) {
    refusal = detail::RefusalText(detail::Refusal::NameTooShort);
    return std::nullopt;
  }
  detail::OutputNames names = detail::DeriveOutputNames(named);
  // The loop goes over pointers so that the three names are changed in place. `names` then holds
  // final paths, which the comparison with the input below needs.
  if (outputFolder != nullptr) {
    for (std::string* name : {&names.staticMesh, &names.skinnedMesh, &names.animation}) {
      *name = Joined(outputFolder, *name);
    }
  }
  // Stops a conversion from overwriting its own source. This runs during planning, before the
  // input is opened.
  if (const std::string output = detail::OutputThatReplacesInput(input, names); !output.empty()) {
    refusal = detail::RefusalText(detail::Refusal::ReplacesInput, output);
    return std::nullopt;
  }
  return names;
}

fbxbake_status StatusOfConversion(const detail::ConvertResult& converted) {
  // A failed output has a status of its own in the C interface, so it is picked out before the
  // general mapping through BakeStatus.
  if (converted.status == detail::ConvertStatus::OutputFailed) return FBXBAKE_OUTPUT_FAILED;
  return static_cast<fbxbake_status>(detail::BakeStatusOf(converted));
}

// The program's conversion of one planned file into `made`, its output folder made once the input
// has been read, so that a refused input leaves no folder behind.
// A diagnostic as the library's caller is told it, with its code.
Diagnostic PublicDiagnostic(std::string_view text, int32_t mesh, detail::WarningCode code) {
  const detail::WarningInfo& info = detail::InfoOf(code);
  return {std::string(text), mesh, std::string(info.name),
          info.kind == detail::WarningKind::Expected};
}

// The take choice of the caller's options, as the program's options hold it.
detail::TakeOptions TakeOptionsOf(const Settings& settings) {
  return detail::TakeOptionsOf(settings.take, settings.allTakes, settings.framesPerSecond,
                               settings.fromStart);
}

// Why the take options cannot be used, whatever the file: empty when they can.
std::string TakeOptionsProblem(const Settings& settings) {
  return detail::TakeRequestProblem(settings.take, settings.allTakes, settings.framesPerSecond);
}

// Runs in two stages: callbacks are set up to gather diagnostics into `made`, then ConvertFile is
// given the `write` function that receives the scene and produces the files. The callbacks refer
// to locals of this function, so they must not be kept beyond it.
void ConvertInto(const std::string& input, const detail::OutputNames& names,
                 const Settings& settings, fbxbake_result& made) {
  BakedScene& kept = made.scene;
  detail::Diagnostics diagnostics;
  // The text arrives here without a code, so the code is looked up from the text, with Record used
  // when no gloss matches. diagnostics.mesh is read at the moment of the call, which ties the
  // entry to the mesh current then.
  diagnostics.echo = [&](std::string_view text) {
    const detail::DiagnosticGloss* gloss = detail::GlossOf(text);
    kept.diagnostics.push_back(PublicDiagnostic(
        text, diagnostics.mesh, gloss != nullptr ? gloss->code : detail::WarningCode::Record));
  };
  diagnostics.note = [&](std::string_view text, detail::WarningCode code) {
    kept.notes.push_back(PublicDiagnostic(text, diagnostics.mesh, code));
  };
  const detail::TakeOptions takes = TakeOptionsOf(settings);
  const detail::ProgressFunction progress = ProgressOf(settings);
  // Only the static mesh's folder is made, so the code counts on the three outputs sharing one
  // folder.
  const std::string folder = detail::FolderOf(names.staticMesh);
  const detail::SceneConsumer write = [&](detail::Scene& scene, detail::Worker& worker) {
    // Tested before the folder is made, so that asking for a take the file lacks leaves no empty
    // folder behind.
    if (std::string problem = detail::TakeProblem(scene, takes); !problem.empty()) {
      return detail::ConvertResult{detail::ConvertStatus::TakeMissing, detail::FbxStatus::Ok,
                                   std::move(problem)};
    }
    // An empty folder means the outputs go to the current directory, and there is nothing to make.
    if (std::string problem; !folder.empty() && !detail::MakeFolders(folder, problem)) {
      // The wording matters: the message built further down picks out kept notes that begin with
      // "cannot ". Changing the start of this text would drop the reason from the result's
      // message.
      detail::SendNote(diagnostics, "cannot make the output folder " + folder + ": " + problem);
      return detail::WrittenResult(false);
    }
    return detail::WrittenResult(
        detail::WriteFiles(scene, names, diagnostics, &worker, progress, nullptr,
                            detail::WriteOptions{takes, {}, false}));
  };
  // Zero from the caller means no limit of their own, so the program's figure for a run is used.
  const uint64_t memoryLimit =
      settings.memoryLimit != 0 ? settings.memoryLimit : detail::MemoryForRun();
  const detail::ConvertResult converted = detail::ConvertFile({input, {}}, write,
                                                              {memoryLimit, progress});
  made.status = StatusOfConversion(converted);
  made.exitStatus = detail::ExitStatusOf(converted.status);
  if (converted.status == detail::ConvertStatus::OutputFailed) {
    // The outputs said why in their notes.
    for (const Diagnostic& note : kept.notes) {
      // Joins the matching notes with "; ". The notes "cannot write a" and "cannot write b" give
      // "cannot write a; cannot write b", and notes with another beginning stay out of the message
      // but remain among the result's diagnostics.
      if (note.text.starts_with("cannot ")) {
        made.message += (made.message.empty() ? "" : "; ") + note.text;
      }
    }
    if (made.message.empty()) made.message = input + ": an output could not be written";
  } else if (converted.status != detail::ConvertStatus::Converted) {
    // Keeps the path from appearing twice. A refusal or missing take whose reason already contains
    // the input path is used as it is; otherwise the message becomes the path, a colon and the
    // reason. A successful conversion leaves the message empty.
    const bool named = (converted.status == detail::ConvertStatus::InputRefused ||
                        converted.status == detail::ConvertStatus::TakeMissing) &&
                       converted.reason.find(input) != std::string::npos;
    made.message = named ? converted.reason : input + ": " + converted.reason;
  }
}

// Copies `text` into a new string of the C library's heap for the caller; NULL when it cannot.
char* CopyForCaller(std::string_view text) noexcept {
  // One byte more than the text, for the closing NUL. malloc is required because
  // fbxbake_string_free releases the copy with free.
  auto* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

// The diagnostic at `index` of the fixed ones followed by the notes; null past their end.
const Diagnostic* DiagnosticAt(const BakedScene& scene, size_t index, int32_t& kind) {
  // With 3 fixed diagnostics and 2 notes, index 4 becomes 1 and finds the second note, while index
  // 5 becomes 2 and gives null. `kind` is written even then, so callers must test the pointer
  // first.
  kind = FBXBAKE_DIAGNOSTIC_FIXED;
  if (index < scene.diagnostics.size()) return &scene.diagnostics[index];
  index -= scene.diagnostics.size();
  kind = FBXBAKE_DIAGNOSTIC_NOTE;
  return index < scene.notes.size() ? &scene.notes[index] : nullptr;
}

void FillFrames(int64_t frameCount, int32_t clusterCount,
                const std::vector<std::array<float, 16>>& matrices, fbxbake_frames& frames) {
  frames.frame_count = frameCount;
  frames.cluster_count = clusterCount;
  // Counts whole 16-float matrices, not floats.
  frames.matrix_count = matrices.size();
  // The test guards the division for a scene without frames. 300 matrices over 100 frames give 3
  // per frame.
  frames.matrices_per_frame =
      frameCount > 0 ? matrices.size() / static_cast<size_t>(frameCount) : 0;
  // Calling front() on an empty vector is undefined, so an empty list becomes a null pointer.
  // Otherwise the pointer leads into the result's own storage.
  frames.matrices = matrices.empty() ? nullptr : matrices.front().data();
}

void FillTake(const fbxbake::BakedTake& baked, fbxbake_take& take) {
  take.in_file = baked.inFile ? 1 : 0;
  // Borrowed from the result, not copied. The length goes along so that a name containing a NUL
  // can still be read whole.
  take.name = baked.name.c_str();
  take.name_length = baked.name.size();
  take.start = baked.start;
  take.stop = baked.stop;
  take.frames_per_second = baked.framesPerSecond;
  take.from_start = baked.fromStart ? 1 : 0;
  take.frame_count = baked.frameCount;
  take.file_name = baked.fileName.c_str();
  take.file_name_length = baked.fileName.size();
}

}  // namespace

extern "C" {

const char* fbxbake_version(void) { return fbxbake::Version(); }

// Zero tells the caller that the amount could not be found, since an exception must not leave a C
// function.
uint64_t fbxbake_machine_memory(void) {
  try {
    return detail::MemoryForRun();
  } catch (...) {
    return 0;
  }
}

void fbxbake_options_init_size(fbxbake_options* options, uint32_t size) {
  // A null pointer or too small a size leaves the caller's memory untouched, and the function
  // returns nothing to say so.
  if (options == nullptr || size < FBXBAKE_OPTIONS_FIRST_SIZE) return;
  // Every default is zero: only the caller's own bytes are written.
  std::memset(static_cast<void*>(options), 0, size);
  options->size = size;
}

fbxbake_status fbxbake_bake_file(const char* path, const fbxbake_options* options,
                                 fbxbake_result** result) {
  if (path == nullptr) return Invalid(result, "no path was given");
  // The path is converted inside the function that BakeInto calls, so an allocation failure or a
  // conversion error is caught there.
  return BakeInto(options, result, [path](const fbxbake::BakeOptions& bakeOptions) {
    const std::string text(path);
    // Building the path from char8_t text makes the caller's bytes count as UTF-8 on each
    // platform, where plain char would follow the system's own narrow encoding.
    return fbxbake::Bake(std::filesystem::path(std::u8string(text.begin(), text.end())),
                         bakeOptions);
  });
}

fbxbake_status fbxbake_bake_bytes(const void* bytes, size_t size, const fbxbake_options* options,
                                  fbxbake_result** result) {
  // A null pointer with size 0 is let through as an empty input and left for the library to judge.
  // The bytes are viewed and not copied here, so they must stay valid throughout the call.
  if (bytes == nullptr && size != 0) return Invalid(result, "no bytes were given");
  return BakeInto(options, result, [bytes, size](const fbxbake::BakeOptions& bakeOptions) {
    return fbxbake::BakeBytes({static_cast<const std::byte*>(bytes), size}, bakeOptions);
  });
}

fbxbake_status fbxbake_convert_file(const char* input, const char* output_folder,
                                    const char* relative, const fbxbake_options* options,
                                    fbxbake_result** result) {
  if (result == nullptr) return FBXBAKE_INVALID_ARGUMENT;
  *result = nullptr;
  if (input == nullptr) return Invalid(result, "no input was given");
  try {
    std::string problem;
    const std::optional<Settings> settings = SettingsOf(options, problem);
    if (!settings) return Invalid(result, problem);
    const std::string path(input);
    // Unusable take options are refused before the names are planned or the file is opened. The
    // status is FBXBAKE_FAILED, not FBXBAKE_INVALID_ARGUMENT, so the result's exit status is the
    // output-failed one.
    if (problem = TakeOptionsProblem(*settings); !problem.empty()) {
      return Refuse(result, FBXBAKE_FAILED, path + ": ", problem);
    }
    const std::optional<detail::OutputNames> names =
        PlanOutputs(path, output_folder, relative, problem);
    // Refused output names are reported as FBXBAKE_UNREADABLE although the input has not been
    // opened yet.
    if (!names) return Refuse(result, FBXBAKE_UNREADABLE, path + ": ", problem);
    auto made = std::make_unique<fbxbake_result>();
    try {
      // hasScene stays false afterwards: the files are already written, and the result's scene has
      // only diagnostics and notes, so fbxbake_write_files turns it down.
      ConvertInto(path, *names, *settings, *made);
    } catch (const Cancelled&) {
      // Diagnostics gathered before the stop go away with `made`; the caller receives only this
      // message.
      return Refuse(result, FBXBAKE_CANCELLED, path,
                    ": the conversion was stopped by its progress function");
    }
    return Give(made.release(), result);
  } catch (const std::bad_alloc&) {
    return Refuse(result, FBXBAKE_OUT_OF_MEMORY, "not enough memory for the conversion");
  } catch (const std::exception& e) {
    return Refuse(result, FBXBAKE_FAILED, "the conversion failed: ", e.what());
  } catch (...) {
    return Refuse(result, FBXBAKE_FAILED, "the conversion failed");
  }
}

fbxbake_status fbxbake_list_takes(const char* path, const fbxbake_options* options,
                                  fbxbake_result** result) {
  if (result == nullptr) return FBXBAKE_INVALID_ARGUMENT;
  *result = nullptr;
  if (path == nullptr) return Invalid(result, "no path was given");
  try {
    std::string problem;
    const std::optional<Settings> settings = SettingsOf(options, problem);
    if (!settings) return Invalid(result, problem);
    fbxbake::BakeOptions listOptions = BakeOptionsOf(*settings);
    // The list is of every take whatever the options choose.
    listOptions.take.reset();
    listOptions.allTakes = false;
    const std::string text(path);
    // The progress function is not passed on, so a take list cannot be stopped by the caller.
    fbxbake::TakeListResult listed = fbxbake::ListTakes(
        std::filesystem::path(std::u8string(text.begin(), text.end())), listOptions);
    auto made = std::make_unique<fbxbake_result>();
    made->status = static_cast<fbxbake_status>(listed.error.status);
    made->exitStatus = ExitStatusOfBake(listed.error.status);
    made->message = std::move(listed.error.message);
    // Tells fbxbake_take_count and fbxbake_get_take_at to read `takes` instead of the scene. It is
    // set even when listing failed, and the status must be checked for that.
    made->listed = true;
    made->takes = std::move(listed.takes);
    return Give(made.release(), result);
  } catch (const std::bad_alloc&) {
    return Refuse(result, FBXBAKE_OUT_OF_MEMORY, "not enough memory for the take list");
  } catch (const std::exception& e) {
    return Refuse(result, FBXBAKE_FAILED, "the take list failed: ", e.what());
  } catch (...) {
    return Refuse(result, FBXBAKE_FAILED, "the take list failed");
  }
}

// Ends the life of the names, vertices, matrices and texts that the getters pointed into. A null
// result is allowed, since deleting null does nothing.
void fbxbake_result_free(fbxbake_result* result) { delete result; }

fbxbake_status fbxbake_result_status(const fbxbake_result* result) {
  // Null is answered instead of dereferenced, because a call that ran out of memory may have left
  // the caller with no result at all.
  return result == nullptr ? FBXBAKE_INVALID_ARGUMENT : result->status;
}

const char* fbxbake_result_message(const fbxbake_result* result) {
  return result == nullptr ? "" : result->message.c_str();
}

size_t fbxbake_result_message_length(const fbxbake_result* result) {
  return result == nullptr ? 0 : result->message.size();
}

int fbxbake_result_exit_status(const fbxbake_result* result) {
  // -1 marks the lack of a result.
  return result == nullptr ? -1 : result->exitStatus;
}

size_t fbxbake_mesh_count(const fbxbake_result* result) {
  return result == nullptr ? 0 : result->scene.meshes.size();
}

fbxbake_status fbxbake_get_mesh(const fbxbake_result* result, size_t index, fbxbake_mesh* mesh) {
  // The caller must set `size` before the call, and here the whole struct is required. On refusal
  // nothing in `mesh` is written.
  if (result == nullptr || mesh == nullptr || mesh->size < sizeof(fbxbake_mesh) ||
      index >= result->scene.meshes.size()) {
    return FBXBAKE_INVALID_ARGUMENT;
  }
  const fbxbake::BakedMesh& baked = result->scene.meshes[index];
  mesh->name = baked.name.c_str();
  mesh->name_length = baked.name.size();
  // Points straight into the result's vertex storage, relying on the layout checks near the top.
  // With no vertices the pointer may be null, so the count has to be read first.
  mesh->vertices = reinterpret_cast<const fbxbake_vertex*>(baked.vertices.data());
  mesh->vertex_count = baked.vertices.size();
  mesh->indices = baked.indices.data();
  mesh->index_count = baked.indices.size();
  return FBXBAKE_OK;
}

fbxbake_status fbxbake_get_frames(const fbxbake_result* result, fbxbake_frames* frames) {
  if (result == nullptr || frames == nullptr || frames->size < sizeof(fbxbake_frames)) {
    return FBXBAKE_INVALID_ARGUMENT;
  }
  const BakedScene& scene = result->scene;
  FillFrames(scene.frameCount, scene.clusterCount, scene.matrices, *frames);
  return FBXBAKE_OK;
}

fbxbake_status fbxbake_get_take(const fbxbake_result* result, fbxbake_take* take) {
  if (result == nullptr || take == nullptr || take->size < sizeof(fbxbake_take)) {
    return FBXBAKE_INVALID_ARGUMENT;
  }
  FillTake(result->scene.take, *take);
  return FBXBAKE_OK;
}

size_t fbxbake_take_count(const fbxbake_result* result) {
  if (result == nullptr) return 0;
  // The two kinds of result keep their takes in different vectors. fbxbake_get_take_at checks its
  // index against this count, so both must choose the same one.
  return result->listed ? result->takes.size() : result->scene.takes.size();
}

fbxbake_status fbxbake_get_take_at(const fbxbake_result* result, size_t index, fbxbake_take* take,
                                   fbxbake_frames* frames) {
  if (result == nullptr || take == nullptr || take->size < sizeof(fbxbake_take) ||
      index >= fbxbake_take_count(result)) {
    return FBXBAKE_INVALID_ARGUMENT;
  }
  if (result->listed) {
    // A take list has no matrices to give, so asking for frames is refused, not answered with
    // empty ones. The test precedes FillTake, which leaves `take` untouched.
    if (frames != nullptr) return FBXBAKE_INVALID_ARGUMENT;
    FillTake(result->takes[index], *take);
    return FBXBAKE_OK;
  }
  // Also tested before anything is written, so a refused call does not leave `take` filled and
  // `frames` stale.
  if (frames != nullptr && frames->size < sizeof(fbxbake_frames)) return FBXBAKE_INVALID_ARGUMENT;
  const fbxbake::BakedFrames& baked = result->scene.takes[index];
  FillTake(baked.take, *take);
  if (frames != nullptr) {
    FillFrames(baked.take.frameCount, baked.clusterCount, baked.matrices, *frames);
  }
  return FBXBAKE_OK;
}

size_t fbxbake_diagnostic_count(const fbxbake_result* result) {
  return result == nullptr ? 0 : result->scene.diagnostics.size() + result->scene.notes.size();
}

fbxbake_status fbxbake_get_diagnostic(const fbxbake_result* result, size_t index,
                                      fbxbake_diagnostic* diagnostic) {
  if (result == nullptr || diagnostic == nullptr ||
      diagnostic->size < FBXBAKE_DIAGNOSTIC_FIRST_SIZE) {
    return FBXBAKE_INVALID_ARGUMENT;
  }
  int32_t kind = 0;
  const Diagnostic* found = DiagnosticAt(result->scene, index, kind);
  if (found == nullptr) return FBXBAKE_INVALID_ARGUMENT;
  diagnostic->kind = kind;
  diagnostic->text = found->text.c_str();
  diagnostic->text_length = found->text.size();
  diagnostic->mesh = found->mesh;
  // One test on code_length stands for the pair, so a caller's struct gets both the text and its
  // length or neither.
  if (Holds(diagnostic->size, offsetof(fbxbake_diagnostic, code_length), diagnostic->code_length)) {
    diagnostic->code = found->code.c_str();
    diagnostic->code_length = found->code.size();
  }
  if (Holds(diagnostic->size, offsetof(fbxbake_diagnostic, expected), diagnostic->expected)) {
    diagnostic->expected = found->expected ? 1 : 0;
  }
  return FBXBAKE_OK;
}

fbxbake_status fbxbake_write_files(const fbxbake_result* result, const char* base,
                                   char** problem) {
  // Cleared before the arguments are checked, so the caller can pass *problem to
  // fbxbake_string_free after any outcome.
  if (problem != nullptr) *problem = nullptr;
  // Only a successful bake sets hasScene. Results of conversions, take lists and refusals end
  // here.
  if (result == nullptr || base == nullptr || !result->hasScene) return FBXBAKE_INVALID_ARGUMENT;
  std::string said;
  bool written = false;
  try {
    const std::string text(base);
    written = fbxbake::WriteFiles(
        result->scene, std::filesystem::path(std::u8string(text.begin(), text.end())), &said);
  } catch (...) {
    // WriteFiles throws nothing of its own: what is left is the path's conversion running out.
    said.clear();
  }
  if (written) return FBXBAKE_OK;
  // The text is a separate copy that the caller must free, and it outlives the result. It may
  // still be null when that copy could not be allocated, so the returned status is the real
  // answer.
  if (problem != nullptr) {
    *problem = CopyForCaller(said.empty() ? std::string_view("cannot write the files") : said);
  }
  return FBXBAKE_OUTPUT_FAILED;
}

// Pairs with the malloc in CopyForCaller; freeing null does nothing. Strings from the getters
// belong to their result and must not be passed here.
void fbxbake_string_free(char* text) { std::free(text); }

}  // extern "C"
