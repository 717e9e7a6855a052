/*
 * Opens launch texts that describe the studies of a disc and checks what would be loaded, copied
 * or refused. A Fixture joins a document manager to the disc branch, with a recorder in place of
 * the real loading and a host that collects log lines. Each test writes study blocks as text,
 * passes them to OpenLaunchText and then compares the recorded paths, cache plans and log lines.
 * The disc, the cache and a folder outside both are separate temporary folders, so a path that
 * leaves the disc can be told from one that stays in it.
 */
#include "disc/DiscLaunchEvaluation.h"

#include <gtest/gtest.h>

#include <shared_mutex>

#include "DiscFixtures.h"
#include "disc/StudyInfoText.h"
#include "documents/DicomDoc.h"
#include "documents/DocumentHost.h"
#include "documents/MultiDicomDocManager.h"
#include "documents/StudyListContainer.h"
#include "server/UserRights.h"

namespace {

using discfix::TempFolder;
using discfix::WriteFile;
namespace fs = std::filesystem;

// Serves both loading interfaces with one object, so the manager and the disc branch report to the
// same place. It reads no files and answers true, which lets the caller go on as after a
// successful start.
class CLoadRecorder : public IDocumentTransfers, public IDiscObjectLoads {
public:
    bool LoadFiles(CDicomDoc&, std::vector<std::string> files, SDiscCachePlan plan) override {
        // Files of successive calls are joined into one list, while plans gets one entry per call;
        // plans.size() therefore counts the calls.
        for (std::string& f : files) urls.push_back(std::move(f));
        plans.push_back(std::move(plan));
        return true;
    }
    bool QueueLocalCopies(int, const SLocalCopyRecord& record, int, const std::vector<CDcvImage*>&) override {
        localCopies.push_back(record);
        return true;
    }
    std::vector<std::string> urls;
    std::vector<SDiscCachePlan> plans;
    std::vector<SLocalCopyRecord> localCopies;
};

class CLogHost : public IDocumentHost {
public:
    void Log(const std::string& line) override { lines.push_back(line); }
    std::vector<std::string> lines;
};

// Patient name and accession number are derived from the UID, so blocks of different studies
// differ in them too. The path ends in a slash because the package test appends a relative name
// straight to it.
SStudyInformationBlock Block(const std::string& uid, const fs::path& folder, std::vector<CObjectData> objects) {
    SStudyInformationBlock b;
    b.studyUid = uid;
    b.patientName = "P^" + uid;
    b.accessionNumber = "A" + uid;
    b.path = folder.string() + "/";
    b.objects = std::move(objects);
    return b;
}

// The order of the members matters: manager and branch are built from host, transfers and the
// cache folder, so those have to be declared first. The temporary folders come before the rest and
// are thus removed last.
struct Fixture {
    TempFolder disc, outside, cache;
    CLogHost host;
    CLoadRecorder transfers;
    CMultiDicomDocManager manager{host, transfers};
    CDiscLaunchEvaluation branch{cache.path / "QVCDCache", transfers};
    Fixture() { manager.SetDiscBranch(&branch); }
    bool Listed(const std::string& uid) {
        CDicomDoc* doc = manager.CurrentDocument();
        // The lookup is made under the list's shared lock, which is held until the result has been
        // compared.
        std::shared_lock lock(doc->StudyList().Lock());
        return doc->StudyList().FindByKey(uid) != nullptr;
    }
};

TEST(DiscLaunchEvaluation, OpensEveryListedStudyFromTheDisc) {
    Fixture f;
    // The names on disc are in lower case while the text below says DICOM\S01O0001, so the lookup
    // has to turn backslashes into folders and ignore case.
    WriteFile(f.disc.path / "dicom" / "s01o0001", "x");
    WriteFile(f.disc.path / "dicom" / "s02o0001", "x");
    WriteFile(f.outside.path / "canary", "secret");
    // The link's own path lies inside the disc but its target does not, so checking the text of
    // the path is not enough to refuse it.
    fs::create_symlink(f.outside.path / "canary", f.disc.path / "dicom" / "s02o0002");
    WriteFile(f.cache.path / "QVCDCache" / "OLD", "left from the last disc");
    const std::string text =
        WriteStudyInformationBlock(Block("1.1", f.disc.path, {{0, "9.1", "DICOM\\S01O0001"}})) +
        // A study whose records name no object: skipped, the later ones still open.
        WriteStudyInformationBlock(Block("1.2", f.disc.path, {})) +
        WriteStudyInformationBlock(Block("1.3", f.disc.path,
                                         {{0, "9.3", "DICOM\\S02O0001"}, {0, "9.4", "..\\..\\canary"},
                                          {0, "9.5", "DICOM\\S02O0002"}})) +
        // The first study again: it loads once.
        WriteStudyInformationBlock(Block("1.1", f.disc.path, {{0, "9.1", "DICOM\\S01O0001"}}));
    CDicomDoc* doc = f.manager.CreateDocument();
    // With false the string is the launch text itself; the last test passes true and a file path
    // instead.
    doc->OpenLaunchText(text, false);
    EXPECT_TRUE(f.Listed("1.1"));
    EXPECT_FALSE(f.Listed("1.2"));
    EXPECT_TRUE(f.Listed("1.3"));
    // The paths carry the spelling found on disc, in the order of the text. Study 1.1 appears once
    // although its block comes twice.
    EXPECT_EQ(f.transfers.urls, (std::vector<std::string>{(f.disc.path / "dicom" / "s01o0001").string(),
                                                          (f.disc.path / "dicom" / "s02o0001").string()}));
    // The ".." and the link out of the disc: one line each.
    int leftOut = 0;
    // The comparison adds 1 for a matching line and 0 for others; find returns npos when the words
    // are not there.
    for (const std::string& line : f.host.lines) leftOut += line.find("left out an object") != std::string::npos;
    EXPECT_EQ(leftOut, 2);
    EXPECT_FALSE(fs::exists(f.cache.path / "QVCDCache"));  // every disc open starts with an empty disc cache
    // Neither the refused entries nor the emptying of the cache may touch the file outside.
    EXPECT_TRUE(fs::exists(f.outside.path / "canary"));
    EXPECT_EQ(f.manager.App().viewing.compression, "cw1");
    EXPECT_EQ(f.manager.App().userRights, kDiscUserRights);
    EXPECT_EQ(DecodeUserRights(f.manager.App().userRights, f.manager.App().userRightsVersion),
              (SUserRights{0x10000, 26}));
}

// A package study: its reports and extra files are copied into the disc
// cache, its package is read there; images and presentation states are not
// copied, each image's file becomes a local-copy record of the document
// (into the disc cache, handed on when the loading ends), and nothing named
// outside the disc is taken.
TEST(DiscLaunchEvaluation, APackageStudyIsReadThroughTheDiscCache) {
    Fixture f;
    const fs::path cache = f.cache.path / "QVCDCache";
    // Seven entries: three images (kind 0) and two extra files (kind 3), one of each pointing out
    // of the disc, plus a report (1) and a presentation state (2). None of these files is created,
    // as the test looks at the plan and not at copied bytes.
    SStudyInformationBlock package =
        Block("2.1", f.disc.path,
              {{0, "9.1", "DICOM\\S01O0001"}, {1, "", "DICOM\\SR1"}, {2, "", "DICOM\\PR1"}, {3, "", "DICOM\\SX1"},
               {3, "", "..\\..\\canary"}, {0, "9.3", "..\\..\\canary"}, {0, "9.4", "IMAGES\\S02O0001"}});
    package.packagePath = package.path + "DICOM\\BSTUDY1";
    // An absolute path to a place outside the disc; study 2.2 must be refused with a log line and
    // add no plan of its own.
    SStudyInformationBlock outside = Block("2.2", f.disc.path, {{0, "9.2", "DICOM\\S02O0001"}});
    outside.packagePath = (f.outside.path / "package").string();
    CDicomDoc* doc = f.manager.CreateDocument();
    doc->OpenLaunchText(WriteStudyInformationBlock(package) + WriteStudyInformationBlock(outside), false);
    EXPECT_TRUE(f.Listed("2.1"));
    EXPECT_TRUE(f.transfers.urls.empty());  // nothing is read from the disc directly
    ASSERT_EQ(f.transfers.plans.size(), 1u);
    const SDiscCachePlan& plan = f.transfers.plans[0];
    EXPECT_EQ(plan.cacheFolder, cache);
    ASSERT_EQ(plan.copies.size(), 2u);
    // The name in the text is split at the backslash and joined to the disc folder for the source
    // and to the cache folder for the destination, so DICOM\SR1 keeps its subfolder in both.
    EXPECT_EQ(plan.copies[0].source, f.disc.path / "DICOM" / "SR1");
    EXPECT_EQ(plan.copies[0].destination, cache / "DICOM" / "SR1");
    EXPECT_EQ(plan.copies[1].destination, cache / "DICOM" / "SX1");
    ASSERT_EQ(plan.packages.size(), 1u);
    EXPECT_EQ(plan.packages[0].file, f.disc.path / "DICOM" / "BSTUDY1");
    EXPECT_EQ(plan.packages[0].objects, 7u);  // one part per object entry
    // The package gets a folder directly under the cache; its name is left open here.
    EXPECT_EQ(plan.packages[0].folder.parent_path(), cache);
    int leftOut = 0, badPackage = 0;
    for (const std::string& line : f.host.lines) {
        leftOut += line.find("left out an object of study 2.1") != std::string::npos;
        badPackage += line.find("study 2.2 names a package that is not a file inside the disc") != std::string::npos;
    }
    // One line for the extra file and one for image 9.3, which both name ..\..\canary.
    EXPECT_EQ(leftOut, 2);
    EXPECT_EQ(badPackage, 1);
    // The records, in the text's order, as the document hands them on.
    EXPECT_EQ(doc->QueuedLocalCopies(), 2u);
    // Images 9.1 and 9.4 are queued and 9.3 was refused, which leaves two. The call hands them to
    // the recorder and returns how many it passed on.
    EXPECT_EQ(doc->CopyQueuedLocalImages(), 2);
    ASSERT_EQ(f.transfers.localCopies.size(), 2u);
    const SLocalCopyRecord& first = f.transfers.localCopies[0];
    EXPECT_EQ(first.studyKey, "2.1");
    EXPECT_EQ(first.sopInstanceUid, "9.1");
    EXPECT_EQ(first.destination, (cache / "DICOM" / "S01O0001").string());
    EXPECT_EQ(first.source, (f.disc.path / "DICOM" / "S01O0001").string());
    // Images from another folder of the disc keep that folder in the cache, so equal file names in
    // DICOM and IMAGES would not collide.
    EXPECT_EQ(f.transfers.localCopies[1].destination, (cache / "IMAGES" / "S02O0001").string());
    EXPECT_EQ(f.transfers.localCopies[1].sopInstanceUid, "9.4");
}

// The object named in the text exists on the disc, so an empty list of loads comes from the text
// arriving by way of a file and not from an object that could not be found.
TEST(DiscLaunchEvaluation, ALaunchFileIsNotADiscText) {
    Fixture f;
    TempFolder files;
    WriteFile(f.disc.path / "DICOM" / "S01O0001", "x");
    const std::string text = WriteStudyInformationBlock(Block("1.1", f.disc.path, {{0, "9.1", "DICOM\\S01O0001"}}));
    WriteFile(files.path / "study.qvs", text);
    CDicomDoc* doc = f.manager.CreateDocument();
    doc->OpenLaunchText((files.path / "study.qvs").string(), true);
    EXPECT_TRUE(f.transfers.urls.empty());
}

}  // namespace
