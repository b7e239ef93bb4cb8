#pragma once
// The file tools that change files: Write and Update. Both confine their
// target to the workspace, tell the code graph after a successful write and
// answer in the model's terms. Any thread: edits of one file from several
// threads are applied one after the other (FileLock), and a file is replaced
// by a rename, so readers see it old or new, never half-written (the few
// files a rename cannot replace faithfully are rewritten in place).

#include "tools/file_args.h"

namespace mivra::tools {

// Creates or overwrites a whole file within the write-size limit;
// arguments: path, content.
FileResult WriteFile(const FileArgs& args);
// Replaces one text of an existing file by another; arguments: path,
// old_string, new_string, replace_all.
FileResult EditFile(const FileArgs& args);

}  // namespace mivra::tools
