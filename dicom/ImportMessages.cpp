#include "dicom/ImportMessages.h"

#include <atomic>

#include "dicom/DicomLog.h"

namespace {
std::atomic<IImportMessages*> g_messages{nullptr};
std::atomic<bool> g_diskFullPosted{false};
}

void SetImportMessages(IImportMessages* messages) {
    g_messages.store(messages);
}

IImportMessages* ImportMessages() {
    return g_messages.load();
}

void PostImportError(const std::string& caption, const std::string& text, IImportMessages* messages) {
    DicomLog(caption + ": " + text);
    IImportMessages* target = messages != nullptr ? messages : ImportMessages();
    if (target != nullptr) target->PostImportMessage(caption, text);
}

void PostDiskFullOnce(IImportMessages* messages) {
    if (g_diskFullPosted.exchange(true)) return;
    PostImportError(kDiskFullCaption, kDiskFullText, messages);
}

void DiskHasRoomAgain() {
    if (g_diskFullPosted.load(std::memory_order_relaxed)) g_diskFullPosted.store(false);
}
