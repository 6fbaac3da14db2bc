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

/* How a call ended. The first six are fbxbake.h's BakeStatus, with its numbers. */
typedef int32_t fbxbake_status;
enum {
  FBXBAKE_OK = 0,
  FBXBAKE_UNREADABLE = 1,           /* cannot be opened or read, is not FBX, is enciphered, or it
                                       and its arrays do not fit in the memory limit */
  FBXBAKE_UNSUPPORTED_VERSION = 6,  /* below 3.0 or from 8.0 on */
  FBXBAKE_CORRUPTED = 7,            /* a block cannot be read, or the file is cut off */
  FBXBAKE_OUT_OF_MEMORY = 100,      /* the baked scene does not fit, or an allocation failed */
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
} fbxbake_options;

/* Sets `options` to the defaults, its size to this header's. Does nothing when it is NULL. */
FBXBAKE_C_API void fbxbake_options_init(fbxbake_options* options);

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

/* Converts the FBX file at `input` into its three files as the program converts one file: read,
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
  /* Whole 60-fps frames from time 0 to the end of the first take (0 without a take; may be
   * negative), and the smallest cluster count among the meshes with a skin: the animation file's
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

/* Fills `frames` (its size set by the caller). */
FBXBAKE_C_API fbxbake_status fbxbake_get_frames(const fbxbake_result* result,
                                                fbxbake_frames* frames);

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
} fbxbake_diagnostic;

/* The fixed diagnostics first, in the order they were sent, then the notes, in theirs. */
FBXBAKE_C_API size_t fbxbake_diagnostic_count(const fbxbake_result* result);

/* Fills `diagnostic` (its size set by the caller) with diagnostic `index`. */
FBXBAKE_C_API fbxbake_status fbxbake_get_diagnostic(const fbxbake_result* result, size_t index,
                                                    fbxbake_diagnostic* diagnostic);

/* Writes `base`.smo, `base`.amo and `base`.oaf from a baked result, with the program's bytes,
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
