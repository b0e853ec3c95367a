// Small file helpers shared by the stores of the platform layer.
//
// writeFileAtomically is the one way this system replaces a file: it writes a
// temporary file in the same folder, flushes it to disk (fsync), renames it over
// the target and syncs the folder, so a crash at any point leaves either the old
// file or the new one, never a damaged or empty one, and no temporary file stays
// behind on failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foundation::files {

// The whole content of a regular file, or nothing (with `error` set to a
// readable description when given).
std::optional<std::string> readFile(const std::string& path, std::string* error = nullptr);

// The mode of every file writeFileAtomically writes: the owner's only.
inline constexpr unsigned kPrivateFileMode = 0600;

// Replace `path` with `contents` atomically (see above), as a file of mode
// kPrivateFileMode whatever mode the replaced file had. Returns false and sets
// `error` when the file could not be written; the old file is then untouched.
// The first write of `path` in a process that has not loaded it removes the
// temporary files that writers that died left beside it; later writes do not
// look again.
bool writeFileAtomically(const std::string& path, std::string_view contents,
                         std::string* error = nullptr);

// Remove the temporary files that writeFileAtomically left beside `path` when
// its process was killed mid-write. A temporary file names the process that
// writes it; those of live processes (this one included) are kept, since
// their writers may still be at work. Stores call it when they load a file;
// the writes of `path` that follow in this process do not look again.
void removeStaleTemporaries(const std::string& path);

// mkdir -p with mode 0700 for new folders. True when `path` is a directory
// afterwards.
bool createDirectories(const std::string& path);
// createDirectories for the folder holding `path` (its last component is not
// created). True when that folder is a directory afterwards, as the current
// folder or "/" always is.
bool createParentDirectories(const std::string& path);

bool exists(const std::string& path);
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);

// `base` joined with `relative` by exactly one slash.
std::string join(const std::string& base, const std::string& relative);

}  // namespace foundation::files
