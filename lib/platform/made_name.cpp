// A file whose name the program made, created as tar creates what it
// extracts: whatever stands under the name is removed, and the file made
// exclusively, never through a link. The same on every system, on the
// calls of posix.cpp and win32.cpp.

#include "platform/platform.hpp"

namespace honmon::platform {

opened create_replacing(const folder& parent, const std::string& name,
                        const std::function<bool(const file_identity&)>& may_remove) {
  opened made{file(), failure_cause::refused, 0};
  // Another user who can write the folder may plant a name again at any
  // moment: a few rounds, then the creation fails rather than follows it.
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (const auto entry = parent.entry_identity(name)) {
      if (!may_remove(*entry)) return {file(), failure_cause::refused, 0};
      if (!parent.remove_if_same(name, *entry)) {
        const int error = last_error();
        // Still that entry: it cannot be removed (a folder, say).
        if (parent.entry_identity(name) == entry) return {file(), failure_cause::refused, error};
        continue;
      }
    }
    made = create_for_writing(parent, name);
    if (made.handle || !parent.entry_identity(name)) return made;
  }
  return made;
}

}  // namespace honmon::platform
