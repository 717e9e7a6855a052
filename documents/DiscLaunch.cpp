/*
 * Gates the installed disc branch behind the disk check, whose nonzero result goes back to the
 * caller unchanged.
 */
#include "documents/DiscLaunch.h"

#include "documents/DocumentHost.h"
#include "documents/LaunchText.h"

int EvaluateDiscQVSFile(CDicomDoc& document, const std::string& text, bool prefetch, SLaunchAppState& app,
                        IDocumentHost& host, IDocumentTransfers& transfers, IDiscLaunchBranch& branch) {
    host.Log(prefetch ? "Prefetch: EvaluateQVSFile" : "EvaluateQVSFile");
    if (const int disk = transfers.CheckDiskSpace(); disk != 0) return disk;
    branch.Evaluate(document, text, prefetch, app, host, transfers);
    // Evaluate returns nothing, so this code tells only that the branch ran, not that it queued
    // any load.
    return kLaunchOk;
}
