/*
 * Lays out the folder tree for a print job, rewrites the configuration text to point at that tree,
 * trims the logs and assembles the spooler's arguments. Configuration text is split into lines and
 * each line is classified by one reader; the rewriter and the value lookup both build on it, so
 * they agree on which text counts. The folders have to be created before the job configuration is
 * written, because job.cfg goes into the base folder. The sleep and logging options come from
 * configuration text the caller passes in, not from a file read here.
 */
#include "print/DicomPrintBackEnd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include "settings/TextHelpers.h"

namespace fs = std::filesystem;

namespace {

// The cast matters: toupper on a negative char is undefined, and bytes above 0x7F are negative
// where char is signed.
std::string UpperConfig(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Returns a view into the caller's text, so the result must not outlive it.
std::string_view TrimConfig(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
    return text;
}

// A section or key name as DCMTK's reader takes it whole: letters, digits,
// "_" and "-", at most 64 bytes (DCMTK misreads a section name with a blank
// or a dot).
bool PlainConfigName(std::string_view name) {
    if (name.empty() || name.size() > 64) return false;
    for (const char c : name) {
        const unsigned char u = static_cast<unsigned char>(c);
        // The test against 0x80 holds names to ASCII even where the locale counts higher bytes as
        // letters.
        if (!(std::isalnum(u) && u < 0x80) && c != '_' && c != '-') return false;
    }
    return true;
}

// One line of the configuration as DCMTK's reader sees it.
struct SConfigLine {
    // kOther is the default, so every early return in ReadConfigLine means "ignore this line".
    enum EKind { kOther, kLevel2, kLevel1, kEntry } kind = kOther;
    std::string name;  // section or key, upper case
    std::string value;
};

// Names come back in upper case, values keep their case. "[[general]]" gives kLevel2 "GENERAL",
// "sleep = 5" gives kEntry "SLEEP" with value "5", and "my key = 1" gives kOther because of the
// blank in the key.
SConfigLine ReadConfigLine(std::string_view line) {
    SConfigLine out;
    const std::string_view t = TrimConfig(line);
    // DCMTK's reader takes a 0xFF byte for the end of the file.
    if (t.empty() || t.front() == '#' || t.find('\xFF') != std::string_view::npos) return out;
    if (t.front() == '[') {
        // "[[NAME]]" or "[NAME]" and nothing else on the line.
        const bool two = t.size() >= 4 && t.substr(0, 2) == "[[" && t.substr(t.size() - 2) == "]]";
        // Unbalanced brackets end as kOther: "[[A]" fails both tests, while "[A]]" passes this one
        // but leaves "A]", which is no plain name.
        const bool one = !two && t.size() >= 2 && t.back() == ']' && t[1] != '[';
        if (!two && !one) return out;
        const std::string_view inner = TrimConfig(two ? t.substr(2, t.size() - 4) : t.substr(1, t.size() - 2));
        if (!PlainConfigName(inner)) return out;
        out.kind = two ? SConfigLine::kLevel2 : SConfigLine::kLevel1;
        out.name = UpperConfig(inner);
        return out;
    }
    // Only the first "=" splits, so a value may itself contain "=". "KEY =" is still an entry,
    // with an empty value.
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) return out;
    const std::string_view key = TrimConfig(t.substr(0, eq));
    if (!PlainConfigName(key)) return out;
    const std::string_view value = TrimConfig(t.substr(eq + 1));
    // DCMTK takes a bracket in a value for a section.
    if (value.find_first_of("[]") != std::string_view::npos) return out;
    out.kind = SConfigLine::kEntry;
    out.name = UpperConfig(key);
    out.value = std::string(value);
    return out;
}

// Lines end at LF or CR, as DCMTK's reader ends them.
std::vector<std::string_view> ConfigLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        // CR LF yields an extra empty line between the two bytes, which ReadConfigLine then
        // ignores.
        start = end + 1;
    }
    return lines;
}

// The entries the folder set owns, per section of "GENERAL".
struct SConfigFolderEntries {
    // Section and key names here must be upper case, since they are compared directly with names
    // ReadConfigLine has upper-cased.
    const char* section;
    std::vector<std::pair<const char*, std::string>> entries;
};

std::vector<SConfigFolderEntries> ConfigFolderEntries(const DicomPrintFolders& f) {
    return {{"DATABASE", {{"DIRECTORY", f.GetDatabaseFolder()}}},
            {"PRINT", {{"DIRECTORY", f.GetSpoolFolder()}, {"LOGDIRECTORY", f.GetLogFolder()}}},
            {"LUT", {{"DIRECTORY", f.GetLutFolder()}}}};
}

void AppendConfigEntries(std::string& out, const SConfigFolderEntries& section) {
    for (const auto& [key, value] : section.entries) out += std::string(key) + " = " + value + "\n";
}

// Nanoseconds since 1970 where statx works: the birth time, else the last modification. 0 means no
// time could be read.
long long LogCreationTime(const fs::path& path) {
#ifdef STATX_BTIME
    struct statx sx {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
        // statx can succeed on a file system that records no birth time; only the returned mask
        // tells whether the field was filled.
        if ((sx.stx_mask & STATX_BTIME) != 0)
            return static_cast<long long>(sx.stx_btime.tv_sec) * 1000000000LL + sx.stx_btime.tv_nsec;
        return static_cast<long long>(sx.stx_mtime.tv_sec) * 1000000000LL + sx.stx_mtime.tv_nsec;
    }
#endif
    std::error_code ec;
    const auto t = fs::last_write_time(path, ec);
    return ec ? 0 : static_cast<long long>(t.time_since_epoch().count());
}

// Comparing the files themselves matches different spellings of one path and links to it. When
// that fails, for instance because a file is gone, the names are compared without regard to case.
bool SameLogPath(const std::string& a, const std::string& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec)) return true;
    return UpperConfig(a) == UpperConfig(b);
}

}  // namespace

// ---------------------------------------------------------------- folders

DicomPrintFolders::DicomPrintFolders(const fs::path& base) { Create(base); }

// With base "/tmp" the spool folder becomes "/tmp/dicomprint/spool"; an empty base gives paths
// relative to the working directory. The spooler log name is cleared as well.
void DicomPrintFolders::Create(const fs::path& base) {
    std::string root = base.string();
    if (!root.empty() && root.back() != '/') root += '/';
    m_base = root + "dicomprint";
    m_spool = m_base + "/spool";
    m_log = m_base + "/log";
    m_database = m_base + "/database";
    m_lut = m_base + "/lut";
    m_spoolerLog.clear();
    std::error_code ec;
    // create_directory makes one level only, so m_base must come first and the caller's base must
    // already exist. Errors are dropped here and show up only when something is written into a
    // folder.
    for (const std::string* folder : {&m_base, &m_spool, &m_log, &m_database, &m_lut}) fs::create_directory(*folder, ec);
}

// Rebuilds the text from its recognised lines and puts in the folder set's entries. "[[GENERAL]]",
// "[PRINT]", "DIRECTORY = /old", "SLEEP = 2" comes out as "[[GENERAL]]" with new DATABASE and LUT
// sections, then "[PRINT]" with the new DIRECTORY and LOGDIRECTORY, then "SLEEP = 2".
std::string ApplyFoldersToConfiguration(std::string_view text, const DicomPrintFolders& folders) {
    const std::vector<SConfigFolderEntries> owned = ConfigFolderEntries(folders);
    // All lines are gathered before any output because a GENERAL header has to look ahead at the
    // sections that follow it.
    std::vector<SConfigLine> lines;
    for (std::string_view raw : ConfigLines(text)) {
        SConfigLine line = ReadConfigLine(raw);
        // Other text is left out: DCMTK would misread what follows it.
        if (line.kind != SConfigLine::kOther) lines.push_back(std::move(line));
    }
    std::string out;
    out.reserve(text.size() + 512);
    bool sawGeneral = false;
    std::string level2, level1;
    for (size_t i = 0; i < lines.size(); ++i) {
        const SConfigLine& line = lines[i];
        if (line.kind == SConfigLine::kLevel2) {
            level2 = line.name;
            // Until the next "[NAME]" no section is open, so entries directly below this header
            // are dropped instead of landing in a folder section written just after it.
            level1.clear();
            out += "[[" + line.name + "]]\n";
            if (level2 != "GENERAL") continue;
            sawGeneral = true;
            // Every "GENERAL" block gets the folders (whichever one the reader
            // takes): the sections it lacks first, the others below.
            for (const SConfigFolderEntries& section : owned) {
                bool present = false;
                // The search stops at the next "[[NAME]]", so each GENERAL block is judged by its
                // own sections alone.
                for (size_t j = i + 1; j < lines.size() && lines[j].kind != SConfigLine::kLevel2; ++j)
                    present = present || (lines[j].kind == SConfigLine::kLevel1 && lines[j].name == section.section);
                if (present) continue;
                out += std::string("[") + section.section + "]\n";
                AppendConfigEntries(out, section);
            }
            continue;
        }
        if (line.kind == SConfigLine::kLevel1) {
            level1 = line.name;
            out += "[" + line.name + "]\n";
            // The folder entries go in right below the header; a section repeated within the block
            // gets them again with the same values.
            if (level2 == "GENERAL")
                for (const SConfigFolderEntries& section : owned)
                    if (level1 == section.section) AppendConfigEntries(out, section);
            continue;
        }
        // An entry outside a section would join the one written before it.
        if (level1.empty()) continue;
        if (level2 == "GENERAL") {
            bool replaced = false;
            for (const SConfigFolderEntries& section : owned) {
                // Section and key must both match: DIRECTORY is replaced in PRINT, DATABASE and
                // LUT, but kept in any other section of GENERAL.
                if (level1 != section.section) continue;
                for (const auto& entry : section.entries)
                    if (line.name == entry.first) replaced = true;
            }
            if (replaced) continue;  // the folder set's value stands above
        }
        out += line.name + " = " + line.value + "\n";
    }
    if (!sawGeneral) {
        // At the end, so that no section before it falls into it.
        out += "[[GENERAL]]\n";
        for (const SConfigFolderEntries& section : owned) {
            out += std::string("[") + section.section + "]\n";
            AppendConfigEntries(out, section);
        }
    }
    return out;
}

// Returns the path of the written job.cfg, or an empty string when reading or writing fails. A
// job.cfg from an earlier run is overwritten.
std::string WriteJobConfiguration(const std::string& source, const DicomPrintFolders& folders) {
    std::ifstream in(source, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    // An empty source sets the fail bit on the string stream but str() still returns empty text,
    // so the result then holds just the GENERAL folder entries.
    text << in.rdbuf();
    const std::string path = folders.GetBaseFolder() + "/job.cfg";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return {};
    out << ApplyFoldersToConfiguration(text.str(), folders);
    // Closing flushes the buffer, so the test below also catches a write that fails late, such as
    // on a full disk.
    out.close();
    return out ? path : std::string();
}

// Names match without regard to case. An empty result means either that the key is absent or that
// its value is empty; callers can't tell these apart.
std::string ConfigurationValue(std::string_view text, std::string_view level2, std::string_view level1,
                               std::string_view key) {
    const std::string l2want = UpperConfig(level2), l1want = UpperConfig(level1), keyWant = UpperConfig(key);
    std::string l2, l1, value;
    for (std::string_view raw : ConfigLines(text)) {
        const SConfigLine line = ReadConfigLine(raw);
        if (line.kind == SConfigLine::kLevel2) {
            l2 = line.name;
            // Without this, an entry right below a new "[[NAME]]" would count towards the section
            // left open before it.
            l1.clear();
        } else if (line.kind == SConfigLine::kLevel1) {
            l1 = line.name;
        } else if (line.kind == SConfigLine::kEntry && l2 == l2want && l1 == l1want && line.name == keyWant) {
            value = line.value;  // the reader keeps the last one
        }
    }
    return value;
}

// Empties one folder without descending: subfolders and their contents stay, as does the folder
// itself.
void DeleteFolderFiles(const std::string& folder) {
    if (folder.empty()) return;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code per file lets the loop go on after a file that can't be removed;
        // only an error of the iteration ends it.
        std::error_code fileEc;
        // is_regular_file follows links, so the second test is needed for links that dangle or
        // lead to a folder. remove deletes the link, not its target.
        if (it->is_regular_file(fileEc) || it->is_symlink(fileEc)) fs::remove(it->path(), fileEc);
    }
}

// Deletes the oldest logs until the limit is met and returns how many went. With 12 files and a
// limit of 10, the two oldest are removed.
int TrimDicomPrintLogs(const DicomPrintFolders& folders, int limit) {
    limit = std::clamp(limit, 1, 100);
    struct SFile {
        fs::path path;
        long long created;
    };
    std::vector<SFile> files;
    std::error_code ec;
    for (fs::directory_iterator it(folders.GetLogFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (it->is_regular_file(fileEc)) files.push_back({it->path(), LogCreationTime(it->path())});
    }
    if (static_cast<int>(files.size()) <= limit) return 0;
    std::stable_sort(files.begin(), files.end(), [](const SFile& a, const SFile& b) {
        // Equal times fall back to the path, so the order doesn't depend on how the directory
        // lists its files.
        return a.created != b.created ? a.created < b.created : a.path < b.path;
    });
    int excess = static_cast<int>(files.size()) - limit;
    int removed = 0;
    for (const SFile& file : files) {
        if (excess == 0) break;
        // The spooler's current log counts towards the total but is passed over, so the next
        // oldest file goes in its place.
        if (!folders.SpoolerLogFile().empty() && SameLogPath(file.path.string(), folders.SpoolerLogFile())) continue;
        std::error_code rmEc;
        if (fs::remove(file.path, rmEc)) ++removed;
        // Counts down even when the removal failed, so a stuck file doesn't cost a newer log its
        // place; the result can then be lower than the excess.
        --excess;
    }
    return removed;
}

// ---------------------------------------------------------------- argument vectors

bool ArgumentVector::Allocate(int n) {
    // A count of zero or less leaves the present entries untouched; otherwise they are all
    // replaced by empty strings.
    if (n <= 0) return false;
    m_entries.assign(static_cast<size_t>(n), std::string());
    return true;
}

// Entry 0 is the program name, as in argv, so an empty list succeeds with that one entry. A field
// that can't be read or is empty fails the whole list and leaves the vector freed, never half
// filled.
bool ArgumentVector::FromFieldList(std::string_view list) {
    std::vector<std::string> entries{kPrintClientName};
    std::string_view cursor = list;
    while (!cursor.empty()) {
        std::string field;
        if (!ReadTextField(cursor, field) || field.empty()) {
            Free();
            return false;
        }
        entries.push_back(std::move(field));
    }
    m_entries = std::move(entries);
    return true;
}

// The pointers lead into this object's strings and hold only until its entries change or it is
// destroyed. The closing null is not an argument, so the count to pass along is one less than the
// size.
std::vector<char*> ArgumentVector::Argv() const {
    std::vector<char*> argv;
    argv.reserve(m_entries.size() + 1);
    for (const std::string& entry : m_entries) argv.push_back(const_cast<char*>(entry.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// 0 is reserved for noWait; otherwise the result is at least 1. "5" gives 5, while a missing
// value, "0", "-1", "5s" or a number too large for unsigned gives 1.
unsigned SpoolerSleepValue(std::string_view configuration, bool noWait) {
    if (noWait) return 0;
    const std::string text = ConfigurationValue(configuration, "GENERAL", "PRINT", "SLEEP");
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use without reporting an error, so the end
    // position is what rejects "5s".
    if (error != std::errc() || end != text.data() + text.size() || value == 0) return 1;
    return value;
}

namespace {
bool ConfigDetailedLog(std::string_view configuration) {
    const std::string value = UpperConfig(ConfigurationValue(configuration, "GENERAL", "PRINT", "DETAILEDLOG"));
    return value == "TRUE" || value == "YES" || value == "ON" || value == "1";
}
}  // namespace

// The single-string form of SpoolerArgumentVector, with the same options in the same order but no
// program name. On false, out is left as it was.
bool BuildSpoolerArguments(std::string& out, const std::string& jobId, const std::string& printer,
                           const std::string& configPath, std::string_view configuration, bool noWait) {
    if (jobId.empty() || printer.empty() || configPath.empty()) return false;
    // Only the configuration path is quoted, so a path with blanks stays one argument; the job id
    // and printer name must contain none.
    out = (ConfigDetailedLog(configuration) ? "--verbose --dump " : "") + std::string("--spool ") + jobId + " --printer " +
          printer + " --config \"" + configPath + "\" --sleep " +
          std::to_string(SpoolerSleepValue(configuration, noWait));
    return true;
}

// Each argument is its own entry, so nothing needs quoting. Unlike BuildSpoolerArguments it
// doesn't check for empty names. An option changed in one of the two belongs in the other too.
ArgumentVector SpoolerArgumentVector(const std::string& jobId, const std::string& printer,
                                     const std::string& configPath, std::string_view configuration, bool noWait) {
    ArgumentVector args;
    args.Append(kPrintClientName);
    if (ConfigDetailedLog(configuration)) {
        args.Append("--verbose");
        args.Append("--dump");
    }
    for (const std::string* entry : {&jobId, &printer, &configPath}) {
        // The option is picked by the string's address, not its text, so a job id and a printer
        // name that read the same still get their own options.
        const char* option = entry == &jobId ? "--spool" : entry == &printer ? "--printer" : "--config";
        args.Append(option);
        args.Append(*entry);
    }
    args.Append("--sleep");
    args.Append(std::to_string(SpoolerSleepValue(configuration, noWait)));
    return args;
}
