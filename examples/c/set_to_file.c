/* Converts a set through libhonmon's C interface, twice: into a file, as
 * honmonconv does, and into a write callback that counts the bytes and
 * sums them; then prints what it found.
 *
 *   set_to_file path/to/dict.idx OUTPUT
 *
 * Exit status 0 when both conversions agree, 1 on any failure (named on
 * standard error with what it concerns and the system's reason). */
#include <honmon/honmon.h>

#include <stdio.h>

struct tally {
  uint64_t bytes;
  uint64_t checksum; /* FNV-1a, 64 bits */
};

static int count_bytes(void* context, const uint8_t* bytes, size_t size) {
  struct tally* tally = (struct tally*)context;
  size_t i;
  for (i = 0; i < size; ++i) tally->checksum = (tally->checksum ^ bytes[i]) * 0x100000001b3u;
  tally->bytes += size;
  return 1;
}

static int print_entry(void* context, unsigned number, const honmon_entry* entry) {
  (void)context;
  printf("entry %3u  %-31s %s  start %lu  length %lu\n", number, entry->name,
         HONMON_ENTRY_IS_LIVE(entry) ? "live" : "    ", (unsigned long)entry->start, (unsigned long)entry->length);
  return 1;
}

static int print_opening(void* context, const char* path) {
  (void)context;
  printf("data file %s\n", path);
  return 1;
}

static int report(const char* what, honmon_outcome* outcome) {
  fprintf(stderr, "%s: %s", what, honmon_status_name(outcome->status));
  if (outcome->subject != NULL) fprintf(stderr, ": %s", outcome->subject);
  if (outcome->reason != NULL) fprintf(stderr, ": %s", outcome->reason);
  fprintf(stderr, "\n");
  honmon_outcome_clear(outcome);
  return 1;
}

int main(int argc, char** argv) {
  honmon_outcome outcome = {HONMON_OK, NULL, NULL};
  honmon_observer observer = {NULL, print_entry, print_opening};
  struct tally tally = {0, 0xcbf29ce484222325u};
  FILE* written;
  long size;
  if (argc != 3) {
    fprintf(stderr, "usage: %s INDEX OUTPUT\n", argc > 0 ? argv[0] : "set_to_file");
    return 2;
  }
  printf("libhonmon %s\n", honmon_version());
  if (honmon_convert_to_callback(argv[1], count_bytes, &tally, NULL, &observer, &outcome) != HONMON_OK) {
    return report("into memory", &outcome);
  }
  if (honmon_convert_to_path(argv[1], argv[2], NULL, NULL, &outcome) != HONMON_OK) {
    return report("into a file", &outcome);
  }
  written = fopen(argv[2], "rb");
  if (written == NULL || fseek(written, 0, SEEK_END) != 0 || (size = ftell(written)) < 0) {
    fprintf(stderr, "%s: cannot be read back\n", argv[2]);
    return 1;
  }
  fclose(written);
  if ((uint64_t)size != tally.bytes) {
    fprintf(stderr, "%s: %ld bytes, the callback got %lu\n", argv[2], size, (unsigned long)tally.bytes);
    return 1;
  }
  printf("output %lu bytes, checksum %016llx\n", (unsigned long)tally.bytes, (unsigned long long)tally.checksum);
  return 0;
}
