// The hidden temporary files of whole-file replacements, and the sweep that
// removes the ones their writers left behind.
//
// A replacement (zvk_io/file_replace.h) writes its new content into a hidden
// file beside the target: "." + the target's name + ".rpl-" + the writer's
// pid + "-" + 16 hex digits + ".tmp". The writer holds an open-file-
// description lock (fcntl F_OFD_SETLK) on that file for as long as it may
// still rename it over the target; the kernel drops the lock when the writer
// ends, however it ends. The sweep takes such a file for a leftover only
// when it can take the lock itself: a live writer anywhere on the machine
// (another pid namespace too, where its pid means nothing here) keeps its
// file, while one left by a killed writer goes. The pid in the name is only
// information for a reader of the folder.
//
// A program sweeps its data folder's tree at its start; every replacement
// also sweeps its own folder once per process (again after a removal there
// failed), which covers folders outside the data folder that the program
// writes into, such as a host's download folder.
//
//   IO::RemoveStaleTemporariesInTree(data_folder);  // at start; the count is logged
#pragma once

#include <cstddef>
#include <string>

namespace IO {

// Removes from `folder` (not its sub-folders) the temporary files that
// writers of this user left behind: regular files named as replacements name
// them that no live writer holds. Nothing else is touched. Returns how many
// were removed; each folder with removals is logged.
size_t RemoveStaleTemporaries(const std::string& folder);

// The same for `folder` and the folders below it, at most `max_depth` levels
// down and at most a few thousand folders in all. Symbolic links are never
// followed, so the sweep stays inside the tree.
size_t RemoveStaleTemporariesInTree(const std::string& folder, int max_depth = 8);

}  // namespace IO
