#include "dicom/DicomLog.h"

#include <mutex>

namespace {
std::mutex& SinkLock() {
    static std::mutex lock;
    return lock;
}
DicomLogSink& Sink() {
    static DicomLogSink sink;
    return sink;
}
}  // namespace

void SetDicomLogSink(DicomLogSink sink) {
    std::lock_guard<std::mutex> guard(SinkLock());
    Sink() = std::move(sink);
}

void DicomLog(const std::string& line) {
    DicomLogSink sink;
    {
        std::lock_guard<std::mutex> guard(SinkLock());
        sink = Sink();
    }
    if (sink) sink(line);
}
