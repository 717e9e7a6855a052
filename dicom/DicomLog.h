#pragma once
// Log lines of the DICOM layer. The application connects the sink to its log
// writer at start-up; until then (and in tests that do not care) lines are
// dropped. The sink may be called from any thread.
#include <functional>
#include <string>

using DicomLogSink = std::function<void(const std::string&)>;

// Replaces the sink; an empty function disconnects it. Every call also
// routes DCMTK's own log (its warnings and errors, at the level DCMTK's
// logger has) into DicomLog, so that nothing of it reaches the standard
// error stream.
void SetDicomLogSink(DicomLogSink sink);

// Writes one line through the sink, if one is connected.
void DicomLog(const std::string& line);

// While one lives on a thread, DCMTK's own lines from that thread are
// counted: the first kShown reach the log, the rest are dropped and said once
// as "... and N more" when the outermost scope ends. One is held around the
// reading of each object, so that a hostile object that makes DCMTK warn
// millions of times costs a few lines.
class CDcmtkLogScope {
public:
    static constexpr unsigned kShown = 20;
    CDcmtkLogScope();
    ~CDcmtkLogScope();
    CDcmtkLogScope(const CDcmtkLogScope&) = delete;
    CDcmtkLogScope& operator=(const CDcmtkLogScope&) = delete;
};
