// Folders that hold one user's files (service records, properties): used only
// when the effective user owns them and nobody else may write into them.
#pragma once
#include <string>

namespace platform_dir {

// Creates the folder's last component (mode 0700) when missing. True when the
// folder is a directory, not a symbolic link, owned by the effective user and
// not writable by group or others; otherwise false, with *problem set to a
// description when the folder exists but cannot be trusted (left empty when
// it is missing and cannot be made).
bool usePrivateDir(const std::string& dir, std::string* problem);

// Writes data to dir/name: a fresh file (O_CREAT | O_EXCL | O_NOFOLLOW, mode
// 0600) under a new hidden name, then renamed over dir/name.
bool replaceFile(const std::string& dir, const std::string& name, const std::string& data);

}  // namespace platform_dir
