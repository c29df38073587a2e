/* The C interface as a C program uses it. */
#include "library/api_cases.h"

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kestrel.h"

/* One buffer serves every CHECK. It is static so that the message outlives the function that
   returns it, and it holds only the latest failure. Code run on other threads must not use it,
   which is why runJob reports through its Job. */
static char failure[2048];

/* Returns from the enclosing function, so it fits only functions that return a message or NULL.
   The do-while makes it a single statement that can stand as the body of an unbraced loop. */
#define CHECK(condition, ...)                         \
  do {                                                \
    if (!(condition)) {                               \
      snprintf(failure, sizeof failure, __VA_ARGS__); \
      return failure;                                 \
    }                                                 \
  } while (0)

/* Word-like text the model learns: deterministic for a seed. */
static unsigned char* sampleText(size_t n, uint32_t seed) {
  /* The index below is taken modulo 10, so the divisor has to change with the number of words. */
  static const char* const words[] = {"the ",   "model ", "of ",   "every ", "order ",
                                      "mixes ", "a ",     "byte ", "table ", "count\n"};
  /* An empty text still asks for one byte, since malloc(0) may return NULL and would look like a
     failure. */
  unsigned char* text = malloc(n == 0 ? 1 : n);
  size_t i = 0;
  if (text == NULL) return NULL;
  while (i < n) {
    const char* word;
    /* A linear congruential step that wraps modulo 2^32. The word is picked from the upper half
       because the low bits of such a generator repeat after short periods. Seed 1 becomes
       1103527590, whose upper half is 16838, so the first word is number 8, "table ". The last
       word is cut off where n is reached. */
    seed = seed * 1103515245u + 12345u;
    word = words[(seed >> 16) % 10];
    while (*word != '\0' && i < n) text[i++] = (unsigned char)*word++;
  }
  return text;
}

/* A compression result: size is the compressed length or an error code. Whoever receives it frees
   data, even when size is an error. */
typedef struct Packed {
  unsigned char* data;
  int64_t size;
} Packed;

/* Allocates the full bound for the input, so the destination is sized for any result. The memory
   setting is fixed at 16 MiB, which the header check in apiErrorsOfCraftedFiles and the limits in
   apiLimitsRefuseBeforeWork rely on. */
static Packed pack(const unsigned char* input, size_t n, int variant, uint32_t order) {
  Packed packed;
  kestrel_params params;
  const size_t bound = kestrel_compress_bound(n);
  kestrel_params_init(&params);
  params.variant = variant;
  params.max_order = order;
  params.memory_mib = 16;
  packed.data = malloc(bound);
  packed.size = packed.data == NULL ? KESTREL_ERROR_OUT_OF_MEMORY
                                    : kestrel_compress(packed.data, bound, input, n, &params);
  return packed;
}

/* Restores and compares; NULL when it holds. */
static const char* restoresTo(const Packed* packed, const unsigned char* input, size_t n,
                              int variant, int expectedUsed) {
  /* The extra byte keeps the request above zero for empty input; the capacity passed on is still
     exactly n. */
  unsigned char* back = malloc(n + 1);
  /* Starts at a value that is no variant, so a call that never sets it fails the comparison. */
  int used = -1;
  int64_t size;
  CHECK(back != NULL, "no memory");
  size = kestrel_decompress(back, n, packed->data, (size_t)packed->size, variant, &used);
  /* The size is compared first, so memcmp runs only over bytes that were restored. */
  if (size != (int64_t)n || memcmp(back, input, n) != 0 || used != expectedUsed) {
    /* Freed before CHECK, which returns from the function. */
    free(back);
    CHECK(0, "restore with variant %d gave %lld (%s), used %d", variant, (long long)size,
          kestrel_error_name(size), used);
  }
  free(back);
  return NULL;
}

/* Covers empty input, a single byte and the lengths around 512, the stride at which progress
   checkpoints come. The orders run from 0 to 1024, the highest one accepted. */
const char* apiRoundTripsBothVariants(void) {
  static const size_t sizes[] = {0, 1, 511, 512, 513, 20000};
  static const uint32_t orders[] = {0, 2, 256, 1024};
  size_t s, o;
  int variant;
  for (s = 0; s < sizeof sizes / sizeof sizes[0]; ++s) {
    unsigned char* text = sampleText(sizes[s], (uint32_t)s + 1);
    for (o = 0; o < sizeof orders / sizeof orders[0]; ++o) {
      /* Counting from one variant to the next relies on the two constants being consecutive,
         extended first. */
      for (variant = KESTREL_VARIANT_EXTENDED; variant <= KESTREL_VARIANT_DOUBLE; ++variant) {
        Packed packed = pack(text, sizes[s], variant, orders[o]);
        const char* broken;
        /* No result may be shorter than 20 bytes, even for empty input: 19 bytes are refused as
           too short. */
        CHECK(packed.size >= 20, "compressing %zu bytes at order %u: %s", sizes[s],
              (unsigned)orders[o], kestrel_error_name(packed.size));
        CHECK(kestrel_decompressed_size(packed.data, (size_t)packed.size) == (int64_t)sizes[s],
              "decompressed size");
        broken = restoresTo(&packed, text, sizes[s], variant, variant);
        free(packed.data);
        if (broken != NULL) return broken;
      }
    }
    free(text);
  }
  return NULL;
}

/* Restores each variant's file without naming the variant, with either one tried first, and
   requires the call to report the variant that wrote the file. */
const char* apiEitherReadsBoth(void) {
  const size_t n = 30000;
  unsigned char* text = sampleText(n, 7);
  int variant;
  for (variant = KESTREL_VARIANT_EXTENDED; variant <= KESTREL_VARIANT_DOUBLE; ++variant) {
    Packed packed = pack(text, n, variant, 256);
    const char* broken = restoresTo(&packed, text, n, KESTREL_VARIANT_EITHER, variant);
    if (broken == NULL) {
      broken = restoresTo(&packed, text, n, KESTREL_VARIANT_EITHER_DOUBLE_FIRST, variant);
    }
    if (broken == NULL && variant == KESTREL_VARIANT_DOUBLE) {
      /* Named, the wrong variant refuses it: the data does not fit. */
      unsigned char* back = malloc(n);
      /* Even a refused call must report the variant it tried, so this has to change from -1. */
      int used = -1;
      const int64_t size = kestrel_decompress(back, n, packed.data, (size_t)packed.size,
                                              KESTREL_VARIANT_EXTENDED, &used);
      free(back);
      if (size >= 0 || used != KESTREL_VARIANT_EXTENDED) broken = "extended read a double file";
    }
    free(packed.data);
    if (broken != NULL) return broken;
  }
  free(text);
  return NULL;
}

/* Writes the low byte first whatever the host's byte order: 1025, or 0x401, becomes 01 04 00 00. */
static void putLE32(unsigned char* at, uint32_t value) {
  at[0] = (unsigned char)value;
  at[1] = (unsigned char)(value >> 8);
  at[2] = (unsigned char)(value >> 16);
  at[3] = (unsigned char)(value >> 24);
}

/* Most cases alter one place in a copy of a good file, or give a wrong length for it, and expect
   one exact error. The original length sits at offset 0, the order at offset 4 and the stream
   begins at offset 12. Results are collected in got first and compared in one loop, so both arrays
   and the loop bound must grow together. */
const char* apiErrorsOfCraftedFiles(void) {
  const size_t n = 5000;
  unsigned char* text = sampleText(n, 3);
  Packed good = pack(text, n, KESTREL_VARIANT_EXTENDED, 4);
  const size_t size = (size_t)good.size;
  /* The spare byte is for the case that appends one. */
  unsigned char* file = malloc(size + 1);
  unsigned char* back = malloc(n);
  unsigned char small[16];
  struct {
    const char* what;
    int64_t expected;
  } cases[9];
  int64_t got[9];
  int i;
  CHECK(good.size > 0 && file != NULL && back != NULL, "set-up");

  cases[0].what = "too short";
  cases[0].expected = KESTREL_ERROR_FILE_TOO_SHORT;
  /* One byte below the smallest size a compressed file can have. */
  got[0] = kestrel_decompress(back, n, good.data, 19, KESTREL_VARIANT_EITHER, NULL);

  cases[1].what = "order above 1024";
  cases[1].expected = KESTREL_ERROR_BAD_HEADER;
  memcpy(file, good.data, size);
  putLE32(file + 4, 1025);
  got[1] = kestrel_decompress(back, n, file, size, KESTREL_VARIANT_EITHER, NULL);

  cases[2].what = "length beyond the stream";
  cases[2].expected = KESTREL_ERROR_LENGTH_BEYOND_STREAM;
  memcpy(file, good.data, size);
  /* This length is also far larger than back, so the expected code shows that the length is held
     against the stream before it is held against the destination. */
  putLE32(file, 0x7FFFFFFFu);
  got[2] = kestrel_decompress(back, n, file, size, KESTREL_VARIANT_EITHER, NULL);

  cases[3].what = "cut short";
  cases[3].expected = KESTREL_ERROR_DATA_ENDS_EARLY;
  /* The header stays whole; only the last 40 bytes of the stream are withheld. */
  got[3] = kestrel_decompress(back, n, good.data, size - 40, KESTREL_VARIANT_EITHER, NULL);

  cases[4].what = "a byte more";
  cases[4].expected = KESTREL_ERROR_TRAILING_DATA;
  memcpy(file, good.data, size);
  file[size] = 0;
  got[4] = kestrel_decompress(back, n, file, size + 1, KESTREL_VARIANT_EITHER, NULL);

  cases[5].what = "restored data larger than dst";
  cases[5].expected = KESTREL_ERROR_DST_TOO_SMALL;
  /* A capacity of 4999 for 5000 restored bytes: being one short is enough to be refused. */
  got[5] = kestrel_decompress(back, n - 1, good.data, size, KESTREL_VARIANT_EXTENDED, NULL);

  cases[6].what = "compressed data larger than dst";
  cases[6].expected = KESTREL_ERROR_DST_TOO_SMALL;
  /* A known fill lets the check after the loop see whether a refused compression touched the
     buffer's ends. */
  memset(small, 0xAB, sizeof small);
  got[6] = kestrel_compress(small, sizeof small, text, n, NULL);
  cases[7].what = "a stream that does not open with four zero bytes";
  cases[7].expected = KESTREL_ERROR_DAMAGED_DATA;
  memcpy(file, good.data, size);
  /* The first byte after the 12-byte header. */
  file[12] = 1;
  got[7] = kestrel_decompress(back, n, file, size, KESTREL_VARIANT_EITHER, NULL);

  /* Refused on its length alone, before src is read. */
  cases[8].what = "2 GiB to compress";
  cases[8].expected = KESTREL_ERROR_INPUT_TOO_LARGE;
  got[8] = kestrel_compress(small, sizeof small, text, 0x80000000u, NULL);
  for (i = 0; i < 9; ++i) {
    CHECK(got[i] == cases[i].expected, "%s: %lld (%s), not %lld", cases[i].what, (long long)got[i],
          kestrel_error_name(got[i]), (long long)cases[i].expected);
  }
  /* Covers both calls that were given small: the destination that is too small and the input that
     is too large. */
  CHECK(small[0] == 0xAB && small[15] == 0xAB, "a refused compression wrote into dst");

  /* A damaged byte in the stream: some refusal, never a wrong success. */
  for (i = 20; i < (int)size; i += 37) {
    int64_t result;
    /* Starts from the good file each time, so exactly one bit differs in every trial. */
    memcpy(file, good.data, size);
    file[i] ^= 0x10;
    result = kestrel_decompress(back, n, file, size, KESTREL_VARIANT_EITHER, NULL);
    /* A success counts only if the data is right: a flipped bit need not change what is decoded,
       but it must not give other data. */
    CHECK(result < 0 || (result == (int64_t)n && memcmp(back, text, n) == 0),
          "damaged byte %d restored other data as if whole", i);
  }

  CHECK(kestrel_decompress(back, n, NULL, size, KESTREL_VARIANT_EITHER, NULL) ==
            KESTREL_ERROR_BAD_PARAMETER,
        "null source");
  CHECK(kestrel_decompress(back, n, good.data, size, 7, NULL) == KESTREL_ERROR_BAD_PARAMETER,
        "unknown variant");
  {
    kestrel_params params;
    kestrel_params_init(&params);
    params.max_order = 1025;
    CHECK(kestrel_compress(file, size, text, n, &params) == KESTREL_ERROR_BAD_PARAMETER,
          "order 1025 accepted");
    /* Put back to a valid order, so that the variant is the only thing left to refuse. EITHER
       makes sense when restoring; compression has to be told which one to write. */
    params.max_order = 4;
    params.variant = KESTREL_VARIANT_EITHER;
    CHECK(kestrel_compress(file, size, text, n, &params) == KESTREL_ERROR_BAD_PARAMETER,
          "compressing with either accepted");
  }
  /* Zero is how the bound reports a length that cannot be compressed. */
  CHECK(kestrel_compress_bound(0x80000000u) == 0, "a bound for 2 GiB");
  {
    kestrel_header header;
    /* The order and memory are the ones pack wrote: 4 as passed in, 16 as it sets for every file. */
    CHECK(kestrel_read_header(good.data, size, &header) == KESTREL_OK &&
              header.original_size == n && header.max_order == 4 && header.memory_mib == 16,
          "the header read back");
    CHECK(kestrel_read_header(good.data, 19, &header) == KESTREL_ERROR_FILE_TOO_SHORT,
          "the header of 19 bytes");
  }
  /* A stream read with the wrong arithmetic can look damaged, short or too long. A bad header or
     an exceeded limit says nothing about the variant, and success needs no second try. */
  CHECK(kestrel_error_may_be_other_variant(KESTREL_ERROR_DAMAGED_DATA) &&
            kestrel_error_may_be_other_variant(KESTREL_ERROR_DATA_ENDS_EARLY) &&
            kestrel_error_may_be_other_variant(KESTREL_ERROR_TRAILING_DATA) &&
            !kestrel_error_may_be_other_variant(KESTREL_ERROR_BAD_HEADER) &&
            !kestrel_error_may_be_other_variant(KESTREL_ERROR_MEMORY_LIMIT) &&
            !kestrel_error_may_be_other_variant(KESTREL_OK),
        "which refusals may be the other variant's");
  CHECK(kestrel_decompressed_size(good.data, 3) == KESTREL_ERROR_FILE_TOO_SHORT, "size of 3 bytes");
  free(file);
  free(back);
  free(good.data);
  free(text);
  return NULL;
}

/* Sets each limit just too low and then just high enough on the same context, which also shows
   that a refusal leaves the context usable. */
const char* apiLimitsRefuseBeforeWork(void) {
  const size_t n = 6000;
  unsigned char* text = sampleText(n, 5);
  Packed packed = pack(text, n, KESTREL_VARIANT_DOUBLE, 256);
  unsigned char* back = malloc(n);
  kestrel_dctx* dctx = kestrel_dctx_create();
  kestrel_cctx* cctx = kestrel_cctx_create();
  kestrel_params params;
  int64_t result;
  CHECK(packed.size > 0 && back != NULL && dctx != NULL && cctx != NULL, "set-up");
  /* 6,000 bytes at order 256 may fill more than 1 MiB of its 16. */
  kestrel_dctx_set_memory_limit(dctx, 1u << 20);
  /* A fill that is compared after the refusal, to show that the limit acts before the destination
     is written. */
  memset(back, 0xCD, n);
  result = kestrel_dctx_decompress(dctx, back, n, packed.data, (size_t)packed.size,
                                   KESTREL_VARIANT_DOUBLE, NULL);
  CHECK(result == KESTREL_ERROR_MEMORY_LIMIT, "memory limit: %s", kestrel_error_name(result));
  CHECK(back[0] == 0xCD && back[n - 1] == 0xCD, "refused, yet written");
  /* Exactly the 16 MiB named in the file's header, so a limit equal to the need must pass. */
  kestrel_dctx_set_memory_limit(dctx, 16u << 20);
  result = kestrel_dctx_decompress(dctx, back, n, packed.data, (size_t)packed.size,
                                   KESTREL_VARIANT_DOUBLE, NULL);
  CHECK(result == (int64_t)n, "within the memory limit: %s", kestrel_error_name(result));

  /* 6,000 x 257 steps. */
  kestrel_dctx_set_work_limit(dctx, 6000u * 257u - 1u);
  /* Order 256 counts 257 steps for a byte, so 6,000 bytes need 1,542,000. One step fewer is
     refused here, and the exact number passes below: the limit is inclusive. */
  result = kestrel_dctx_decompress(dctx, back, n, packed.data, (size_t)packed.size,
                                   KESTREL_VARIANT_DOUBLE, NULL);
  CHECK(result == KESTREL_ERROR_WORK_LIMIT, "work limit: %s", kestrel_error_name(result));
  kestrel_dctx_set_work_limit(dctx, 6000u * 257u);
  result = kestrel_dctx_decompress(dctx, back, n, packed.data, (size_t)packed.size,
                                   KESTREL_VARIANT_DOUBLE, NULL);
  CHECK(result == (int64_t)n, "at the work limit: %s", kestrel_error_name(result));

  /* A compression whose model would outgrow the context's limit. */
  kestrel_params_init(&params);
  kestrel_cctx_set_memory_limit(cctx, 1u << 20);
  {
    /* Long enough for the model to outgrow 1 MiB under the default settings. */
    const size_t big = 400000;
    unsigned char* many = sampleText(big, 11);
    /* Starts as NULL so that the check can see that a refused call hands out no result. */
    const void* out = NULL;
    result = kestrel_cctx_compress_held(cctx, many, big, &params, &out);
    CHECK(result == KESTREL_ERROR_MEMORY_LIMIT && out == NULL, "compression memory limit: %s",
          kestrel_error_name(result));
    /* Zero lifts the limit, and the same context and input must then succeed. */
    kestrel_cctx_set_memory_limit(cctx, 0);
    result = kestrel_cctx_compress_held(cctx, many, big, &params, &out);
    CHECK(result > 0 && out != NULL, "without the limit: %s", kestrel_error_name(result));
    free(many);
  }
  kestrel_cctx_free(cctx);
  kestrel_dctx_free(dctx);
  free(back);
  free(packed.data);
  free(text);
  return NULL;
}

/* What the progress callback records between calls. inOrder starts at 1 and is only ever cleared,
   so one event out of order stays visible through later runs that reuse the struct. */
typedef struct Stopper {
  uint32_t stopAt; /* the checkpoint's byte at which to stop */
  int calls;
  int lastEvent;
  uint32_t lastDone;
  int inOrder;
} Stopper;

/* A nonzero return asks the library to stop, and only checkpoints return one. The first event must
   be the start, and bytes_done must never go down; for that, calls and lastDone have to be zeroed
   before each new run. */
static int stopAt(const kestrel_progress* progress, void* user) {
  Stopper* stopper = (Stopper*)user;
  if (stopper->calls == 0 && progress->event != KESTREL_PROGRESS_STARTED) stopper->inOrder = 0;
  if (progress->bytes_done < stopper->lastDone) stopper->inOrder = 0;
  stopper->calls++;
  stopper->lastEvent = progress->event;
  stopper->lastDone = progress->bytes_done;
  return progress->event == KESTREL_PROGRESS_CHECKPOINT && progress->bytes_done >= stopper->stopAt;
}

const char* apiCancelClaimsNothing(void) {
  const size_t n = 20000;
  unsigned char* text = sampleText(n, 9);
  const size_t bound = kestrel_compress_bound(n);
  unsigned char* dst = malloc(bound);
  kestrel_params params;
  /* Stops at byte 2048 with no calls made yet; -1 stands for no event seen. */
  Stopper stopper = {2048, 0, -1, 0, 1};
  int64_t result;
  CHECK(dst != NULL, "set-up");
  kestrel_params_init(&params);
  params.memory_mib = 16;
  params.progress = stopAt;
  params.progress_user = &stopper;
  memset(dst, 0x5A, bound);
  result = kestrel_compress(dst, bound, text, n, &params);
  CHECK(result == KESTREL_ERROR_CANCELLED, "cancelled compression gave %s",
        kestrel_error_name(result));
  /* Bytes 0 and 11 are the two ends of the header. They must keep the fill, so that a cancelled
     run leaves nothing that reads as a finished file. */
  CHECK(dst[0] == 0x5A && dst[11] == 0x5A, "a cancelled compression wrote its header");
  /* 2048 is a multiple of 512, so a checkpoint falls exactly there, and no event with a higher
     count may follow it. */
  CHECK(stopper.inOrder && stopper.lastDone == 2048, "events out of order or late");

  /* Let through: every event, ending with the finish at n. */
  stopper.stopAt = UINT32_MAX;
  stopper.calls = 0;
  stopper.lastDone = 0;
  result = kestrel_compress(dst, bound, text, n, &params);
  CHECK(result > 0, "compression: %s", kestrel_error_name(result));
  /* One start, one finish and a checkpoint for each begun block of 512 bytes: 20,000 bytes make 40
     blocks, so 42 events. */
  CHECK(stopper.inOrder && stopper.lastEvent == KESTREL_PROGRESS_FINISHED &&
            stopper.lastDone == n && stopper.calls == 2 + (int)((n + 511) / 512),
        "%d events, the last %d at %u", stopper.calls, stopper.lastEvent,
        (unsigned)stopper.lastDone);
  {
    kestrel_dctx* dctx = kestrel_dctx_create();
    unsigned char* back = malloc(n);
    int64_t restored;
    stopper.stopAt = 4096;
    stopper.calls = 0;
    stopper.lastDone = 0;
    /* For restoring, the callback belongs to the context and not to a parameter struct, so it
       stays set until it is cleared below. */
    kestrel_dctx_set_progress(dctx, stopAt, &stopper);
    restored =
        kestrel_dctx_decompress(dctx, back, n, dst, (size_t)result, KESTREL_VARIANT_EITHER, NULL);
    CHECK(restored == KESTREL_ERROR_CANCELLED, "cancelled restore gave %s",
          kestrel_error_name(restored));
    CHECK(stopper.lastDone == 4096, "the restore went on after the cancel");
    /* With the callback gone, the same context must restore everything, so the cancel may leave
       nothing behind in it. */
    kestrel_dctx_set_progress(dctx, NULL, NULL);
    restored =
        kestrel_dctx_decompress(dctx, back, n, dst, (size_t)result, KESTREL_VARIANT_EITHER, NULL);
    CHECK(restored == (int64_t)n && memcmp(back, text, n) == 0, "the context after a cancel: %s",
          kestrel_error_name(restored));
    free(back);
    kestrel_dctx_free(dctx);
  }
  free(dst);
  free(text);
  return NULL;
}

/* Compresses and restores six texts of 3,000 to 8,000 bytes through one pair of contexts,
   alternating the variants, to show that nothing from an earlier run leaks into the next. */
const char* apiContextsAgreeWithOneShots(void) {
  kestrel_cctx* cctx = kestrel_cctx_create();
  kestrel_dctx* dctx = kestrel_dctx_create();
  int round;
  CHECK(cctx != NULL && dctx != NULL, "set-up");
  /* Runs of either variant one after another in one context: each as a
   * fresh one-shot writes it. */
  for (round = 0; round < 6; ++round) {
    const size_t n = 3000 + 1000 * (size_t)round;
    unsigned char* text = sampleText(n, 20 + (uint32_t)round);
    const int variant = round % 2;
    Packed fresh = pack(text, n, variant, 6);
    kestrel_params params;
    const void* held = NULL;
    unsigned char* back = malloc(n);
    int64_t size;
    kestrel_params_init(&params);
    /* These settings must equal those pack uses, or the bytes would differ for a reason other than
       the context. */
    params.variant = variant;
    params.max_order = 6;
    params.memory_mib = 16;
    size = kestrel_cctx_compress_held(cctx, text, n, &params, &held);
    CHECK(size == fresh.size && memcmp(held, fresh.data, (size_t)size) == 0,
          "round %d: the context wrote other bytes", round);
    /* Uses held before the next round compresses with the same context. The caller never frees
       held. */
    CHECK(kestrel_dctx_decompress(dctx, back, n, held, (size_t)size, variant, NULL) == (int64_t)n &&
              memcmp(back, text, n) == 0,
          "round %d: the context restored other bytes", round);
    free(back);
    free(fresh.data);
    free(text);
  }
  kestrel_cctx_free(cctx);
  kestrel_dctx_free(dctx);
  /* Freeing NULL must be accepted. */
  kestrel_cctx_free(NULL);
  kestrel_dctx_free(NULL);
  return NULL;
}

/* One thread's work and its verdict. The main thread fills in the input and the expected bytes
   before the thread starts, the thread writes restoredWell, and the main thread reads that only
   after the join. */
typedef struct Job {
  int variant;
  size_t n;
  unsigned char* text;
  Packed packed;
  int restoredWell;
} Job;

/* Each thread has contexts of its own and shares no buffer with the others. It records a failure
   in its Job, because CHECK would write to the shared message buffer. */
static void* runJob(void* argument) {
  Job* job = (Job*)argument;
  kestrel_cctx* cctx = kestrel_cctx_create();
  kestrel_dctx* dctx = kestrel_dctx_create();
  kestrel_params params;
  const void* held = NULL;
  unsigned char* back = malloc(job->n);
  int repeat;
  kestrel_params_init(&params);
  params.variant = job->variant;
  /* Has to match the memory setting the expected bytes were made with in
     apiThreadsGiveTheSameBytes. */
  params.memory_mib = 32;
  job->restoredWell = 1;
  /* The repeats reuse the contexts, so each run after the first starts from used ones. */
  for (repeat = 0; repeat < 3; ++repeat) {
    const int64_t size = kestrel_cctx_compress_held(cctx, job->text, job->n, &params, &held);
    /* The size comes first: only when it equals the expected one are the held bytes compared and
       then restored. */
    if (size != job->packed.size || memcmp(held, job->packed.data, (size_t)size) != 0 ||
        kestrel_dctx_decompress(dctx, back, job->n, held, (size_t)size, job->variant, NULL) !=
            (int64_t)job->n ||
        memcmp(back, job->text, job->n) != 0) {
      job->restoredWell = 0;
    }
  }
  free(back);
  kestrel_cctx_free(cctx);
  kestrel_dctx_free(dctx);
  return NULL;
}

/* Each of four threads, two per variant, must write the same bytes that a single-threaded run
   wrote before any of them started. */
const char* apiThreadsGiveTheSameBytes(void) {
  Job jobs[4];
  pthread_t threads[4];
  int i;
  for (i = 0; i < 4; ++i) {
    kestrel_params params;
    const size_t bound = kestrel_compress_bound(60000);
    jobs[i].variant = i % 2;
    jobs[i].n = 60000;
    jobs[i].text = sampleText(jobs[i].n, 40 + (uint32_t)i);
    jobs[i].packed.data = malloc(bound);
    kestrel_params_init(&params);
    params.variant = jobs[i].variant;
    params.memory_mib = 32;
    /* One after another first: what each thread must write. */
    jobs[i].packed.size =
        kestrel_compress(jobs[i].packed.data, bound, jobs[i].text, jobs[i].n, &params);
    CHECK(jobs[i].packed.size > 0, "set-up");
  }
  for (i = 0; i < 4; ++i) CHECK(pthread_create(&threads[i], NULL, runJob, &jobs[i]) == 0, "thread");
  /* All threads are joined before any result is read or any text freed, since they use both until
     they end. */
  for (i = 0; i < 4; ++i) pthread_join(threads[i], NULL);
  for (i = 0; i < 4; ++i) {
    CHECK(jobs[i].restoredWell, "thread %d wrote or restored other bytes", i);
    free(jobs[i].text);
    free(jobs[i].packed.data);
  }
  return NULL;
}

const char* apiVersionAndNames(void) {
  int64_t code;
  CHECK(kestrel_version_number() == KESTREL_VERSION_NUMBER, "version number");
  CHECK(strcmp(kestrel_version_string(), KESTREL_VERSION_STRING) == 0, "version string");
  /* Steps down by one from KESTREL_OK, so the error codes have to be consecutive, with
     KESTREL_ERROR_ARITHMETIC the lowest. */
  for (code = KESTREL_OK; code >= KESTREL_ERROR_ARITHMETIC; --code) {
    const char* name = kestrel_error_name(code);
    const size_t length = strlen(name);
    /* The length test comes first, so an empty name fails before its last character is looked at. */
    CHECK(length > 1 && name[length - 1] == '.' && strchr(name, '\n') == NULL, "the name of %lld",
          (long long)code);
  }
  /* Pins the exact wording, so a change to this message has to be made here too. */
  CHECK(strcmp(kestrel_error_name(KESTREL_ERROR_DATA_ENDS_EARLY),
               "Compressed file is damaged: its data ends early.") == 0,
        "the programs' text");
  return NULL;
}

/* Runs the round trip on a file given by path, once with the variant named and once leaving the
   library to find it. */
const char* apiRoundTripsFile(const char* path) {
  FILE* in = fopen(path, "rb");
  long n;
  unsigned char* data;
  int variant;
  CHECK(in != NULL, "opening %s", path);
  fseek(in, 0, SEEK_END);
  n = ftell(in);
  fseek(in, 0, SEEK_SET);
  /* An empty file still gets a buffer, so NULL can only mean that memory ran out. */
  data = malloc(n > 0 ? (size_t)n : 1);
  if (data == NULL || fread(data, 1, (size_t)n, in) != (size_t)n) {
    /* Released by hand here because CHECK returns at once. */
    fclose(in);
    free(data);
    CHECK(0, "reading %s", path);
  }
  fclose(in);
  for (variant = KESTREL_VARIANT_EXTENDED; variant <= KESTREL_VARIANT_DOUBLE; ++variant) {
    Packed packed = pack(data, (size_t)n, variant, 256);
    const char* broken;
    CHECK(packed.size > 0, "%s: %s", path, kestrel_error_name(packed.size));
    broken = restoresTo(&packed, data, (size_t)n, variant, variant);
    if (broken == NULL)
      broken = restoresTo(&packed, data, (size_t)n, KESTREL_VARIANT_EITHER, variant);
    free(packed.data);
    if (broken != NULL) {
      free(data);
      CHECK(0, "%s: %s", path, broken);
    }
  }
  free(data);
  return NULL;
}
