#pragma once
// The commands of honmon, each from its command line to its exit status:
// 0 done, 1 a set or a file failed, 2 a usage error (thrown as usage_error).

#include "command_line.hpp"
#include "console.hpp"
#include <honmon/honmon.hpp>

namespace honmon::tool {

inline constexpr int exit_ok = 0;
inline constexpr int exit_failed = 1;
inline constexpr int exit_usage = 2;

int run_list(const command_line& line, console& out);
int run_check(const command_line& line, console& out);
int run_extract(const command_line& line, console& out);
int run_salvage(const command_line& line, console& out);
int run_sum(const command_line& line, console& out);

// The converter's one line for a library outcome (its subject shown as the
// terminal shows it) on standard error; `output_path` names the output in
// the failures of writing it. Returns exit_failed.
int report_outcome(console& out, const outcome& result, const std::string& output_path = {});

// "honmon: TEXT" on standard error. Returns exit_failed.
int report_own(console& out, const std::string& text);

// What standard output could not take, as the converter says it.
int report_unwritable_output(console& out);

}  // namespace honmon::tool
