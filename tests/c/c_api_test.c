/* The C interface from a program written in C99: bad arguments are statuses, a bake's values and
 * files are the program's own on the corpus, a conversion puts the program's bytes in place.
 *
 *   c_api_test WORK                       the argument checks only
 *   c_api_test WORK CORPUS PROGRAM_OUT    also every corpus file against the program's outputs
 *   c_api_test WORK --takes SCENE         also the take options on write_take_scene's scene
 *
 * Exits 0 when every check holds, 77 when the corpus is asked for and absent, 1 otherwise. */
#include <fbxbake/fbxbake_c.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Shared tally of failed checks. Functions add to it and carry on, so one run reports as many
   problems as it can; main turns a count above zero into exit status 1. */
static int failures = 0;

/* Reports the place, the note and the text of the condition, then lets the caller go on, so code
   after a failed CHECK still runs and must cope with what failed. The do/while (0) makes the macro
   one statement that takes a semicolon, so it can stand under an if without braces. The condition
   is evaluated once, so calls with side effects may be written inside it. */
#define CHECK(condition, what)                                               \
  do {                                                                       \
    if (!(condition)) {                                                      \
      fprintf(stderr, "%s:%d: %s: %s\n", __FILE__, __LINE__, what, #condition); \
      ++failures;                                                            \
    }                                                                        \
  } while (0)

/* The whole of a file in a new buffer, or NULL when it cannot be read. */
static char* read_file(const char* path, size_t* size) {
  FILE* file = fopen(path, "rb");
  char* bytes = NULL;
  size_t held = 0;
  size_t capacity = 0;
  if (file == NULL) return NULL;
  for (;;) {
    size_t got;
    /* Growing before the read keeps room for at least one byte. With a full buffer fread would be
       asked for nothing, return 0 and look like the end of the file. The first pass allocates
       65536 bytes, the next growth makes 131072, and so on, so an empty file still gives a buffer,
       with a size of 0. */
    if (held == capacity) {
      char* grown;
      capacity = capacity == 0 ? 65536 : capacity * 2;
      grown = (char*)realloc(bytes, capacity);
      if (grown == NULL) break;
      bytes = grown;
    }
    got = fread(bytes + held, 1, capacity - held, file);
    held += got;
    /* A short read does not end the loop; a read of nothing does, which is how the end of the file
       shows. */
    if (got == 0) break;
  }
  fclose(file);
  *size = held;
  return bytes;
}

/* Whether two files hold the same bytes (both readable). */
static int same_file(const char* first, const char* second) {
  size_t first_size = 0;
  size_t second_size = 0;
  char* a = read_file(first, &first_size);
  char* b = read_file(second, &second_size);
  /* The order of the tests matters: memcmp runs once both buffers exist and their sizes agree, so
     it cannot read past the shorter one. */
  int same = a != NULL && b != NULL && first_size == second_size &&
             memcmp(a, b, first_size) == 0;
  free(a);
  free(b);
  return same;
}

/* Tests by opening for reading, so a file that is there but cannot be opened counts as absent. */
static int exists(const char* path) {
  FILE* file = fopen(path, "rb");
  if (file == NULL) return 0;
  fclose(file);
  return 1;
}

/* Progress function that asks for a stop by returning nonzero on its first call. It counts into
   the int that context points to, so the caller can see whether it was called again after asking. */
static int stop_at_once(void* context, const char* phase, double fraction) {
  (void)phase;
  (void)fraction;
  ++*(int*)context;
  return 1;
}

/* The counterpart that returns 0 to let the work continue, and counts how often progress was told. */
static int count_calls(void* context, const char* phase, double fraction) {
  (void)phase;
  (void)fraction;
  ++*(int*)context;
  return 0;
}

/* Every null pointer, bad index and unknown size is a status, and a refused call gives a result
 * that says why. */
static void check_arguments(const char* work) {
  fbxbake_result* result = NULL;
  fbxbake_options options;
  fbxbake_mesh mesh;
  fbxbake_frames frames;
  fbxbake_diagnostic diagnostic;
  /* Starts as a non-null value that is not a real string, so the later check for NULL proves that
     fbxbake_write_files cleared it rather than left it alone. */
  char* problem = (char*)1;
  /* Eight bytes longer than the options this program was compiled with, to stand for the struct of
     a caller built against a later header. */
  unsigned char larger[sizeof(fbxbake_options) + 8];
  char missing[1024];

  CHECK(strlen(fbxbake_version()) >= 5, "the version is MAJOR.MINOR.PATCH");
  CHECK(fbxbake_machine_memory() > 0, "the machine has memory");
  /* Passing NULL has to be harmless; there is no value to check, so coming back from the call is
     the test. */
  fbxbake_options_init(NULL);
  fbxbake_options_init(&options);
  CHECK(options.size == sizeof options && options.memory_limit == 0 && options.name == NULL,
        "options start at their defaults");

  /* The file need not exist: the missing result pointer has to be reported ahead of an unreadable
     path. */
  CHECK(fbxbake_bake_file("x.fbx", NULL, NULL) == FBXBAKE_INVALID_ARGUMENT, "no result pointer");
  CHECK(fbxbake_bake_bytes(NULL, 0, NULL, NULL) == FBXBAKE_INVALID_ARGUMENT, "no result pointer");
  CHECK(fbxbake_convert_file("x.fbx", NULL, NULL, NULL, NULL) == FBXBAKE_INVALID_ARGUMENT,
        "no result pointer");

  /* Even a refused call hands back a result, which holds the message and must be freed by the
     caller. The same pointer is reused for the next call, so each result is freed before it is
     overwritten. */
  CHECK(fbxbake_bake_file(NULL, NULL, &result) == FBXBAKE_INVALID_ARGUMENT, "no path");
  CHECK(result != NULL && strstr(fbxbake_result_message(result), "no path") != NULL,
        "the result says why");
  CHECK(fbxbake_write_files(result, "out", &problem) == FBXBAKE_INVALID_ARGUMENT,
        "a refused bake has no scene to write");
  CHECK(problem == NULL, "no problem string without a write");
  fbxbake_result_free(result);

  /* A null pointer with a length of 10 is a wrong argument, while a null pointer with a length of
     0 in the next call is valid empty input that merely is not FBX. */
  CHECK(fbxbake_bake_bytes(NULL, 10, NULL, &result) == FBXBAKE_INVALID_ARGUMENT, "no bytes");
  fbxbake_result_free(result);
  CHECK(fbxbake_bake_bytes(NULL, 0, NULL, &result) == FBXBAKE_NOT_FBX, "empty bytes");
  CHECK(strstr(fbxbake_result_message(result), "FBX bytes") != NULL, "the bytes' default name");
  CHECK(fbxbake_result_exit_status(result) == 1, "refused, as the program says");
  fbxbake_result_free(result);
  CHECK(fbxbake_convert_file(NULL, NULL, NULL, NULL, &result) == FBXBAKE_INVALID_ARGUMENT,
        "no input");
  fbxbake_result_free(result);

  /* One byte below the smallest size accepted, the nearest value that must be refused. */
  options.size = (uint32_t)FBXBAKE_OPTIONS_FIRST_SIZE - 1;
  CHECK(fbxbake_bake_bytes("", 0, &options, &result) == FBXBAKE_INVALID_ARGUMENT,
        "options smaller than the first ones");
  fbxbake_result_free(result);
  /* Starts again from the defaults, so the reserved field is the one thing wrong with these
     options. */
  fbxbake_options_init(&options);
  options.reserved = 1;
  CHECK(fbxbake_bake_bytes("", 0, &options, &result) == FBXBAKE_INVALID_ARGUMENT,
        "the reserved field set");
  fbxbake_result_free(result);

  /* A later caller's options: its unknown fields at their defaults are taken, set they are not. */
  memset(larger, 0, sizeof larger);
  fbxbake_options_init(&options);
  /* The size claims the extra eight bytes too. Copying the known fields over the front of the
     zeroed buffer leaves those eight at zero, which counts as their defaults, so the call gets as
     far as finding that the bytes are not FBX. */
  options.size = (uint32_t)sizeof larger;
  options.name = "later.fbx";
  memcpy(larger, &options, sizeof options);
  CHECK(fbxbake_bake_bytes("", 0, (const fbxbake_options*)(const void*)larger, &result) ==
            FBXBAKE_NOT_FBX,
        "a later caller's options at their defaults");
  CHECK(strstr(fbxbake_result_message(result), "later.fbx") != NULL, "its name is taken");
  fbxbake_result_free(result);
  /* Sets one byte in the middle of the extra eight. A single nonzero byte past the known fields
     must be enough for a refusal, since the library cannot honour an option it does not know. */
  larger[sizeof options + 3] = 1;
  CHECK(fbxbake_bake_bytes("", 0, (const fbxbake_options*)(const void*)larger, &result) ==
            FBXBAKE_INVALID_ARGUMENT,
        "a later caller's field set");
  fbxbake_result_free(result);

  /* The readers accept a null result and answer with a neutral value: an empty string, a count of
     0, or an exit status of -1, which differs from the 0 and 1 that real results give. */
  CHECK(fbxbake_result_status(NULL) == FBXBAKE_INVALID_ARGUMENT, "null result");
  CHECK(strcmp(fbxbake_result_message(NULL), "") == 0, "null result");
  CHECK(fbxbake_result_message_length(NULL) == 0, "null result");
  CHECK(fbxbake_result_exit_status(NULL) == -1, "null result");
  CHECK(fbxbake_mesh_count(NULL) == 0, "null result");
  CHECK(fbxbake_diagnostic_count(NULL) == 0, "null result");
  /* The caller states the size of each output struct before the call. With these sizes right, the
     null result is what causes the refusals that follow. */
  mesh.size = sizeof mesh;
  frames.size = sizeof frames;
  diagnostic.size = sizeof diagnostic;
  CHECK(fbxbake_get_mesh(NULL, 0, &mesh) == FBXBAKE_INVALID_ARGUMENT, "null result");
  CHECK(fbxbake_get_frames(NULL, &frames) == FBXBAKE_INVALID_ARGUMENT, "null result");
  CHECK(fbxbake_get_diagnostic(NULL, 0, &diagnostic) == FBXBAKE_INVALID_ARGUMENT, "null result");
  CHECK(fbxbake_write_files(NULL, "out", NULL) == FBXBAKE_INVALID_ARGUMENT, "null result");
  fbxbake_result_free(NULL);
  fbxbake_string_free(NULL);

  /* The directory is cut at 1000 characters so that the file name and the terminator fit: 1000 +
     17 + 1 is 1018 of the 1024 bytes. The message check below looks for this whole path. */
  snprintf(missing, sizeof missing, "%.1000s/no such file.fbx", work);
  CHECK(fbxbake_bake_file(missing, NULL, &result) == FBXBAKE_UNREADABLE, "a missing file");
  CHECK(strstr(fbxbake_result_message(result), missing) != NULL, "the message names the file");
  CHECK(fbxbake_result_message_length(result) == strlen(fbxbake_result_message(result)),
        "the message's length");
  /* A failed bake has no meshes, so even index 0 is out of range. */
  CHECK(fbxbake_get_mesh(result, 0, &mesh) == FBXBAKE_INVALID_ARGUMENT, "no mesh to get");
  CHECK(fbxbake_get_mesh(result, 0, NULL) == FBXBAKE_INVALID_ARGUMENT, "no struct");
  CHECK(fbxbake_get_frames(result, NULL) == FBXBAKE_INVALID_ARGUMENT, "no struct");
  /* Too small for the struct, so the getter must refuse by the stated size before it looks at the
     result's content. */
  frames.size = 4;
  CHECK(fbxbake_get_frames(result, &frames) == FBXBAKE_INVALID_ARGUMENT, "a struct too small");
  CHECK(fbxbake_get_diagnostic(result, 0, &diagnostic) == FBXBAKE_INVALID_ARGUMENT,
        "past the diagnostics");
  fbxbake_result_free(result);
  CHECK(fbxbake_convert_file(missing, NULL, NULL, NULL, &result) == FBXBAKE_UNREADABLE,
        "a missing file converted");
  CHECK(fbxbake_result_exit_status(result) == 1, "refused, as the program says");
  fbxbake_result_free(result);
  /* The name part, "a.f", has three characters although the whole path has seven, so the length
     that counts is that of the name without its directory. */
  CHECK(fbxbake_convert_file("sub/a.f", NULL, NULL, NULL, &result) == FBXBAKE_UNREADABLE,
        "a name too short for its outputs");
  CHECK(strstr(fbxbake_result_message(result), "four characters") != NULL, "says so");
  fbxbake_result_free(result);
}

/* One corpus file baked, from its path and its bytes, against the program's outputs in
 * `program`: the same refusal, or the same files, counts and values. */
static void check_corpus_file(const char* corpus, const char* program, const char* work,
                              const char* name, int* baked) {
  char path[2048];
  char expected[2048];
  char written[2048];
  const char* suffixes[3] = {".smo", ".amo", ".oaf"};
  /* Length of the name without its four-character extension: "walk.fbx" gives 8 - 4 = 4. The name
     must have at least four characters, or the unsigned subtraction wraps. */
  size_t stem = strlen(name) - 4;
  size_t size = 0;
  size_t m;
  int s;
  char* bytes;
  char* problem = NULL;
  fbxbake_result* from_path = NULL;
  fbxbake_result* from_bytes = NULL;
  fbxbake_options options;
  fbxbake_frames frames;
  int calls = 0;

  snprintf(path, sizeof path, "%.1000s/fbx/%.1000s", corpus, name);
  snprintf(expected, sizeof expected, "%.1000s/%.*s.smo", program, (int)stem, name);
  fbxbake_options_init(&options);
  options.name = name;
  /* The same options, and so the same counter, serve both bakes below; calls is the sum over the
     two. */
  options.progress = count_calls;
  options.progress_context = &calls;
  /* The returned status is not looked at here because the result keeps it; fbxbake_result_status
     reads it back below. */
  fbxbake_bake_file(path, &options, &from_path);
  bytes = read_file(path, &size);
  fbxbake_bake_bytes(bytes, size, &options, &from_bytes);
  /* The input buffer is freed before from_bytes is examined, so the baked meshes must not point
     into it. */
  free(bytes);
  /* The program's .smo file decides what is expected: when it is absent the program refused this
     input, and the library must refuse it too, with one status for path and bytes. */
  if (!exists(expected)) {
    if (fbxbake_result_status(from_path) == FBXBAKE_OK) {
      fprintf(stderr, "%s: baked, where the program refused it\n", name);
      ++failures;
    }
    CHECK(fbxbake_result_status(from_bytes) == fbxbake_result_status(from_path),
          "the same refusal from the bytes");
    fbxbake_result_free(from_path);
    fbxbake_result_free(from_bytes);
    return;
  }
  /* The program converted this file, so a refusal here is a failure. Returning early avoids
     comparing meshes and files that do not exist; both results are freed first. */
  if (fbxbake_result_status(from_path) != FBXBAKE_OK) {
    fprintf(stderr, "%s: %s\n", name, fbxbake_result_message(from_path));
    ++failures;
    fbxbake_result_free(from_path);
    fbxbake_result_free(from_bytes);
    return;
  }
  CHECK(calls > 0, "progress is told");
  CHECK(fbxbake_result_exit_status(from_path) == 0, "converted, as the program says");
  CHECK(fbxbake_mesh_count(from_bytes) == fbxbake_mesh_count(from_path), "bytes as the file");
  /* Bounded by both counts, so a difference already reported above does not lead to an index out
     of range in the shorter result. */
  for (m = 0; m < fbxbake_mesh_count(from_path) && m < fbxbake_mesh_count(from_bytes); ++m) {
    fbxbake_mesh a;
    fbxbake_mesh b;
    a.size = b.size = sizeof a;
    CHECK(fbxbake_get_mesh(from_path, m, &a) == FBXBAKE_OK, "a mesh in range");
    CHECK(fbxbake_get_mesh(from_bytes, m, &b) == FBXBAKE_OK, "a mesh in range");
    /* Counts are compared first so that memcmp stays inside both arrays, and empty arrays skip it
       because their pointers need not be valid. The comparison is bit for bit, with no tolerance
       for rounding. */
    CHECK(a.vertex_count == b.vertex_count && a.index_count == b.index_count &&
              (a.vertex_count == 0 ||
               memcmp(a.vertices, b.vertices, a.vertex_count * sizeof *a.vertices) == 0) &&
              (a.index_count == 0 ||
               memcmp(a.indices, b.indices, a.index_count * sizeof *a.indices) == 0),
          "the bytes' mesh is the file's");
    CHECK(a.index_count % 3 == 0, "three indices a triangle");
    CHECK(a.name != NULL && strlen(a.name) == a.name_length && strcmp(a.name, b.name) == 0,
          "the mesh's name");
  }
  frames.size = sizeof frames;
  CHECK(fbxbake_get_frames(from_path, &frames) == FBXBAKE_OK, "frames");
  /* A frame count of zero or below stands for no matrices; converting a negative count to size_t
     directly would give a huge number. With 60 frames of 3 matrices the count must be 180. */
  CHECK(frames.matrix_count ==
            (frames.frame_count > 0 ? (size_t)frames.frame_count : 0) * frames.matrices_per_frame,
        "matrices per frame");
  {
    /* The animation file's first two lines are the frame and cluster counts. */
    long long frame_count = 0;
    long cluster_count = 0;
    FILE* oaf;
    snprintf(expected, sizeof expected, "%.1000s/%.*s.oaf", program, (int)stem, name);
    oaf = fopen(expected, "rb");
    /* A file that did not open is never passed to fscanf. Both numbers must be read; otherwise the
       counts stay at 0 for the comparison below. */
    CHECK(oaf != NULL && fscanf(oaf, "%lld %ld", &frame_count, &cluster_count) == 2,
          "the program's animation file");
    if (oaf != NULL) fclose(oaf);
    CHECK(frame_count == frames.frame_count && cluster_count == frames.cluster_count,
          "the counts the animation file begins with");
  }
  /* The path has no extension: writing to "c_api" produces c_api.smo, c_api.amo and c_api.oaf.
     These names are shared by the whole corpus, so each file must be compared before the next one
     is baked. */
  snprintf(written, sizeof written, "%.1000s/c_api", work);
  /* From here s holds a status, and afterwards it is reused as the loop index. */
  s = fbxbake_write_files(from_path, written, &problem);
  if (s != FBXBAKE_OK) {
    fprintf(stderr, "%s: %s\n", name, problem != NULL ? problem : "(no problem given)");
    ++failures;
  }
  fbxbake_string_free(problem);
  for (s = 0; s < 3; ++s) {
    snprintf(expected, sizeof expected, "%.1000s/%.*s%s", program, (int)stem, name, suffixes[s]);
    snprintf(written, sizeof written, "%.1000s/c_api%s", work, suffixes[s]);
    if (!same_file(expected, written)) {
      fprintf(stderr, "%s: %s differs from the program's\n", name, suffixes[s]);
      ++failures;
    }
  }
  fbxbake_result_free(from_path);
  fbxbake_result_free(from_bytes);
  /* Counts files that reached the comparison, whether or not it succeeded; main uses it to tell
     that the corpus tested something. */
  ++*baked;
}

/* One corpus file converted into `work` as the program converts it: the program's three files,
 * and a stop asked for at once leaves nothing. */
static void check_conversion(const char* corpus, const char* program, const char* work,
                             const char* name) {
  char path[2048];
  char expected[2048];
  char written[2048];
  size_t stem = strlen(name) - 4;
  fbxbake_result* result = NULL;
  fbxbake_options options;
  int calls = 0;
  const char* suffixes[3] = {".smo", ".amo", ".oaf"};
  int s;

  snprintf(path, sizeof path, "%.1000s/fbx/%.1000s", corpus, name);
  /* Old outputs would make the check for leftovers fail, or let a conversion that wrote nothing
     seem right. After the loop, written still holds the last path, the .oaf one, which the check
     after the stop relies on. */
  for (s = 0; s < 3; ++s) {
    snprintf(written, sizeof written, "%.1000s/converted/%.*s%s", work, (int)stem, name,
             suffixes[s]);
    remove(written); /* a former run's */
  }
  fbxbake_options_init(&options);
  options.progress = stop_at_once;
  options.progress_context = &calls;
  /* expected is borrowed here for the output directory, and goes back to naming the program's
     files in the last loop. */
  snprintf(expected, sizeof expected, "%.1000s/converted", work);
  CHECK(fbxbake_convert_file(path, expected, NULL, &options, &result) == FBXBAKE_CANCELLED,
        "a conversion stopped by its progress function");
  /* Exactly one call shows that the library did not ask again after the function had returned
     nonzero. */
  CHECK(calls == 1 && !exists(written), "stopped at once, leaving nothing");
  fbxbake_result_free(result);
  CHECK(fbxbake_bake_file(path, &options, &result) == FBXBAKE_CANCELLED,
        "a bake stopped by its progress function");
  fbxbake_result_free(result);

  /* Null options mean defaults, so no progress function stops this run. The output goes to the
     same directory as the cancelled one, which shows that a stop does not hinder a later
     conversion. */
  CHECK(fbxbake_convert_file(path, expected, NULL, NULL, &result) == FBXBAKE_OK, "converted");
  CHECK(fbxbake_result_exit_status(result) == 0 && fbxbake_mesh_count(result) == 0,
        "a conversion holds no scene");
  fbxbake_result_free(result);
  for (s = 0; s < 3; ++s) {
    snprintf(expected, sizeof expected, "%.1000s/%.*s%s", program, (int)stem, name, suffixes[s]);
    snprintf(written, sizeof written, "%.1000s/converted/%.*s%s", work, (int)stem, name, suffixes[s]);
    if (!same_file(expected, written)) {
      fprintf(stderr, "%s: the converted %s differs from the program's\n", name, suffixes[s]);
      ++failures;
    }
  }
}

/* The take options against the scene of three takes that write_take_scene writes ("Idle" 0-1 s,
 * "Walk" 0.5-2 s, "a:b" 0-0.5 s): the take baked, its frames at the rate, the statuses of what
 * cannot be baked, each take with all takes, the take list, and the diagnostics' codes. */
static void check_takes(const char* fixture) {
  /* One row per set of take options, with the outcome expected. A null take asks for the first
     one, and a rate of 0 for the default of 60. "Walk" ends at 2 s, so counted from time zero it
     has 2 * 60 = 120 frames; from its own start at 24 per second it has 1.5 * 24 = 36. */
  static const struct {
    const char* name;
    const char* take;
    int32_t all_takes, rate, from_start;
    fbxbake_status status;
    const char* baked; /* the take baked, NULL with all takes */
    int64_t frame_count;
    size_t take_count;
  } cases[] = {
      {"the first take", NULL, 0, 0, 0, FBXBAKE_OK, "Idle", 60, 0},
      {"a take by name", "Walk", 0, 0, 0, FBXBAKE_OK, "Walk", 120, 0},
      {"at a rate from its start", "Walk", 0, 24, 1, FBXBAKE_OK, "Walk", 36, 0},
      {"a name in another case", "walk", 0, 0, 0, FBXBAKE_TAKE_NOT_FOUND, NULL, 0, 0},
      {"a rate past the last", "Walk", 0, 1001, 0, FBXBAKE_FAILED, NULL, 0, 0},
      {"a take and all takes", "Walk", 1, 0, 0, FBXBAKE_FAILED, NULL, 0, 0},
      {"every take", NULL, 1, 0, 0, FBXBAKE_OK, NULL, 0, 3},
  };
  /* The name "a:b" becomes "a_b" because this text is used in file names. The order is that of the
     takes in the scene, and the index is shared with frames_of. */
  static const char* const file_names[] = {"Idle", "Walk", "a_b"};
  /* Frames at the default 60 per second, counted from time zero: 1 * 60, 2 * 60 and 0.5 * 60. */
  static const int64_t frames_of[] = {60, 120, 30};
  fbxbake_result* result = NULL;
  fbxbake_options options;
  fbxbake_take take;
  fbxbake_frames frames;
  fbxbake_diagnostic diagnostic;
  size_t c;
  size_t t;
  for (c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
    fbxbake_status status;
    fbxbake_options_init(&options);
    options.take = cases[c].take;
    options.all_takes = cases[c].all_takes;
    options.frames_per_second = cases[c].rate;
    options.from_start = cases[c].from_start;
    status = fbxbake_bake_file(fixture, &options, &result);
    if (status != cases[c].status) {
      /* The CHECK below prints just the condition, so the actual status and message are shown here
         first. */
      fprintf(stderr, "%s: status %d, message %s\n", cases[c].name, (int)status,
              fbxbake_result_message(result));
    }
    CHECK(status == cases[c].status, cases[c].name);
    if (status == FBXBAKE_OK) {
      memset(&take, 0, sizeof take);
      take.size = sizeof take;
      memset(&frames, 0, sizeof frames);
      frames.size = sizeof frames;
      CHECK(fbxbake_get_take(result, &take) == FBXBAKE_OK, cases[c].name);
      CHECK(fbxbake_get_frames(result, &frames) == FBXBAKE_OK, cases[c].name);
      CHECK(frames.frame_count == cases[c].frame_count, cases[c].name);
      /* With all takes there is no single baked take to compare; the loop over the take list
         covers that row instead. */
      if (cases[c].baked != NULL) {
        CHECK(take.in_file && strcmp(take.name, cases[c].baked) == 0, cases[c].name);
        CHECK(take.frame_count == cases[c].frame_count, cases[c].name);
        CHECK(take.frames_per_second == (cases[c].rate != 0 ? cases[c].rate : 60), cases[c].name);
        CHECK(take.from_start == cases[c].from_start, cases[c].name);
        CHECK(frames.matrix_count == (size_t)frames.frame_count * frames.matrices_per_frame,
              cases[c].name);
      }
      CHECK(fbxbake_take_count(result) == cases[c].take_count, cases[c].name);
      /* Runs zero times for a single take, whose take count is 0. take and frames are overwritten
         here, so the checks on the single take have to come before this loop. */
      for (t = 0; t < fbxbake_take_count(result); ++t) {
        CHECK(fbxbake_get_take_at(result, t, &take, &frames) == FBXBAKE_OK, cases[c].name);
        CHECK(strcmp(take.file_name, file_names[t]) == 0, "each take's frame file name");
        /* Both numbers equal the same value, which means one matrix per frame in this scene. */
        CHECK(frames.frame_count == frames_of[t] && frames.matrix_count == (size_t)frames_of[t],
              "each take's frames");
      }
    } else {
      /* A status of FBXBAKE_FAILED is let through whatever its exit status; the other refusals
         must give 1. */
      CHECK(fbxbake_result_exit_status(result) == 1 || status == FBXBAKE_FAILED, cases[c].name);
      CHECK(strstr(fbxbake_result_message(result), fixture) != NULL, "the message names the file");
      CHECK(fbxbake_mesh_count(result) == 0, "no scene");
    }
    fbxbake_result_free(result);
  }

  /* The first take of three: the take diagnostic, with its code, a loss rather than expected. */
  CHECK(fbxbake_bake_file(fixture, NULL, &result) == FBXBAKE_OK, "the first take");
  CHECK(fbxbake_diagnostic_count(result) == 1, "the take diagnostic alone");
  diagnostic.size = sizeof diagnostic;
  CHECK(fbxbake_get_diagnostic(result, 0, &diagnostic) == FBXBAKE_OK, "the take diagnostic");
  CHECK(diagnostic.kind == FBXBAKE_DIAGNOSTIC_FIXED && strcmp(diagnostic.code, "takes") == 0 &&
            diagnostic.code_length == 5 && diagnostic.expected == 0,
        "its code and kind");
  fbxbake_result_free(result);

  /* Listing takes the rate from the options without baking, so the frame counts are half of those
     at 60 per second: 30, 60 and 15. */
  fbxbake_options_init(&options);
  options.frames_per_second = 30;
  CHECK(fbxbake_list_takes(fixture, &options, &result) == FBXBAKE_OK, "the take list");
  CHECK(fbxbake_take_count(result) == 3 && fbxbake_mesh_count(result) == 0, "three takes");
  for (t = 0; t < fbxbake_take_count(result); ++t) {
    /* Null frames are accepted when just the description is wanted; asking for the frames of a
       listed take is refused below. */
    CHECK(fbxbake_get_take_at(result, t, &take, NULL) == FBXBAKE_OK, "a listed take");
    CHECK(take.frame_count == frames_of[t] / 2 && strcmp(take.file_name, file_names[t]) == 0,
          "a listed take at 30 fps");
  }
  CHECK(fbxbake_get_take_at(result, 0, &take, &frames) == FBXBAKE_INVALID_ARGUMENT,
        "a listed take has no frames");
  fbxbake_result_free(result);
  CHECK(fbxbake_list_takes(NULL, NULL, &result) == FBXBAKE_INVALID_ARGUMENT, "no path");
  fbxbake_result_free(result);

  /* The length is that of the text without its terminating zero. */
  CHECK(fbxbake_bake_bytes("plain text, no FBX", 18, NULL, &result) == FBXBAKE_NOT_FBX,
        "another kind of file");
  CHECK(strstr(fbxbake_result_message(result), "not an FBX file") != NULL, "says so");
  fbxbake_result_free(result);
}

int main(int argc, char** argv) {
  char manifest[2048];
  char line[4096];
  FILE* names;
  int baked = 0;
  int first = 1;
  /* A wrong argument count ends with 2 before anything is checked, which keeps it apart from the 1
     of failed checks. */
  if (argc != 2 && argc != 4) {
    fprintf(stderr, "usage: c_api_test WORK [CORPUS PROGRAM_OUT | --takes SCENE]\n");
    return 2;
  }
  check_arguments(argv[1]);
  /* Both four-argument forms have the same count, so the literal "--takes" must be tested before
     the second argument is taken for a corpus directory. */
  if (argc == 4 && strcmp(argv[2], "--takes") == 0) {
    check_takes(argv[3]);
  } else if (argc == 4) {
    snprintf(manifest, sizeof manifest, "%.2000s/MANIFEST.tsv", argv[2]);
    names = fopen(manifest, "rb");
    if (names == NULL) {
      printf("skipped: the shared corpus is absent (%s)\n", manifest);
      return 77;
    }
    /* The header row is read and dropped, since it names no file. An empty manifest leaves an
       empty line, and the loop below then ends at once. */
    if (fgets(line, sizeof line, names) == NULL) line[0] = '\0'; /* the header */
    while (fgets(line, sizeof line, names) != NULL) {
      char* tab = strchr(line, '\t');
      char expected[2048];
      /* The file name is the first column, cut off at its tab; a row without a tab is passed over. */
      if (tab == NULL) continue;
      *tab = '\0';
      check_corpus_file(argv[2], argv[3], argv[1], line, &baked);
      snprintf(expected, sizeof expected, "%.1000s/%.*s.smo", argv[3], (int)(strlen(line) - 4), line);
      /* The conversion check runs once, on the first file for which the program has an output,
         because a file that the program refused has nothing to compare with. */
      if (first && exists(expected)) {
        check_conversion(argv[2], argv[3], argv[1], line);
        first = 0;
      }
    }
    fclose(names);
    /* Without this, a manifest with no usable rows, or a corpus where the program's outputs are
       missing, could pass with nothing compared. */
    CHECK(baked > 0, "some corpus file bakes");
    printf("%d corpus files baked as the program converts them\n", baked);
  }
  if (failures > 0) {
    fprintf(stderr, "%d checks failed\n", failures);
    return 1;
  }
  return 0;
}
