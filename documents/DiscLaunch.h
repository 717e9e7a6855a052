#pragma once
// The disc mode of the launch evaluation. The disc edition opens a document
// from a study-information text (the studies the user chose on a disc)
// instead of a launch file: the text names no server, and every object is
// read from the disc. The branch itself belongs to the disc edition, which
// installs it; the documents only run the common start around it.

#include <string>

class CDicomDoc;
class IDocumentHost;
class IDocumentTransfers;
struct SLaunchAppState;

class IDiscLaunchBranch {
public:
    virtual ~IDiscLaunchBranch() = default;
    // Registers the text's studies in the document's study list and queues
    // the loads of their objects.
    virtual void Evaluate(CDicomDoc& document, const std::string& text, bool prefetch, SLaunchAppState& app,
                          IDocumentHost& host, IDocumentTransfers& transfers) = 0;
};

// EvaluateQVSFile with the disc flag: the log line and the cache check of
// every evaluation, then the branch. 0, or the cache check's result (7, 6, 5).
int EvaluateDiscQVSFile(CDicomDoc& document, const std::string& text, bool prefetch, SLaunchAppState& app,
                        IDocumentHost& host, IDocumentTransfers& transfers, IDiscLaunchBranch& branch);
