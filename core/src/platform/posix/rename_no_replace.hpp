#pragma once
// Moves an entry to a new name in the same folder only when nothing holds that
// name yet: a move that can never replace what another (or an earlier) move left.
namespace platform {

enum class NoReplaceMove {
  Moved,     // the entry now has the new name
  Taken,     // something already holds the new name; nothing changed
  NoSource,  // there is no entry of the old name
  Failed,    // another failure (errno tells); nothing changed
};

// Renames `from` to `to` in the folder held by `folder` (an O_PATH descriptor will
// do), neither name followed when it is a link. Uses RENAME_NOREPLACE; on a file
// system without it, no_replace_move_by_link.
NoReplaceMove rename_no_replace(int folder, const char* from, const char* to);

// The same without RENAME_NOREPLACE: a file (or link) gets a hard link under the
// new name before its old name goes; a folder is renamed over an empty folder made
// under the new name first. Either way the new name is taken exclusively. Where the
// old name cannot be removed after the link, both names stay (Moved).
NoReplaceMove no_replace_move_by_link(int folder, const char* from, const char* to);

}  // namespace platform
