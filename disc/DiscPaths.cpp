#include "disc/DiscPaths.h"

#include <system_error>

namespace fs = std::filesystem;

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// An ISO 9660 name as the kernel or an extracting tool may show it: the
// version suffix ";1" dropped.
std::string_view WithoutVersion(std::string_view name) {
    if (name.size() > 2 && name.substr(name.size() - 2) == ";1") name.remove_suffix(2);
    return name;
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

}  // namespace

std::string DicomDirPathBesideProgram(const char* argv0) {
    if (!argv0) return {};
    return DicomDirFolderOf(argv0) + "DICOMDIR";
}

std::string DicomDirFolderOf(const std::string& dicomDirPath) {
    const size_t slash = dicomDirPath.rfind('/');
    return slash == std::string::npos ? std::string() : dicomDirPath.substr(0, slash + 1);
}

std::vector<std::string> SafeFileIdComponents(std::string_view fileId) {
    std::vector<std::string> parts;
    if (fileId.empty() || fileId.front() == '\\' || fileId.front() == '/') return {};
    std::string part;
    auto close = [&]() {
        if (part.empty() || part == "." || part == "..") return false;
        parts.push_back(part);
        part.clear();
        return true;
    };
    for (const char c : fileId) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};
        if (c == '\\' || c == '/') {
            if (!close()) return {};
        } else {
            part += c;
        }
    }
    if (!close()) return {};
    return parts;
}

bool IsSafeFileId(std::string_view fileId) { return !SafeFileIdComponents(fileId).empty(); }

bool StaysInside(const fs::path& folder, const fs::path& path) {
    std::error_code ec;
    const fs::path base = fs::canonical(folder.empty() ? fs::path(".") : folder, ec);
    if (ec) return false;
    const fs::path real = fs::canonical(path, ec);
    if (ec) return false;
    auto b = base.begin();
    auto r = real.begin();
    for (; b != base.end(); ++b, ++r)
        if (r == real.end() || *b != *r) return false;
    return true;
}

std::optional<fs::path> ResolveOnDisc(const fs::path& folder, std::string_view fileId) {
    const std::vector<std::string> parts = SafeFileIdComponents(fileId);
    if (parts.empty()) return std::nullopt;
    const fs::path base = folder.empty() ? fs::path(".") : folder;
    fs::path at = base;
    bool missing = false;
    for (const std::string& part : parts) {
        std::error_code ec;
        if (!missing && !fs::exists(fs::symlink_status(at / part, ec))) {
            // Not as written: the one entry equal to it ignoring case.
            std::string found;
            int matches = 0;
            for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec)) {
                const std::string name = it->path().filename().string();
                if (EqualIgnoringCase(WithoutVersion(name), part)) {
                    found = name;
                    ++matches;
                }
            }
            if (matches > 1) return std::nullopt;
            if (matches == 1) {
                at /= found;
                continue;
            }
            missing = true;
        }
        at /= part;
    }
    if (missing) {
        // The file is not there; the folders that are there must still lie
        // inside (a symbolic link on the way could lead out).
        fs::path existing = at;
        std::error_code ec;
        while (existing != base && !fs::exists(existing, ec)) existing = existing.parent_path();
        if (existing != base && !StaysInside(base, existing)) return std::nullopt;
        return at;
    }
    if (!StaysInside(base, at)) return std::nullopt;
    return at;
}

bool RemoveDiscCacheFolder(const fs::path& cacheFolder, std::string* error) {
    std::error_code ec;
    const fs::file_status top = fs::symlink_status(cacheFolder, ec);
    if (!fs::exists(top)) return true;
    if (fs::is_symlink(top)) {
        // The cache folder itself replaced by a link: remove the link only.
        fs::remove(cacheFolder, ec);
    } else {
        // remove_all removes links themselves and never descends through them.
        fs::remove_all(cacheFolder, ec);
    }
    if (ec) {
        if (error) *error = ec.message();
        return false;
    }
    return true;
}
