// honmonpack: packs files into data files and an index that names them, for
// making test sets and samples.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "console.hpp"
#include "folder_files.hpp"
#include <honmon/format.hpp>
#include <honmon/honmon.hpp>
#include <honmon/pack.hpp>

namespace {

constexpr int usage_status = 2;

const char usage_text[] =
    "usage: honmonpack [--block-size BYTES] [--match POLICY] [--posix-names]\n"
    "                  --index PATH [ENTRY OPTIONS] NAME=FILE|FOLDER...\n"
    "Packs each FILE into a data file named NAME beside the index at PATH, and\n"
    "writes the index listing the entries in the order given. A FOLDER stands\n"
    "for its regular files in name order, each named by its file name with the\n"
    "bytes a stored name cannot hold (\\ : * ? < > | \" and control bytes), and\n"
    "a trailing dot or space, made \"_\", and \"_\" after a device name's base.\n"
    "A FILE that is a pipe or a device is read to its end.\n"
    "\n"
    "  --block-size BYTES  decoded bytes per block, 4 to 65534 (default 16384)\n"
    "  --index PATH        the index file to write\n"
    "  --posix-names       allow a NAME that Windows cannot open (a control byte,\n"
    "                      * ? < > | or \"): its set converts only elsewhere\n"
    "  --match POLICY      which of the longest copies to take: fast (the default),\n"
    "                      one that decodes fast; nearest, the nearest, as simple\n"
    "                      encoders do\n"
    "  -h, --help          show this text\n"
    "  --version           show the version\n"
    "\n"
    "Entry options apply to the NAME=FILE that follows them:\n"
    "  --kind N            the entry's kind byte (default 0)\n"
    "  --start N           the entry's start; 0 makes the entry not live\n"
    "                      (default: where its data lands in the output)\n"
    "  --end N             the entry's end (default: start + the data's size)\n"
    "  --attributes HEX    four attribute bytes as 8 hex digits (default 00000000)\n"
    "  --file-name NAME    the data file's name on disk: NAME in another letter\n"
    "                      case (default: NAME as given)\n"
    "Every option with a value also takes it as --option=VALUE.\n";

struct entry_request {
  honmon::index_record record;
  std::string input_path;
  std::string file_name;
  bool start_given = false;
  bool end_given = false;
  std::string folder;  // a FOLDER operand, to be replaced by its files
};

struct request {
  std::size_t block_size = honmon::default_block_size;
  honmon::match_policy policy = honmon::match_policy::fast_decoding;
  bool posix_names = false;
  std::string index_path;
  std::vector<entry_request> entries;
};

class usage_error : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The data file would overwrite the index, or the converter's search
// would find the index in place of the data file.
void check_index_name(const request& req) {
  const std::string index_name = std::filesystem::path(req.index_path).filename().string();
  for (const auto& entry : req.entries) {
    if (entry.folder.empty() && honmon::names_collide(entry.file_name, index_name)) {
      throw usage_error("an entry may not be named like the index file: " + entry.record.name);
    }
  }
}

std::uint32_t parse_number(const std::string& text, const char* what, std::uint64_t max) {
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  if (text.empty() || *end != '\0' || errno != 0 || text[0] == '-' || value > max) {
    throw usage_error(std::string("bad ") + what + ": " + text);
  }
  return static_cast<std::uint32_t>(value);
}

std::array<std::uint8_t, 4> parse_attributes(const std::string& text) {
  std::array<std::uint8_t, 4> bytes{};
  if (text.size() != 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    throw usage_error("bad attributes (want 8 hex digits): " + text);
  }
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[i] = static_cast<std::uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
  }
  return bytes;
}

bool has_entry_options(const entry_request& next) {
  return next.start_given || next.end_given || !next.file_name.empty() || next.record.kind != 0 ||
         next.record.attributes != std::array<std::uint8_t, 4>{};
}

request parse_arguments(int argc, char** argv) {
  request req;
  entry_request next;
  std::error_code ignored_error;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // --option=VALUE is --option VALUE.
    std::optional<std::string> attached;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      attached = arg.substr(eq + 1);
      arg.resize(eq);
    }
    auto value_of = [&](int& at) -> std::string {
      if (attached) return *attached;
      if (at + 1 >= argc) throw usage_error("missing value after " + arg);
      return argv[++at];
    };
    if (arg == "--block-size") {
      req.block_size = parse_number(value_of(i), "block size", honmon::max_block_size);
      if (req.block_size < honmon::min_block_size) throw usage_error("block size below 4");
    } else if (arg == "--match") {
      const std::string policy = value_of(i);
      if (policy == "fast") {
        req.policy = honmon::match_policy::fast_decoding;
      } else if (policy == "nearest") {
        req.policy = honmon::match_policy::nearest;
      } else {
        throw usage_error("bad match policy (want fast or nearest): " + policy);
      }
    } else if (arg == "--index") {
      if (!req.index_path.empty()) throw usage_error("--index given twice");
      req.index_path = value_of(i);
      if (req.index_path.empty()) throw usage_error("empty --index");
    } else if (arg == "--kind") {
      next.record.kind = static_cast<std::uint8_t>(parse_number(value_of(i), "kind", 255));
    } else if (arg == "--start") {
      next.record.start = parse_number(value_of(i), "start", 0xFFFFFFFFu);
      next.start_given = true;
    } else if (arg == "--end") {
      next.record.end = parse_number(value_of(i), "end", 0xFFFFFFFFu);
      next.end_given = true;
    } else if (arg == "--attributes") {
      next.record.attributes = parse_attributes(value_of(i));
    } else if (arg == "--file-name") {
      next.file_name = value_of(i);
    } else if (arg == "--posix-names") {
      if (attached) throw usage_error("--posix-names takes no value");
      req.posix_names = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // Any other "-x" or "--x" is an option this program does not have,
      // not a NAME=FILE.
      throw usage_error("unknown option: " + arg);
    } else if (arg.find('=') == std::string::npos && std::filesystem::is_directory(arg, ignored_error)) {
      if (has_entry_options(next)) throw usage_error("entry options before a folder: " + arg);
      next.folder = arg;
      req.entries.push_back(std::move(next));
      next = entry_request{};
    } else {
      const auto eq = arg.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == arg.size()) {
        throw usage_error("expected NAME=FILE or a folder: " + arg);
      }
      next.record.name = arg.substr(0, eq);
      next.input_path = arg.substr(eq + 1);
      if (next.file_name.empty()) next.file_name = next.record.name;
      if (!honmon::names_collide(next.file_name, next.record.name)) {
        throw usage_error("--file-name must be NAME in another letter case: " + next.file_name);
      }
      if (next.record.name.size() > honmon::index_name_size) {
        throw usage_error("name longer than 31 bytes: " + next.record.name);
      }
      // A converter on some system would refuse the name, or open another
      // file or a device in place of it; and writing the data file could
      // leave the set's folder.
      if (!honmon::name_reads_back_everywhere(next.record.name)) {
        throw usage_error("a name must not hold '/', '\\' or ':', end in a dot or a space, or name a device: " +
                          next.record.name);
      }
      req.entries.push_back(std::move(next));
      next = entry_request{};
    }
  }
  if (has_entry_options(next)) throw usage_error("entry options after the last NAME=FILE");
  if (req.index_path.empty()) throw usage_error("no --index given");
  if (req.entries.empty()) throw usage_error("no NAME=FILE given");
  for (const auto& entry : req.entries) {
    if (entry.folder.empty() && !req.posix_names && !honmon::name_opens_on_windows(entry.record.name)) {
      throw usage_error("a name that Windows cannot open (a control byte, * ? < > | or \"): " + entry.record.name +
                        "; give --posix-names to allow it");
    }
  }
  if (req.entries.size() > honmon::index_max_entries) throw usage_error("more than 255 entries");
  check_index_name(req);
  return req;
}

// Each FOLDER operand replaced by an entry for each of its files, named by
// the folder rule (folder_files.hpp). Throws std::runtime_error.
void expand_folders(request& req) {
  std::vector<entry_request> entries;
  for (entry_request& entry : req.entries) {
    if (entry.folder.empty()) {
      entries.push_back(std::move(entry));
      continue;
    }
    const std::string index_name = std::filesystem::path(req.index_path).filename().string();
    for (honmon::pack_tool::folder_file& file : honmon::pack_tool::folder_files(entry.folder)) {
      if (honmon::names_collide(file.stored_name, index_name)) {
        throw std::runtime_error(file.path + ": its data file would be named like the index file");
      }
      entry_request from_folder;
      from_folder.record.name = file.stored_name;
      from_folder.file_name = std::move(file.stored_name);
      from_folder.input_path = std::move(file.path);
      entries.push_back(std::move(from_folder));
    }
  }
  if (entries.size() > honmon::index_max_entries) throw std::runtime_error("more than 255 entries");
  req.entries = std::move(entries);
}

// The smallest block size at which `size` bytes fit in 65535 blocks; 0 when
// none does.
std::size_t block_size_that_fits(std::size_t size) {
  for (std::size_t block_size = std::max(honmon::min_block_size, size / honmon::max_blocks);
       block_size <= honmon::max_block_size; ++block_size) {
    if (honmon::plan_block_sizes(size, block_size).size() <= honmon::max_blocks) return block_size;
  }
  return 0;
}

void check_block_count(const std::string& path, std::size_t size, std::size_t block_size) {
  if (honmon::plan_block_sizes(size, block_size).size() <= honmon::max_blocks) return;
  const std::size_t fits = block_size_that_fits(size);
  if (fits == 0) throw std::runtime_error(path + ": too large for one data file, even in the largest blocks");
  throw std::runtime_error(path + ": more than 65535 blocks of " + std::to_string(block_size) +
                           " bytes; give --block-size " + std::to_string(fits) + " or more");
}

// The converter finds data files whatever their case: two names that
// differ only in case would be one file to it, which is fine only when both
// entries pack the same input (however it is spelt or linked).
void check_names_differ(const request& req, const honmon::set_files& files, const std::vector<std::size_t>& inputs) {
  for (std::size_t i = 0; i < req.entries.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const auto& a = req.entries[i];
      if (honmon::names_collide(a.file_name, req.entries[j].file_name) && !files.same_input(inputs[i], inputs[j])) {
        throw usage_error("two entries name the data file " + a.file_name + " with different contents");
      }
    }
  }
}

// Content read and encoded at a time, a few blocks on each thread: the
// memory a run needs is the same whatever the size of its inputs.
constexpr std::size_t batch_bytes = std::size_t{4} << 20;

// Where the data files' writing is, on standard error when it is a
// terminal, as one line overwritten in place; nothing in a pipe or a file.
class progress_line {
 public:
  // `total`: the bytes of every input, when every size is known ahead.
  progress_line(honmon::console& console, std::optional<std::uint64_t> total) : console_(console), total_(total) {}
  ~progress_line() { clear(); }
  progress_line(const progress_line&) = delete;
  progress_line& operator=(const progress_line&) = delete;

  void advance(const std::string& name, std::uint64_t bytes) {
    done_ += bytes;
    if (!console_.error_is_terminal()) return;
    char figures[96];
    if (total_) {
      std::snprintf(figures, sizeof figures, ", %.1f of %.1f MiB (%u%%)", static_cast<double>(done_) / (1 << 20),
                    static_cast<double>(*total_) / (1 << 20),
                    static_cast<unsigned>(*total_ == 0 ? 100 : done_ * 100 / *total_));
    } else {
      std::snprintf(figures, sizeof figures, ", %.1f MiB", static_cast<double>(done_) / (1 << 20));
    }
    show("honmonpack: packing " + name + figures);
  }
  // Takes the line away, leaving the cursor where it was before it.
  void clear() {
    if (shown_ > 0) show("");
  }

 private:
  void show(const std::string& line) {
    // Spaces over whatever of the longer line before is left.
    const std::string padding(shown_ > line.size() ? shown_ - line.size() : 0, ' ');
    console_.report("\r" + line + padding + (line.empty() ? "\r" : ""));
    shown_ = line.size();
  }
  honmon::console& console_;
  std::optional<std::uint64_t> total_;
  std::uint64_t done_ = 0;
  std::size_t shown_ = 0;
};

// Reads up to `size` bytes of an input read in order: fewer at its end.
std::vector<std::uint8_t> read_batch(honmon::set_files& files, std::size_t input, std::size_t size) {
  std::vector<std::uint8_t> batch(size);
  batch.resize(files.read_input_piece(input, batch.data(), batch.size()));
  return batch;
}

// Writes the data file of `input`, whose size is known, into `output` a
// batch of blocks at a time: its head, the blocks as they are encoded, then
// the head again with the block table. `first` holds the content's start
// when it was read already. Returns the content's size.
std::uint64_t write_sized_data_file(honmon::set_files& files, std::size_t input, std::uint64_t size,
                                    std::vector<std::uint8_t> first, std::size_t output, const std::string& name,
                                    const request& req, progress_line& progress) {
  honmon::data_file_stream stream(size, req.block_size, req.policy);
  const std::size_t blocks_per_batch = std::max<std::size_t>(1, batch_bytes / req.block_size);
  files.start_output(output);
  files.append_output(output, stream.head());
  std::vector<std::uint8_t> content;
  while (!stream.done()) {
    content.resize(stream.next_content_size(blocks_per_batch));
    const std::size_t from_first = std::min(first.size(), content.size());
    std::copy(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(from_first), content.begin());
    first.erase(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(from_first));
    if (from_first < content.size()) files.read_input_piece(input, content.data() + from_first, content.size() - from_first);
    files.append_output(output, stream.encode_next(content));
    progress.advance(name, content.size());
  }
  files.write_output_at(output, 0, stream.head());
  files.finish_output(output);
  return size;
}

// Writes the data file of an input read in order, as its bytes come: a
// batch at a time, never the whole input in memory, whatever its length.
std::uint64_t write_unsized_data_file(honmon::set_files& files, std::size_t input, std::vector<std::uint8_t> first,
                                      std::size_t output, const entry_request& entry, const request& req,
                                      progress_line& progress) {
  const std::string& path = entry.input_path;
  const std::string& name = entry.record.name;
  honmon::unsized_data_file_stream stream(req.block_size, req.policy);
  files.start_output(output);
  files.append_output(output, stream.head());
  try {
    for (std::vector<std::uint8_t> batch = std::move(first); !batch.empty(); batch = read_batch(files, input, batch_bytes)) {
      files.append_output(output, stream.add(batch));
      progress.advance(name, batch.size());
    }
    files.append_output(output, stream.finish());
  } catch (const std::invalid_argument&) {
    if (stream.content_size() == 1) throw std::runtime_error(path + ": a single byte cannot be stored in a data file");
    if (req.block_size == honmon::max_block_size) {
      throw std::runtime_error(path + ": too large for one data file, even in the largest blocks");
    }
    throw std::runtime_error(path + ": more than 65535 blocks of " + std::to_string(req.block_size) +
                             " bytes; give a larger --block-size");
  } catch (const std::length_error&) {
    throw std::runtime_error(path + ": its data file would pass 4 GiB; give a larger --block-size");
  }
  files.write_output_at(output, 0, stream.head());
  files.finish_output(output);
  return stream.content_size();
}

// An input of a size known ahead is planned from it. One read in order is
// so when it ends within a batch (a small pipe, a file of /proc): the same
// data file as for a regular file of those bytes.
std::uint64_t write_data_file(honmon::set_files& files, std::size_t input, std::size_t output, const request& req,
                              const entry_request& entry, progress_line& progress) {
  const std::string& name = entry.record.name;
  if (const std::optional<std::uint64_t> size = files.input_size(input)) {
    return write_sized_data_file(files, input, *size, {}, output, name, req, progress);
  }
  std::vector<std::uint8_t> first = read_batch(files, input, batch_bytes);
  if (first.size() == batch_bytes) {
    return write_unsized_data_file(files, input, std::move(first), output, entry, req, progress);
  }
  if (first.size() == 1) throw std::runtime_error(entry.input_path + ": a single byte cannot be stored in a data file");
  check_block_count(entry.input_path, first.size(), req.block_size);
  const std::uint64_t size = first.size();
  return write_sized_data_file(files, input, size, std::move(first), output, name, req, progress);
}

// By default an entry's start and end say where its data lands in the
// output: after the directory page and the live entries before it.
void place_entries(request& req, const std::vector<std::uint64_t>& sizes) {
  std::size_t live = 0;
  for (const auto& entry : req.entries) live += (!entry.start_given || entry.record.start != 0) ? 1 : 0;
  std::uint64_t position = honmon::directory_page_size(live);
  for (std::size_t i = 0; i < req.entries.size(); ++i) {
    auto& entry = req.entries[i];
    if (!entry.start_given) {
      if (position > 0xFFFFFFFFu) throw std::runtime_error(entry.input_path + ": lands past 4 GiB; give --start");
      entry.record.start = static_cast<std::uint32_t>(position);
    }
    if (!entry.end_given) entry.record.end = static_cast<std::uint32_t>(entry.record.start + sizes[i]);
    if (entry.record.start != 0) position += sizes[i];
  }
}

void pack(request& req, honmon::console& console) {
  // Every input is read through a handle that stays open, and every output
  // is opened and judged against those handles before any is written.
  honmon::set_files files;
  std::vector<std::size_t> inputs;
  std::vector<std::uint64_t> sizes;
  bool sizes_known = true;
  for (const auto& entry : req.entries) {
    inputs.push_back(files.open_input(entry.input_path));
    const std::optional<std::uint64_t> size = files.input_size(inputs.back());
    sizes_known = sizes_known && size.has_value();
    sizes.push_back(size.value_or(0));
    if (!size) continue;
    if (*size == 1) throw std::runtime_error(entry.input_path + ": a single byte cannot be stored in a data file");
    check_block_count(entry.input_path, static_cast<std::size_t>(*size), req.block_size);
  }
  check_names_differ(req, files, inputs);
  // Where every size is known, a set past 4 GiB fails before anything is written.
  if (sizes_known) place_entries(req, sizes);

  const std::string directory = honmon::dir_of_path(req.index_path);
  std::vector<std::size_t> outputs;
  for (const auto& entry : req.entries) outputs.push_back(files.create_output(directory, entry.file_name));
  const std::filesystem::path index(req.index_path);
  const std::string index_folder = index.has_parent_path() ? index.parent_path().string() : std::string(".");
  const std::size_t index_output = files.open_output(index_folder, index.filename().string(), req.index_path);
  std::optional<std::uint64_t> total;
  if (sizes_known) total = std::accumulate(sizes.begin(), sizes.end(), std::uint64_t{0});
  progress_line progress(console, total);
  try {
    for (std::size_t i = 0; i < req.entries.size(); ++i) {
      sizes[i] = write_data_file(files, inputs[i], outputs[i], req, req.entries[i], progress);
    }
    progress.clear();
    place_entries(req, sizes);
    std::vector<honmon::index_record> records;
    for (const auto& entry : req.entries) records.push_back(entry.record);
    files.write_output(index_output, honmon::assemble_index(records));
  } catch (...) {
    // No set is left behind half made: what this run created goes again.
    files.remove_created_outputs();
    throw;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Lines end in LF on every system: the console writes bytes as they are.
  honmon::console console;
  console.end_on_interrupt("honmonpack: interrupted\n");
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      return console.print(usage_text) ? 0 : 1;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      return console.print(std::string("honmonpack ") + honmon::version() + "\n") ? 0 : 1;
    }
  }
  try {
    request req = parse_arguments(argc, argv);
    expand_folders(req);
    pack(req, console);
  } catch (const usage_error& e) {
    console.report(std::string("honmonpack: ") + e.what() + "\nTry 'honmonpack --help'.\n");
    return usage_status;
  } catch (const std::exception& e) {
    console.report(std::string("honmonpack: ") + e.what() + "\n");
    return 1;
  }
  return 0;
}
