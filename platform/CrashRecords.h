#pragma once
// Crash and snapshot records: text files in the logs folder with the
// program, system and session context, the loaded modules, and the frames
// and raw stack of every thread of the process.
//
// A crash (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) is caught on an
// alternate stack; the record is written with async-signal-safe calls only
// (no allocation, no stdio), every other thread writes its own part when a
// real-time signal asks it to, and the signal is then raised again with its
// default action, so the process ends with the crash's status. A snapshot
// writes the same record while the viewer keeps running; every thread goes
// on afterwards. One record at a time: a second crash waits for the first
// (which ends the process) a few seconds and then ends itself.

#include <string>

// Where records go (created by the caller); copied into a fixed buffer.
void SetCrashRecordFolder(const std::string& folder);
// Header text 2: title and version, each followed by "\n".
void SetCrashApplicationText(const std::string& text);
// Header text 3: the servers and the opened studies. Any thread; longer
// texts are cut at 8 KiB.
void SetCrashSessionText(const std::string& text);
// A thread the writer leaves alone (the log writer); 0: none.
void SetCrashExcludedThread(int tid);

// Installs the crash handlers (on) or puts the previous ones back (off);
// nothing happens when the filter is already in that state.
void SetCrashFilter(bool on);
bool IsCrashFilterOn();

// Writes a snapshot record now; false when another record is being
// written. `path` receives the record's file name.
bool CreateMemorySnapshot(std::string* path = nullptr);
// A crash record written from ordinary code (an allocation that cannot be
// satisfied): the reason is written into it; false when another record is
// being written.
bool WriteCrashRecordNow(const char* reason, std::string* path = nullptr);

// How many records this process opened (the name's sequence number:
// "<folder><kind>-YYYY_MM_DD_HH_MM_SS.txt", kind "crashinfo" or
// "snapshotinfo", the count added to the seconds so that two records of
// one second get two names).
int CrashRecordsWritten();
