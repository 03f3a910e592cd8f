#pragma once

#include "engine/FolderTree.h"

#include <string>

// What a condition does with the symbolic links of its source (RunContext::eSymlinks), for
// the destination it goes to.

// On the scanned source tree, before marking: leaves out the links that the mode or the
// destination (DestTraits::bNoSymlinks) does not let through, as if the scan had not met
// them, each one counted as a warning of its kind in ctx.pNotes (keyed by the root). A link
// that Follow copies becomes a file entry with its target's size and time (FE_FOLLOW) and
// its target's place in the notes; it is followed only where every step of the way stays
// inside the source root, as the walk opens it: "..", absolute targets and links on the way
// included. False when the run was aborted.
bool ApplySymlinkMode(const RunContext& ctx, CFolderTree& source);

// Opens the folder of a followed link's target, relativePath below the folder root (its names
// joined with "/"), from root one folder at a time and never through a symlink; name gets
// the target's name in it.
FsResultOr<CFolderHandle> OpenLinkTarget(IFileSystem& fs, FsHandle root,
                                         const std::string& relativePath, std::string& name);
