#pragma once
// The spelling module: the folder of dictionaries and word lists the report
// panel's checker reads. It lives below the user's data folder as "Spellex";
// a newer copy waiting to be taken over is "Spellex_New" beside it, and the
// copy the last swap replaced is kept as "Spellex_Old".
//
// The module's files come from outside (a site or the archive places them),
// so nothing of them is trusted by its place: a copy is swapped in only when
// every file of it is a regular file of an expected name and size with a
// valid detached signature (platform/FileSignature.h), and the checker reads
// only the checked bytes. Nothing is executed or registered. Folders are
// always named by full path; the process's current folder is never changed,
// since other threads run meanwhile.
//
// Files of a module folder:
//   <name>.aff + <name>.dic  a Hunspell dictionary (a main lexicon), each at
//                            most kMaxDictionaryBytes
//   <name>.tlx               a text lexicon: one word a line, at most
//                            kMaxListBytes
//   precorrect.tlx           the auto-correction list: "wrong<TAB>right" a
//                            line (a blank also separates), offered first
//   <file>.p7s               the detached signature of <file>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/FileSignature.h"

namespace spell {

inline constexpr uint64_t kMaxDictionaryBytes = 64ull << 20;
inline constexpr uint64_t kMaxListBytes = 4ull << 20;
inline constexpr const char* kAutoCorrectionList = "precorrect.tlx";

// Message ids of the swap, shown under the caption 42032.
enum ESpellModuleMessage : int {
    kOldNotDeleted = 42033,
    kOldNotCreated = 42034,
    kNewNotRenamed = 42035,
    kModuleMissing = 42036,
    kOldRestored = 42037,
    kOldNotRestored = 42038,
};

// The current copy: <dataFolder>/Spellex.
std::filesystem::path SpellModuleFolder(const std::filesystem::path& dataFolder);
// True when both the current copy and a waiting "Spellex_New" exist.
bool IsSpellModuleUpdatePending(const std::filesystem::path& dataFolder);

// The lexicon lists of a folder's listing, in the order the checker takes
// them: the auto-correction list first, then the main lexicons (the .dic of
// each .aff/.dic pair) sorted by name; then the text lexicons (.tlx other
// than the auto-correction list, compared exactly) sorted by name.
struct SLexiconLists {
    std::vector<std::string> first;   // auto-correction, then main lexicons
    std::vector<std::string> second;  // text lexicons
};
SLexiconLists SortLexicons(const std::vector<std::string>& names);

// What the swap needs of the program. Each default does nothing.
class ISpellModuleHost {
public:
    virtual ~ISpellModuleHost() = default;
    // One of ESpellModuleMessage.
    virtual void ShowModuleMessage(int id) { (void)id; }
    // A copy that is not taken (unsigned, a link, an unexpected file …):
    // said once per folder and run.
    virtual void RefuseCopy(const std::filesystem::path& folder, const std::string& why) {
        (void)folder, (void)why;
    }
    // The waiting copy became the current one: its downloaded version values
    // become the installed ones.
    virtual void TakeDownloadedVersion() {}
};

// The folder operations of the swap (tests put failures in).
class ISpellFolderOps {
public:
    virtual ~ISpellFolderOps() = default;
    virtual bool Exists(const std::filesystem::path& folder);
    virtual bool RemoveTree(const std::filesystem::path& folder);
    virtual bool Move(const std::filesystem::path& from, const std::filesystem::path& to);
};

// Why a copy cannot be taken (empty: every file is in order and signed).
std::string CheckModuleCopy(const std::filesystem::path& folder, const signature::STrust& trust);

// The swap, run before the checker is made: a signed "Spellex_New" becomes
// "Spellex" with the previous copy kept as "Spellex_Old"; a missing current
// copy is restored from a signed "Spellex_Old". True when a current copy
// exists afterwards.
bool PrepareSpellModule(const std::filesystem::path& dataFolder, const signature::STrust& trust,
                        ISpellModuleHost& host, ISpellFolderOps* ops = nullptr);

// A file of the module, checked: the checker reads `path` (the sealed
// checked bytes, or the system file itself).
struct SModuleFile {
    std::string name;
    std::filesystem::path path;
};
struct SModuleFiles {
    std::vector<std::pair<SModuleFile, SModuleFile>> dictionaries;  // .aff, .dic
    std::vector<SModuleFile> wordLists;                             // text lexicons, in order
    std::vector<SModuleFile> autoCorrections;                       // "precorrect.tlx" when there
    std::vector<signature::CCheckedFile> held;                      // keeps the checked bytes open
};
// The trusted files of the current copy, in the lexicon lists' order; an
// untrusted file is left out and refused through the host.
SModuleFiles TakeModuleFiles(const std::filesystem::path& folder, const signature::STrust& trust,
                             ISpellModuleHost& host);
// The dictionaries the system installed (/usr/share/hunspell), the first of
// the given languages that has both files.
SModuleFiles SystemDictionaries(const std::vector<std::string>& languages = {"en_US"},
                                const std::filesystem::path& folder = "/usr/share/hunspell");

}  // namespace spell
