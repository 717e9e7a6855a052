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
    if (!IsSafeFileId(fileId)) return {};
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i <= fileId.size(); ++i) {
        if (i == fileId.size() || fileId[i] == '\\' || fileId[i] == '/') {
            parts.emplace_back(fileId.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

bool IsSafeFileId(std::string_view fileId) {
    if (fileId.empty()) return false;
    size_t start = 0;
    for (size_t i = 0; i <= fileId.size(); ++i) {
        if (i < fileId.size()) {
            const auto c = static_cast<unsigned char>(fileId[i]);
            if (c < 0x20 || c == 0x7f) return false;
            if (c != '\\' && c != '/') continue;
        }
        // A component ends here: it must be a name (this also refuses a
        // leading separator, which is an absolute path).
        const std::string_view part = fileId.substr(start, i - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = i + 1;
    }
    return true;
}

bool StaysInside(const fs::path& folder, const fs::path& path) { return CDiscFolder(folder).Contains(path); }

std::optional<fs::path> ResolveOnDisc(const fs::path& folder, std::string_view fileId) {
    return CDiscFolder(folder).Resolve(fileId);
}

CDiscFolder::CDiscFolder(fs::path folder) : m_base(folder.empty() ? fs::path(".") : std::move(folder)) {
    // "/disc/" and "/disc" are one folder: without the separator the climb
    // from a missing file stops at the disc itself.
    if (m_base.has_relative_path() && !m_base.has_filename()) m_base = m_base.parent_path();
}

bool CDiscFolder::Inside(const fs::path& real) {
    if (!m_baseAsked) {
        m_baseAsked = true;
        std::error_code ec;
        m_realBase = fs::canonical(m_base, ec);
        if (ec) m_realBase.clear();
    }
    if (m_realBase.empty() || real.empty()) return false;
    auto b = m_realBase.begin();
    auto r = real.begin();
    for (; b != m_realBase.end(); ++b, ++r)
        if (r == real.end() || *b != *r) return false;
    return true;
}

const fs::path& CDiscFolder::RealFolderInside(const fs::path& folder) {
    auto [at, added] = m_realFolders.try_emplace(folder.string());
    if (added) {
        std::error_code ec;
        fs::path real = fs::canonical(folder, ec);
        if (!ec && Inside(real)) at->second = std::move(real);
    }
    return at->second;
}

bool CDiscFolder::Contains(const fs::path& path) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec || !fs::exists(status)) return false;
    // A folder's place is asked once; a name that is no link lies where its
    // folder lies; a link is followed to its end.
    if (fs::is_directory(status)) return !RealFolderInside(path).empty();
    if (!fs::is_symlink(status) && path.has_parent_path() && path.has_filename()) {
        const fs::path& folder = RealFolderInside(path.parent_path());
        if (!folder.empty()) return true;
        // The folder itself may be the disc (or a folder above it).
    }
    const fs::path real = fs::canonical(path, ec);
    return !ec && Inside(real);
}

const std::vector<std::string>& CDiscFolder::Listing(const fs::path& folder) {
    auto [at, added] = m_listings.try_emplace(folder.string());
    if (added) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            at->second.push_back(it->path().filename().string());
    }
    return at->second;
}

std::optional<fs::path> CDiscFolder::Resolve(std::string_view fileId) {
    const std::vector<std::string> parts = SafeFileIdComponents(fileId);
    if (parts.empty()) return std::nullopt;
    fs::path at = m_base;
    bool missing = false;
    for (const std::string& part : parts) {
        std::error_code ec;
        if (!missing && !fs::exists(fs::symlink_status(at / part, ec))) {
            // Not as written: the one entry equal to it ignoring case.
            const std::string* found = nullptr;
            int matches = 0;
            for (const std::string& name : Listing(at)) {
                if (EqualIgnoringCase(WithoutVersion(name), part)) {
                    found = &name;
                    ++matches;
                }
            }
            if (matches > 1) return std::nullopt;
            if (matches == 1) {
                at /= *found;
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
        while (existing != m_base && !fs::exists(existing, ec)) existing = existing.parent_path();
        if (existing != m_base && !Contains(existing)) return std::nullopt;
        return at;
    }
    if (!Contains(at)) return std::nullopt;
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
