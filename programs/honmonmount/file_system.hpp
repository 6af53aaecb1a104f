#pragma once
// The FUSE operations of the mount, over a mount_tree and its reader.

#define FUSE_USE_VERSION 314
#include <fuse.h>

#include <memory>

#include <honmon/reader.hpp>

#include "console.hpp"
#include "mount_tree.hpp"

namespace honmon::mount {

// What the operations serve; FUSE's private data.
struct mounted_set {
  std::unique_ptr<set_reader> reader;
  std::unique_ptr<mount_tree> tree;
  console* out = nullptr;
  unsigned max_read = 0;  // -o max_read, which the connection must ask for too
};

fuse_operations file_system_operations();

}  // namespace honmon::mount
