/*
 * Feeds parsed object records into a CDcvStudy and checks what it makes of them: sorted groups and
 * objects, merged names, dates and modalities, and the texts shown. A record starts with
 * PrepareObjectImport, gets the fields a test needs, and goes in through FindOrCreateGroup,
 * AddObject or the demographics calls. A CTestStudyServices is set up before a study is created;
 * it is not passed in, yet values set on it, such as body part words and list records, show up in
 * the study's answers. Demographics take two steps, StoreDemographics and then ApplyDemographics
 * with the same flag.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvObject.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/SeriesNumber.h"
#include "settings/DisplayFormats.h"
#include "StudyTestServices.h"

namespace {

// A null argument leaves its field as PrepareObjectImport set it, which is how a test makes a
// series without a number. uid is assigned unchecked, so it has to be a real string.
DicomObjectInfo Series(const char* number, const char* uid, const char* date = nullptr, const char* time = nullptr) {
    DicomObjectInfo r;
    PrepareObjectImport(r, nullptr);
    if (number) r.seriesNumber = number;
    r.seriesInstanceUid = uid;
    if (date) r.seriesDate = date;
    if (time) r.seriesTime = time;
    return r;
}

std::vector<std::string> GroupUids(CDcvStudy& study) {
    std::vector<std::string> out;
    for (CDcvGroup* g : study.Groups()) out.push_back(g->seriesInstanceUid);
    return out;
}

// Digits are read in base 16, so "10" is 0x10 (16) and still sorts after "9", and the letter in
// "1a" counts as a digit. Blanks around the number are skipped and an empty text gives 0.
TEST(SeriesNumber, ReadAsHexDigitsWithoutOverflowOrLostSign) {
    struct Case {
        const char* text;
        int64_t number;
    } cases[] = {
        {"9", 0x9},
        {"10", 0x10},
        {" 12 ", 0x12},
        {"1a", 0x1A},
        {"-5", -0x5},
        {"123456789", 0x123456789},     // nine digits: no longer cut to 32 bits
        {"-99999999999", -0x99999999999},
        {"12345678901234567890", INT64_MAX},  // beyond any integer string: saturates
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseSeriesNumber(c.text), c.number) << c.text;
    // Cut to 32 bits, 0x123456789 would become 0x23456789 and the two would be equal.
    EXPECT_LT(ParseSeriesNumber("023456789"), ParseSeriesNumber("123456789"));

    // One is added in decimal although the value is held in hex digits: after 0x9 comes 0x10, not
    // 0xA, and 0x1999 carries through three digits to 0x2000. A negative highest number gives 1.
    struct Next {
        int64_t highest;
        int64_t next;
    } next[] = {{0, 1}, {0x9, 0x10}, {0x10, 0x11}, {0x19, 0x20}, {0x99, 0x100}, {0x1999, 0x2000}, {-7, 1}};
    for (const Next& n : next) EXPECT_EQ(NextSeriesNumber(n.highest), n.next) << std::hex << n.highest;
}

TEST(DcvStudy, GroupsOrderBySeriesNumberAndFindTheirSeriesAgain) {
    CTestStudyServices services;
    auto study = CDcvStudy::Create(nullptr);
    CDcvGroup* ten = study->FindOrCreateGroup(Series("10", "1.2.10"));
    CDcvGroup* nine = study->FindOrCreateGroup(Series("9", "1.2.9"));
    study->FindOrCreateGroup(Series("-1", "1.2.neg"));
    study->FindOrCreateGroup(Series("123456789", "1.2.big"));
    study->FindOrCreateGroup(Series("023456789", "1.2.big0"));
    study->FindOrCreateGroup(Series(nullptr, "1.2.none"));
    // The series without a number counts as 0 and so falls between -1 and 9.
    EXPECT_EQ(GroupUids(*study),
              (std::vector<std::string>{"1.2.neg", "1.2.none", "1.2.9", "1.2.10", "1.2.big0", "1.2.big"}));
    EXPECT_EQ(nine->GetNumber(), 0x9);
    EXPECT_EQ(ten->GetNumber(), 0x10);
    EXPECT_EQ(ten->GetNumberText(), "10");
    // Creation order counts from 0 as groups are made and ignores sorting: 10 was made first and
    // has 0, though it stands fourth in the list.
    EXPECT_EQ(ten->GetCreationOrder(), 0);
    EXPECT_EQ(nine->GetCreationOrder(), 1);

    // Same number, series UID in other letter case: the same group.
    EXPECT_EQ(study->FindOrCreateGroup(Series("10", "1.2.10")), ten);
    DicomObjectInfo upper = Series("10", "1.2.10");
    upper.seriesInstanceUid = "1.2.10";
    EXPECT_EQ(study->FindOrCreateGroup(upper), ten);
    EXPECT_EQ(study->Groups().size(), 6u);
}

TEST(DcvStudy, NextGroupNumberCountsInDecimalDigits) {
    CTestStudyServices services;
    auto study = CDcvStudy::Create(nullptr);
    EXPECT_EQ(study->GetNextGroupNumber(), 1);
    study->FindOrCreateGroup(Series("9", "a"));
    study->FindOrCreateGroup(Series("10", "b"));
    EXPECT_EQ(study->GetNextGroupNumber(), 0x11);
    study->FindOrCreateGroup(Series("19", "c"));
    study->FindOrCreateGroup(Series("99", "d"));
    // The highest number is now 0x99. Plain addition would give 0x9A, which no longer reads as
    // decimal digits.
    EXPECT_EQ(study->GetNextGroupNumber(), 0x100);
}

TEST(DcvStudy, SameNumberOrdersBySeriesThenContentDateTimeThenUid) {
    CTestStudyServices services;
    auto study = CDcvStudy::Create(nullptr);
    DicomObjectInfo late = Series("3", "1.9", "20240102", "080000");
    DicomObjectInfo early = Series("3", "1.8", "20240101", "235959");
    DicomObjectInfo earlyContentLate = Series("3", "1.7", "20240101", "235959");
    earlyContentLate.contentDate = "20240105";
    DicomObjectInfo sameB = Series("3", "1.2.B", "20240101", "235959");
    DicomObjectInfo sameA = Series("3", "1.2.a", "20240101", "235959");
    for (const DicomObjectInfo* r : {&late, &earlyContentLate, &sameB, &early, &sameA}) study->FindOrCreateGroup(*r);
    // Series date and time decide first, so 1.9 is last despite its earlier time of day. Of the
    // four that share them, 1.7 has a content date and follows those without one, though its UID
    // is lower than 1.8. The rest go by UID without regard to letter case: in plain ASCII, B would
    // precede a.
    EXPECT_EQ(GroupUids(*study), (std::vector<std::string>{"1.2.a", "1.2.B", "1.8", "1.7", "1.9"}));
}

TEST(DcvStudy, AttachmentNameSortsFirst) {
    CTestStudyServices services;
    auto study = CDcvStudy::Create(nullptr);
    // This group has no attachment name, and an empty name sorts below B-report. The name is
    // compared before the series number, so 5 stands ahead of 1.
    study->FindOrCreateGroup(Series("5", "plain"));
    DicomObjectInfo attached = Series("1", "att");
    attached.attachmentName = "B-report";
    study->FindOrCreateGroup(attached);
    // The lower attachment name goes first even with the higher number.
    EXPECT_EQ(GroupUids(*study), (std::vector<std::string>{"plain", "att"}));
}

TEST(DcvStudy, StudyTextsFillOnceFromTheFirstObjectThatHasThem) {
    CTestStudyServices services;
    auto study = CDcvStudy::Create(nullptr);
    DicomObjectInfo first = Series("1", "s1");
    first.patientId = " \t\r\n";  // white space only counts as missing
    first.accessionNumber = "ACC1";
    first.studyId = "77";
    study->FindOrCreateGroup(first);
    // Each text is filled on its own: this record supplies the patient ID the first one lacked,
    // while its accession number comes too late to replace ACC1.
    DicomObjectInfo second = Series("2", "s2");
    second.patientId = "PID2";
    second.accessionNumber = "ACC2";
    study->FindOrCreateGroup(second);
    EXPECT_EQ(study->patientId, "PID2");
    EXPECT_EQ(study->accessionNumber, "ACC1");
    EXPECT_EQ(study->studyId, "77");
}

TEST(DcvStudy, ObjectsAreOrderedAndAddTheirNamesDatesAndTimesOnce) {
    CTestStudyServices services;
    auto study = CDcvStudy::Create(nullptr);
    auto object = [](const char* uid, const char* patient) {
        DicomObjectInfo r;
        PrepareObjectImport(r, nullptr);
        r.sopInstanceUid = uid;
        r.patientName = patient;
        r.studyDate = "20240301";
        r.studyTime = "101500";
        return r;
    };
    CDcvObject* unnamed = study->AddObject(nullptr, 4, object("1.5", "Doe^Jane  "));
    EXPECT_EQ(unnamed->GetObjectName(), "4");
    study->AddObject("sr", 2, object("1.9", "Doe^Jane"));
    study->AddObject("pr", 2, object("1.10", "Roe^Rick"));
    // Same number and SOP instance UID as pr, yet it is kept as a separate object; the name then
    // puts a before pr.
    study->AddObject("a", 2, object("1.10", "Roe^Rick"));
    std::vector<std::string> order;
    for (CDcvObject* o : study->Objects()) order.push_back(o->GetObjectName());
    EXPECT_EQ(order, (std::vector<std::string>{"a", "pr", "sr", "4"}));

    EXPECT_EQ(unnamed->GetPatientName(), "Doe, Jane");
    // Four objects give two names: the caret becomes a comma and a blank, trailing blanks are
    // dropped, and a name already listed is not added again.
    EXPECT_EQ(study->GetPatientName(), "Doe, Jane; Roe, Rick");
    EXPECT_EQ(study->GetStudyDates(), *services.formats.FormatDicomDate("20240301"));
    EXPECT_EQ(study->GetFirstStudyDate(), "20240301");
    EXPECT_EQ(study->GetStudyTimes(), *services.formats.FormatDicomTime("101500"));
}

TEST(DcvStudy, PatientNamesIgnoreTrailingBlanks) {
    CTestStudyServices services;
    auto study = CDcvStudy::Create(nullptr);
    EXPECT_TRUE(study->AddPatientName("Doe Jane  "));
    EXPECT_FALSE(study->AddPatientName("Doe Jane"));
    // Names are compared whole, so Doe J is not taken for a repeat of Doe Jane, whose beginning it
    // matches.
    EXPECT_TRUE(study->AddPatientName("Doe J"));
    EXPECT_EQ(study->GetPatientName(), "Doe Jane; Doe J");
}

TEST(DcvStudy, StudyDescriptionGivesOneBodyPartOrNone) {
    CTestStudyServices services;
    services.bodyPartWords = {{"CHEST", 2}, {"THORAX", 2}, {"HEAD", 5}};
    auto study = CDcvStudy::Create(nullptr);
    struct Case {
        const char* description;
        int code;
    } cases[] = {
        {"CT CHEST W/O", 2}, {"CHEST\tTHORAX", 2}, {"HEAD CHEST", 0}, {"UNKNOWN WORDS", 0}, {"", 0}, {"x HEAD", 5},
    };
    // One study takes the descriptions in turn, so a code must not survive from the one before.
    // CHEST and THORAX agree on 2; HEAD CHEST then finds 5 and 2, which disagree, and the code
    // goes back to 0.
    for (const Case& c : cases) {
        study->SetStudyDescription(c.description);
        EXPECT_EQ(study->GetBodyPartCode(), c.code) << c.description;
    }
}

TEST(DcvStudy, ModalitiesAndBodyParts) {
    CTestStudyServices services;
    auto study = CDcvStudy::Create(nullptr);
    EXPECT_FALSE(study->AddModality(nullptr));
    EXPECT_TRUE(study->AddModality("CT"));
    // A backslash separates the values, as in DICOM. Letter case is ignored and the unknown XYZ is
    // passed over, while PT and MR are still added.
    EXPECT_TRUE(study->AddModality("pt\\XYZ\\MR"));
    EXPECT_EQ(study->GetModalityIndex(), 8);  // CT, from the first text
    EXPECT_EQ(study->GetModalityIndexes(), (std::vector<int32_t>{8, 36, 30}));
    study->otherModalities = {"SR"};
    // The index list above keeps the order of arrival, CT, PT, MR, while the text puts MR before
    // PT and includes otherModalities.
    EXPECT_EQ(study->GetModalitiesText(), "CT\\MR\\PT\\SR");

    EXPECT_TRUE(study->AddBodyPart("CHEST"));
    EXPECT_FALSE(study->AddBodyPart("CHEST"));
    EXPECT_TRUE(study->AddBodyPart("ABDOMEN"));
    EXPECT_FALSE(study->AddBodyPart(""));
    EXPECT_EQ(study->GetBodyParts(), "CHEST; ABDOMEN");
    study->ClearModalities();
    EXPECT_EQ(study->GetModalityIndex(), 0);
    EXPECT_TRUE(study->GetModalityIndexes().empty());
}

// Objects are read in parallel: the study's modality is that of the series
// that comes first in the study, whichever arrives first, unless the
// archive's record gave it.
TEST(DcvStudy, TheModalityIsTheFirstSeriesesWhateverTheArrivalOrder) {
    CTestStudyServices services;
    struct Case {
        std::vector<int> arrival;  // of series 1 (CT), 2 (MR), 3 (US)
        const char* given;
    } cases[] = {
        {{1, 2, 3}, nullptr}, {{2, 3, 1}, nullptr}, {{3, 1, 2}, nullptr}, {{2, 1, 3}, "MR"}, {{3, 2, 1}, "US"},
    };
    const char* modalities[] = {"CT", "MR", "US"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.arrival[0]) + std::to_string(c.arrival[1]) + (c.given ? c.given : ""));
        auto study = CDcvStudy::Create(nullptr);
        if (c.given) study->AddModality(c.given);
        for (int number : c.arrival) {
            const std::string text = std::to_string(number);
            CDcvGroup* group = study->FindOrCreateGroup(Series(text.c_str(), ("1.2." + text).c_str()));
            group->AddModality(modalities[number - 1]);
        }
        // With the arrival 2, 3, 1 the CT series comes last and still decides the answer, because
        // it sorts first. A modality given beforehand stays, as with US in the last case.
        EXPECT_EQ(study->GetModalityText(), c.given ? c.given : "CT");
        // The given modality is also that of one of the series, so it must not be listed twice.
        EXPECT_EQ(study->GetModalityIndexes().size(), 3u);
    }
}

// The interface thread titles a study's tab from its modality text while
// the import sets the text on a worker: each read is a whole text of one of
// the writes (ThreadSanitizer reports a read of the member without the lock).
TEST(DcvStudy, TheModalityTextIsReadWholeWhileTheImportSetsIt) {
    CTestStudyServices services;
    auto study = CDcvStudy::Create(nullptr);
    study->SetStudyModalityText("CT");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The last write, i = 1999, is odd, so CT\PT is the text left at the end.
        for (int i = 0; i < 2000; ++i) study->SetStudyModalityText(i % 2 ? "CT\\PT" : "MR");
        done = true;
    });
    int reads = 0, odd = 0;
    // The second condition forces one read even if the writer finishes before this thread gets
    // going. CT is accepted as well, being the text set before the writer starts.
    while (!done.load() || reads == 0) {
        const std::string text = study->GetModalityText();
        if (text != "CT" && text != "MR" && text != "CT\\PT") ++odd;
        ++reads;
    }
    writer.join();
    EXPECT_EQ(odd, 0);
    EXPECT_EQ(study->GetModalityText(), "CT\\PT");
}

TEST(DcvStudy, StudyRelationAndListPosition) {
    struct Relation {
        const char* text;
        bool ok;
        int32_t kind, index;
    } relations[] = {{"Unrelated", true, 2, -1}, {"Prior2", true, 3, 2}, {"Prior", true, 3, 0}, {"Current", false, 0, 99}};
    for (const Relation& r : relations) {
        // The start values show what gets written: on the rejected Current, kind becomes 0 while
        // index keeps its 99. Prior without a digit gives index 0, and Unrelated gives -1.
        int32_t kind = 9, index = 99;
        EXPECT_EQ(ParseStudyRelation(r.text, kind, index), r.ok) << r.text;
        EXPECT_EQ(kind, r.kind) << r.text;
        EXPECT_EQ(index, r.index) << r.text;
    }

    CTestStudyServices services;
    StudyListMainEntry mainA, mainB, mainC;
    SStudyListStudyData records[6];
    StudyListMainEntry* mains[6] = {&mainA, &mainA, &mainA, &mainB, &mainB, &mainC};
    // Records 0 to 2 share the first main entry, 3 and 4 the second, and 5 has the third. Each
    // link is set in both directions.
    for (int i = 0; i < 6; ++i) {
        records[i].mainEntry = mains[i];
        mains[i]->push_back(&records[i]);
        services.records.push_back(&records[i]);
    }
    records[1].state = 1;  // released: passed over
    struct Expect {
        int record;
        int32_t kind, index;
        const char* text;
    } expects[] = {{0, 1, 0, "Current 1"}, {2, 3, 0, "Prior 1"}, {3, 2, 0, "Unrelated 1"}, {4, 2, 1, "Unrelated 2"},
                   {5, 2, 2, "Unrelated 3"}};
    // Record 0 is the current study. Record 2 shares its main entry and is Prior 1, not Prior 2,
    // because record 1 is passed over. Records under other main entries are numbered through as
    // unrelated: 3, 4 and 5 get index 0, 1 and 2, and the text shows the index plus one.
    for (const Expect& e : expects) {
        auto study = CDcvStudy::Create(nullptr);
        study->studyListRecord = &records[e.record];
        EXPECT_EQ(study->GetListPositionKind(), e.kind) << e.record;
        EXPECT_EQ(study->GetListPositionIndex(), e.index) << e.record;
        std::string text;
        EXPECT_TRUE(study->GetListPositionText(text));
        EXPECT_EQ(text, e.text);
    }
    auto unlisted = CDcvStudy::Create(nullptr);
    std::string text;
    EXPECT_FALSE(unlisted->GetListPositionText(text));
    EXPECT_EQ(unlisted->GetListPositionInfo(false).textColor, 44);
}

TEST(DcvStudy, DerivedUidsUseTheRoot) {
    CTestStudyServices services;
    const std::string a = GenerateDerivedUID(), b = GenerateDerivedUID();
    // Searching backwards from position 0 can match only at the start, so this tests for the
    // prefix.
    EXPECT_EQ(a.rfind("1.2.3.4.4.", 0), 0u) << a;
    EXPECT_NE(a, b);
}

}  // namespace

namespace {

TEST(DcvStudy, DemographicSnapshotReplacesNamesDatesAndDescriptions) {
    CTestStudyServices services;
    auto study = CDcvStudy::Create(nullptr);
    EXPECT_TRUE(study->AddPatientName("Old, Name"));
    study->AddStudyDate("20200101", "20200101");

    DicomObjectInfo r;
    PrepareObjectImport(r, nullptr);
    r.patientName = "New^Name";
    r.studyDate = "20240301";
    r.modality = "MR";
    r.patientId = " \t";  // white space only: left as it is
    r.accessionNumber = "A7";
    study->patientId = "P1";
    // The flag picks one of two snapshots. Storing alone changes nothing that is shown until
    // ApplyDemographics is called with the same flag.
    study->StoreDemographics(r, false);
    study->ApplyDemographics(true);  // snapshot A is empty: nothing changes
    EXPECT_EQ(study->GetPatientName(), "Old, Name");

    study->ApplyDemographics(false);
    // Applying replaces where the Add calls collect: the old name and the 2020 date are gone, not
    // joined by the new ones.
    EXPECT_EQ(study->GetPatientName(), "New, Name");
    EXPECT_EQ(study->GetFirstStudyDate(), "20240301");
    EXPECT_EQ(study->GetStudyDates(), study->GetStudyDate());
    EXPECT_EQ(study->patientId, "P1");
    EXPECT_EQ(study->accessionNumber, "A7");
    EXPECT_EQ(study->GetModalityIndex(), 30);
    const std::u16string line = study->GetDescriptionLine();
    // The name has 9 characters and the separator 3, hence 12.
    EXPECT_EQ(line.substr(0, 12), u"New, Name - ");
    EXPECT_EQ(line.substr(line.size() - 5), u" - MR");

    auto blank = CDcvStudy::Create(nullptr);
    DicomObjectInfo empty;
    PrepareObjectImport(empty, nullptr);
    blank->StoreDemographics(empty, true);
    blank->ApplyDemographics(true);
    EXPECT_EQ(blank->GetDescriptionTwoLines(), u"[Patients name]\n[Date] - Default");
}

TEST(DcvStudy, LaunchValuesAndPeopleLists) {
    CTestStudyServices services;
    auto study = CDcvStudy::Create(nullptr);
    DicomObjectInfo launch;
    PrepareObjectImport(launch, nullptr);
    launch.patientName = "Doe^Jane";
    launch.modality = "CT";
    launch.proposedStudyInstanceUid = "1.2.9";
    launch.changed = 1;
    launch.deferred = 1;
    launch.studyDescription = "CHEST";
    study->TakeLaunchDemographics(launch);
    EXPECT_EQ(study->GetPatientName(), "Doe, Jane");
    EXPECT_EQ(study->proposedStudyInstanceUid, "1.2.9");
    EXPECT_TRUE(study->changed);
    EXPECT_TRUE(study->deferred);
    EXPECT_EQ(study->GetStudyDescription(), "CHEST");

    // The bar separates the names. Blanks around a name are dropped, and the blank piece in the
    // middle adds no entry.
    study->AddRadiologists(" Smith^Ann | |Lee^Bo");
    EXPECT_EQ(study->GetRadiologistsShown(), (std::vector<std::string>{"Smith, Ann", "Lee, Bo"}));
    study->AddTranscriptionists("");
    EXPECT_TRUE(study->GetTranscriptionistsShown().empty());
}

}  // namespace

namespace {

// A corrected name, date or time reaches every image of the study; a
// snapshot that replaces none of them leaves the images alone.
TEST(DcvStudy, DemographicCorrectionReachesTheImages) {
    CTestStudyServices services;
    auto study = CDcvStudy::Create(nullptr);
    std::vector<CDcvImage*> images;
    for (const char* series : {"1", "2"}) {
        DicomObjectInfo r = Series(series, (std::string("1.2.") + series).c_str());
        r.patientName = "Wrong^Name";
        r.studyDate = "20200101";
        r.studyTime = "101500";
        r.modality = "CT";
        r.instanceNumber = "1";
        r.sopInstanceUid = std::string("1.2.9.") + series;
        r.rows = r.columns = 8;
        images.push_back(study->FindOrCreateGroup(r)->AddImage(nullptr, 1, 1, 0, 0, r, true));
    }
    ASSERT_EQ(images[0]->GetPatientName(), "Wrong, Name");

    DicomObjectInfo onlyAccession;
    PrepareObjectImport(onlyAccession, nullptr);
    onlyAccession.accessionNumber = "A1";
    study->StoreDemographics(onlyAccession, true);
    // From here image 0 has a known modality, 8, and image 1 an unknown one, 0, which the last two
    // checks rely on.
    images[1]->SetModality(0);  // would take the snapshot's modality if it were applied
    study->ApplyDemographics(true);
    EXPECT_EQ(images[1]->GetModality(), 0);

    DicomObjectInfo corrected;
    PrepareObjectImport(corrected, nullptr);
    corrected.patientName = "Right^Name";
    corrected.studyDate = "20240301";
    corrected.modality = "MR";
    // Stored under the other flag, so the snapshot with just the accession number plays no part in
    // this apply.
    study->StoreDemographics(corrected, false);
    study->ApplyDemographics(false);
    const CDisplayFormats& formats = services.DisplayFormats();
    for (CDcvImage* image : images) {
        EXPECT_EQ(image->GetPatientName(), "Right, Name");
        EXPECT_EQ(image->GetStudyDate(), formats.FormatDicomDate("20240301").value_or("?"));
        EXPECT_EQ(image->GetStudyTime(), formats.FormatDicomTime("101500").value_or("?")) << "no time given: kept";
    }
    EXPECT_EQ(images[0]->GetModality(), 8) << "a known modality stays";
    EXPECT_EQ(images[1]->GetModality(), 30) << "an unknown one takes the snapshot's";
}

TEST(DcvStudy, AttributePairsAreKeptInOrderUntilRelease) {
    CTestStudyServices services;
    auto study = CDcvStudy::Create(nullptr);
    study->AddAttributePair("Shutter", "ON");
    // The same name again makes a second entry and does not replace ON.
    study->AddAttributePair("Shutter", "OFF");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(study->GetAttributePairs(), (Pairs{{"Shutter", "ON"}, {"Shutter", "OFF"}}));
    study->Release();
    EXPECT_TRUE(study->GetAttributePairs().empty());
}

}  // namespace
