#include "dicom/DicomLog.h"

#include <mutex>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/logger.h>
#include <dcmtk/oflog/oflog.h>
#include <dcmtk/oflog/spi/logevent.h>

namespace {
// The DCMTK lines of the current object on this thread (CDcmtkLogScope).
struct SDcmtkLineCount {
    unsigned depth = 0;
    unsigned long long lines = 0;
};
thread_local SDcmtkLineCount t_dcmtkLines;

// False when the line is past what the thread's scope lets through.
bool AdmitDcmtkLine() {
    SDcmtkLineCount& count = t_dcmtkLines;
    if (count.depth == 0) return true;
    return ++count.lines <= CDcmtkLogScope::kShown;
}

std::mutex& SinkLock() {
    static std::mutex lock;
    return lock;
}
DicomLogSink& Sink() {
    static DicomLogSink sink;
    return sink;
}

// DCMTK's own warnings and errors ("W: DcmItem: Length of element ... is
// odd"), which its logger writes to the standard error stream unless told
// otherwise, go to the same sink as the lines of the DICOM layer.
class DcmtkLogAppender : public dcmtk::log4cplus::Appender {
public:
    ~DcmtkLogAppender() override { destructorImpl(); }
    void close() override { closed = true; }

protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override {
        const char* level = "I";
        const int value = event.getLogLevel();
        if (value >= dcmtk::log4cplus::FATAL_LOG_LEVEL)
            level = "F";
        else if (value >= dcmtk::log4cplus::ERROR_LOG_LEVEL)
            level = "E";
        else if (value >= dcmtk::log4cplus::WARN_LOG_LEVEL)
            level = "W";
        else if (value < dcmtk::log4cplus::INFO_LOG_LEVEL)
            level = "D";
        if (!AdmitDcmtkLine()) return;
        DicomLog(std::string("DCMTK ") + level + ": " + event.getMessage().c_str());
    }
};

// Replaces whatever writes DCMTK's log (its console output, or what an
// OFLog::configure call put there since) by our appender; its level stays.
void RouteDcmtkLog() {
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    // The logger configures itself on first use, which must come first.
    OFLog::getLogger("dcmtk.dcmdata");
    dcmtk::log4cplus::Logger root = dcmtk::log4cplus::Logger::getRoot();
    root.removeAllAppenders();
    root.addAppender(dcmtk::log4cplus::SharedAppenderPtr(new DcmtkLogAppender()));
}
}  // namespace

void SetDicomLogSink(DicomLogSink sink) {
    RouteDcmtkLog();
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

CDcmtkLogScope::CDcmtkLogScope() {
    if (t_dcmtkLines.depth++ == 0) t_dcmtkLines.lines = 0;
}

CDcmtkLogScope::~CDcmtkLogScope() {
    SDcmtkLineCount& count = t_dcmtkLines;
    if (--count.depth != 0) return;
    if (count.lines > kShown) DicomLog("DCMTK: \u2026 and " + std::to_string(count.lines - kShown) + " more");
    count.lines = 0;
}
