/*
 * Manages the spelling module's folders on disk and picks the files a checker may load.
 * PrepareSpellModule first settles which folder is current, swapping in a waiting update or
 * bringing back the previous copy. TakeModuleFiles then verifies the files of a folder one by one
 * and returns those that pass. A folder being swapped is judged as a whole by CheckModuleCopy,
 * where one bad entry refuses it, while loading merely leaves bad files out. SystemDictionaries
 * builds the same result from a plain folder, without signatures.
 */
#include "reports/panels/SpellModule.h"

#include <algorithm>
#include <system_error>

#include "settings/TextCase.h"

namespace fs = std::filesystem;

namespace spell {
namespace {

constexpr uint64_t kMaxSignatureBytes = 64u << 10;
constexpr size_t kMaxNameLength = 128;

enum class EFileKind { None, Affix, Dictionary, List, Signature };

bool EndsWithNoCase(std::string_view name, std::string_view tail) {
    // Strictly longer, so a bare ".dic" has no match and Stem always has something left.
    return name.size() > tail.size() && EqualNoCase(name.substr(name.size() - tail.size()), tail);
}

// Only plain names: letters, digits, "_", "-" and "." (not first), so a name
// can never climb out of the folder or hide itself.
bool IsPlainName(std::string_view name) {
    if (name.empty() || name.size() > kMaxNameLength || name.front() == '.') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

// Only the last extension decides: "en_US.dic" is a dictionary, "en_US.dic.p7s" a signature. Case
// does not matter here.
EFileKind KindOf(std::string_view name) {
    if (!IsPlainName(name)) return EFileKind::None;
    if (EndsWithNoCase(name, ".p7s")) return EFileKind::Signature;
    if (EndsWithNoCase(name, ".aff")) return EFileKind::Affix;
    if (EndsWithNoCase(name, ".dic")) return EFileKind::Dictionary;
    if (EndsWithNoCase(name, ".tlx")) return EFileKind::List;
    return EFileKind::None;
}

// An unknown kind gets 0, so a caller that forgot to sort it out accepts nothing but an empty
// file.
uint64_t LimitOf(EFileKind kind) {
    switch (kind) {
        case EFileKind::Affix:
        case EFileKind::Dictionary: return kMaxDictionaryBytes;
        case EFileKind::List: return kMaxListBytes;
        case EFileKind::Signature: return kMaxSignatureBytes;
        case EFileKind::None: break;
    }
    return 0;
}

// Cuts exactly four characters, so it is meant for names whose extension KindOf has already
// recognised.
std::string Stem(std::string_view name) { return std::string(name.substr(0, name.size() - 4)); }

// The entries of a folder, without following links; a reason when one of
// them is not a file the module may hold.
struct SEntry {
    std::string name;
    EFileKind kind;
};
// Returns an empty text on success; otherwise `entries` may be half filled and must not be used.
std::string ListModule(const fs::path& folder, std::vector<SEntry>& entries) {
    std::error_code ec;
    // Asks about the path itself, so a link that points to a folder is refused like any other
    // non-folder.
    const fs::file_status own = fs::symlink_status(folder, ec);
    if (ec || !fs::is_directory(own)) return "not a folder";
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const fs::file_status status = it->symlink_status(ec);
        if (ec) return name + ": cannot be read";
        if (fs::is_symlink(status)) return name + ": a link";
        if (!fs::is_regular_file(status)) return name + ": not a regular file";
        const EFileKind kind = KindOf(name);
        if (kind == EFileKind::None) return name + ": not a file of the module";
        const uint64_t size = it->file_size(ec);
        if (ec) return name + ": cannot be read";
        if (size > LimitOf(kind)) return name + ": too large";
        entries.push_back({name, kind});
    }
    // A failed step also ends the loop, so without this test a partial listing would pass for the
    // whole folder.
    if (ec) return "cannot be listed";
    // Directory order is unspecified; sorting makes CheckModuleCopy go through the files in the
    // same order each time.
    std::sort(entries.begin(), entries.end(), [](const SEntry& a, const SEntry& b) { return a.name < b.name; });
    return {};
}

}  // namespace

bool ISpellFolderOps::Exists(const fs::path& folder) {
    std::error_code ec;
    // A link or a plain file of that name counts as not there.
    return fs::is_directory(fs::symlink_status(folder, ec));
}

bool ISpellFolderOps::RemoveTree(const fs::path& folder) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    // Also true when there was nothing to remove; what counts is that no folder remains.
    return !ec && !Exists(folder);
}

// A rename, not a copy: it fails across file systems, and on POSIX also when the target is a
// folder with entries.
bool ISpellFolderOps::Move(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return !ec;
}

fs::path SpellModuleFolder(const fs::path& dataFolder) { return dataFolder / "Spellex"; }

bool IsSpellModuleUpdatePending(const fs::path& dataFolder) {
    ISpellFolderOps ops;
    // Both folders are needed: a waiting copy without a current one is not reported here, though
    // PrepareSpellModule would still take it.
    return ops.Exists(dataFolder / "Spellex") && ops.Exists(dataFolder / "Spellex_New");
}

// The first list holds the auto-correction list, if present, and then the dictionaries; the second
// holds the other word lists. From "en_US.aff", "en_US.dic" and "names.tlx" come {"en_US.dic"} and
// {"names.tlx"}. Affix files are not listed, as callers derive their names from the stem.
SLexiconLists SortLexicons(const std::vector<std::string>& names) {
    std::vector<std::string> sorted = names;
    // The binary search in `has` relies on this order.
    std::sort(sorted.begin(), sorted.end());
    SLexiconLists lists;
    const auto has = [&](const std::string& name) { return std::binary_search(sorted.begin(), sorted.end(), name); };
    if (has(kAutoCorrectionList)) lists.first.push_back(kAutoCorrectionList);
    for (const std::string& name : sorted) {
        const EFileKind kind = KindOf(name);
        if (kind == EFileKind::Dictionary) {
            // A dictionary is only whole with its affix file of the same stem.
            const std::string stem = Stem(name);
            if (has(stem + ".aff") || has(stem + ".AFF")) lists.first.push_back(name);
        } else if (kind == EFileKind::List && name != kAutoCorrectionList) {
            lists.second.push_back(name);
        }
    }
    return lists;
}

// Gives the reason for refusing the copy, or an empty text when it may be used. Signature files
// are not verified themselves and do not count as content, so a folder holding nothing else is
// refused.
std::string CheckModuleCopy(const fs::path& folder, const signature::STrust& trust) {
    std::vector<SEntry> entries;
    if (std::string why = ListModule(folder, entries); !why.empty()) return why;
    bool any = false;
    for (const SEntry& entry : entries) {
        if (entry.kind == EFileKind::Signature) continue;
        const signature::CCheckedFile checked = signature::VerifyFileSignature(folder / entry.name, trust);
        if (!checked.Trusted()) return entry.name + ": not signed by a trusted signer";
        any = true;
    }
    return any ? std::string() : "holds no dictionary or list";
}

bool PrepareSpellModule(const fs::path& dataFolder, const signature::STrust& trust, ISpellModuleHost& host,
                        ISpellFolderOps* ops) {
    ISpellFolderOps plain;
    // The replaceable operations cover only testing, removing and moving folders; CheckModuleCopy
    // still reads the real file system.
    ISpellFolderOps& folders = ops ? *ops : plain;
    const fs::path current = dataFolder / "Spellex";
    const fs::path waiting = dataFolder / "Spellex_New";
    const fs::path previous = dataFolder / "Spellex_Old";
    bool hasCurrent = folders.Exists(current);
    const bool hasWaiting = folders.Exists(waiting);
    bool hasPrevious = folders.Exists(previous);

    // Stands if no update is waiting or the waiting one is refused; an accepted update works it
    // out again after the moves.
    bool restore = !hasCurrent;
    if (hasWaiting) {
        if (std::string why = CheckModuleCopy(waiting, trust); !why.empty()) {
            // Left where it is: the update stays pending and the current copy serves.
            host.RefuseCopy(waiting, why);
        } else {
            bool blocked = false;
            if (hasCurrent) {
                // The old copy must be gone before the current one can take its name. If either
                // step fails the current folder keeps its place, so `blocked` skips the update and
                // nothing needs restoring.
                if (hasPrevious && !folders.RemoveTree(previous)) {
                    host.ShowModuleMessage(kOldNotDeleted);
                    blocked = true;
                } else if (!folders.Move(current, previous)) {
                    host.ShowModuleMessage(kOldNotCreated);
                    blocked = true;
                } else {
                    // The flags follow the moves, because the restore step below relies on them.
                    // If the waiting folder then cannot be moved, the copy just set aside is the
                    // "previous" one that is brought back.
                    hasCurrent = false;
                    hasPrevious = true;
                }
            }
            if (!blocked) {
                if (folders.Move(waiting, current)) {
                    hasCurrent = true;
                    // Called only once the new folder is in place, so a failed move never records
                    // the new version.
                    host.TakeDownloadedVersion();
                } else {
                    host.ShowModuleMessage(kNewNotRenamed);
                }
            }
            restore = !hasCurrent;
        }
    }
    if (restore && hasPrevious) {
        host.ShowModuleMessage(kModuleMissing);
        // The previous copy passes the same check as an update before it may return, even if it
        // was current a moment ago.
        if (std::string why = CheckModuleCopy(previous, trust); !why.empty()) {
            host.RefuseCopy(previous, why);
            host.ShowModuleMessage(kOldNotRestored);
        } else if (folders.Move(previous, current)) {
            hasCurrent = true;
            host.ShowModuleMessage(kOldRestored);
        } else {
            host.ShowModuleMessage(kOldNotRestored);
        }
    }
    // True means that a current folder exists, not that its files were verified; TakeModuleFiles
    // does that.
    return hasCurrent;
}

SModuleFiles TakeModuleFiles(const fs::path& folder, const signature::STrust& trust, ISpellModuleHost& host) {
    SModuleFiles files;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return files;
    // Each file is judged on its own here: a bad one is left out, the rest serve.
    std::vector<std::string> names;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const EFileKind kind = KindOf(name);
        // Unknown names and signatures are passed over without telling the host, unlike files with
        // a fitting name that fail a test.
        if (kind == EFileKind::None || kind == EFileKind::Signature) continue;
        const fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        // Kept apart from `ec`, which the loop condition tests: one unreadable size refuses that
        // file but does not end the listing.
        std::error_code sizeError;
        const uint64_t size = fs::is_regular_file(status) ? it->file_size(sizeError) : 0;
        if (!fs::is_regular_file(status) || sizeError || size > LimitOf(kind)) {
            host.RefuseCopy(folder / name, "not a regular file within its size");
            continue;
        }
        names.push_back(name);
    }
    const auto take = [&](const std::string& name, SModuleFile& out) {
        signature::CCheckedFile checked = signature::VerifyFileSignature(folder / name, trust);
        if (!checked.Trusted()) {
            host.RefuseCopy(folder / name, "not signed by a trusted signer");
            return false;
        }
        out = {name, checked.ProcPath()};
        // The checked file is kept because the path in `out` leads to its bytes; dropping it could
        // leave the path pointing at nothing.
        files.held.push_back(std::move(checked));
        return true;
    };
    const SLexiconLists lists = SortLexicons(names);
    for (const std::string& name : lists.first) {
        SModuleFile file;
        if (name == kAutoCorrectionList) {
            if (take(name, file)) files.autoCorrections.push_back(file);
            continue;
        }
        const std::string stem = Stem(name);
        // SortLexicons let the dictionary through only with one of these two spellings present, so
        // when ".aff" is missing ".AFF" is there. With both, the lower-case one is used.
        const std::string affix =
            std::find(names.begin(), names.end(), stem + ".aff") != names.end() ? stem + ".aff" : stem + ".AFF";
        SModuleFile aff;
        // The affix file comes first and a refusal stops there, so a dictionary is never handed on
        // without its partner.
        if (take(affix, aff) && take(name, file)) files.dictionaries.emplace_back(aff, file);
    }
    for (const std::string& name : lists.second) {
        SModuleFile file;
        if (take(name, file)) files.wordLists.push_back(file);
    }
    return files;
}

// The order of `languages` is the order of preference, and only the first with both files is used.
// For {"de_DE", "en_US"} with just the en_US pair installed, the result is en_US; with no pair it
// is empty. An error while looking counts as a missing file.
SModuleFiles SystemDictionaries(const std::vector<std::string>& languages, const fs::path& folder) {
    SModuleFiles files;
    for (const std::string& language : languages) {
        const fs::path aff = folder / (language + ".aff"), dic = folder / (language + ".dic");
        std::error_code ec;
        if (fs::is_regular_file(aff, ec) && fs::is_regular_file(dic, ec)) {
            files.dictionaries.push_back({{aff.filename().string(), aff}, {dic.filename().string(), dic}});
            break;
        }
    }
    return files;
}

}  // namespace spell
