// The program end to end: a presentation state of the opened study goes up
// to the fixture archive, and the reply comes back through the message
// window to the document, which lists the state as sent and marks it so.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <algorithm>
#include <string>

#include "dicom/DcvStudy.h"
#include "dicom/DicomFileHolder.h"
#include "dicom/PSData.h"
#include "documents/DicomDoc.h"
#include "tests/program/ProgramTestSupport.h"
#include "tools/FixtureServer.h"

namespace {

using namespace program_test;

class UploadResultsProgramTest : public ArchiveProgramTest {};

TEST_F(UploadResultsProgramTest, SentStateComesBackMarkedThroughTheMessageWindow) {
    char uidText[100];
    const std::string uid = dcmGenerateUniqueIdentifier(uidText, SITE_INSTANCE_UID_ROOT);
    bool listed = false;
    int kindAfter = -1, uploadState = -1;
    SViewerHooks hooks;
    hooks.onLoaded = [&](CProgram&, CDicomDoc& document) {
        CDcvStudy* study = document.GetStudyAt(0);
        EXPECT_NE(study, nullptr);
        if (!study) return true;
        DcmFileFormat file;
        file.getDataset()->putAndInsertString(DCM_SOPClassUID, UID_GrayscaleSoftcopyPresentationStateStorage);
        file.getDataset()->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
        auto* holder = new CDicomFileHolder();
        holder->InitFromDataset(&file, nullptr);
        CPSData* state = study->AddPresentationStateData(holder, CPSData::kMadeHere);
        document.SendPresentationState(state);
        document.WaitForPendingSends();
        // The reply is posted to the message window: served by the loop.
        MSG m;
        auto sent = [&] {
            const std::vector<std::string> objects = document.SentObjects();
            return std::find(objects.begin(), objects.end(), uid) != objects.end();
        };
        while (!TimedOut() && !(listed = sent()) && GetMessage(&m, nullptr, 0, 0)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
        if (TimedOut()) return true;  // closed: the document and its state are gone
        kindAfter = state->kind;
        uploadState = state->uploadState;
        return true;
    };
    const SViewerRun run = RunViewer({LaunchFile("upload.qvs")}, EUntil::Loaded, {}, hooks);
    ASSERT_TRUE(run.loaded) << run.AllMessages();
    EXPECT_TRUE(listed);
    EXPECT_EQ(uploadState, 18);
    EXPECT_EQ(kindAfter, CPSData::kImported);
    EXPECT_NE(Archive().LastUpload().find("PR." + uid + ".psg"), std::string::npos);
}

}  // namespace
