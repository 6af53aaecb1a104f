#pragma once
// The FUSE operations of the mount, on libfuse's low-level API, over a
// mount_tree and its reader.

#define FUSE_USE_VERSION 314
#include <fuse_lowlevel.h>

#include <memory>

#include <honmon/reader.hpp>

#include "command_line.hpp"
#include "mount_tree.hpp"
#include "read_reply.hpp"

namespace honmon::mount {

// What the operations serve; the session's user data.
struct mounted_set {
  std::unique_ptr<set_reader> reader;
  std::unique_ptr<mount_tree> tree;
  failure_report* report = nullptr;
  file_options files;
  std::uint32_t owner_uid = 0;  // of every node: -o uid=, or the mounting user
  std::uint32_t owner_gid = 0;
  unsigned max_read = 0;  // -o max_read, which the connection must ask for too
};

fuse_lowlevel_ops file_system_operations();

}  // namespace honmon::mount
