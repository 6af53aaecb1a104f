#pragma once
// What the set conversion does with a file_sink before the file is emptied:
// it opens the file without truncating it, checks the opened file against
// the set's inputs, and locks it. begin() then empties that same file.

#include <honmon/honmon.hpp>

#include <functional>
#include <string>

#include "location/folder_of_path.hpp"
#include "platform/platform.hpp"

namespace honmon {

struct output_folder::handle {
  platform::folder folder;
};

struct file_sink_access {
  // Drops any file of an earlier conversion, then opens or creates the
  // sink's path without truncating: ok, output_not_created or out_of_memory.
  // The output's folder is the sink's output_folder when it was made in
  // one; otherwise it is opened once for it, or taken from `beside` when
  // the output's path names that folder (folder_of_path): a folder is never
  // resolved twice.
  // A file sink of fresh_file first removes whatever stands under its
  // name, unless `is_input` says that entry is one of the run's inputs
  // (would_overwrite_input).
  using input_test = std::function<bool(const platform::file_identity&)>;
  static status open_unemptied(file_sink& sink, const open_folder_of_set* beside = nullptr,
                               const input_test& is_input = {});
  // The file that open_unemptied opened, and whether it made it.
  static const platform::file& file(const file_sink& sink);
  static bool created(const file_sink& sink);
  // The folder that holds the opened file's name, and that name, while the
  // checks run (until release_folder).
  static const platform::folder& folder(const file_sink& sink);
  static const std::string& name(const file_sink& sink);
  static void release_folder(file_sink& sink);
  static bool refuses_standard_output(const file_sink& sink) { return sink.how_.refuse_standard_output; }
  // ok, or output_in_use when another conversion holds the file.
  static status lock(file_sink& sink);
  // Closes the file without emptying it: the checks refused it.
  static void drop(file_sink& sink);
  // Closes the file and, when open_unemptied created it and its folder is
  // still held (not released), removes it through that folder when the
  // name is still that file. Then the sink holds no file.
  static void remove_created(file_sink& sink);
};

}  // namespace honmon
