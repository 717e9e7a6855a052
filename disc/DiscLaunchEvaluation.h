#pragma once
// The disc branch of the launch evaluation: a study-information text (the
// studies chosen on a disc) becomes the document's study records and one
// "file://" load per object of each study, read from the disc.
//
// The text is checked as outside input: a block without objects is skipped
// (the later studies still open), a study named by two blocks loads once,
// and an object whose file is not a relative path that stays inside the
// DICOMDIR folder is left out with one log line.

#include <filesystem>
#include <string>

#include "documents/DiscLaunch.h"

class CDiscLaunchEvaluation final : public IDiscLaunchBranch {
public:
    // cacheFolder: the disc cache ("QVCDCache" in the local cache folder),
    // emptied at every evaluation.
    explicit CDiscLaunchEvaluation(std::filesystem::path cacheFolder) : m_cacheFolder(std::move(cacheFolder)) {}

    void Evaluate(CDicomDoc& document, const std::string& text, bool prefetch, SLaunchAppState& app,
                  IDocumentHost& host, IDocumentTransfers& transfers) override;

    const std::filesystem::path& CacheFolder() const { return m_cacheFolder; }

private:
    std::filesystem::path m_cacheFolder;
};
