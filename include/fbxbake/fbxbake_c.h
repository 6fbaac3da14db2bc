/* fbxbake from C, and from any language that calls C (Python's ctypes, C#'s P/Invoke, Rust's FFI):
 * the library of fbxbake.h behind plain functions, pointers and counts. C99, and C++ of any
 * standard.
 *
 *   fbxbake_options options;
 *   fbxbake_options_init(&options);
 *   fbxbake_result* result = NULL;
 *   if (fbxbake_bake_file("walk.fbx", &options, &result) != FBXBAKE_OK) {
 *     report(fbxbake_result_message(result));
 *   } else {
 *     fbxbake_mesh mesh = {.size = sizeof mesh};
 *     fbxbake_get_mesh(result, 0, &mesh);            (mesh.vertices[0 .. mesh.vertex_count - 1])
 *     fbxbake_write_files(result, "walk", NULL);     (walk.smo, walk.amo, walk.oaf)
 *   }
 *   fbxbake_result_free(result);
 *
 * Every value is the one the fbxbake program writes, as with fbxbake.h. No function lets a C++
 * exception out: every failure is a status, and a bake's message says why. A null pointer, an
 * index past a count or options of a size this library does not know is FBXBAKE_INVALID_ARGUMENT,
 * never a crash. Nothing is held from one call to the next: calls may run side by side on several
 * threads, and a result may be read from several threads at once.
 *
 * Ownership: a result is the caller's from the call that gives it until fbxbake_result_free;
 * every pointer read from it (vertices, indices, matrices, names, messages) points into it and
 * stays valid, unchanged, until then. A string that a function allocates for the caller is freed
 * with fbxbake_string_free. The library keeps no pointer the caller passes it after the call
 * returns.
 *
 * Growth: fbxbake_options and the structs the getters fill begin with their size, which the
 * caller sets (fbxbake_options_init does it for the options). A later library adds fields at the
 * end only; it reads and fills only as much as the caller's size holds, so that a caller built
 * against this header runs against any later library of the same major version. */
#ifndef FBXBAKE_FBXBAKE_C_H
#define FBXBAKE_FBXBAKE_C_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(FBXBAKE_BUILDING_SHARED)
#define FBXBAKE_C_API __declspec(dllexport)
#else
#define FBXBAKE_C_API
#endif
#else
#define FBXBAKE_C_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* How a call ended. Those below 100, and 100 and 101, are fbxbake.h's BakeStatus, with its
 * numbers. */
typedef int32_t fbxbake_status;
enum {
  FBXBAKE_OK = 0,
  FBXBAKE_UNREADABLE = 1,           /* cannot be opened or read, or is enciphered */
  FBXBAKE_NOT_FBX = 2,              /* starts with neither FBX header: another kind of file */
  FBXBAKE_UNSUPPORTED_VERSION = 6,  /* below 3.0 or from 8.0 on, or no version at all */
  FBXBAKE_CORRUPTED = 7,            /* a block cannot be read, or the file is cut off */
  FBXBAKE_TAKE_NOT_FOUND = 8,       /* the take the options name is not in the file */
  FBXBAKE_OUT_OF_MEMORY = 100,      /* the input, its arrays or the baked scene do not fit in the
                                       memory limit, or an allocation failed */
  FBXBAKE_FAILED = 101,             /* anything else the system refused */
  FBXBAKE_OUTPUT_FAILED = 102,      /* an output file could not be written */
  FBXBAKE_CANCELLED = 103,          /* the progress function asked to stop */
  FBXBAKE_INVALID_ARGUMENT = 104    /* a null pointer, an index past a count, an unknown size */
};

/* The library's version, "MAJOR.MINOR.PATCH"; a static string. */
FBXBAKE_C_API const char* fbxbake_version(void);

/* The memory a run may use by default, in bytes: the machine's physical memory, or less under the
 * process's limits and its control group's memory limit (fbxbake.h: BakeOptions::memoryLimit). */
FBXBAKE_C_API uint64_t fbxbake_machine_memory(void);

/* Told how far a bake has come: the phase ("reading", "meshes", "animation") and the fraction of
 * it done, 0 to 1, on the calling thread. Returning non-zero stops the bake (FBXBAKE_CANCELLED,
 * nothing left behind). */
typedef int (*fbxbake_progress_fn)(void* context, const char* phase, double fraction);

typedef struct fbxbake_options {
  uint32_t size;     /* sizeof(fbxbake_options) as the caller knows it */
  uint32_t reserved; /* 0 */
  /* The memory the input, its arrays and the result may use, in bytes; 0 for
   * fbxbake_machine_memory(). */
  uint64_t memory_limit;
  /* What fbxbake_bake_bytes calls its input in messages; NULL for "FBX bytes". */
  const char* name;
  fbxbake_progress_fn progress; /* NULL: none */
  void* progress_context;       /* handed to `progress` as it is */
  /* Fields from here on were added after the first options (FBXBAKE_OPTIONS_FIRST_SIZE bytes);
   * a caller whose size stops before one gets its default. */
  /* The take to bake, by its exact name (UTF-8 bytes as the file spells them, NUL-terminated);
   * NULL for the file's first take. A name the file does not hold is FBXBAKE_TAKE_NOT_FOUND, the
   * message naming the takes it has. */
  const char* take;
  /* Non-zero: every take, each into frames of its own (fbxbake_get_take_at), instead of one; not
   * together with `take` (FBXBAKE_FAILED). */
  int32_t all_takes;
  /* The frame rate, 1 to 1000 (else FBXBAKE_FAILED); 0 for the default, 60. */
  int32_t frames_per_second;
  /* Non-zero: frames from the take's own start time instead of time 0. */
  int32_t from_start;
  uint32_t reserved2; /* 0 */
} fbxbake_options;

/* The size of the options before the take fields: what a caller built against the first header
 * passes. */
#define FBXBAKE_OPTIONS_FIRST_SIZE (offsetof(fbxbake_options, take))

/* Sets the `size` bytes of the caller's options to the defaults, and their size to `size`: the
 * library writes no byte past what the caller holds, whichever header it was built against.
 * Does nothing when `options` is NULL or `size` is below FBXBAKE_OPTIONS_FIRST_SIZE. A binding
 * that declares the struct itself passes its own size. */
FBXBAKE_C_API void fbxbake_options_init_size(fbxbake_options* options, uint32_t size);

/* Sets `options` to the defaults, its size to this header's. Does nothing when it is NULL. */
static inline void fbxbake_options_init(fbxbake_options* options) {
  fbxbake_options_init_size(options, (uint32_t)sizeof *options);
}

/* A bake's or a conversion's outcome: a status and its message, and for a bake that succeeded the
 * scene. Opaque; read through the functions below. */
typedef struct fbxbake_result fbxbake_result;

/* Bakes the FBX file at `path` (UTF-8 on Windows, the bytes of the name elsewhere), as fbxbake.h's
 * Bake does. `options` may be NULL for the defaults. Sets *result to a new result whatever the
 * status, unless `result` is NULL or the result itself cannot be allocated (*result NULL,
 * FBXBAKE_OUT_OF_MEMORY). Returns the result's status. */
FBXBAKE_C_API fbxbake_status fbxbake_bake_file(const char* path, const fbxbake_options* options,
                                               fbxbake_result** result);

/* Bakes `size` bytes of an FBX file held in memory (read during the call only), as BakeBytes
 * does; the same bytes as a file give the same scene. `bytes` may be NULL when `size` is 0. */
FBXBAKE_C_API fbxbake_status fbxbake_bake_bytes(const void* bytes, size_t size,
                                                const fbxbake_options* options,
                                                fbxbake_result** result);

/* Converts the FBX file at `input` into its three files as the program converts one file (with
 * the options' takes, rate and start rule as the program's options): read,
 * written and put in place together or not at all, with the program's refusals. Without an
 * output folder (NULL) the files go beside the input, named by the input without its last four
 * characters; with one, they go into it, named by `relative` (the input's path below the folder
 * it was found in; NULL for its file name) without its last four characters, the folders below
 * made as needed. The result holds no scene: its status (FBXBAKE_OK, a refusal of the input,
 * FBXBAKE_OUTPUT_FAILED, ...), the program's exit status for the file, its message, diagnostics
 * and notes. `options`' name is not used. */
FBXBAKE_C_API fbxbake_status fbxbake_convert_file(const char* input, const char* output_folder,
                                                  const char* relative,
                                                  const fbxbake_options* options,
                                                  fbxbake_result** result);

/* Lists the takes of the FBX file at `path`, read but not baked (no mesh converted, no frame
 * computed), with their frame counts at the options' rate and start rule (their take choice
 * aside) and the names their frame files get with all takes: read them with fbxbake_take_count
 * and fbxbake_get_take_at (frames NULL). The result holds no scene. */
FBXBAKE_C_API fbxbake_status fbxbake_list_takes(const char* path, const fbxbake_options* options,
                                                fbxbake_result** result);

/* Frees a result and everything read from it. NULL is allowed. */
FBXBAKE_C_API void fbxbake_result_free(fbxbake_result* result);

/* The result's status; FBXBAKE_INVALID_ARGUMENT for NULL. */
FBXBAKE_C_API fbxbake_status fbxbake_result_status(const fbxbake_result* result);

/* One line naming the input and the reason when the status is not FBXBAKE_OK ("" otherwise, and
 * for NULL), the input as it is spelled, whatever bytes that is; NUL-terminated, and
 * fbxbake_result_message_length bytes long. */
FBXBAKE_C_API const char* fbxbake_result_message(const fbxbake_result* result);
FBXBAKE_C_API size_t fbxbake_result_message_length(const fbxbake_result* result);

/* The program's exit status for the input (0 converted, 1 refused, 2 an output failed), for a
 * conversion and a bake alike; -1 for NULL. */
FBXBAKE_C_API int fbxbake_result_exit_status(const fbxbake_result* result);

/* One vertex as the mesh files write it: 52 bytes, no padding. */
typedef struct fbxbake_vertex {
  float position[3];
  float normal[3];
  float uv[2];      /* v already flipped (1 - v) */
  float weights[4]; /* largest first, summing to one; .amo only */
  uint8_t bones[4]; /* the clusters of the mesh's first skin (low 8 bits); .amo only */
} fbxbake_vertex;

typedef struct fbxbake_mesh {
  uint32_t size; /* sizeof(fbxbake_mesh) as the caller knows it */
  /* The mesh's name as the file spells it (any bytes; NUL-terminated, name_length long). */
  const char* name;
  size_t name_length;
  /* Its distinct vertices in order of first use, and three indices per triangle. */
  const fbxbake_vertex* vertices;
  size_t vertex_count;
  const uint32_t* indices;
  size_t index_count;
} fbxbake_mesh;

/* The mesh files' meshes, in their order; 0 for NULL and for a result without a scene. */
FBXBAKE_C_API size_t fbxbake_mesh_count(const fbxbake_result* result);

/* Fills `mesh` (its size set by the caller) with mesh `index`. */
FBXBAKE_C_API fbxbake_status fbxbake_get_mesh(const fbxbake_result* result, size_t index,
                                              fbxbake_mesh* mesh);

typedef struct fbxbake_frames {
  uint32_t size; /* sizeof(fbxbake_frames) as the caller knows it */
  /* Whole frames at the rate (60 unless asked otherwise) from time 0 (or the take's start) to
   * the end of the take baked, the first unless named (0 without a take; may be negative), and
   * the smallest cluster count among the meshes with a skin: the animation file's
   * first two lines. Without frames there are no matrices, and matrices_per_frame is 0. */
  int64_t frame_count;
  int32_t cluster_count;
  /* The matrices, 16 floats each: per frame, per mesh with a skin, per cluster of its first
   * skin; matrix_count = max(frame_count, 0) * matrices_per_frame. Element (r, c) at 4r + c: rows
   * 0-2 the images of the axes, row 3 the translation (fbxbake.h: BakedScene::matrices). */
  size_t matrices_per_frame;
  size_t matrix_count;
  const float* matrices;
} fbxbake_frames;

/* Fills `frames` (its size set by the caller). With all takes there are none here (0 frames):
 * each take's are read with fbxbake_get_take_at. */
FBXBAKE_C_API fbxbake_status fbxbake_get_frames(const fbxbake_result* result,
                                                fbxbake_frames* frames);

/* One take of the file and its frames' timing at a rate. */
typedef struct fbxbake_take {
  uint32_t size; /* sizeof(fbxbake_take) as the caller knows it */
  int32_t in_file; /* 0 when the file has no take (nothing is then baked: 0 frames) */
  /* Its name as the file spells it (any bytes; NUL-terminated, name_length long). */
  const char* name;
  size_t name_length;
  int64_t start; /* its local time span, in FBX time units (46186158000 to the second) */
  int64_t stop;
  int32_t frames_per_second;
  int32_t from_start; /* non-zero: frame 0 is at `start` rather than at time 0 */
  int64_t frame_count; /* the frames at that rate (may be negative) */
  /* With all takes, the NAME of BASE@NAME.oaf its frames go to: safe for every file system and
   * unique among the file's takes (NUL-terminated, file_name_length long). */
  const char* file_name;
  size_t file_name_length;
} fbxbake_take;

/* Fills `take` (its size set by the caller) with the take the result's frames are of. With all
 * takes it says nothing (in_file 0). */
FBXBAKE_C_API fbxbake_status fbxbake_get_take(const fbxbake_result* result, fbxbake_take* take);

/* The takes of a bake with all takes, or of fbxbake_list_takes, in the take list's order; 0 for
 * NULL and for any other result. */
FBXBAKE_C_API size_t fbxbake_take_count(const fbxbake_result* result);

/* Fills `take` with take `index` of those, and `frames` (unless NULL) with its frames, as
 * fbxbake_get_frames fills them for one take. A listed take has no frames: `frames` must be NULL
 * then. */
FBXBAKE_C_API fbxbake_status fbxbake_get_take_at(const fbxbake_result* result, size_t index,
                                                 fbxbake_take* take, fbxbake_frames* frames);

/* What a diagnostic is: one of the fixed texts the program prints on a line of its own, or a
 * note about a value of the file ("warning: ..."). */
enum { FBXBAKE_DIAGNOSTIC_FIXED = 0, FBXBAKE_DIAGNOSTIC_NOTE = 1 };

typedef struct fbxbake_diagnostic {
  uint32_t size; /* sizeof(fbxbake_diagnostic) as the caller knows it */
  int32_t kind;  /* FBXBAKE_DIAGNOSTIC_FIXED or FBXBAKE_DIAGNOSTIC_NOTE */
  /* The text (NUL-terminated, text_length long; a note names objects as the file spells them,
   * whatever bytes that is: escape what a terminal must not see). */
  const char* text;
  size_t text_length;
  int32_t mesh; /* the mesh it is about; -1 when about no one mesh */
  /* Its stable code ("no-skin", "empty-mesh", "array-count", ...; the README lists them, the
   * program's --strict=CODE names them): NUL-terminated, code_length long. */
  const char* code;
  size_t code_length;
  /* Non-zero for a note that says the file is as expected ("no-skin", "no-cgfx"), which the
   * program counts rather than prints; 0 for one that says something was lost or replaced. */
  int32_t expected;
} fbxbake_diagnostic;

/* The size of a diagnostic before its code: what a caller built against the first header
 * passes. */
#define FBXBAKE_DIAGNOSTIC_FIRST_SIZE (offsetof(fbxbake_diagnostic, code))

/* The fixed diagnostics first, in the order they were sent, then the notes, in theirs. */
FBXBAKE_C_API size_t fbxbake_diagnostic_count(const fbxbake_result* result);

/* Fills `diagnostic` (its size set by the caller) with diagnostic `index`. */
FBXBAKE_C_API fbxbake_status fbxbake_get_diagnostic(const fbxbake_result* result, size_t index,
                                                    fbxbake_diagnostic* diagnostic);

/* Writes `base`.smo, `base`.amo and `base`.oaf (with all takes, instead of `base`.oaf, one
 * `base`@NAME.oaf per take, NAME its file_name) from a baked result, with the program's bytes,
 * put in place together or not at all (fbxbake.h: WriteFiles). FBXBAKE_OUTPUT_FAILED when any
 * could not be written, and then, when `problem` is not NULL, *problem is a new string saying
 * which and why (free it with fbxbake_string_free); *problem is NULL otherwise. A result without
 * a scene is FBXBAKE_INVALID_ARGUMENT. */
FBXBAKE_C_API fbxbake_status fbxbake_write_files(const fbxbake_result* result, const char* base,
                                                 char** problem);

/* Frees a string the library allocated for the caller. NULL is allowed. */
FBXBAKE_C_API void fbxbake_string_free(char* text);

#ifdef __cplusplus
}
#endif

#endif /* FBXBAKE_FBXBAKE_C_H */
