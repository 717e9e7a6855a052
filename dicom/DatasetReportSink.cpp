/*
 * Keeps the process-wide sink pointer in an atomic, so threads can read it while it is being set.
 */
#include "dicom/DatasetReportSink.h"

#include <atomic>

namespace {
std::atomic<IDatasetReportSink*> g_sink{nullptr};
}

void SetDatasetReportSink(IDatasetReportSink* sink) { g_sink.store(sink); }
IDatasetReportSink* DatasetReportSink() { return g_sink.load(); }
