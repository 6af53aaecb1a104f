/* Converts a set through libhonmon's C interface, twice: into a file, as
 * honmonconv does, and into a write callback that counts the bytes and
 * sums them; then prints what it found. Then opens the set with the reader,
 * prints where each live entry lies in the output, and reads 16 bytes
 * across the border of the first two (or from the start).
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

/* Where the live entries lie, and 16 bytes read in place. */
static int read_in_place(const char* index_path, uint64_t converted_size) {
  honmon_outcome outcome = {HONMON_OK, NULL, NULL};
  honmon_reader* reader = NULL;
  honmon_range range;
  uint64_t offset = 0;
  uint8_t bytes[16];
  size_t i, got = 0;
  if (honmon_reader_open(index_path, NULL, &reader, &outcome) != HONMON_OK) return report("reader", &outcome);
  if (honmon_reader_size(reader) != converted_size) {
    fprintf(stderr, "the reader's size differs from the conversion's\n");
    honmon_reader_close(reader);
    return 1;
  }
  for (i = 0; honmon_reader_live_range(reader, i, &range); ++i) {
    printf("range of entry %lu: %llu to %llu\n", (unsigned long)range.entry, (unsigned long long)range.begin,
           (unsigned long long)range.end);
    if (i == 1) offset = range.begin >= 8 ? range.begin - 8 : 0;
  }
  if (honmon_reader_read_at(reader, offset, bytes, sizeof bytes, &got, &outcome) != HONMON_OK) {
    honmon_reader_close(reader);
    return report("read", &outcome);
  }
  printf("bytes at %llu:", (unsigned long long)offset);
  for (i = 0; i < got; ++i) printf(" %02x", bytes[i]);
  printf("\n");
  honmon_reader_close(reader);
  return 0;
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
  return read_in_place(argv[1], tally.bytes);
}
