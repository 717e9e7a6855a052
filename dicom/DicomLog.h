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
