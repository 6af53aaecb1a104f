/*
 * Drives a conversion from the arguments to the exit status. The index stage must come first,
 * since it fills the state and creates the output that the later stages append to; the directory
 * page then goes out ahead of the decoded data. The first failure ends the run with one message
 * and status 1.
 */
#include "converter/run.hpp"

#include <signal.h>

#include "converter/data_stage.hpp"
#include "converter/index_stage.hpp"
#include "converter/messages.hpp"
#include "converter/worker_count.hpp"

namespace honmon {

namespace {

failure convert(const command_line& args, console& out, block_decoder_fn decode) {
  run_state state;
  if (failure f = run_index_stage(args, out, state)) return f;
  if (failure f = write_directory_page(state)) return f;
  const decode_options options{decode, decoding_workers()};
  if (failure f = convert_data_files(state, out, options)) return f;
  // Closed explicitly so that a write error reported only at close still fails the run.
  if (!state.output->close()) return fail(failure_kind::cant_write, state.output_path);
  return {};
}

}  // namespace

int run_converter(int argc, char** argv, block_decoder_fn decode) {
  // A closed pipe on standard output is a write failure with a message, not
  // a silent death.
  ::signal(SIGPIPE, SIG_IGN);
  console out;
  // A caller of exec may pass no program name at all.
  const std::string program = argc > 0 && argv[0] ? argv[0] : std::string(default_program_name);
  if (argc < 3) {
    out.report(failure_message(fail(failure_kind::usage, program)));
    return 1;
  }
  const command_line args{argv[1], argv[2]};
  if (failure f = convert(args, out, decode)) {
    out.report(failure_message(f));
    return 1;
  }
  return 0;
}

}  // namespace honmon
