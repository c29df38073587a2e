/* libkestrel in a few lines: compress a buffer, restore it, compare.
 *   cc example.c $(pkg-config --cflags --libs kestrel) */
#include <kestrel.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int fail(const char* what, int64_t code) {
  fprintf(stderr, "%s: %s\n", what, kestrel_error_name(code));
  return 1;
}

int main(void) {
  static const char line[] = "The kestrel hovers into the wind, then drops on what it saw.\n";
  size_t n = 500 * (sizeof line - 1);
  size_t capacity = kestrel_compress_bound(n);
  char* text = malloc(n);
  unsigned char* packed = malloc(capacity);
  if (text == NULL || packed == NULL) return fail("example", KESTREL_ERROR_OUT_OF_MEMORY);
  for (size_t i = 0; i < n; i++) text[i] = line[i % (sizeof line - 1)];

  /* No parameters: kestrel's defaults (extended variant, order 256, 512 MiB). */
  int64_t size = kestrel_compress(packed, capacity, text, n, NULL);
  if (size < 0) return fail("compress", size);

  /* The header gives the length; the variant that wrote the file restores it. */
  int64_t length = kestrel_decompressed_size(packed, (size_t)size);
  if (length < 0) return fail("restore", length);
  char* restored = malloc((size_t)length + 1);
  if (restored == NULL) return fail("restore", KESTREL_ERROR_OUT_OF_MEMORY);
  int64_t back = kestrel_decompress(restored, (size_t)length, packed, (size_t)size,
                                    KESTREL_VARIANT_EXTENDED, NULL);
  if (back < 0) return fail("restore", back);
  if ((size_t)back != n || memcmp(text, restored, n) != 0) {
    fprintf(stderr, "restored bytes differ\n");
    return 1;
  }
  printf("libkestrel %s: %zu bytes compressed to %lld and restored identical\n",
         kestrel_version_string(), n, (long long)size);
  free(restored);
  free(packed);
  free(text);
  return 0;
}
