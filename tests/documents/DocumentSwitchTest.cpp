// Switching study views keeps each document's screen; the services that
// run when loading ends: local copies, the missing-reference warning; the
// cross-reference point; and what the application does for the documents
// (modal levels, the local flag of the connection).
#include <gtest/gtest.h>

#include <dcmtk/oflog/oflog.h>

#include "DocumentDoubles.h"
#include "DocumentTestSupport.h"
#include "app/dialogs/ModalManager.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/PSData.h"
#include "dicom/QVPrivateBlock.h"
#include "app/program/AppDocuments.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"

namespace {

// '%' stands for the tag that Open() fills in, so tag "1" gives the view session V1 and the study
// key K1. Documents opened with different tags differ in both, and a check on viewSessionId tells
// which one is shown. #PackedNo comes last because it closes the study block.
const std::string kSwitchText = "#FrameRequest: /f\n#SessionID: S\n#Compression: c\n#ViewSessionID: V%\n"
                                "#StudyURL: http://h/s?f=K%\n#PackedNo: 1\n";

class SwitchTest : public ::testing::Test, protected TRecordingDocuments<> {
protected:
    void SetUp() override {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterQVPrivateDictionary();
    }
    // Creates a document and opens a launch text in it; afterwards it is loading until a test
    // calls OnLoadingEnded(). The extra lines go first, so that they stand among the header keys
    // ahead of the study block. The check is an EXPECT because gtest's ASSERT macros cannot be
    // used in a function that returns a value.
    CDicomDoc* Open(const std::string& tag, const std::string& extraLines = "") {
        CDicomDoc* doc = manager.CreateDocument();
        std::string text = extraLines + kSwitchText;
        // The search starts again from the front after each replacement, so a tag must not contain
        // '%' itself or the loop would never end.
        for (size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, tag);
        EXPECT_TRUE(doc->OpenLaunchText(text, false));
        return doc;
    }
    // A listed study with one imported image in a frame of reference.
    CDcvStudy* AddStudy(CDicomDoc& doc, const std::string& uid, const std::string& frame) {
        {
            // The inner scope gives the list lock back before the import below, which works on the
            // same document.
            std::unique_lock lock(doc.StudyList().Lock());
            SStudyListStudyData r;
            r.key = uid;
            doc.StudyList().AddRecord(r, "");
        }
        CDicomPump* pump = new CDicomPump();
        pump->document = &doc;
        auto object = MakeImageObject(uid, uid + ".1", uid + ".1.1", frame);
        EXPECT_EQ(ImportObject(*pump, *object, "O" + uid), 0);
        pump->Release();
        return doc.FindOpenStudy(uid);
    }
};

}  // namespace

// Reads the host's call log after each switch. The logged state numbers follow a document's life
// as driven here: 3 while loading, 4 once loading ended behind another document, 5 after
// finalizing.
TEST_F(SwitchTest, ADocumentShownAgainGetsBackTheLayoutItWasLeftWith) {
    CDicomDoc* first = Open("1");
    manager.OnLoadingEnded(first->Id());
    ASSERT_EQ(first->State(), CDicomDoc::kFinalized);
    const std::string a = std::to_string(first->Id());

    // A new study view: the first document's grid is kept before it is detached.
    manager.AddSlot();
    EXPECT_EQ(host.layoutCalls, std::vector<std::string>{"keep " + a});
    EXPECT_EQ(first->KeptLayout().layoutText, "grid of " + a);
    EXPECT_TRUE(first->IsDetached());
    EXPECT_EQ(manager.App().viewSessionId, "");

    CDicomDoc* second = Open("2");  // still loading
    const std::string b = std::to_string(second->Id());
    host.layoutCalls.clear();
    host.modal.clear();
    manager.ActivateSlot(0);
    // The outgoing grid is read before the incoming document takes over the screen, or the layout
    // kept for the second document would be the first one's. It is kept although that document is
    // still loading.
    EXPECT_EQ(host.layoutCalls, (std::vector<std::string>{"keep " + b, "activate " + a + " in state 5",
                                                          "restore " + a + ": grid of " + a}));
    EXPECT_EQ(manager.CurrentDocument(), first);
    EXPECT_FALSE(first->IsDetached());
    EXPECT_TRUE(first->KeptLayout().Empty()) << "handed back, not kept twice";
    EXPECT_EQ(manager.App().viewSessionId, "V1");
    EXPECT_EQ(host.modal, std::vector<std::string>{"layout"}) << "notification panels laid out for the switch";

    // A loading document comes back without a layout: its series hang as they arrive.
    host.layoutCalls.clear();
    manager.ActivateSlot(1);
    EXPECT_EQ(host.layoutCalls, (std::vector<std::string>{"keep " + a, "activate " + b + " in state 3"}));
    EXPECT_EQ(manager.App().viewSessionId, "V2");

    // Its loading ends while the other is shown: activation finalizes it, no kept layout applies.
    manager.ActivateSlot(0);
    // The document is found by its id, not by being current, so the end of loading reaches it in a
    // hidden slot. It stops at kLoadedInactive there; finalizing waits until it is shown.
    manager.OnLoadingEnded(second->Id());
    ASSERT_EQ(second->State(), CDicomDoc::kLoadedInactive);
    host.layoutCalls.clear();
    manager.ActivateSlot(1);
    // The log still has state 4 while the document ends up finalized, so the host is activated
    // first and finalizing follows.
    EXPECT_EQ(host.layoutCalls, (std::vector<std::string>{"keep " + a, "activate " + b + " in state 4"}));
    EXPECT_EQ(second->State(), CDicomDoc::kFinalized);

    // The empty slot: nothing to restore, nothing current.
    manager.AddSlot();
    host.layoutCalls.clear();
    // Slots count from 0 in the order they were added: 0 holds the first document, 1 the second, 2
    // the empty one.
    manager.ActivateSlot(2);
    EXPECT_EQ(host.layoutCalls, std::vector<std::string>{}) << "the empty document is neither kept nor restored";
    EXPECT_EQ(manager.CurrentDocument(), nullptr);
}

// A document shown again brings back its own per-modality settings and the
// thumbnails of its series; while none is shown the Default settings apply.
TEST_F(SwitchTest, EachDocumentBringsBackItsModalitySettingsAndThumbnails) {
    CDicomDoc* first = Open("1", "#Modality: MR\n");
    EXPECT_EQ(first->modality, "MR");
    EXPECT_EQ(host.modalities, std::vector<std::string>{"MR"});
    manager.OnLoadingEnded(first->Id());
    ASSERT_EQ(first->State(), CDicomDoc::kFinalized);

    manager.AddSlot();
    EXPECT_EQ(host.modalities.back(), "") << "no document shown: Default";
    CDicomDoc* second = Open("2", "#Modality: CT\n");  // still loading
    EXPECT_EQ(second->modality, "CT");
    EXPECT_EQ(host.modalities.back(), "CT");

    host.modalities.clear();
    host.thumbnailRefreshes = 0;
    manager.ActivateSlot(0);
    // A switch passes through the Default settings: "" as the outgoing document leaves, then "MR"
    // of the one shown. A document that brings no settings yet therefore does not inherit those of
    // the previous one.
    EXPECT_EQ(host.modalities, (std::vector<std::string>{"", "MR"}));
    EXPECT_EQ(host.thumbnailRefreshes, 1);

    // A document still loading shows its thumbnails so far; its settings
    // come when its loading is finalized.
    host.modalities.clear();
    manager.ActivateSlot(1);
    EXPECT_EQ(host.modalities, std::vector<std::string>{""});
    EXPECT_EQ(host.thumbnailRefreshes, 2);
}

// Runs WarnMissingReferencedImages() over a table: it returns the number of distinct references,
// asks once if there are any, and lists them by study if the user says yes.
TEST_F(SwitchTest, MissingReferencesAreWarnedOfOnceEachWithDetailsOnRequest) {
    struct SCase {
        const char* name;
        std::vector<std::vector<std::pair<std::string, std::string>>> perStudy;
        int answer;
        int count;
        // The first list holds the questions as title, text and key joined by '|'. The second
        // holds the plain texts in order, so a declined question leaves one entry there and an
        // accepted one leaves two.
        std::vector<std::string> keyed, shown;
    };
    const std::string askOne = "Error|A referenced image not found\nShow details?|Frame/Warnings/ShowReferencedImages";
    const std::string askSome =
        "Error|Some referenced images not found\nShow details?|Frame/Warnings/ShowReferencedImages";
    // In the third case the first study misses 1.9 and 1.8 and the second 1.9 again: three
    // entries, two distinct, so the count is 2 and the plural question is asked. The description
    // plays no part in the comparison, as "Prior again" is dropped with its UID.
    const SCase cases[] = {
        {"nothing missing", {{}, {}}, IDocumentHost::IDYES, 0, {}, {}},
        {"one reference",
         {{{"Key image of the report", "1.2.3.4"}}, {}},
         IDocumentHost::IDYES,
         1,
         {askOne},
         {"A referenced image not found\nShow details?", "Study: \nKey image of the report\n1.2.3.4"}},
        {"the same reference in two studies counts once; a study without new ones still heads a block",
         {{{"Prior", "1.9"}, {"Overlay", "1.8"}}, {{"Prior again", "1.9"}}},
         IDocumentHost::IDYES,
         2,
         {askSome},
         {"Some referenced images not found\nShow details?", "Study: \nPrior\n1.9\nOverlay\n1.8\n\nStudy: "}},
        {"no details when the user declines", {{{"x", "1.7"}}}, IDocumentHost::IDNO, 1, {askOne},
         {"A referenced image not found\nShow details?"}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CDicomDoc* doc = manager.CreateDocument();
        for (size_t i = 0; i < c.perStudy.size(); ++i) {
            CDcvStudy* study = AddStudy(*doc, "1.2.77." + std::to_string(i + 1), "");
            ASSERT_NE(study, nullptr);
            for (const auto& [description, reference] : c.perStudy[i]) study->AddMissingReference(description, reference);
        }
        host.keyedMessages.clear();
        host.messages.clear();
        host.yesNoAnswer = c.answer;
        EXPECT_EQ(doc->WarnMissingReferencedImages(), c.count);
        EXPECT_EQ(host.keyedMessages, c.keyed);
        EXPECT_EQ(host.messages, c.shown);
        manager.DeleteDocument(doc);
    }
}

TEST_F(SwitchTest, TheEndOfLoadingDrainsTheLocalCopiesAndWarnsOfMissingReferences) {
    CDicomDoc* doc = Open("1");
    CDcvStudy* study = AddStudy(*doc, "1.2.88.1", "");
    ASSERT_NE(study, nullptr);
    study->AddMissingReference("Prior", "1.2.88.9");
    // The three records take different ways through the look-up: a study and image that exist, an
    // existing study with an unknown image UID, and an unknown study with an image UID that does
    // exist. The third shows that the image UID alone finds nothing.
    doc->QueueLocalCopy({"1.2.88.1", "1.2.88.1.1.1", "/cache/QVCDCache/IMG1", "/media/disc/DICOM/IMG1"});
    doc->QueueLocalCopy({"1.2.88.1", "1.2.99", "/cache/QVCDCache/IMG2", "/media/disc/DICOM/IMG2"});
    doc->QueueLocalCopy({"unknown study", "1.2.88.1.1.1", "/cache/QVCDCache/IMG3", "/media/disc/IMG3"});
    ASSERT_EQ(doc->QueuedLocalCopies(), 3u);

    // The document is current, so this call both drains the queue and finalizes. Records without
    // an image are handed over too, with an empty image list, rather than dropped.
    manager.OnLoadingEnded(doc->Id());
    ASSERT_EQ(transfers.localCopies.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(transfers.localCopies[i].documentId, doc->Id());
        EXPECT_EQ(transfers.localCopies[i].running, i) << "each drained record numbers its pump";
    }
    ASSERT_EQ(transfers.localCopies[0].images.size(), 1u);
    EXPECT_EQ(transfers.localCopies[0].images[0], doc->FindImageByUid(nullptr, "1.2.88.1.1.1"));
    EXPECT_EQ(transfers.localCopies[0].record.source, "/media/disc/DICOM/IMG1");
    EXPECT_TRUE(transfers.localCopies[1].images.empty()) << "no image of that UID";
    EXPECT_TRUE(transfers.localCopies[2].images.empty()) << "no such study";
    EXPECT_EQ(doc->QueuedLocalCopies(), 0u);
    // Finalized as the current document: the warning follows.
    EXPECT_EQ(host.keyedMessages.size(), 1u);
    // A second end of loading finds the queue empty.
    EXPECT_EQ(doc->CopyQueuedLocalImages(), 0);
}

TEST_F(SwitchTest, TheCrossReferencePointGoesToTheStudiesOfThatFrameOfReference) {
    CDicomDoc* doc = manager.CreateDocument();
    CDcvStudy* inFrame = AddStudy(*doc, "1.2.66.1", "1.2.66.100");
    CDcvStudy* otherFrame = AddStudy(*doc, "1.2.66.2", "1.2.66.200");
    CDcvStudy* noFrame = AddStudy(*doc, "1.2.66.3", "");
    CDcvStudy* sameFrame = AddStudy(*doc, "1.2.66.4", "1.2.66.100");
    ASSERT_TRUE(inFrame && otherFrame && noFrame && sameFrame);
    std::array<double, 3> point{};
    EXPECT_FALSE(inFrame->GetCrossReferencePoint(point)) << "no point before the cursor set one";

    doc->SetCrossReferencePoint("1.2.66.100", {1.5, -2.0, 30.25});
    for (CDcvStudy* study : {inFrame, sameFrame}) {
        ASSERT_TRUE(study->GetCrossReferencePoint(point));
        EXPECT_EQ(point, (std::array<double, 3>{1.5, -2.0, 30.25}));
    }
    EXPECT_FALSE(otherFrame->GetCrossReferencePoint(point));
    EXPECT_FALSE(noFrame->GetCrossReferencePoint(point));
    doc->SetCrossReferencePoint("1.2.66", {0, 0, 0});  // a prefix is another frame
    ASSERT_TRUE(inFrame->GetCrossReferencePoint(point));
    EXPECT_EQ(point[2], 30.25);
}

namespace {

class CCoverCountingModalHost final : public IModalHost {
public:
    void LayoutNotificationPanels() override { ++layouts; }
    int layouts = 0;
};

// Notes the application's modal depth when a state is handed to its pump.
class CDepthNotingTransfers final : public CRecordingTransfers {
public:
    // Notes the depth before the base class records the upload, so it is the one in force at the
    // hand-over. Calling the base keeps stateUploads filled for the test.
    void StartPresentationStateUpload(int id, CPSData* state) override {
        depths.push_back(CModalManager::ModalDepth());
        CRecordingTransfers::StartPresentationStateUpload(id, state);
    }
    std::vector<int> depths;
};

}  // namespace

TEST(AppDocumentsService, ModalLevelsAndTheConnectionsLocalFlagComeFromTheApplication) {
    CDepthNotingTransfers transfers;
    CAppDocuments documents(transfers);
    CCoverCountingModalHost modalHost;
    CModalManager modal(modalHost, nullptr);
    documents.Attach(nullptr, nullptr, &modal, &modalHost);
    transfers.manager = &documents.Manager();

    // Presentation states are handed to their pumps inside one modal level of the application.
    const int before = CModalManager::ModalDepth();
    CDicomDoc* doc = documents.Manager().CreateDocument();
    CPSData state(nullptr, nullptr);
    state.sendFlag = true;
    doc->SendPresentationStates({&state});
    ASSERT_EQ(transfers.stateUploads.size(), 1u);
    EXPECT_EQ(transfers.depths, std::vector<int>{before + 1});
    EXPECT_EQ(CModalManager::ModalDepth(), before) << "the level ends with the hand-over";
    EXPECT_GE(modalHost.layouts, 1) << "the notification panels make room for the progress message";
    // The two calls work as a pair, one level up and one down; a Begin without its End would leave
    // the depth raised for whatever runs later.
    documents.BeginModalCover();
    EXPECT_EQ(CModalManager::ModalDepth(), before + 1);
    documents.EndModalCover();
    EXPECT_EQ(CModalManager::ModalDepth(), before);

    // A collaboration server's launch text takes the local flag of the connection in use.
    const std::string text = "#FrameRequest: /f\n#SessionID: S\n#Compression: c\n#isCollabServer: TRUE\n"
                             "#Host: http://h:81/srv\n"
                             "#Local: FALSE\n#StudyURL: http://h:81/s?f=K\n#PackedNo: 1\n";
    for (const bool local : {true, false}) {
        // The flag is captured by value because the function stays in `documents` after this round
        // of the loop has ended, until it is replaced or set to null.
        documents.isServerConnectionLocal = [local] { return local; };
        transfers.serverReads.clear();
        documents.Manager().App().serverConnected = false;  // each open reads the server's data
        CDicomDoc* opened = documents.Manager().CreateDocument();
        EXPECT_TRUE(opened->OpenLaunchText(text, false)) << documents.Manager().App().lastOpenError;
        ASSERT_FALSE(transfers.serverReads.empty());
        EXPECT_EQ(transfers.serverReads.front(), std::string("http://h:81") + (local ? " local" : "")) << local;
    }
    documents.isServerConnectionLocal = nullptr;
    EXPECT_FALSE(documents.IsServerConnectionLocal()) << "no connection: not local";
}
