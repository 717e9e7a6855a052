// The report's key images: the figure text they travel in, attaching and
// detaching them (the user's roads), and the rebuild that makes them follow
// a record's figure texts, over a study of two series.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/ImageCreators.h"
#include "dicom/PSData.h"
#include "dicom/QVReport.h"
#include "dicom/ReportFigures.h"
#include "StudyTestServices.h"
#include "tests/dicom/KeyImageTestSupport.h"

namespace {

using Blocks = std::vector<std::pair<std::string, std::string>>;

// Flattens each block to a name and body pair, so a whole reading can be compared with one
// EXPECT_EQ, order included.
Blocks Read(const std::string& text) {
    Blocks out;
    for (const SFigureTextBlock& b : ReadFigureTextBlocks(text)) out.emplace_back(b.imageName, b.body);
    return out;
}

// A block begins at a line break followed by "ID ", which is why a text opening with "ID" yields
// none. The name is what follows the first slash of the ID line, or the whole of it when that line
// has no slash. The body runs to the next block or the end of the text, without its closing line
// breaks: "\nID store/a1\nsized 1\nlight 2\n" gives the name "a1" and the body "sized 1\nlight 2".
TEST(FigureTextBlocks, BlocksAreReadByTheirIdLinesWithinTheText) {
    const struct {
        const char* what;
        std::string text;
        // The expected pairs in the order of the text; blocks passed over for an empty name or
        // body leave no placeholder.
        Blocks blocks;
    } cases[] = {
        {"empty", "", {}},
        {"no ID line", "sized 1 2 3 4\nlight 1 2 3 4\n", {}},
        {"ID at the very start is no block", "ID x/a\nbody\n", {}},
        {"folder and name", "\nID store/a1\nsized 1\nlight 2\n", {{"a1", "sized 1\nlight 2"}}},
        {"CR LF read as LF", "\r\nID a2\r\nbody one\r\nbody two\r\n\r\n", {{"a2", "body one\nbody two"}}},
        {"CRs before a LF go with it", "\nID a3\nx\r\r\ny\rz\n", {{"a3", "x\ny\rz"}}},
        {"only the first slash", "\nID x/y/z\nb\n", {{"y/z", "b"}}},
        {"a slash of a later line", "\nID plain\nline a/b\n", {{"plain", "line a/b"}}},
        {"empty body passed over", "\nID a\n\n\nID b\nbody\n", {{"b", "body"}}},
        {"empty name passed over", "\nID store/\nbody\n\nID b\nbody\n", {{"b", "body"}}},
        {"two blocks", "\nID s/a\none\n\nID s/b\ntwo\n", {{"a", "one"}, {"b", "two"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(Read(c.text), c.blocks) << c.what;
}

TEST(FigureTextBlocks, OnlyWhatLiesWithinTheCapsIsRead) {
    // A block cut by the character cap is not read with half a body.
    std::string text = "\nID s/a\none\n\nID s/b\n" + std::string(kMaxKeyImageTextSize, 'x') + "\n";
    // The second body alone is as long as the cap, so the cap falls inside it. That block is
    // dropped whole, while the complete block before it is still read.
    EXPECT_EQ(Read(text), (Blocks{{"a", "one"}}));
    // Within the cap a last block ends where the text ends.
    std::string whole = "\nID s/a\none\n\nID s/b\n" + std::string(100, 'x');
    // The last body has no closing line break here, so the end of the text has to end it.
    ASSERT_EQ(Read(whole).size(), 2u);
    // At most 256 blocks.
    std::string many;
    // No block ends in a line break of its own: the one that opens the next block closes the body
    // before it. Each adds 7 to 9 characters, 2,590 for all 300.
    for (int i = 0; i < 300; ++i) many += "\nID " + std::to_string(i) + "\nb";
    // Shows that the character cap is not reached, so that the shorter reading below can come from
    // the block cap alone.
    ASSERT_LT(many.size(), kMaxKeyImageTextSize);
    const Blocks read = Read(many);
    ASSERT_EQ(read.size(), kMaxKeyImagesRead);
    // Names count from 0, so the 256th block is "255": the first blocks are kept and the surplus
    // at the end is left out.
    EXPECT_EQ(read.back().first, "255");
}

// Sets up a study world with one report bound to it and a recording host in place of the viewer.
// The tests compare figures by address, since keeping the same object is part of what is promised,
// and the figure counters show whether anything was made or deleted. The host and the hooks are
// set through free functions, so they outlast a test unless they are reset.
class ReportKeyImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetKeyImageHost(&host);
        // Hooks are set for the whole process, so each test starts with none and sets its own
        // where it needs them.
        SetReportHooks(nullptr);
        world = std::make_unique<CKeyImageWorld>();
        report = CRefPtr<CQVReport>(new CQVReport(world->study.get()));
        // The link runs both ways: the report was given the study when it was made, and the study
        // is now given the report. TearDown undoes both.
        world->study->SetReport(report.Get());
    }
    void TearDown() override {
        // Both directions of the link are cut before the world goes, so neither side is left
        // holding the other.
        world->study->SetReport(nullptr);
        report->DetachStudy();
        world.reset();
        // The report itself is still held by the fixture at this point, so the figures must have
        // gone through a detach, the report's parting from the study or the end of the world, not
        // through the report's destructor.
        EXPECT_EQ(CTestKeyFigure::alive, 0) << "every figure made was deleted";
        SetKeyImageHost(nullptr);
    }
    // Passing true makes the interpretation if it does not exist yet, so tests can name any number
    // without preparing it; the result can therefore be dereferenced at once.
    CReportInterpretation& Item(int32_t number) { return *report->FindInterpretation(number, true); }
    // The pointers are borrowed from the report in key-image order; they do not keep a figure
    // alive past a detach or a rebuild that drops it.
    std::vector<IPSFigure*> Figures(int32_t number) {
        std::vector<IPSFigure*> out;
        for (const SKeyImage& k : Item(number).keyImages.items) out.push_back(k.figure);
        return out;
    }
    std::vector<CDcvImage*> Images(int32_t number) {
        std::vector<CDcvImage*> out;
        for (IPSFigure* f : Figures(number)) out.push_back(f->GetImage());
        return out;
    }
    // Makes a figure and offers it to the report. The default position -1 is out of range and so
    // appends. A null result means that the report refused the figure, so tests can check for
    // refusal without handling the object.
    IPSFigure* Attach(CDcvImage* image, int position = -1, int32_t number = 0, const std::string& body = "light 1") {
        auto* figure = new CTestKeyFigure(image, body);
        if (report->AttachKeyImage(figure, position, number)) return figure;
        // A refused figure still belongs to the caller. Without this delete the count of living
        // figures checked in TearDown would not come back to 0.
        delete figure;
        return nullptr;
    }

    // Declared before the world and the report, so it is destroyed after them.
    CTestKeyImageHost host;
    std::unique_ptr<CKeyImageWorld> world;
    CRefPtr<CQVReport> report;
};

TEST_F(ReportKeyImagesTest, AnAttachedImageJoinsTheInterpretationAndTheReportState) {
    CDcvImage* a = world->images[0];
    IPSFigure* first = Attach(a);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Figures(0), std::vector<IPSFigure*>{first});
    EXPECT_EQ(a->GetReportReferences(), 1);
    CPSData* state = world->study->FindReportPresentationState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(first->GetPresentationState(), state);
    // rfind with position 0 can match at the start alone, so this is a prefix test; the number
    // after the prefix differs from run to run and is left open.
    EXPECT_EQ(state->label.rfind("Report PS ", 0), 0u) << state->label;
    EXPECT_EQ(state->FigureCount(), 1u);
    // An attach raises the same bit in the interpretation's sent and saved marks and in the
    // report's own changed bits.
    EXPECT_EQ(Item(0).sentBits & 0x8, 0x8u);
    EXPECT_EQ(Item(0).savedBits & 0x8, 0x8u);
    EXPECT_EQ(report->SentChangedBits() & 0x8, 0x8u);
    // The written form is a line break, the ID line, the body and a closing line break. It is the
    // same form that ReadFigureTextBlocks takes apart, so the text can be read back.
    EXPECT_EQ(report->GetKeyImageText(0), "\nID " + a->GetObjectName() + "\nlight 1\n");
    EXPECT_EQ(Item(0).figureText, report->GetKeyImageText(0)) << "the interpretation keeps its figure text";
    EXPECT_NE(first->GetSerial(), 0u);
    // Positions: in range inserts before, out of range appends.
    IPSFigure* last = Attach(world->images[1], 7);
    IPSFigure* front = Attach(world->images[2], 0);
    EXPECT_EQ(Figures(0), (std::vector<IPSFigure*>{front, first, last}));
    EXPECT_EQ(report->FindKeyImageOfImage(a), first);
    EXPECT_TRUE(report->DetachKeyImage(first));
    EXPECT_EQ(a->GetReportReferences(), 0);
    EXPECT_EQ(Figures(0), (std::vector<IPSFigure*>{front, last}));
    // The report's state follows the key images: three were attached and one was taken off.
    EXPECT_EQ(state->FigureCount(), 2u);
    EXPECT_FALSE(report->DetachKeyImage(first)) << "gone already";
}

// An attach to a closed interpretation is sent on to the editable one with the highest number.
// Here 1 is editable by its state and 2 because it was just approved, so an attach asked of 0
// lands in 2.
TEST_F(ReportKeyImagesTest, AnApprovedInterpretationSendsTheAttachToTheLastEditableOne) {
    Item(0).state = "APPROVED";
    Item(1).state = "CREATED";
    Item(2).state = "APPROVED";
    Item(2).justApproved = true;  // still editable
    Item(3).state = "APPROVED";
    ASSERT_NE(Attach(world->images[0], -1, 0), nullptr);
    EXPECT_EQ(Figures(2).size(), 1u) << "the last editable one";
    // Interpretation 1 is editable itself, so the attach stays there although 2 is editable too
    // and has a higher number.
    ASSERT_NE(Attach(world->images[1], -1, 1), nullptr);
    EXPECT_EQ(Figures(1).size(), 1u) << "an editable one is taken as asked";
    // With 1 approved and 2 no longer just approved, all four are closed and the attach has
    // nowhere to go.
    Item(1).state = "APPROVED";
    Item(2).justApproved = false;
    EXPECT_EQ(Attach(world->images[2], -1, 1), nullptr);
    EXPECT_TRUE(host.messages.empty()) << "nothing editable: no message";
    // An approved interpretation keeps its key images against the user's detach.
    EXPECT_FALSE(report->DetachKeyImage(Figures(2).front()));
}

TEST_F(ReportKeyImagesTest, ImagesMadeInTheViewerAreRefusedWithTheirThreeMessages) {
    CDcvImage* made = world->images[3];
    SetImageCreator(made, "");
    const std::string caption = " Images created by viewer";
    const struct {
        const char* what;
        bool shortcut;
        uint32_t rights;
        std::string text;
    } cases[] = {
        {"shortcut study", true, 0x100,
         "The selected image was created in your viewer, not on the server.\nYou can't attach it to a shortcut study."},
        {"rights to upload", false, 0x200,
         "You must upload the image to the server before attaching it as a key image."},
        {"no rights",
         false, 0x400,
         "You must upload the image to the server before attaching it as a key image\nbut you do not have the "
         "necessary permissions\nPlease contact your system administrator to update your account permissions."},
    };
    // The rows differ in the shortcut flag and the rights, and the image is the same each time.
    // Messages are cleared per row, so the count of one below belongs to that row's refusal.
    for (const auto& c : cases) {
        host.messages.clear();
        host.shortcut = c.shortcut;
        report->rights = c.rights;
        EXPECT_EQ(Attach(made), nullptr) << c.what;
        ASSERT_EQ(host.messages.size(), 1u) << c.what;
        // The host records a message as its caption and text joined by a bar.
        EXPECT_EQ(host.messages[0], caption + "|" + c.text) << c.what;
    }
    // The three refusals left nothing behind: no reference was taken on the image and no key image
    // was added.
    EXPECT_EQ(made->GetReportReferences(), 0);
    EXPECT_TRUE(Figures(0).empty());
    // Takes back the SetImageCreator call above while the image still exists, so the entry does
    // not outlast this test.
    ForgetImageCreator(made);
}

TEST_F(ReportKeyImagesTest, TheSizeLimitRefusesAnAttachAndOnlyWarnsAfterADetach) {
    // Two such bodies with their ID lines come to a little over 8,000 characters and fit; a third
    // would bring the total past 12,000, over the limit of 10,200.
    const std::string big(4000, 'b');
    ASSERT_NE(Attach(world->images[0], -1, 0, big), nullptr);
    ASSERT_NE(Attach(world->images[1], -1, 0, big), nullptr);
    EXPECT_EQ(Attach(world->images[2], -1, 0, big), nullptr) << "past 10,200 characters";
    const std::string limit =
        "Total key image and annotation data limit exceeded.\nTo proceed, remove existing key images or reduce the\n"
        "number of annotations applied to one or more key images.";
    ASSERT_EQ(host.messages, std::vector<std::string>{"Error|" + limit});
    EXPECT_EQ(host.kinds, std::vector<EKeyImageMessage>{EKeyImageMessage::kStop});
    EXPECT_EQ(Figures(0).size(), 2u);
    // The refused figure is not counted: the text is that of the two figures kept.
    EXPECT_FALSE(report->IsKeyImageTextTooLarge());
    // A text that grew over the limit (the figures' annotations grew): an
    // attach is refused, and a detach that leaves it too large warns and
    // still detaches.
    for (const SKeyImage& k : Item(0).keyImages.items)
        static_cast<CTestKeyFigure*>(k.figure)->body = std::string(kMaxKeyImageTextSize + 1, 'g');
    // The bodies were changed on the figures without telling the report, so this has to be worked
    // out from what the figures write now, not from the text stored at the attach.
    EXPECT_TRUE(report->IsKeyImageTextTooLarge());
    host.messages.clear();
    host.kinds.clear();
    // A body of one character is refused as well, because the total counts and not the size of the
    // newcomer.
    EXPECT_EQ(Attach(world->images[3], -1, 0, "x"), nullptr);
    EXPECT_EQ(host.kinds, std::vector<EKeyImageMessage>{EKeyImageMessage::kStop});
    host.messages.clear();
    host.kinds.clear();
    // The figure that remains still writes more than the limit by itself, hence the warning;
    // refusing here would leave the user no way to get below the limit.
    ASSERT_TRUE(report->DetachKeyImage(Figures(0).front()));
    EXPECT_EQ(host.messages, std::vector<std::string>{"Warning|" + limit});
    EXPECT_EQ(host.kinds, std::vector<EKeyImageMessage>{EKeyImageMessage::kWarning});
    EXPECT_TRUE(Item(0).keyImageTextTooLarge);
    host.messages.clear();
    ASSERT_TRUE(report->DetachKeyImage(Figures(0).front()));
    EXPECT_TRUE(host.messages.empty()) << "within the limit again: no warning";
    EXPECT_FALSE(Item(0).keyImageTextTooLarge);
}

TEST_F(ReportKeyImagesTest, ARebuildFromItsOwnTextKeepsEveryObject) {
    IPSFigure* a = Attach(world->images[0]);
    IPSFigure* b = Attach(world->images[4], -1, 0, "other\nlines");
    ASSERT_TRUE(a && b);
    // This counter goes up with each figure made and does not fall on deletion, so an equal value
    // later rules out that a figure was deleted and replaced by a like one.
    const int made = CTestKeyFigure::made;
    Item(0).figureText = report->GetKeyImageText(0);
    ASSERT_TRUE(report->RebuildKeyImages(true));
    EXPECT_EQ(Figures(0), (std::vector<IPSFigure*>{a, b}));
    EXPECT_EQ(CTestKeyFigure::made, made) << "nothing made";
    EXPECT_EQ(world->images[0]->GetReportReferences(), 1);
    EXPECT_EQ(world->images[4]->GetReportReferences(), 1);
    EXPECT_EQ(host.read, 1) << "blocks were read: the settings change is asked for";
    // The record road: written, read back into the same report.
    int status = 0, identity = 0;
    const std::string record = report->FormatRecord(ERecordForm::kLine, 0, status, identity);
    // The record carries the figure text in escaped form, a space as "+" and a slash as "%2f", so
    // the ID line of "store/a0" shows up as "ID+store%2fa0".
    ASSERT_NE(record.find("ID+store%2fa0"), std::string::npos) << record;
    ASSERT_TRUE(report->ParseRecord(record, false, true));
    EXPECT_EQ(Figures(0), (std::vector<IPSFigure*>{a, b})) << "a record read keeps the named key images";
    EXPECT_EQ(CTestKeyFigure::made, made);
}

// A rebuild finds the figure for a block by its image and body, not by its place, so swapped
// blocks only change the order of the same two objects.
TEST_F(ReportKeyImagesTest, TheReversedOrderMovesWithoutDeleting) {
    IPSFigure* a = Attach(world->images[0]);
    IPSFigure* b = Attach(world->images[4]);
    const std::string ba = "\nID " + world->images[4]->GetObjectName() + "\nlight 1\n" + "\nID " +
                           world->images[0]->GetObjectName() + "\nlight 1\n";
    const int made = CTestKeyFigure::made;
    Item(0).figureText = ba;
    ASSERT_TRUE(report->RebuildKeyImages(false));
    EXPECT_EQ(Figures(0), (std::vector<IPSFigure*>{b, a}));
    EXPECT_EQ(CTestKeyFigure::made, made);
    EXPECT_EQ(CTestKeyFigure::alive, 2);
    EXPECT_EQ(host.read, 0) << "no refresh asked";
    EXPECT_EQ(report->GetKeyImageText(0), ba);
}

// The rows run one after another on the same report, so each rebuild starts from the key images
// the row before left. The first starts from the attached figure with the body "light 1" and has
// to replace it, since the text now says "light 9".
TEST_F(ReportKeyImagesTest, ARebuildMakesWhatTheTextNamesInTheStudyAndDeletesTheRest) {
    IPSFigure* a = Attach(world->images[0]);
    ASSERT_NE(a, nullptr);
    CDcvImage* second = world->images[5];
    const struct {
        const char* what;
        std::string text;
        std::vector<CDcvImage*> images;
        std::vector<std::string> bodies;
    } cases[] = {
        {"a changed body: a new figure", "\nID folder/a0\nlight 9\n",
         {world->images[0]}, {"light 9"}},
        {"an image of another study is not found",
         "\nID " + world->other->GetObjectName() + "\nlight 1\n", {}, {}},
        {"two series", "\nID " + world->images[1]->GetObjectName() + "\nb1\n\nID " + second->GetObjectName() +
                           "\nb2\n", {world->images[1], second}, {"b1", "b2"}},
        {"no ID line removes all", "sized 1 2\nlight 1\n", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Item(0).figureText = c.text;
        ASSERT_TRUE(report->RebuildKeyImages(true));
        EXPECT_EQ(Images(0), c.images);
        std::vector<std::string> bodies;
        // Compares the body that each figure was given to read, which shows that a block's body
        // reached the figure of its own image.
        for (const SKeyImage& k : Item(0).keyImages.items) bodies.push_back(static_cast<CTestKeyFigure*>(k.figure)->read);
        EXPECT_EQ(bodies, c.bodies);
        // Figures dropped by a rebuild must be deleted, not just taken out of the list, so the
        // living ones equal the images named.
        EXPECT_EQ(CTestKeyFigure::alive, static_cast<int>(c.images.size()));
        // Each image of the study holds one reference per key image showing it: 1 when the row
        // names it, otherwise 0, also for images named by an earlier row.
        for (CDcvImage* image : world->images)
            EXPECT_EQ(image->GetReportReferences(),
                      static_cast<int>(std::count(c.images.begin(), c.images.end(), image)));
        EXPECT_EQ(world->other->GetReportReferences(), 0);
    }
    // Not while the document is neither loading nor loaded.
    host.loaded = false;
    Item(0).figureText = "\nID " + world->images[1]->GetObjectName() + "\nb1\n";
    // The last row left no key images, so an empty list afterwards shows that the refused rebuild
    // made none although the text names an image of the study.
    EXPECT_FALSE(report->RebuildKeyImages(true));
    EXPECT_TRUE(Figures(0).empty());
}

// The reader changes a key image where it is shown (its panel below the
// report page): what goes up is the state shown, for a key image attached
// here (whose figure writes its own text) as for one read from a record
// (whose stored text was sent as it was read, so the change was lost).
TEST_F(ReportKeyImagesTest, AKeyImageChangedWhereItIsShownGoesUpAsShown) {
    CDcvImage* a = world->images[0];
    // Written without the line break that opens a block in a stored text; RenewKeyImage takes the
    // shown state in this form.
    const std::string id = "ID " + a->GetObjectName() + "\n";
    for (const bool fromRecord : {false, true}) {
        SCOPED_TRACE(fromRecord ? "read from a record" : "attached here");
        IPSFigure* figure = nullptr;
        if (fromRecord) {
            Item(0).figureText = "\nID folder/a0\nlight 1\n";
            ASSERT_TRUE(report->RebuildKeyImages(false));
            ASSERT_EQ(Figures(0).size(), 1u);
            figure = Figures(0).front();
            ASSERT_EQ(Item(0).keyImages.items.front().storedText, "light 1");
        } else {
            figure = Attach(a);
            ASSERT_NE(figure, nullptr);
        }
        const uint64_t serial = figure->GetSerial();
        // The attach has raised these marks already. They are cleared so that the checks below see
        // what RenewKeyImage does.
        report->ClearSentChangedBits(0x8);
        Item(0).sentBits = Item(0).savedBits = 0;
        // Shows the same image with the same body but was never attached, so it can be told from
        // the key image by its address alone. It is made before the counter is read and so does
        // not disturb the comparison below.
        CTestKeyFigure stray(a, "light 1");
        const int made = CTestKeyFigure::made;

        // The refusals come before the accepted change, so each is tried against the key image in
        // its first state, "light 1".
        EXPECT_FALSE(report->RenewKeyImage(figure, id + "light 1\n")) << "nothing changed";
        EXPECT_EQ(report->SentChangedBits() & 0x8, 0u);
        EXPECT_FALSE(report->RenewKeyImage(figure, "ID " + world->images[1]->GetObjectName() + "\nlight 5\n"))
            << "the text of another image";
        EXPECT_FALSE(report->RenewKeyImage(figure, id + "light 5\n\nID " + a->GetObjectName() + "\nlight 6\n"))
            << "two blocks";
        EXPECT_FALSE(report->RenewKeyImage(&stray, id + "light 5\n")) << "no key image";

        // The line ends are brought to LF on the way in: "light 5\r\nzoom 2\n" is kept as "light
        // 5\nzoom 2", which is what both the figure and the written text show below.
        ASSERT_TRUE(report->RenewKeyImage(figure, id + "light 5\r\nzoom 2\n"));
        const std::string sent = "\nID " + a->GetObjectName() + "\nlight 5\nzoom 2\n";
        EXPECT_EQ(report->GetKeyImageText(0), sent);
        EXPECT_EQ(Item(0).figureText, sent) << "the interpretation's text is stored again";
        EXPECT_EQ(Item(0).sentBits & 0x8, 0x8u);
        EXPECT_EQ(Item(0).savedBits & 0x8, 0x8u);
        EXPECT_EQ(report->SentChangedBits() & 0x8, 0x8u);
        EXPECT_EQ(static_cast<CTestKeyFigure*>(figure)->read, "light 5\nzoom 2") << "the figure took it";
        EXPECT_EQ(Figures(0), std::vector<IPSFigure*>{figure}) << "the same object";
        EXPECT_EQ(figure->GetSerial(), serial) << "the strip knows it by its serial";
        EXPECT_EQ(CTestKeyFigure::made, made) << "nothing made";
        EXPECT_EQ(a->GetReportReferences(), 1);
        // A rebuild from the text sent keeps the object.
        Item(0).figureText = report->GetKeyImageText(0);
        ASSERT_TRUE(report->RebuildKeyImages(false));
        EXPECT_EQ(Figures(0), std::vector<IPSFigure*>{figure});

        // An approved interpretation keeps its key images as they are.
        Item(0).state = "APPROVED";
        EXPECT_FALSE(report->RenewKeyImage(figure, id + "light 8\n"));
        EXPECT_EQ(report->GetKeyImageText(0), sent);
        Item(0).state = "CREATED";
        // Leaves the interpretation empty for the second round. The state has to be set back
        // first, since an approved interpretation refuses a detach.
        ASSERT_TRUE(report->DetachKeyImage(figure));
    }
}

// What a shared session's peers are told of the reader's key-image changes:
// the changed marks (sent, then saved) and, for an attach, a detach and a
// change where it is shown, the interpretation whose figure text changed;
// the key images of a tile taken off at once and a rebuild from a record
// tell no figure text.
TEST_F(ReportKeyImagesTest, ThePeersAreToldOfTheReadersKeyImageChanges) {
    // Writes down each call in the order it comes, so one comparison checks what was told, how
    // often and in which order.
    struct THooks final : IReportHooks {
        void ChangedBitsChanged(CQVReport&, bool sent) override { told.push_back(sent ? "sent" : "saved"); }
        void KeyImagesChanged(CQVReport&, int32_t number) override { told.push_back("text " + std::to_string(number)); }
        std::vector<std::string> told;
    } hooks;
    SetReportHooks(&hooks);
    using Told = std::vector<std::string>;
    IPSFigure* a = Attach(world->images[0]);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(hooks.told, (Told{"sent", "saved", "text 0"})) << "attached";
    hooks.told.clear();
    ASSERT_TRUE(report->RenewKeyImage(a, "ID " + world->images[0]->GetObjectName() + "\nlight 4\n"));
    EXPECT_EQ(hooks.told, (Told{"sent", "saved", "text 0"})) << "changed where shown";
    hooks.told.clear();
    ASSERT_TRUE(report->DetachKeyImage(a));
    EXPECT_EQ(hooks.told, (Told{"sent", "saved", "text 0"})) << "detached";
    hooks.told.clear();
    IPSFigure* b = Attach(world->images[1]);
    ASSERT_NE(b, nullptr);
    hooks.told.clear();
    ASSERT_TRUE(report->DetachKeyImagesOfTile([&](const IPSFigure& f) { return &f == b; }));
    EXPECT_EQ(hooks.told, (Told{"sent", "saved"})) << "a tile's key images";
    hooks.told.clear();
    Item(0).figureText = "\nID folder/a2\nlight 1\n";
    ASSERT_TRUE(report->RebuildKeyImages(false));
    // A rebuild may still tell of changed marks, so the test does not ask for silence, just that
    // no entry begins with "text".
    for (const std::string& told : hooks.told) EXPECT_NE(told.rfind("text", 0), 0u) << "a record's key images";
    // The hooks object is local to this test and must be taken out before it goes out of scope, as
    // TearDown still works on the report.
    SetReportHooks(nullptr);
}

// A figure read from a record that carries its picture's size gives it to
// the report; one without gives the report the setting's size back.
TEST_F(ReportKeyImagesTest, ARebuiltFigureCarryingItsSizeGivesItToTheReport) {
    // The host looks a size up by the figure's body, so the body text picks the case; "plain" has
    // no entry and stands for a figure without a size.
    host.sizes["sized"] = {128, 96};
    host.sizes["huge"] = {5000, 8};
    const struct {
        const char* body;
        int width, height;
    } cases[] = {{"sized", 128, 96}, {"plain", 256, 256}, {"huge", 1024, 16}};
    // The rows share one report, so "plain" has to bring 128 by 96 back to 256 by 256. Each side
    // is held between 16 and 1024 on its own: 5000 by 8 becomes 1024 by 16.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        Item(0).figureText = std::string("\nID folder/a1\n") + c.body + "\n";
        ASSERT_TRUE(report->RebuildKeyImages(false));
        ASSERT_EQ(Figures(0).size(), 1u);
        EXPECT_EQ(report->keyImageWidth, c.width);
        EXPECT_EQ(report->keyImageHeight, c.height);
    }
}

// Every key image of every interpretation is shown at the report's
// key-image size times the monitor's scale: one attached takes it, and a
// rebuilt figure carrying its own size gives that size to all, the
// attached one included. A scale no monitor has counts as 1.
TEST_F(ReportKeyImagesTest, EveryKeyImageIsShownAtTheReportsSizeOnTheMonitorsScale) {
    host.sizes["sized"] = {128, 96};
    const struct {
        double scale;
        std::pair<int, int> attached, rebuilt;
    } cases[] = {{1.0, {256, 256}, {128, 96}},
                 {1.5, {384, 384}, {192, 144}},
                 {2.0, {512, 512}, {256, 192}},
                 {0.0, {256, 256}, {128, 96}},
                 {std::nan(""), {256, 256}, {128, 96}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        // The round before left the report at the rebuilt figure's 128 by 96, so the size is set
        // back before the next attach.
        report->SetKeyImageSize(256, 256);
        host.scale = c.scale;
        IPSFigure* attached = Attach(world->images[0]);
        ASSERT_NE(attached, nullptr);
        // At a scale of 1.5 the attached figure is shown at 256 * 1.5 = 384 each way; after the
        // rebuild 128 by 96 gives 192 by 144 for both figures.
        EXPECT_EQ(static_cast<CTestKeyFigure*>(attached)->shownAt, c.attached);
        // A second interpretation's key image, read from its record.
        Item(1).figureText = "\nID folder/a1\nsized\n";
        ASSERT_TRUE(report->RebuildKeyImages(false));
        ASSERT_EQ(Figures(1).size(), 1u);
        ASSERT_EQ(Figures(0), std::vector<IPSFigure*>{attached}) << "the attached key image stays";
        for (int32_t number : {0, 1})
            for (IPSFigure* figure : Figures(number))
                EXPECT_EQ(static_cast<CTestKeyFigure*>(figure)->shownAt, c.rebuilt) << "interpretation " << number;
        report->ClearKeyImages();
        // The texts are emptied along with the figures, so no rebuild in the next round can bring
        // back a key image of this one.
        Item(0).figureText.clear();
        Item(1).figureText.clear();
    }
}

// A report whose texts name no key image adds no state to its study (the
// thumbnails and the cache's accounting would show one); the first key image
// a rebuild makes brings the report state.
TEST_F(ReportKeyImagesTest, ARebuildWithoutKeyImagesAddsNoStateToTheStudy) {
    for (const std::string& text : {std::string(), std::string("sized 1 2\nlight 1\n"),
                                    "\nID " + world->other->GetObjectName() + "\nlight 1\n"}) {
        Item(0).figureText = text;
        ASSERT_TRUE(report->RebuildKeyImages(true));
        // The Find call just looks and returns null when there is no state, whereas
        // GetReportPresentationState would make one and spoil the check.
        EXPECT_EQ(world->study->FindReportPresentationState(), nullptr) << text;
    }
    Item(0).figureText = "\nID " + world->images[2]->GetObjectName() + "\nlight 1\n";
    ASSERT_TRUE(report->RebuildKeyImages(true));
    CPSData* state = world->study->FindReportPresentationState();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->FigureCount(), 1u);
}

// A report let go of by the viewer (at the end of a run, before the
// documents) is no longer its study's: the study's release later must not
// reach it.
TEST_F(ReportKeyImagesTest, ADetachedReportIsNoLongerItsStudysReport) {
    ASSERT_NE(Attach(world->images[0]), nullptr);
    ASSERT_EQ(world->study->GetReport(), static_cast<IStudyReport*>(report.Get()));
    report->DetachStudy();
    EXPECT_EQ(world->study->GetReport(), nullptr);
    // The study is released with the report already parted from it. TearDown then detaches the
    // report once more, so a second DetachStudy has to be harmless.
    world->study->Release();
}

TEST_F(ReportKeyImagesTest, KeyImagesOfATileLeaveEveryEditableInterpretation) {
    CDcvImage* shown = world->images[0];
    // Called just to make interpretations 1 and 2 exist before the attaches.
    Item(1), Item(2);
    Attach(shown, -1, 0);
    Attach(world->images[1], -1, 0);
    Attach(shown, -1, 1);
    Item(2).state = "APPROVED";
    Item(2).figureText = "\nID " + shown->GetObjectName() + "\nkept\n";
    // An approved interpretation takes no attach, so its key image comes from its figure text. The
    // rebuild goes over 0 and 1 as well and keeps theirs, because each attach stored their text;
    // the shown image is then referenced three times.
    ASSERT_TRUE(report->RebuildKeyImages(false));
    ASSERT_EQ(shown->GetReportReferences(), 3);
    report->ClearSentChangedBits(0xFFFFFFFF);
    EXPECT_TRUE(report->DetachKeyImagesOfTile([&](const IPSFigure& f) { return f.GetImage() == shown; }));
    EXPECT_EQ(Images(0), std::vector<CDcvImage*>{world->images[1]});
    EXPECT_TRUE(Figures(1).empty());
    EXPECT_EQ(Images(2), std::vector<CDcvImage*>{shown}) << "an approved interpretation keeps its own";
    EXPECT_EQ(shown->GetReportReferences(), 1);
    EXPECT_EQ(Item(1).sentBits & 0x8, 0x8u) << "the last one that lost a key image";
    // The result says whether a key image was taken off, so a test that matches no figure gives
    // false.
    EXPECT_FALSE(report->DetachKeyImagesOfTile([](const IPSFigure&) { return false; }));
}

TEST_F(ReportKeyImagesTest, TheStudyLettingGoOfItsImagesTakesTheKeyImagesAndKeepsTheirText) {
    Attach(world->images[0]);
    // Taken while the figure still exists and writes its own text; after the release the same text
    // has to come from what the interpretation stored.
    const std::string text = report->GetKeyImageText(0);
    world->study->Release();
    EXPECT_EQ(CTestKeyFigure::alive, 0);
    EXPECT_EQ(report->GetKeyImageText(0), text) << "what is sent afterwards is the text they had";
}

TEST_F(ReportKeyImagesTest, AnUploadSnapshotCarriesTheFigureTextAndNoFigure) {
    Attach(world->images[0]);
    Attach(world->images[4]);
    std::unique_ptr<CQVReport> copy = report->MakeUploadSnapshot();
    EXPECT_EQ(copy->GetKeyImageText(0), report->GetKeyImageText(0));
    EXPECT_TRUE(copy->FindInterpretation(0, false)->keyImages.items.empty());
    // The list in the copy is empty, so the number of key images is carried separately. Without it
    // an interpretation holding nothing but key images would look empty in the upload.
    EXPECT_EQ(copy->FindInterpretation(0, false)->keyImageCount, 2) << "it still counts as content";
    EXPECT_FALSE(copy->FindInterpretation(0, false)->IsContentEmpty());
}

}  // namespace

namespace {

// The prefix is ten characters long, so "Report PS 7" gives 7. Any other label gives -1, which
// fails the check for at least 1 in the test below.
int ReportStateNumber(const std::string& label) {
    return label.rfind("Report PS ", 0) == 0 ? std::stoi(label.substr(10)) : -1;
}

TEST(ReportPresentationState, EachStudyMakesOneNumberedOnDemand) {
    CTestStudyServices services;
    auto first = CDcvStudy::Create(nullptr);
    auto second = CDcvStudy::Create(nullptr);
    EXPECT_EQ(first->FindReportPresentationState(), nullptr) << "made on demand only";
    CReportPS* a = first->GetReportPresentationState();
    CReportPS* b = second->GetReportPresentationState();
    ASSERT_TRUE(a && b);
    // The counter runs on through the whole process and other tests may have used numbers already,
    // so the test compares with the first number and not with a fixed one.
    const int n = ReportStateNumber(a->label);
    ASSERT_GE(n, 1) << a->label;
    EXPECT_EQ(ReportStateNumber(b->label), n + 1) << "the process's counter goes on";
    EXPECT_EQ(a->kind, CPSData::kReportKeyImages);
    EXPECT_EQ(first->GetReportPresentationState(), a) << "no second one for the same study";
    // Asking again returns the state already made and uses up no further number.
    EXPECT_EQ(ReportStateNumber(second->GetReportPresentationState()->label), n + 1);
    first->Release();
    second->Release();
}

}  // namespace
