#pragma once
// Shapes shared by the cache's files: the object header, the digest names of
// study folders and object files, the URL field and the cache clock. Names
// read back from the index or a study's descriptor must have these shapes, so
// that nothing they name lies outside the cache root.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cachefmt {

constexpr uint32_t kHeaderSize = 458;
constexpr size_t kMagicOffset = 0;
constexpr size_t kUrlOffset = 6;
constexpr size_t kUrlField = 220;
constexpr size_t kSizeOffset = 226;
constexpr size_t kValidOffset = 230;
constexpr size_t kReservedOffset = 234;
constexpr size_t kUserOffset = 238;
constexpr size_t kUserArea = 220;
constexpr char kMagic[] = "TQC001";  // six bytes, no terminator in the file
constexpr char kIndexName[] = "CACHE7.MAP";
constexpr char kStudyMapName[] = "study.map";
constexpr char kIndexVersion[] = "TQS001";
// The lock file of the root: held shared by every viewer on the cache, taken
// alone at start only when no other viewer runs on it.
constexpr char kLockName[] = "CACHE7.LCK";
// URLs of the package memory's temporary objects begin so; such a file
// outlives its run only when the viewer died.
constexpr char kTemporaryPrefix[] = "temporary";

// The 10-character name digest; separators: how many "/" at most, placed
// after every group of characters (0: none).
std::string ObjectNameDigest(std::string_view text, int separators = 0, int group = 0);
// A study folder: "C/C/CCCCCCCC_nnnnnn/".
std::string StudyFolderName(std::string_view key, int number);
// An object file of a study: "EXT/DDDDDDDDDD_nnnnnn.EXT".
std::string ObjectFileName(std::string_view url, std::string_view extension, int number);

bool IsStudyFolderName(std::string_view folder);
bool IsObjectFileName(std::string_view name);
// The URL field of an object header (kHeaderSize bytes); false without the
// magic or a terminated field.
bool ParseHeaderUrl(const uint8_t* header, std::string& url);

// Text for an XML element or attribute of CacheInfo; CR and LF become
// character references so a server text cannot start a line of its own.
std::string XmlEscape(std::string_view text);

// What the header's URL field holds for a source URL: the URL itself when it
// is shorter than the field, else "#sha256:" and the digest, so that a long
// URL is found again.
std::string UrlField(std::string_view url);

// Writes a fresh header (magic, URL field, size, valid length) into 458 bytes.
void MakeHeader(uint8_t* header, std::string_view url, uint32_t size, uint32_t valid);
uint32_t ReadLE32(const uint8_t* at);
void WriteLE32(uint8_t* at, uint32_t value);

// UTC minutes since 1601-01-01, in 32 bits: the clock of the studies' time
// tags and usage ranks.
uint32_t CacheMinutesNow();
// The minutes clock the cache reads instead of the system's (tests drive it
// to age studies; nullptr: the system clock again).
void SetCacheClock(uint32_t (*minutesNow)());

// Lines written into the cache's text files cannot be split by a server text.
std::string OneLine(std::string_view text);

}  // namespace cachefmt
