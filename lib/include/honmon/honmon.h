/* libhonmon's C interface: a stable ABI for any language and any compiler.
 *
 * It converts a set of compressed dictionary files (an index file with the
 * magic "SSEDINFO" and one data file with the magic "SSEDDATA" per live
 * entry) into the one uncompressed file they stand for, decodes single
 * data files, and reads a set in place (any byte range of that file, without
 * writing it). Plain C99: opaque handles, fixed-width integers, size_t,
 * NUL-terminated byte strings for paths. No call throws, prints or ends the
 * process; every call gives an honmon_status.
 *
 * Threads. A conversion runs on the caller's thread and up to
 * `honmon_options.workers` threads in all. The callbacks are called as
 * follows:
 *   callback                          thread                   overlap
 *   honmon_observer.entry_listed      the caller's             never
 *   honmon_observer.data_file_opened  the caller's             never
 *   honmon_write_fn                   the caller's             never
 *   honmon_read_fn                    any decoding thread      yes, at once
 * data_file_opened and the writes come in output order, one after the other.
 *
 * After any failure the output holds exactly the bytes before the failing
 * block or file: whole blocks only, never a byte of a later one.
 */
#ifndef HONMON_H
#define HONMON_H

#include <stddef.h>
#include <stdint.h>

#include <honmon/export.h>
#include <honmon/version.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every outcome. The numbers are part of the ABI: they never change, and
 * new outcomes are added at the end. */
typedef enum honmon_status {
  HONMON_OK = 0,
  HONMON_STOPPED = 1,                   /* the observer or the stop flag asked to stop */
  HONMON_INDEX_NOT_OPENED = 2,          /* the index file is missing, unreadable or a directory */
  HONMON_NOT_INDEX_FILE = 3,            /* its first 8 bytes are not "SSEDINFO", or it is shorter than a header */
  HONMON_INDEX_CUT_SHORT = 4,           /* it ends, or cannot be read, inside its records */
  HONMON_OUTPUT_NOT_CREATED = 5,        /* the output file cannot be created or opened */
  HONMON_OUTPUT_IN_USE = 6,             /* another conversion holds the output file */
  HONMON_WOULD_OVERWRITE_INPUT = 7,     /* the output is, or would shadow, an input file */
  HONMON_OUTPUT_IS_STANDARD_OUTPUT = 8, /* the output is the file standard output writes to */
  HONMON_DATA_FILE_NOT_FOUND = 9,       /* no case variant of a live entry's name opens */
  HONMON_NOT_DATA_FILE = 10,            /* a data file's first 8 bytes are not "SSEDDATA" */
  HONMON_DATA_FILE_CUT_SHORT = 11,      /* a data file ends, or cannot be read, too early */
  HONMON_WRITE_FAILED = 12,             /* the write callback refused bytes, or the output failed */
  HONMON_OUT_OF_MEMORY = 13,
  HONMON_INVALID_ARGUMENT = 14,         /* a required pointer was NULL */
  HONMON_OUTPUT_LIMIT_REACHED = 15      /* the output would grow past honmon_options.output_limit */
} honmon_status;

/* A stable lower-case name of `status`, such as "data_file_not_found";
 * "unknown" for a number that is none of the above. */
HONMON_API const char* honmon_status_name(honmon_status status);

/* The library's version: "MAJOR.MINOR.PATCH", and the number
 * MAJOR * 10000 + MINOR * 100 + PATCH, as HONMON_VERSION_NUMBER gives it to
 * the headers. */
HONMON_API const char* honmon_version(void);
HONMON_API uint32_t honmon_version_number(void);

/* What a failed call concerns, and why, for the calls that take an
 * honmon_outcome* (which may be NULL). Both strings are NUL-terminated,
 * owned by the outcome and released by honmon_outcome_clear(); NULL when
 * there is nothing to say.
 *
 * An outcome starts cleared ({HONMON_OK, NULL, NULL}, or zeroed memory),
 * never uninitialised: every call that fills it first frees the strings it
 * still holds from an earlier call. So one outcome may be passed to call
 * after call, and honmon_outcome_clear() is needed only once, at the end.
 *   status                          subject
 *   index_*, not_index_file         the index path as given
 *   data_file_not_found             the entry's name as stored in the index
 *   data_file_cut_short             the data file's path as it opened
 *   output_*, would_overwrite_input,
 *   write_failed (into a path)      the output path
 *   everything else                 NULL
 * `reason` is the system's text for the failure (for errno or GetLastError:
 * "No such file or directory"), where the system gave one. */
typedef struct honmon_outcome {
  honmon_status status;
  char* subject;
  char* reason;
} honmon_outcome;

/* Frees an outcome's strings and sets it to HONMON_OK; safe to call twice. */
HONMON_API void honmon_outcome_clear(honmon_outcome* outcome);

/* A flag that stops a conversion or a decoding from any thread: it ends
 * before its next batch of blocks (about a megabyte) with HONMON_STOPPED,
 * the output holding whole blocks only. A flag once requested stays so. */
typedef struct honmon_stop honmon_stop;
HONMON_API honmon_stop* honmon_stop_create(void); /* NULL when memory ran out */
HONMON_API void honmon_stop_request(honmon_stop* stop);
HONMON_API void honmon_stop_destroy(honmon_stop* stop);

/* Options of a conversion, a decoding or a reader. Take them from
 * honmon_default_options(), then change what you need: `size` tells the
 * library which fields your header knew. An output that would grow past
 * `output_limit` ends with HONMON_OUTPUT_LIMIT_REACHED, holding the whole
 * blocks that fit; a reader of a set whose output is larger does not open,
 * before any byte is decoded. */
typedef struct honmon_options {
  size_t size;           /* sizeof(honmon_options) */
  uint32_t workers;      /* decoding threads: 0 follows the CPUs, up to four */
  uint64_t output_limit; /* the most bytes the output may hold, page included; 0: no limit */
  honmon_stop* stop;     /* a stop flag, or NULL */
  size_t cache_bytes;    /* the reader's cache of decoded blocks; 0 keeps none */
} honmon_options;

HONMON_API honmon_options honmon_default_options(void);

/* One record of the index, as the index stores it. */
typedef struct honmon_entry {
  uint32_t start;
  uint32_t end;
  uint32_t length; /* end - start, modulo 2^32 */
  uint8_t kind;
  uint8_t attributes[4];
  char name[32]; /* the data file's name, at most 31 bytes, NUL-terminated */
} honmon_entry;

/* An entry with start 0 has no data file and no directory record. */
#define HONMON_ENTRY_IS_LIVE(entry) ((entry)->start != 0)

/* A file name for entry `number` (from 0) of an index, whose stored name is
 * the NUL-terminated `name` (NULL for none), that means the same file on
 * Linux and on Windows, as honmon::entry_file_name makes it: the number in
 * at least three digits, "-", then the name with every control byte, DEL,
 * / \\ : * ? " < > |, "%" and a trailing dot or space written as "%" and two
 * upper-case hexadecimal digits. Writes it, NUL-terminated, into `buffer`
 * when it fits in `buffer_size` bytes (nothing otherwise), and returns its
 * length without the NUL; 0 when memory ran out. A stored name (at most 31
 * bytes) always fits in HONMON_ENTRY_FILE_NAME_SIZE bytes. */
#define HONMON_ENTRY_FILE_NAME_SIZE 128
HONMON_API size_t honmon_entry_file_name(uint32_t number, const char* name, char* buffer, size_t buffer_size);

/* Told about a conversion's progress (the threads: at the top). Either
 * function may be NULL. Returning 0 stops the conversion with
 * HONMON_STOPPED; anything else goes on. */
typedef struct honmon_observer {
  void* context;
  /* Entry `number` (from 0) of the index, live or not, as it is read. */
  int (*entry_listed)(void* context, unsigned number, const honmon_entry* entry);
  /* The next live entry's data file opened under `path`; its bytes come next. */
  int (*data_file_opened)(void* context, const char* path);
} honmon_observer;

/* Receives the output's bytes in order; returns nonzero when all `size`
 * bytes were taken, 0 to fail the conversion with HONMON_WRITE_FAILED. */
typedef int (*honmon_write_fn)(void* context, const uint8_t* bytes, size_t size);

/* Reads up to `size` bytes at `offset` into `dst` and returns how many it
 * read: fewer means the data ends there or cannot be read. Called from
 * several threads at once. */
typedef size_t (*honmon_read_fn)(void* context, uint64_t offset, uint8_t* dst, size_t size);

/* The whole conversion into the file at `output_path`, as honmonconv does
 * it: the index is read, the output is refused when it is, or would shadow,
 * an input file or is the file standard output writes to; it is opened
 * without truncating, locked against other conversions
 * (HONMON_OUTPUT_IN_USE), emptied, and written. `options`, `observer` and
 * `outcome` may be NULL. */
HONMON_API honmon_status honmon_convert_to_path(const char* index_path, const char* output_path,
                                                const honmon_options* options, const honmon_observer* observer,
                                                honmon_outcome* outcome);

/* The whole conversion into `write`. */
HONMON_API honmon_status honmon_convert_to_callback(const char* index_path, honmon_write_fn write,
                                                    void* write_context, const honmon_options* options,
                                                    const honmon_observer* observer, honmon_outcome* outcome);

/* Decodes one data file held in memory (`size` bytes at `data`) into
 * `write`. Outcomes: ok, not_data_file, data_file_cut_short, write_failed,
 * out_of_memory, stopped. */
HONMON_API honmon_status honmon_decode_memory(const uint8_t* data, size_t size, honmon_write_fn write,
                                              void* write_context, const honmon_options* options,
                                              honmon_outcome* outcome);

/* Decodes one data file read through `read` into `write`. */
HONMON_API honmon_status honmon_decode_callback(honmon_read_fn read, void* read_context, honmon_write_fn write,
                                                void* write_context, const honmon_options* options,
                                                honmon_outcome* outcome);

/* Reading the index alone: its entries, without opening any data file.
 * Outcomes: ok, index_not_opened, not_index_file, index_cut_short,
 * out_of_memory, as a conversion would give them. */
typedef struct honmon_index honmon_index;
HONMON_API honmon_status honmon_index_read(const char* index_path, honmon_index** index, honmon_outcome* outcome);
HONMON_API size_t honmon_index_entry_count(const honmon_index* index);
HONMON_API size_t honmon_index_live_count(const honmon_index* index);
/* Copies entry `number` (from 0); 0 when there is no such entry. */
HONMON_API int honmon_index_entry(const honmon_index* index, size_t number, honmon_entry* entry);
HONMON_API void honmon_index_close(honmon_index* index);

/* Reading a set in place: any byte range of the file a conversion would
 * write, without writing it. Opening finds every data file as a conversion
 * does and learns every block's size without decoding; a read decodes only
 * the blocks it overlaps. A set that a conversion could not convert whole
 * does not open, with the status the conversion would give. Several
 * threads may read one reader at once; close it after the last read has
 * returned. A process forked with a reader open reads it in the child:
 * the fork waits for the blocks being decoded ahead, and the child decodes
 * on threads of its own (a fork while another thread is inside
 * honmon_reader_read_at leaves that read unfinished in the child). */
typedef struct honmon_reader honmon_reader;

/* Where a live entry's decoded data lie in the output file: [begin, end). */
typedef struct honmon_range {
  uint32_t entry; /* its number in the index, from 0 */
  uint64_t begin;
  uint64_t end;
} honmon_range;

HONMON_API honmon_status honmon_reader_open(const char* index_path, const honmon_options* options,
                                            honmon_reader** reader, honmon_outcome* outcome);
/* The size of the whole output file, directory page included. */
HONMON_API uint64_t honmon_reader_size(const honmon_reader* reader);
HONMON_API size_t honmon_reader_entry_count(const honmon_reader* reader);
HONMON_API int honmon_reader_entry(const honmon_reader* reader, size_t number, honmon_entry* entry);
/* One range per live entry, in index order: `live_number` from 0 to
 * honmon_reader_live_count() - 1; 0 when there is no such range. */
HONMON_API size_t honmon_reader_live_count(const honmon_reader* reader);
HONMON_API int honmon_reader_live_range(const honmon_reader* reader, size_t live_number, honmon_range* range);
/* Copies up to `size` bytes of the output file from `offset` into `buffer`
 * and sets `*bytes_read`: fewer only at the end of the file, which is no
 * failure. A data file that changed (its identity, size or times), shrank
 * or became unreadable since the set opened fails with
 * HONMON_DATA_FILE_CUT_SHORT and its path; `*bytes_read`
 * then counts the right bytes before the failing block. */
HONMON_API honmon_status honmon_reader_read_at(const honmon_reader* reader, uint64_t offset, uint8_t* buffer,
                                               size_t size, size_t* bytes_read, honmon_outcome* outcome);
HONMON_API void honmon_reader_close(honmon_reader* reader);

/* Salvaging a damaged set, as <honmon/salvage.hpp> tells: the file a
 * conversion would write, every byte that cannot be read or known written
 * as 0x00 in its place, and a map of those bytes. */
typedef enum honmon_loss_cause {
  HONMON_LOSS_UNREADABLE = 0,       /* the data file's bytes did not read */
  HONMON_LOSS_MISSING = 1,          /* no data file of the entry's name was found */
  HONMON_LOSS_NOT_A_DATA_FILE = 2,  /* the file found does not start with "SSEDDATA" */
  HONMON_LOSS_CUT_SHORT = 3,        /* the data file ends before the bytes its entry needs */
  HONMON_LOSS_DAMAGED = 4,          /* the bytes' place was lost with a block's size before them */
  HONMON_LOSS_UNPLACED = 5          /* known or not, where these bytes belong is not certain */
} honmon_loss_cause;

/* "unreadable", "missing", "not-a-data-file", "cut-short", "damaged",
 * "unplaced"; "unknown" for any other number. */
HONMON_API const char* honmon_loss_cause_name(honmon_loss_cause cause);

/* A range [begin, end) of the output that is not known, and the index
 * entry (from 0) it belongs to. */
typedef struct honmon_lost_range {
  uint64_t begin;
  uint64_t end;
  honmon_loss_cause cause;
  uint32_t entry;
} honmon_lost_range;

typedef struct honmon_salvage_map honmon_salvage_map;

/* Salvages the set of the index file at `index_path` into the file at
 * `output_path`, with a conversion's checks and lock; with a `map_path`,
 * also writes the map there as a GNU ddrescue mapfile (checked and locked
 * as the output is). A read that fails is made again in pieces of 2048
 * bytes, each tried `retries` more times. On HONMON_OK, *map is the map
 * (free it with honmon_salvage_map_close), whether every byte is known or
 * not; otherwise *map is NULL and nothing was written. */
HONMON_API honmon_status honmon_salvage_to_path(const char* index_path, const char* output_path,
                                                const char* map_path, unsigned retries, honmon_salvage_map** map,
                                                honmon_outcome* outcome);
/* The output's size, the number of ranges not known and their bytes. */
HONMON_API uint64_t honmon_salvage_map_size(const honmon_salvage_map* map);
HONMON_API size_t honmon_salvage_map_lost_count(const honmon_salvage_map* map);
HONMON_API uint64_t honmon_salvage_map_lost_bytes(const honmon_salvage_map* map);
/* Copies range `number` (from 0, in output order); 0 when there is none. */
HONMON_API int honmon_salvage_map_lost_range(const honmon_salvage_map* map, size_t number, honmon_lost_range* range);
HONMON_API void honmon_salvage_map_close(honmon_salvage_map* map);

#ifdef __cplusplus
}
#endif

#endif
