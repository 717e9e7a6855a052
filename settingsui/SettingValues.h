#pragma once
// The rules by which a settings page turns an item's property text into the
// path it edits, and reads and writes its values: defines (%Name%), the
// modality part of a path, the source lists that fill drop lists, the
// rounding of whole numbers, and the protected form of passwords.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The modality's name as paths hold it ("SC DI" is "SC_DI"); empty for 0 and
// outside the table.
std::string ModalityPathName(int index);

// "Settings/AutoOrientLR" on CT gives "Settings/Modality/CT/AutoOrientLR";
// index 0 ("Default") and -1 (no selector) leave the path alone.
std::string InsertModalityPart(std::string_view path, int modalityIndex);

// The page's defines: %Name% pairs in a property text stand for their value.
class CSettingDefines {
public:
    // True (and the version raised) when the value changed.
    bool Set(const std::string& name, const std::string& value);
    // A name never set reads as empty (and is entered without raising the
    // version); a "%" without its partner is kept with the rest of the text.
    std::string Expand(std::string_view path);
    int Version() const { return m_version; }
    const std::string* Find(const std::string& name) const;

private:
    std::map<std::string, std::string> m_values;
    int m_version = 0;
};

// One entry of a source list.
struct SSourceListEntry {
    int32_t id = 0;
    std::string name;    // UTF-8
    std::string define;  // empty without one
};

// The most a source list text may hold; a longer text is refused whole
// (reads as no entries), entries past the count are dropped.
inline constexpr size_t kMaxSourceListChars = 64 * 1024;
inline constexpr size_t kMaxSourceListEntries = 1000;

// A source list text: its first character is the separator S, then entries
// "id S name [S define [S more…]]", each ended by S S; runs of S before an
// entry are skipped, an entry that ends right after its id at the end of the
// text is dropped. Ids read as the C library's atoi does (blanks, a sign,
// digits; none give 0), saturated to 32 bits.
std::vector<SSourceListEntry> ParseSourceList(std::u16string_view text);
int32_t ReadEntryId(std::u16string_view text);
// The first entry with the id or (exactly) the name; -1 when none.
int FindEntryById(const std::vector<SSourceListEntry>& entries, int32_t id);
int FindEntryByName(const std::vector<SSourceListEntry>& entries, std::string_view name);

// The whole number stored for a control value: x + 0.5, truncated toward
// zero (2.5 gives 3, 2.4999 gives 2), held within the 32-bit range.
int32_t WholeNumberOfControl(double x);

// Passwords are stored protected (AES-256-GCM under the user's key file of
// the configuration folder) behind a marker; a value without the marker is
// a plain text of an earlier profile.
namespace password_value {
// The protected form, or empty when the key cannot be had.
std::string Protect(std::string_view plain, const std::filesystem::path& keyFile);
// The readable text: an unmarked value as it is, a marked one opened; a
// marked value that does not open (another user's key, altered) reads as
// empty and is logged once, without its text.
std::string Open(std::string_view stored, const std::filesystem::path& keyFile);
bool IsProtected(std::string_view stored);
// The longest stored text taken for opening; longer ones read as empty.
inline constexpr size_t kMaxStoredChars = 4096;
}  // namespace password_value

struct SConstListData;
// A list row of constant text: the string table's text of `stringId` (its
// first part, before a tab), no text when the table has none.
SConstListData* NewConstListRow(int stringId);
