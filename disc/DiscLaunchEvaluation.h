#pragma once
// The disc branch of the launch evaluation: a study-information text (the
// studies chosen on a disc) becomes the document's study records, and the
// objects of each study are read from the disc into the document.
//
// The text is checked as outside input: a block without objects is skipped
// (the later studies still open), a study named by two blocks loads once,
// and an object whose file is not a relative path that stays inside the
// DICOMDIR folder is left out with one log line. A study that comes as a
// two-part package reads its reports and extra files from copies in the
// disc cache and its images from the package's study stream.

#include <filesystem>
#include <string>
#include <vector>

#include "disc/DiscPackage.h"
#include "disc/DiscPaths.h"
#include "disc/StudyInfoText.h"
#include "documents/DiscLaunch.h"

// A disc has no server to hand over its reader's rights: they are fixed, the
// rights word 0x10000 ("U") and the extra word 26 (the digits 2, 4 and 5: the
// overlay text templates, the Memory page, the Advanced page's transfer
// settings), written as the rights text of a launch in the form that
// carries the extra word (`kRightsDigitsVersion`): with no server there is
// no version to read it by. They gate local features only.
inline constexpr const char* kDiscUserRights = "U245";

// Reads the objects' files from the disc into the document and ends its
// loading once they are in; the program installs it.
class IDiscObjectLoads {
public:
    virtual ~IDiscObjectLoads() = default;
    // Each file is read on its own, side by side with the others; the plan
    // (the objects that come through the disc cache) runs beside them and
    // its files are read once they are in the cache. False when nothing
    // could be started.
    virtual bool LoadFiles(CDicomDoc& document, std::vector<std::string> files, SDiscCachePlan plan) = 0;
};

class CDiscLaunchEvaluation final : public IDiscLaunchBranch {
public:
    // cacheFolder: the disc cache ("QVCDCache" in the local cache folder),
    // emptied at every evaluation. loads: not owned.
    CDiscLaunchEvaluation(std::filesystem::path cacheFolder, IDiscObjectLoads& loads)
        : m_cacheFolder(std::move(cacheFolder)), m_loads(loads) {}

    void Evaluate(CDicomDoc& document, const std::string& text, bool prefetch, SLaunchAppState& app,
                  IDocumentHost& host, IDocumentTransfers& transfers) override;


private:
    void AddPackageStudy(CDicomDoc& document, const SStudyInformationBlock& block,
                         CDiscFolder& folder, SDiscCachePlan& plan, IDocumentHost& host);

    std::filesystem::path m_cacheFolder;
    IDiscObjectLoads& m_loads;
};
