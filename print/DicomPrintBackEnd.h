#pragma once
// What the film printing runs around DCMTK's print client: the working
// folders (spool, log, database, LUT) under "dicomprint", the job's copy of
// the archive's configuration with those folders put in, the argument
// vectors the film job and the spooler take, the spooler's argument text for
// the log, and the trimming of the print logs. User-interface thread, one
// folder set per print job.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class DicomPrintFolders {
public:
    // The folders under base/"dicomprint" (base: the viewer's data folder
    // in the program), made when missing; failures are left to the client.
    explicit DicomPrintFolders(const std::filesystem::path& base);

    void Create(const std::filesystem::path& base);

    std::string GetSpoolFolder() const { return m_spool; }
    std::string GetLogFolder() const { return m_log; }
    std::string GetDatabaseFolder() const { return m_database; }
    std::string GetLutFolder() const { return m_lut; }
    // "dicomprint" itself, where the job keeps its copy of the configuration.
    std::string GetBaseFolder() const { return m_base; }
    // The log file the spooler opened during this job; empty until then.
    const std::string& SpoolerLogFile() const { return m_spoolerLog; }
    void SetSpoolerLogFile(std::string path) { m_spoolerLog = std::move(path); }

private:
    std::string m_base, m_spool, m_log, m_database, m_lut, m_spoolerLog;
};

// The configuration text as DCMTK is to read it: "GENERAL" gets the sections
// "DATABASE", "PRINT" and "LUT" when they are missing, and their folder
// entries (DATABASE/DIRECTORY, PRINT/DIRECTORY, PRINT/LOGDIRECTORY,
// LUT/DIRECTORY) become the folder set's whatever the archive wrote there.
// Sections and entries are written anew, one a line (lines end at LF or
// CR), and only what DCMTK's reader takes as it is meant: section and key
// names of letters, digits, "_" and "-"; "[[NAME]]" and "[NAME]" alone on
// their lines; entries inside a section, without brackets in their values,
// without a 0xFF byte (the reader's end of file). Other lines are left out
// (the reader would take the lines after them, or the folders, amiss).
// Every "GENERAL" block gets the folders.
std::string ApplyFoldersToConfiguration(std::string_view text, const DicomPrintFolders& folders);
// Writes that text beside the folders ("dicomprint/job.cfg"); the path, or
// empty when the source cannot be read or the copy not written.
std::string WriteJobConfiguration(const std::string& source, const DicomPrintFolders& folders);
// The value of one entry of a level-2 and level-1 section (names without
// regard to case, the value trimmed); empty when absent.
std::string ConfigurationValue(std::string_view text, std::string_view level2, std::string_view level1,
                               std::string_view key);

// Deletes every file directly in the folder (subfolders stay); failures
// are ignored.
void DeleteFolderFiles(const std::string& folder);

// Keeps at most the limit (clamped to 1-100) of files in the log folder:
// the oldest beyond the limit go, never the spooler log of the current job.
// Returns how many went.
int TrimDicomPrintLogs(const DicomPrintFolders& folders, int limit);
inline constexpr int kDefaultDicomLogSize = 25;

// The form in which DCMTK's applications take their command line.
class ArgumentVector {
public:
    ArgumentVector() = default;
    // For n > 0: n empty entries instead of the old ones; false otherwise.
    bool Allocate(int n);
    void Free() { m_entries.clear(); }
    // From a length-prefixed argument list: entry 0 "dcmprtsv", then each
    // field; a field of length 0 (or a list that does not read to its end)
    // fails and leaves the vector empty.
    bool FromFieldList(std::string_view list);
    // Entry by entry (after entry 0): a text never splits into more.
    void Append(std::string entry) { m_entries.push_back(std::move(entry)); }

    int Count() const { return static_cast<int>(m_entries.size()); }
    const std::vector<std::string>& Entries() const { return m_entries; }
    // Pointers into the entries for argc/argv, valid while the vector lives.
    std::vector<char*> Argv() const;

private:
    std::vector<std::string> m_entries;
};

inline constexpr const char* kPrintClientName = "dcmprtsv";

// The sleep value of a film's spooler: 0 for the first film of a job, else
// GENERAL/PRINT "SLEEP" read as an unsigned decimal, 1 when absent or 0.
unsigned SpoolerSleepValue(std::string_view configuration, bool noWait);
// The spooler's argument text, for the log only: "--spool id --printer id
// --config "path" --sleep n", with "--verbose --dump " in front when
// GENERAL/PRINT "DETAILEDLOG" is true. False (nothing built) when the job
// id, the printer or the configuration path is empty.
bool BuildSpoolerArguments(std::string& out, const std::string& jobId, const std::string& printer,
                           const std::string& configPath, std::string_view configuration, bool noWait);
// The spooler's vector, entry by entry: what a printer id or path holds
// stays inside its one entry.
ArgumentVector SpoolerArgumentVector(const std::string& jobId, const std::string& printer,
                                     const std::string& configPath, std::string_view configuration, bool noWait);
