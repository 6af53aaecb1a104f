#pragma once
// The data files of a set decoded by a pool of decoders that goes on from
// file to file, and appended in output order by one writer.

#include <cstddef>
#include <cstdint>
#include <functional>

#include <honmon/honmon.hpp>

#include "batch/set_dispenser.hpp"

namespace honmon {

class batch_ring;

// For the tests of the order and of what a run does without resources.
struct decode_set_seam {
  // Sees the ring before anything is decoded.
  std::function<void(batch_ring&)> ring_made;
  // Asked before decoder `index` (from 0) starts: false stands for a
  // decoder whose reader, buffers or thread cannot be had.
  std::function<bool(unsigned index)> decoder_may_start;
};

// Decodes files 0 to file_count - 1 from `opener` into `output`, naming each
// to `observer` (may be null) before its bytes; `bytes_before` is what the
// output holds already. Outcomes: ok, stopped, data_file_not_found,
// not_data_file, data_file_cut_short, write_failed, out_of_memory; after a
// failure the output holds exactly the bytes before the failing block or
// file.
outcome decode_set(data_file_opener& opener, std::size_t file_count, output_sink& output,
                   const decode_options& options, set_observer* observer, std::uint64_t bytes_before = 0,
                   const decode_set_seam* seam = nullptr);

}  // namespace honmon
