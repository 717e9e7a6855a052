// Launch texts: from launch files, other processes and the server. Each input
// is evaluated for open, append and prefetch into a document whose transfer
// layer starts nothing, then the document is taken down; the study loop and
// the body forms must stay inside the text and never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "documents/DicomDoc.h"
#include "documents/DocumentHost.h"
#include "documents/LaunchText.h"
#include "documents/MultiDicomDocManager.h"

namespace {

class CFuzzTransfers : public IDocumentTransfers {
public:
    CMultiDicomDocManager* manager = nullptr;
    bool QueueStudyLoad(const SStudyPumpRequest& first, const SStudyPumpRequest*) override {
        // What a pump would be handed must already have been checked.
        if (first.cacheName.find('/') != std::string::npos || first.cacheName == ".." ||
            HasControlCharacters(first.studyKey))
            __builtin_trap();
        return true;
    }
    bool StartReportLockPump(int id, CDcvStudy* study, const std::string&, const SServerIdentity&) override {
        if (CDicomDoc* doc = manager->FindDocument(id)) doc->SetReportLockState(study, 20);
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    IDocumentHost host;
    CFuzzTransfers transfers;
    CMultiDicomDocManager manager(host, transfers);
    transfers.manager = &manager;
    CDicomDoc* doc = manager.CreateDocument();
    EvaluateQVSFile(*doc, text, 0, false, manager.App(), host, transfers);
    EvaluateQVSFile(*doc, text, 0, true, manager.App(), host, transfers);
    EvaluateQVSFile(*manager.PrefetchDocument(), text, 2, false, manager.App(), host, transfers);
    return 0;
}
