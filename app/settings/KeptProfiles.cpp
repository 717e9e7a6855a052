/*
 * Keeps one user layer per archive and user as a file in a folder. Read, Write and Remove all
 * reach the file through PathOf, so the naming rules in FileName decide which layer a key gets. A
 * write goes to a neighbouring temporary file first and takes the real name only once it is
 * complete and closed.
 */
#include "app/settings/KeptProfiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/Folders.h"

namespace {

// '_', '@', '%' and '~' are not plain, because FileName uses them as marks; a user "a_b" becomes
// "a%5Fb".
bool PlainByte(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

void Escape(const std::string& text, std::string& out) {
    static const char kHex[] = "0123456789ABCDEF";
    for (unsigned char c : text) {
        // A leading dot would hide the file (or make "." and "..").
        if (PlainByte(c) && !(c == '.' && out.empty())) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        out.push_back('%');
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
}

// The result is part of the file names of long keys. Another constant or order of steps would make
// layers already kept under such names impossible to find.
uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Only ASCII letters change, whatever the locale, so a host gives the same file name everywhere.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

std::filesystem::path CKeptProfiles::DefaultFolder() { return folders::ConfigFolder() / "kept-profiles"; }

std::string CKeptProfiles::FileName(const SKeptProfileKey& key) {
    const std::string host = Lower(key.host);
    std::string name;
    Escape(key.user, name);
    name += '@';
    Escape(host, name);
    name += '_' + std::to_string(key.port);
    if (name.size() + 4 > kLongestName) {
        // The user and host in full decide the hash: no two keys share the cut name.
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016llx",
                      static_cast<unsigned long long>(Fnv1a(key.user + '\0' + host + '\0' + std::to_string(key.port))));
        // 200 - 4 - 17 leaves 179 characters; '~' and 16 hash digits make 196, and ".xml" brings
        // the name to 200.
        name.resize(kLongestName - 4 - 17);
        name += '~';
        name += hash;
    }
    return name + ".xml";
}

std::string CKeptProfiles::Read(const SKeptProfileKey& key, std::string* problem) const {
    std::string text;
    const std::filesystem::path path = PathOf(key);
    const EFileRead read = ReadWholeFile(path, kLargest, text, false);
    if (read != EFileRead::kRead) {
        // A missing file is the normal case of nothing kept, so it gives an empty text without a
        // problem.
        if (problem && read != EFileRead::kMissing)
            *problem = "the kept profile " + path.string() + " " + FileReadProblem(read, kLargest);
        return {};
    }
    return text;
}

bool CKeptProfiles::Write(const SKeptProfileKey& key, const std::string& text, std::string* problem) const {
    const auto fail = [&](const std::string& why) {
        if (problem) *problem = why;
        return false;
    };
    if (!folders::EnsureFolder(m_folder)) return fail("the folder " + m_folder.string() + " cannot be made");
    const std::filesystem::path path = PathOf(key);
    std::filesystem::path temporary = path;
    temporary += ".new";
    std::error_code error;
    // Whatever a broken write left there goes first; a link there is never followed.
    std::filesystem::remove(temporary, error);
    // O_EXCL makes the open fail if something appeared under the name since the removal. Mode 0600
    // lets only the owner read the layer.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(temporary.string() + " cannot be written: " + std::strerror(errno));
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Copied before the close and the removal, which can change errno.
            const std::string why = std::strerror(errno);
            ::close(fd);
            std::filesystem::remove(temporary, error);
            return fail(temporary.string() + " cannot be written: " + why);
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at the close, so the rename waits for its
    // result.
    if (::close(fd) != 0) {
        std::filesystem::remove(temporary, error);
        return fail(temporary.string() + " cannot be written: " + std::strerror(errno));
    }
    // Both names are in one folder, so the rename replaces the old file in one step and a reader
    // sees either the old layer or the new one.
    std::filesystem::rename(temporary, path, error);
    if (error) {
        const std::string why = error.message();
        std::filesystem::remove(temporary, error);
        return fail(path.string() + " cannot be replaced: " + why);
    }
    return true;
}

void CKeptProfiles::Remove(const SKeptProfileKey& key) const {
    std::error_code error;
    std::filesystem::remove(PathOf(key), error);
}
