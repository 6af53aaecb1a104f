#pragma once
// The encoder, for making sets: any bytes into data files that decode to
// exactly those bytes, and byte-level builders for index files and data
// files, with which the tests also describe their fixtures. Unlike the
// converter's library, these report bad requests by throwing
// std::invalid_argument or std::length_error.

#include <cstddef>
#include <cstdint>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <span>
#include <vector>

namespace honmon {

struct raw_block {
  std::uint8_t fill = 0;
  std::vector<std::uint8_t> tokens;  // 3 bytes a token
};

struct token {
  unsigned offset;  // 0 to 4095
  unsigned length;  // 0 to 15
  std::uint8_t literal;
};

// Appends one token's three bytes.
void append_token(std::vector<std::uint8_t>& tokens, const token& t);
raw_block make_block(std::uint8_t fill, const std::vector<token>& tokens);

// A data file whose blocks follow the table in order, each preceded by two
// zero bytes in the place that is never read.
std::vector<std::uint8_t> assemble_data_file(const std::vector<raw_block>& blocks);

// The parts it is made of: the header and a block table of zeros; a
// block's bytes appended; a block's offset set in the table.
std::vector<std::uint8_t> data_file_head(std::size_t block_count);
void append_block(std::vector<std::uint8_t>& bytes, const raw_block& block);
void set_block_offset(std::vector<std::uint8_t>& head, std::size_t block, std::uint64_t offset);

struct index_record {
  std::uint8_t kind = 0;
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::array<std::uint8_t, 4> attributes{};
  std::string name;  // at most 31 bytes; shorter names get a terminator
};

std::vector<std::uint8_t> assemble_index(const std::vector<index_record>& records);

// Whether the converter's case search takes the two names for the same data
// file: they differ at most in the letter case of ASCII letters.
bool names_collide(std::string_view a, std::string_view b);

// Whether a converter on every system finds a data file of this name, and
// only it: no "/", "\\" or ":", no trailing dot or space, no device name
// of Windows (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, COM and LPT
// with a superscript digit, with any extension, in any letter case).
bool name_reads_back_everywhere(std::string_view name);

// Whether Windows can open a data file of this name at all: no control
// byte (below 0x20) and none of * ? < > | ". A set with another name
// converts only on other systems.
bool name_opens_on_windows(std::string_view name);

// The stored name for a file packed from a folder, by one rule: the file's
// name with each byte that a stored name cannot hold on every system
// ("\\", ":", a control byte, DEL, * ? < > | ") replaced by "_", and so a
// trailing dot or space; a device name of Windows gets "_" after its base
// ("CON.txt" gives "CON_.txt"). The result reads back everywhere and opens
// on Windows; it may be longer than a stored name can be.
std::string stored_name_for_file(std::string_view file_name);

// The files of a set being made, read and written through handles, so that
// no output is ever one of the inputs: every input is opened once and read
// through that handle, which stays open; every output is opened, or
// created, in its folder's handle (each folder opened once) without
// emptying it, and compared with every input's handle; only then is it
// emptied and written. Failures throw std::runtime_error("PATH: reason").
class set_files {
 public:
  set_files();
  ~set_files();
  set_files(const set_files&) = delete;
  set_files& operator=(const set_files&) = delete;

  // Reads the input at `path` whole; its number.
  std::size_t read_input(const std::string& path);
  const std::vector<std::uint8_t>& input_bytes(std::size_t input) const;
  // Whether two inputs are one file, however they are spelt or linked.
  bool same_input(std::size_t a, std::size_t b) const;

  // Opens or creates `name` in `folder` (a directory as dir_of_path gives
  // it, made with its parents when missing), without emptying it; its
  // number. Throws "PATH: would overwrite the input INPUT" when it is an
  // input, and then removes the outputs it created before. PATH is `shown`,
  // or else the folder and the name joined.
  std::size_t open_output(const std::string& folder, const std::string& name, const std::string& shown = {});
  // The same for a name the packer made (a data file's, beside the index):
  // whatever stands under it (a file, a link another user planted) is
  // removed, unless it is an input, and the file is created anew,
  // exclusively and never through a link.
  std::size_t create_output(const std::string& folder, const std::string& name);
  // Empties output `output` and writes `bytes` into it.
  void write_output(std::size_t output, std::span<const std::uint8_t> bytes);

  // The same a piece at a time, for inputs larger than memory should hold.
  // An input opened so is read as it is asked for: a regular file within
  // the size its handle gives; anything else (a pipe, a device, or a file
  // whose size says 0, as those of /proc do) in order up to its end, its
  // size unknown until then.
  std::size_t open_input(const std::string& path);
  // A regular file's size; none for an input read in order.
  std::optional<std::uint64_t> input_size(std::size_t input) const;
  // The next `size` bytes of the input into `dst`, and how many there were:
  // fewer only at the end of an input read in order. Throws "PATH: changed
  // while it was read" when a regular file ends before them, "PATH: reason"
  // for a failed read.
  std::size_t read_input_piece(std::size_t input, std::uint8_t* dst, std::size_t size);
  // Removes every output that this object created, after a failure.
  void remove_created_outputs();
  // Empties the output; appends to it; writes at an offset of it; closes it.
  void start_output(std::size_t output);
  void append_output(std::size_t output, std::span<const std::uint8_t> bytes);
  void write_output_at(std::size_t output, std::uint64_t offset, std::span<const std::uint8_t> bytes);
  void finish_output(std::size_t output);

 private:
  struct state;
  std::size_t add_output(const std::string& folder, const std::string& name, const std::string& shown,
                         bool made_name);
  std::unique_ptr<state> state_;
};

inline constexpr std::size_t default_block_size = 16384;
inline constexpr std::size_t min_block_size = 4;
// A block of this many bytes never needs more than 65535 tokens, even when
// nothing in it repeats.
inline constexpr std::size_t max_block_size = 65534;

class match_finder;

// Which of the copies that fit the encoder takes.
enum class match_policy {
  // The longest, and of those one that decodes fast: never closer than 16
  // bytes when a farther one is as long.
  fast_decoding,
  // The longest, and of those the nearest, near copies included, as a simple
  // classic encoder chooses: what sets made elsewhere look like.
  nearest,
};

// Encodes blocks one after another, reusing its match tables.
class block_encoder {
 public:
  explicit block_encoder(match_policy policy = match_policy::fast_decoding);
  ~block_encoder();
  // Encodes one block. Its size must not be one more than a multiple of
  // 2048: such a block cannot be expressed, since its last literal would be
  // dropped.
  raw_block encode(std::span<const std::uint8_t> content);

 private:
  std::unique_ptr<match_finder> finder_;
};

raw_block encode_block(std::span<const std::uint8_t> content);

// The sizes of the blocks `total` bytes are split into: at most `block_size`
// each, none of them one more than a multiple of 2048. Throws
// std::invalid_argument for a single byte, which no data file can hold.
std::vector<std::size_t> plan_block_sizes(std::size_t total, std::size_t block_size);

// `content` split as plan_block_sizes says and encoded block by block, on
// several threads for large content.
std::vector<raw_block> encode_blocks(std::span<const std::uint8_t> content, std::size_t block_size,
                                     match_policy policy = match_policy::fast_decoding);

// The blocks of sizes `sizes`, one after another in `content`, encoded on
// several threads for large content.
std::vector<raw_block> encode_pieces(std::span<const std::uint8_t> content, std::span<const std::size_t> sizes,
                                     match_policy policy = match_policy::fast_decoding);

// A data file made as its content comes, some blocks at a time, for content
// that need not fit in memory: head() first, then the bytes of each
// encode_next() in turn, and at the end head() again, which then holds the
// whole block table, over the first. Throws std::invalid_argument when
// `content_size` bytes cannot be a data file (one byte, or more than 65535
// blocks), std::length_error past 4 GiB.
class data_file_stream {
 public:
  data_file_stream(std::uint64_t content_size, std::size_t block_size,
                   match_policy policy = match_policy::fast_decoding);
  const std::vector<std::uint8_t>& head() const { return head_; }
  // The content bytes of the next `blocks` blocks (of those that are left).
  std::size_t next_content_size(std::size_t blocks) const;
  // Encodes the next blocks, whose content `content` is (as
  // next_content_size gave it), and returns their bytes.
  std::vector<std::uint8_t> encode_next(std::span<const std::uint8_t> content);
  bool done() const { return next_ == sizes_.size(); }

 private:
  std::vector<std::size_t> sizes_;
  std::size_t next_ = 0;
  std::vector<std::uint8_t> head_;
  std::uint64_t file_size_;
  match_policy policy_;
};

// A data file made as its content comes, for content whose size is not
// known ahead (a pipe, a device): head() first, holding room for the
// largest block table (65535 blocks), then the bytes of each add() and of
// finish() in turn, and at the end head() again, which then holds the block
// table of the blocks there are, over the first. The blocks are those
// plan_block_sizes gives for the whole content, whatever the pieces; only
// the table's unused room differs from data_file_stream's file. Memory:
// the pieces given, and a block or two held back.
class unsized_data_file_stream {
 public:
  explicit unsized_data_file_stream(std::size_t block_size, match_policy policy = match_policy::fast_decoding);
  const std::vector<std::uint8_t>& head() const { return head_; }
  // Takes the next content bytes, and returns the encoded blocks that they
  // complete (a block is held back until what follows it is known). Throws
  // std::invalid_argument past 65535 blocks, std::length_error past 4 GiB.
  std::vector<std::uint8_t> add(std::span<const std::uint8_t> content);
  // The content has ended: the last blocks. Throws std::invalid_argument
  // when it was one byte, as add() does past 65535 blocks.
  std::vector<std::uint8_t> finish();
  std::uint64_t content_size() const { return content_size_; }

 private:
  std::vector<std::uint8_t> encode(std::span<const std::size_t> sizes);
  std::size_t block_size_;
  match_policy policy_;
  std::vector<std::uint8_t> head_;
  std::vector<std::uint8_t> pending_;  // content not yet in a block
  std::size_t blocks_ = 0;
  std::uint64_t file_size_;
  std::uint64_t content_size_ = 0;
};

// A whole data file for `content`. Throws std::invalid_argument when the
// content cannot be expressed (one byte, or more than 65535 blocks).
std::vector<std::uint8_t> encode_data_file(std::span<const std::uint8_t> content,
                                           std::size_t block_size = default_block_size,
                                           match_policy policy = match_policy::fast_decoding);

}  // namespace honmon
