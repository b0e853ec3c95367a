#include "platform/foundation/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace foundation::files {
namespace {

std::string describe(const std::string& what, const std::string& path, int err) {
    return what + " \"" + path + "\": " + std::strerror(err);
}

void setError(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// write(2) until everything is written or a real error.
bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string baseName(const std::string& path) {
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary files of a target are ".<name>.tmp-<pid>-XXXXXX" beside it.
std::string temporaryPrefix(const std::string& path) { return "." + baseName(path) + ".tmp-"; }

// Whether the writer named by the rest of a temporary file's name after the
// prefix can no longer be at work: its process has ended, or the name has no
// process in it (an earlier form of the name).
bool writerIsGone(std::string_view rest) {
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos) return true;
    pid_t pid = 0;
    for (char c : rest.substr(0, dash)) {
        if (c < '0' || c > '9' || pid > 99999999) return true;
        pid = pid * 10 + (c - '0');
    }
    if (pid <= 0) return true;
    if (pid == ::getpid()) return false;
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

// Whether `path` has had its stale temporaries removed in this process
// already; marks it as done. This process's own writes leave none behind, so
// one clean-up per target and process is enough; one that another process
// leaves later goes at the next load.
bool firstCleanUpOf(const std::string& path) {
    static auto* lock = new std::mutex;
    static auto* cleaned = new std::unordered_set<std::string>;
    std::lock_guard<std::mutex> guard(*lock);
    return cleaned->insert(path).second;
}

void scanForStaleTemporaries(const std::string& path) {
    const std::string dir = parentOf(path);
    const std::string prefix = temporaryPrefix(path);
    DIR* folder = ::opendir(dir.c_str());
    if (!folder) return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) continue;
        if (writerIsGone(name.substr(prefix.size()))) stale.emplace_back(name);
    }
    ::closedir(folder);
    for (const auto& name : stale) {
        const std::string full = files::join(dir, name);
        struct stat st {};
        if (::lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(full.c_str());
    }
}

}  // namespace

void removeStaleTemporaries(const std::string& path) {
    firstCleanUpOf(path);
    scanForStaleTemporaries(path);
}

std::optional<std::string> readFile(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        setError(error, describe("cannot open", path, errno));
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = errno;
        ::close(fd);
        setError(error, S_ISDIR(st.st_mode) ? "\"" + path + "\" is a directory"
                                            : describe("cannot read", path, err));
        return std::nullopt;
    }
    std::string out;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            setError(error, describe("cannot read", path, err));
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

bool writeFileAtomically(const std::string& path, std::string_view contents, std::string* error) {
    const std::string dir = parentOf(path);
    // A target that is written without being loaded first still gets its
    // clean-up, once; a loaded one has had it when it was loaded.
    if (firstCleanUpOf(path)) scanForStaleTemporaries(path);
    // A hidden temporary beside the target, so the rename stays on one file
    // system, named with this process so that a later writer can tell whether
    // it was left by a writer that died.
    std::string tmpl = files::join(dir, temporaryPrefix(path) + std::to_string(::getpid()) + "-XXXXXX");
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) {
        setError(error, describe("cannot create a temporary file for", path, errno));
        return false;
    }
    const std::string tmp(buf.data());
    auto fail = [&](const char* what) {
        int err = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(tmp.c_str());
        setError(error, describe(what, path, err));
        return false;
    };
    // What this system keeps is the player's own (the session, the keys, the
    // cache): readable and writable by the owner only, whatever mode the file
    // being replaced had.
    if (::fchmod(fd, kPrivateFileMode) != 0) return fail("cannot set the mode of");
    if (!writeAll(fd, contents)) return fail("cannot write");
    if (::fsync(fd) != 0) return fail("cannot flush");
    if (::close(fd) != 0) {
        fd = -1;
        return fail("cannot close");
    }
    fd = -1;
    if (::rename(tmp.c_str(), path.c_str()) != 0) return fail("cannot replace");
    // Make the rename itself durable.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

bool createDirectories(const std::string& path) {
    if (path.empty()) return false;
    if (isDirectory(path)) return true;
    std::string partial;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        auto next = path.find('/', pos);
        if (next == std::string::npos) next = path.size();
        partial = path.substr(0, next);
        if (!partial.empty() && !isDirectory(partial)) {
            if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
        pos = next + 1;
    }
    return isDirectory(path);
}

bool createParentDirectories(const std::string& path) { return createDirectories(parentOf(path)); }

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string join(const std::string& base, const std::string& relative) {
    if (base.empty()) return relative;
    if (relative.empty()) return base;
    std::string out = base;
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    std::size_t start = 0;
    while (start < relative.size() && relative[start] == '/') ++start;
    if (out != "/") out += '/';
    out += relative.substr(start);
    return out;
}

}  // namespace foundation::files
