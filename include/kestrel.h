/* libkestrel: Kestrel's codec for other programs.
 *
 * A compressed file is a 12-byte header (original length, order limit,
 * model memory) and the coded stream; `kes`, `kestrel` and `kestrel_d`
 * write and read exactly these files. The whole input is coded at once:
 * there is no streaming interface.
 *
 * Two arithmetic variants write different files from the same input, and a
 * file restores only with the variant that wrote it; nothing in the file
 * says which. KESTREL_VARIANT_EITHER restores with one and, when the data
 * does not fit it, with the other.
 *
 * Calls never print, exit, abort or throw, and leave the caller's
 * floating-point modes as they were (the library sets what the model needs
 * around its work). A context is used by one thread at a time; threads with
 * their own contexts run at once. Sizes and results that can be an error
 * are int64_t: negative values are kestrel_error codes.
 *
 * C99 and C++. */
#ifndef KESTREL_H_
#define KESTREL_H_

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(KESTREL_SHARED)
#if defined(KESTREL_BUILDING)
#define KESTREL_API __declspec(dllexport)
#else
#define KESTREL_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define KESTREL_API __attribute__((visibility("default")))
#else
#define KESTREL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define KESTREL_VERSION_MAJOR 0
#define KESTREL_VERSION_MINOR 1
#define KESTREL_VERSION_PATCH 0
#define KESTREL_VERSION_NUMBER \
  (KESTREL_VERSION_MAJOR * 10000 + KESTREL_VERSION_MINOR * 100 + KESTREL_VERSION_PATCH)
#define KESTREL_VERSION_STRING "0.1.0"

/* The version of the library linked, which may be newer than the header. */
KESTREL_API unsigned kestrel_version_number(void);
KESTREL_API const char* kestrel_version_string(void);

typedef enum kestrel_variant {
  KESTREL_VARIANT_EXTENDED = 0,           /* 64-bit significand; kestrel, kes's default */
  KESTREL_VARIANT_DOUBLE = 1,             /* binary64; kestrel-double */
  KESTREL_VARIANT_EITHER = 2,             /* restoring only: extended, then double */
  KESTREL_VARIANT_EITHER_DOUBLE_FIRST = 3 /* restoring only: double, then extended */
} kestrel_variant;

typedef enum kestrel_error {
  KESTREL_OK = 0,
  KESTREL_ERROR_INPUT_TOO_LARGE = -1,      /* 2^31 bytes or more to compress */
  KESTREL_ERROR_FILE_TOO_SHORT = -2,       /* below 20 bytes: not a file of ours */
  KESTREL_ERROR_BAD_HEADER = -3,           /* settings no encoder writes */
  KESTREL_ERROR_LENGTH_BEYOND_STREAM = -4, /* claims more than its size can hold */
  KESTREL_ERROR_DATA_ENDS_EARLY = -5,
  KESTREL_ERROR_DAMAGED_DATA = -6,
  KESTREL_ERROR_TRAILING_DATA = -7,  /* bytes after the end of the data */
  KESTREL_ERROR_OUT_OF_MEMORY = -8,  /* the system refused memory */
  KESTREL_ERROR_DST_TOO_SMALL = -9,  /* the result does not fit dst */
  KESTREL_ERROR_MEMORY_LIMIT = -10,  /* more model memory than the context's limit */
  KESTREL_ERROR_WORK_LIMIT = -11,    /* more work than the context's limit */
  KESTREL_ERROR_CANCELLED = -12,     /* the progress callback asked to stop */
  KESTREL_ERROR_BAD_PARAMETER = -13, /* a null pointer, a setting out of range */
  KESTREL_ERROR_ARITHMETIC = -14     /* the build computes other bits than the model needs */
} kestrel_error;

/* The one-line text of a result, as the programs print it: "Compressed file
 * is damaged: its data ends early." Never null; "Done." for sizes. */
KESTREL_API const char* kestrel_error_name(int64_t code);

/* 1 when a file refused with `code` may be one the other variant reads:
 * its data did not fit the header under the variant that tried (damaged,
 * ends early, bytes left over). Header refusals and limits are the same in
 * both variants: 0. */
KESTREL_API int kestrel_error_may_be_other_variant(int64_t code);

/* The settings in a compressed file's header, or an error when the file
 * can't be one of ours (its settings checked against its size). */
typedef struct kestrel_header {
  uint32_t original_size;
  uint32_t max_order;
  uint32_t memory_mib;
} kestrel_header;
KESTREL_API int kestrel_read_header(const void* src, size_t n, kestrel_header* header);

/* Where a run is, for the progress callback. */
typedef enum kestrel_progress_event {
  KESTREL_PROGRESS_STARTED = 0,    /* the model is set up; nothing coded yet */
  KESTREL_PROGRESS_CHECKPOINT = 1, /* every 512 bytes */
  KESTREL_PROGRESS_FINISHED = 2    /* after the last byte */
} kestrel_progress_event;

typedef struct kestrel_progress {
  int event;              /* a kestrel_progress_event */
  uint32_t bytes_done;    /* original bytes coded so far */
  uint64_t input_pos;     /* bytes of the input consumed (restoring: header included) */
  uint64_t output_pos;    /* bytes of the output written (compressing: flush left out) */
  uint32_t tree_nodes;    /* 16-byte nodes the model holds */
  uint32_t active_orders; /* contexts the last byte was learnt in */
  uint32_t original_size; /* the header's: the whole run's bytes */
  uint32_t max_order;     /* the header's order limit */
  uint32_t memory_mib;    /* the header's model memory */
} kestrel_progress;

/* Called from the run's thread. A non-zero return stops the run, which
 * then returns KESTREL_ERROR_CANCELLED with nothing claimed written. */
typedef int (*kestrel_progress_fn)(const kestrel_progress* progress, void* user);

typedef struct kestrel_params {
  int variant;                  /* KESTREL_VARIANT_EXTENDED or KESTREL_VARIANT_DOUBLE */
  uint32_t max_order;           /* 0..1024: contexts of up to this many bytes (kestrel's /o) */
  uint32_t memory_mib;          /* 0..4095: the model's memory in MiB (kestrel's /m) */
  kestrel_progress_fn progress; /* may be null */
  void* progress_user;
} kestrel_params;

/* The fixed programs' defaults: extended, order 256, 512 MiB. */
KESTREL_API void kestrel_params_init(kestrel_params* params);

/* The largest compressed size of n bytes, 0 for n of 2^31 or more. A proven
 * bound, far above what data gives (text: a quarter of n). */
KESTREL_API size_t kestrel_compress_bound(size_t n);

/* Compresses src[0..n) into dst; returns the compressed size or an error.
 * params null: kestrel_params_init's. */
KESTREL_API int64_t kestrel_compress(void* dst, size_t dst_capacity, const void* src, size_t n,
                                     const kestrel_params* params);

/* The original length in a compressed file's header, or an error when the
 * file can't be one of ours (checks its settings against its size). */
KESTREL_API int64_t kestrel_decompressed_size(const void* src, size_t n);

/* Restores src[0..n) into dst; returns the restored size or an error.
 * variant may be either of the EITHER choices; used_variant, if not null,
 * gets the variant that read the file (or that refused it first). */
KESTREL_API int64_t kestrel_decompress(void* dst, size_t dst_capacity, const void* src, size_t n,
                                       int variant, int* used_variant);

/* Contexts keep the model's memory from one run to the next, and limits. */
typedef struct kestrel_cctx kestrel_cctx;
typedef struct kestrel_dctx kestrel_dctx;

/* Null when the memory can't be had. free accepts null. */
KESTREL_API kestrel_cctx* kestrel_cctx_create(void);
KESTREL_API void kestrel_cctx_free(kestrel_cctx* cctx);
/* The most model memory a run may take, in bytes; 0 (the default) for
 * none but the settings'. A run whose model would need more stops with
 * KESTREL_ERROR_MEMORY_LIMIT. */
KESTREL_API int kestrel_cctx_set_memory_limit(kestrel_cctx* cctx, uint64_t bytes);
KESTREL_API int64_t kestrel_cctx_compress(kestrel_cctx* cctx, void* dst, size_t dst_capacity,
                                          const void* src, size_t n, const kestrel_params* params);
/* The same, into memory the context holds: *out is valid until the
 * context's next run or its end. For callers that can't size dst. */
KESTREL_API int64_t kestrel_cctx_compress_held(kestrel_cctx* cctx, const void* src, size_t n,
                                               const kestrel_params* params, const void** out);

KESTREL_API kestrel_dctx* kestrel_dctx_create(void);
KESTREL_API void kestrel_dctx_free(kestrel_dctx* dctx);
/* The most model memory a restore may take, in bytes; 0 (the default) for
 * no limit. A file whose header may need more (its model memory, or what
 * its length and order can fill, whichever is less) is refused before any
 * work with KESTREL_ERROR_MEMORY_LIMIT. */
KESTREL_API int kestrel_dctx_set_memory_limit(kestrel_dctx* dctx, uint64_t bytes);
/* The most steps a restore may take (length times order limit + 1, the
 * contexts it may visit); 0 (the default) for no limit. A file beyond it is
 * refused before any work with KESTREL_ERROR_WORK_LIMIT. */
KESTREL_API int kestrel_dctx_set_work_limit(kestrel_dctx* dctx, uint64_t steps);
KESTREL_API int kestrel_dctx_set_progress(kestrel_dctx* dctx, kestrel_progress_fn progress,
                                          void* user);
KESTREL_API int64_t kestrel_dctx_decompress(kestrel_dctx* dctx, void* dst, size_t dst_capacity,
                                            const void* src, size_t n, int variant,
                                            int* used_variant);

#ifdef __cplusplus
}
#endif

#endif /* KESTREL_H_ */
