#include "app/shell/CrashRecorder.h"

#include "platform/CrashRecords.h"
#include "settings/LogWriter.h"

CCrashRecorder::~CCrashRecorder() {
    Stop();
    // The handlers go with their owner (a viewer run inside another program).
    if (IsCrashFilterOn()) ::SetCrashFilter(false);
}

void CCrashRecorder::Start(const std::string& folder, const std::string& applicationText) {
    SetCrashRecordFolder(folder);
    SetCrashApplicationText(applicationText);
    // The log writer goes on while a record is written, so that its lines
    // about the record still reach the log.
    SetCrashExcludedThread(TheLogWriter().WriterThreadId());
}

void CCrashRecorder::SetCrashFilter(bool on) {
    if (on == IsCrashFilterOn()) return;
    ::SetCrashFilter(on);
    LogPerfEvent(on ? "crash filter on" : "crash filter off");
}

void CCrashRecorder::SetSessionText(const std::string& text) { SetCrashSessionText(text); }

bool CCrashRecorder::RequestSnapshot() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_writing.exchange(true)) {
        LogPerfEvent("memory snapshot requested while one is written; dropped");
        return false;
    }
    if (m_thread.joinable()) m_thread.join();
    m_thread = std::thread([this] {
        LogPerfEvent("CreateMemorySnapshot()");
        std::string path;
        if (CreateMemorySnapshot(&path)) LogPerfEvent(("Crash log file: " + path).c_str());
        else LogPerfEvent("memory snapshot: another record is being written");
        m_writing.store(false);
        if (onSnapshot) onSnapshot(path);
    });
    return true;
}

void CCrashRecorder::WriteCrashRecord(const std::string& reason) { WriteCrashRecordNow(reason.c_str()); }

void CCrashRecorder::Stop() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_thread.joinable()) m_thread.join();
}
