/*
 * Checks the image record through its public calls, with fakes for the host, group, views, pumps
 * and pixel objects that record what the image did to them. Most tests fill an object record, turn
 * it into an image with ImageOf and compare what the getters return; the others start from an
 * empty image and attach fakes to it. The host fake is not handed to the images but they consult
 * it, so a test that needs one creates it before its images. The fakes' reference counts start at
 * 1, so a count of 2 means that the image holds one. Views still listed at the last release are
 * destroyed by it, which is why tests with local views remove them first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ImageTestDoubles.h"
#include "dicom/DicomLog.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/FullQualitySource.h"

namespace {

// An object record of a plain 64 x 32 image in the axial plane.
DicomObjectInfo AxialRecord() {
    DicomObjectInfo info;
    info.rows = 32;
    info.columns = 64;
    info.bitsStored = 12;
    info.sopInstanceUid = "1.2.3.4";
    info.sopClassUid = "1.2.840.10008.5.1.4.1.1.2";
    info.frameOfReferenceUid = "1.2.3.99";
    info.seriesInstanceUid = "1.2.3.5";
    // These bits say which frame values count. Tests take bits away to make a value absent, even
    // where the numbers are still filled in.
    info.frame.validFields = FrameInfo::kImagePosition | FrameInfo::kImageOrientation | FrameInfo::kPixelSpacing;
    info.frame.position = {10.0, 20.0, 30.0};
    info.frame.orientation = {1, 0, 0, 0, 1, 0};
    // The two spacings differ so that a mix-up of columns and rows changes the results.
    info.frame.pixelSpacingX = 0.5;
    info.frame.pixelSpacingY = 0.25;
    return info;
}

// Builds an image in the order the record needs: identity first, then the numbers, then the
// geometry. The frame number counts from 1 and has to be known for the geometry, since a frame
// without its own position is placed by its number.
ImagePtr ImageOf(DicomObjectInfo& info, IImageGroup* group = nullptr, int frame = 1) {
    ImagePtr image = NewImage();
    image->InitFromObject(group, "obj", info);
    image->SetNumbers("3", "7", 0, frame);
    image->InitGeometry(info, 0, 0, true);
    return image;
}

// Compares with a small tolerance, since the expected points are sums of products in floating
// point, and names the component that differs.
void ExpectPoint(const Vector3& actual, const Vector3& expected) {
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-9) << "component " << i;
}

TEST(DcvImage, IdentityTextsGoToTheImageAndItsGroup) {
    FakeHost host;
    FakeGroup group;
    DicomObjectInfo info = AxialRecord();
    info.patientName = "DOE^JOHN";
    // Dates and times arrive in the compact DICOM form. The study time has no seconds here, and
    // they are shown as 00.
    info.studyDate = "20200131";
    info.studyTime = "1234";
    info.seriesDate = "20200131";
    info.seriesTime = "101500";
    // Lower case and the padding blank do not hinder recognition as MG, while the group receives
    // the text just as the object had it.
    info.modality = "mg ";
    info.bodyPartExamined = "BREAST";
    info.anatomicRegionMeaning = "";
    info.presentationIntent = DicomObjectInfo::kForPresentation;
    ImagePtr image = ImageOf(info, &group);
    EXPECT_EQ(image->GetPatientName(), "DOE, JOHN");
    EXPECT_EQ(image->GetStudyDate(), "31.01.2020");
    EXPECT_EQ(image->GetStudyTime(), "12:34:00");
    EXPECT_EQ(image->GetSeriesDateTime(), "2020.01.31.10:15:00.000000");
    EXPECT_EQ(image->GetModality(), kModalityMG);
    EXPECT_EQ(image->GetDisplayModality(), kModalityMG);
    EXPECT_EQ(image->GetSeriesAndInstance(), "3/7");
    EXPECT_EQ(image->GetIntent(), 1);
    EXPECT_EQ(group.patientNames, std::vector<std::string>{"DOE, JOHN"});
    EXPECT_EQ(group.dates, std::vector<std::string>{"31.01.2020"});
    EXPECT_EQ(group.modalities, std::vector<std::string>{"mg "});
    EXPECT_EQ(group.bodyPart, "BREAST");
    EXPECT_EQ(group.region, "");  // an empty region meaning keeps the group's
    EXPECT_EQ(group.intent, 1);
    EXPECT_EQ(image->IsNonDiagnostic(), 0);
}

// A key is the name in lower case, with punctuation turned into blanks, runs of blanks reduced to
// one and the ends trimmed: "  Sag  T2 / FS " becomes "sag t2 fs".
TEST(DcvImage, LabelKeysAreNormalisedNames) {
    FakeGroup group;
    group.bodyPart = "L-SPINE";
    group.seriesDescription = "  Sag  T2 / FS ";
    group.studyDescription = "MR^Spine";
    DicomObjectInfo info = AxialRecord();
    ImagePtr image = ImageOf(info, &group);
    std::set<std::string> study, series;
    image->CollectLabelKeys(study, series);
    EXPECT_EQ(series, (std::set<std::string>{"l spine", "sag t2 fs"}));
    EXPECT_EQ(study, (std::set<std::string>{"mr spine"}));
    // A name of punctuation alone normalises to nothing and, like an empty one, adds no key. The
    // series set is emptied first so that keys of the first call cannot be taken for new ones.
    group.bodyPart = "--";
    group.seriesDescription.clear();
    series.clear();
    image->CollectLabelKeys(study, series);
    EXPECT_TRUE(series.empty());
}

TEST(DcvImage, EveryFrameGetsItsOwnImageId) {
    DicomObjectInfo info = AxialRecord();
    // The frames share one object id, so the frame number has to tell them apart: frame 2 becomes
    // "obj_2".
    info.frameCount = 3;
    for (int frame = 1; frame <= 3; ++frame) {
        ImagePtr image = ImageOf(info, nullptr, frame);
        EXPECT_EQ(image->GetImageId(), "obj_" + std::to_string(frame));
    }
}

// The normal is the cross product of row and column. For the coronal case (1,0,0) x (0,0,-1) gives
// (0,1,0), which points to P. Given letters work alike: A is -y and FR is mostly -z with some -x,
// so the product is mostly +x with some -z, which reads LF. An unknown row or column leaves the
// normal unknown too.
TEST(DcvImage, OrientationLetters) {
    struct Case {
        const char* name;
        std::array<double, 6> orientation;
        const char* row;  // given letters, or null
        const char* column;
        const char* expectRow;
        const char* expectColumn;
        const char* expectNormal;
    } cases[] = {
        {"axial cosines", {1, 0, 0, 0, 1, 0}, nullptr, nullptr, "L", "P", "H"},
        {"coronal cosines", {1, 0, 0, 0, 0, -1}, nullptr, nullptr, "L", "F", "P"},
        {"no cosines, no letters", {0, 0, 0, 0, 0, 0}, nullptr, nullptr, "?", "?", "?"},
        {"letters given", {0, 0, 0, 0, 0, 0}, "A", "FR", "A", "FR", "LF"},
        {"unknown letters", {0, 0, 0, 0, 0, 0}, "?", "F", "?", "F", "?"},
    };
    for (const Case& c : cases) {
        DicomObjectInfo info = AxialRecord();
        info.frame.orientation = c.orientation;
        if (c.row) {
            // The bound of 4 leaves room for three letters and the terminator.
            std::snprintf(info.frame.orientationRow.data(), 4, "%s", c.row);
            std::snprintf(info.frame.orientationColumn.data(), 4, "%s", c.column);
            // Adds the bit that declares the given letters present; the cosines are all zero in
            // these rows and yield no direction.
            info.frame.validFields |= FrameInfo::kPatientOrientation;
        }
        ImagePtr image = ImageOf(info);
        EXPECT_EQ(image->GetRowLetters(), c.expectRow) << c.name;
        EXPECT_EQ(image->GetColumnLetters(), c.expectColumn) << c.name;
        EXPECT_EQ(image->GetNormalLetters(), c.expectNormal) << c.name;
    }
}

// The spacings are tried as pairs in the order pixel, imager, nominal, and a pair is passed over
// only when both its values are zero. In the fourth row 0 and 0.7 are kept, so the imager's 0.3 is
// not mixed in, but the image does not count as having a spacing because one value is missing.
TEST(DcvImage, PixelSpacingFallsBackToImagerAndNominalSpacing) {
    struct Case {
        std::array<double, 6> spacings;  // pixel x, y, imager x, y, nominal x, y
        double expectX, expectY;
        int source;
        bool has;
    } cases[] = {
        {{0.5, 0.6, 0, 0, 0, 0}, 0.5, 0.6, 1, true},
        {{0, 0, 0.3, 0.3, 0, 0}, 0.3, 0.3, 1, true},
        {{0, 0, 0, 0, 0.2, 0.1}, 0.2, 0.1, 1, true},
        {{0, 0.7, 0.3, 0.3, 0, 0}, 0, 0.7, 1, false},  // one value is enough to keep the pair
        {{0, 0, 0, 0, 0, 0}, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        DicomObjectInfo info = AxialRecord();
        info.frame.pixelSpacingX = c.spacings[0];
        info.frame.pixelSpacingY = c.spacings[1];
        info.frame.imagerPixelSpacingX = c.spacings[2];
        info.frame.imagerPixelSpacingY = c.spacings[3];
        info.frame.nominalPixelSpacingX = c.spacings[4];
        info.frame.nominalPixelSpacingY = c.spacings[5];
        ImagePtr image = ImageOf(info);
        EXPECT_DOUBLE_EQ(image->GetPixelSpacingX(), c.expectX);
        EXPECT_DOUBLE_EQ(image->GetPixelSpacingY(), c.expectY);
        EXPECT_EQ(image->GetSpacingSource(), c.source);
        EXPECT_EQ(image->HasPixelSpacing(), c.has);
    }
}

// A point is the position, plus x times the column spacing along the row direction, plus y times
// the row spacing along the column direction, plus the group's offset. Pixel (4, 8) of the axial
// image gives 10 + 2 + 1 = 13, 20 + 2 + 1 = 23 and 30 + 1 = 31.
TEST(DcvImage, PixelToPatientFollowsTheCosinesAndTheGroupOffset) {
    FakeGroup group;
    group.offset = {1, 1, 1};
    DicomObjectInfo info = AxialRecord();
    ImagePtr axial = ImageOf(info, &group);
    Vector3 point{};
    ASSERT_TRUE(axial->PixelToPatient(4, 8, point));
    ExpectPoint(point, {10 + 4 * 0.5 + 1, 20 + 8 * 0.25 + 1, 31});
    // The centre lies half the image's extent from the position: 10 + 16 + 1 = 27 and 20 + 4 + 1 =
    // 25.
    ExpectPoint(axial->GetCentrePoint(), {10 + 64 * 0.5 / 2 + 1, 20 + 32 * 0.25 / 2 + 1, 31});

    info.frame.orientation = {0, 1, 0, 0, 0, -1};  // sagittal
    ImagePtr sagittal = ImageOf(info, &group);
    ASSERT_TRUE(sagittal->PixelToPatient(4, 8, point));
    // The row now runs along +y and the column along -z, so x keeps only the offset, while y
    // becomes 23 and z becomes 30 - 2 + 1 = 29.
    ExpectPoint(point, {11, 20 + 4 * 0.5 + 1, 30 - 8 * 0.25 + 1});

    // Without a spacing a pixel has no place in the patient, so the call must report failure and
    // its result must not be used.
    info.frame.pixelSpacingX = info.frame.pixelSpacingY = 0;
    ImagePtr unscaled = ImageOf(info, &group);
    EXPECT_FALSE(unscaled->PixelToPatient(4, 8, point));
}

TEST(DcvImage, FramesWithoutPositionsStepAlongTheNormal) {
    DicomObjectInfo info = AxialRecord();
    info.frameCount = 3;
    // Position and orientation are declared absent here, which leaves the slice spacing as the
    // only way to tell the frames apart.
    info.frame.validFields = FrameInfo::kPixelSpacing | FrameInfo::kSpacingBetweenSlices;
    info.frame.orientation = {0, 0, 0, 0, 0, 0};
    info.frame.position = {0, 0, 0};
    info.frame.spacingBetweenSlices = 2.5;
    ImagePtr third = ImageOf(info, nullptr, 3);
    // Frame 1 stays at the origin and each later one moves on by the spacing: (3 - 1) * 2.5 = 5
    // along the default normal (0, 0, 1).
    ExpectPoint(third->GetPosition(), {0, 0, 5});
    ExpectPoint(third->GetNormal(), {0, 0, 1});

    // Per-frame records with their own positions are taken as they are.
    info.frames = MakeFrameInfoArray(3);
    (*info.frames)[2].validFields = FrameInfo::kImagePosition;
    (*info.frames)[2].position = {7, 8, 9};
    // Frame 3 reads element 2 of the array. Its own position stands, with no step of 2 * 2.5 added
    // to it.
    ImagePtr own = ImageOf(info, nullptr, 3);
    ExpectPoint(own->GetPosition(), {7, 8, 9});
}

// Region deltas in centimetres per pixel become millimetres, so 0.01 gives a spacing of 0.1.
// Regions that disagree in scale, or have other units, are not used and the object's own 0.5 and
// 0.25 remain. Only regions with reference values also give a position, and then the series uid
// serves as frame of reference.
TEST(DcvImage, UltrasoundRegionsGiveSpacingAndPosition) {
    using R = UltrasoundRegionInfo;
    // Builds a region whose corner is at pixel (10, 20). The read flags name the values present,
    // so leaving out the reference flags makes those values absent although they are filled in.
    auto region = [](double dx, double dy, bool reference, uint16_t units = 3) {
        R r;
        r.readFlags = R::kMinX0 | R::kMinY0 | R::kMaxX1 | R::kMaxY1 | R::kPhysicalUnitsX | R::kPhysicalUnitsY |
                      R::kPhysicalDeltaX | R::kPhysicalDeltaY;
        if (reference)
            r.readFlags |= R::kReferencePixelX0 | R::kReferencePixelY0 | R::kReferencePhysicalX | R::kReferencePhysicalY;
        r.regionLocationMinX0 = 10;
        r.regionLocationMinY0 = 20;
        r.referencePixelX0 = 5;
        r.referencePixelY0 = 0;
        r.referencePixelPhysicalValueX = 1.0;
        r.referencePixelPhysicalValueY = 0.0;
        r.physicalUnitsXDirection = r.physicalUnitsYDirection = units;
        r.physicalDeltaX = dx;
        r.physicalDeltaY = dy;
        return r;
    };
    struct Case {
        const char* name;
        std::vector<R> regions;
        double spacingX, spacingY;
        const char* frameOfReference;
    } cases[] = {
        {"one calibrated region", {region(0.01, 0.02, true)}, 0.1, 0.2, "1.2.3.5"},
        {"equal regions", {region(0.01, 0.02, true), region(0.01, 0.02, false)}, 0.1, 0.2, "1.2.3.5"},
        {"no reference values", {region(0.01, 0.02, false)}, 0.1, 0.2, ""},
        {"regions of two scales", {region(0.01, 0.02, true), region(0.03, 0.02, true)}, 0.5, 0.25, ""},
        {"no centimetre region", {region(0.01, 0.02, true, 4)}, 0.5, 0.25, ""},
    };
    for (const Case& c : cases) {
        DicomObjectInfo info = AxialRecord();
        // The object's own uid is removed, so whatever the image reports afterwards comes from the
        // regions.
        info.frameOfReferenceUid.reset();
        info.ultrasoundRegions = c.regions;
        ImagePtr image = ImageOf(info);
        EXPECT_DOUBLE_EQ(image->GetPixelSpacingX(), c.spacingX) << c.name;
        EXPECT_DOUBLE_EQ(image->GetPixelSpacingY(), c.spacingY) << c.name;
        EXPECT_EQ(image->GetFrameOfReferenceUid(), c.frameOfReference) << c.name;
        if (*c.frameOfReference) {
            // The reference pixel counts from the region's corner, so in the image it lies at (5 +
            // 10, 0 + 20). Going back from its physical value to pixel (0, 0) gives 1.0 * 10 - 0.1
            // * 15 = 8.5 and 0 - 0.2 * 20 = -4.
            ExpectPoint(image->GetPosition(), {1.0 * 10 - 0.1 * (5 + 10), 0.0 - 0.2 * (0 + 20), 0});
            ExpectPoint(image->GetRowDirection(), {1, 0, 0});
        }
    }
}

TEST(DcvImage, CalibrationReplacesTheObjectsSpacing) {
    DicomObjectInfo info = AxialRecord();
    ImagePtr image = ImageOf(info);
    image->SetCalibration(0.3, 0.4, 0, false, 2, false);
    EXPECT_DOUBLE_EQ(image->GetPixelSpacingX(), 0.3);
    EXPECT_DOUBLE_EQ(image->GetPixelSpacingY(), 0.4);
    // The result is not built on the 0.3 and 0.4 set just before; both directions take the same
    // value.
    image->SetCalibration(0, 0, 0, true, 2, false);  // isotropic only: the derived 0.5
    EXPECT_DOUBLE_EQ(image->GetPixelSpacingX(), 0.5);
    EXPECT_DOUBLE_EQ(image->GetPixelSpacingY(), 0.5);
    // With the last argument set, the 0.2 values passed along have no effect.
    image->SetCalibration(0.2, 0.2, 0.2, false, 1, true);  // back to the object's spacing
    EXPECT_DOUBLE_EQ(image->GetPixelSpacingX(), 0.5);
    EXPECT_DOUBLE_EQ(image->GetPixelSpacingY(), 0.25);
}

// Images share a frame of reference when their uids are equal or when the host has the two uids
// registered to each other.
TEST(DcvImage, FrameOfReference) {
    FakeHost host;
    DicomObjectInfo info = AxialRecord();
    ImagePtr a = ImageOf(info), b = ImageOf(info);
    EXPECT_TRUE(a->SameFrameOfReference(*b));
    info.frameOfReferenceUid = "1.2.3.100";
    ImagePtr c = ImageOf(info);
    EXPECT_FALSE(a->SameFrameOfReference(*c));
    // Nothing changes in the images themselves. The same question now gets another answer, so the
    // host's registration is looked up at the time of the call.
    host.registered["1.2.3.99"] = "1.2.3.100";
    EXPECT_TRUE(a->SameFrameOfReference(*c));
    // Two images without a frame of reference are not in the same one.
    info.frameOfReferenceUid.reset();
    ImagePtr d = ImageOf(info), e = ImageOf(info);
    EXPECT_FALSE(d->SameFrameOfReference(*e));
}

// Matching goes by whole words in any letter case, with backslashes and blanks as separators. LOC
// inside BLOC or at the start of LOCAL therefore does not count, and SCOUTING is not taken for
// SCOUT, while SCOUTIMAGE is accepted as a word of its own.
TEST(DcvImage, LocalizerWords) {
    const std::pair<const char*, bool> cases[] = {
        {"LOCALIZER", true}, {"ct loc", true},     {"SCOUTS", true},  {"Scout Image", true},
        {"DERIVED\\SECONDARY\\LOCALIZER", true},   {"SCOUTIMAGE", true}, {"LOC", true},
        {"BLOC", false},     {"LOCAL", false},     {"SCOUTING", false}, {"AXIAL", false}, {"", false},
    };
    for (auto [text, expected] : cases) EXPECT_EQ(CDcvImage::IsLocalizerText(text), expected) << text;

    DicomObjectInfo info = AxialRecord();
    // The series description is enough to set the flag on the image; the record has no other
    // localizer text.
    info.seriesDescription = "Chest scout";
    EXPECT_EQ(ImageOf(info)->GetLocalizerFlag(), 1);
}

// A class has to be recognised to count as diagnostic, so an unknown or empty uid gives 1. A
// common beginning is not enough: the CT class ending in 1.1.2 gives 0, but the longer uid ending
// in 1.1.2.1.5 gives 1, as does the bare root of the storage classes.
TEST(DcvImage, NonDiagnosticClasses) {
    const std::pair<const char*, int> cases[] = {
        {"1.2.840.10008.5.1.4.1.1.2", 0},       {"1.2.840.10008.5.1.4.1.1.1.2", 0}, {"1.2.840.10008.5.1.4.1.1.77.2", 0},
        {"1.2.840.10008.5.1.4.1.1.481.1", 0},   {"1.2.840.10008.5.1.4.1.1.7", 0},   {"1.2.840.10008.5.1.4.1.1.88.11", 1},
        {"1.2.840.10008.5.1.4.1.1.2.1.5", 1},   {"1.2.840.10008.5.1.4.1.1", 1},     {"", 1},
    };
    for (auto [uid, expected] : cases) EXPECT_EQ(CDcvImage::NonDiagnosticFlag(uid), expected) << uid;
}

TEST(DcvImage, AttachesOnlyPixelObjectsOfTheRightSize) {
    std::vector<std::string> log;
    // The sink refers to the local log, so it has to be taken out before the test ends.
    SetDicomLogSink([&](const std::string& line) { log.push_back(line); });
    FakeView view;
    FakePixels good, bad;
    bad.sizeOk = false;
    {
        ImagePtr image = NewImage();
        image->AddView(&view);
        // A refused object leaves no trace in the image: no count is taken and the views are not
        // told. The object's own cache state is changed, though, and the log gets one line.
        image->AttachDicomImage(&bad);
        EXPECT_EQ(image->GetPixelObject(), nullptr);
        EXPECT_EQ(bad.refs, 1);
        EXPECT_EQ(bad.cacheState, 2);
        EXPECT_TRUE(view.notified.empty());
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0], "CDcvImage::AttachDicomImage: Invalid image size");

        // An accepted object gets one count from the image, the image as its owner and 8-bit
        // output, and the views are told with 256.
        image->AttachDicomImage(&good);
        EXPECT_EQ(image->GetPixelObject(), &good);
        EXPECT_EQ(good.refs, 2);
        EXPECT_EQ(good.owner, image.get());
        EXPECT_EQ(good.outputBits, 8);
        EXPECT_EQ(good.valueShift, 0);
        EXPECT_EQ(view.notified, std::vector<int>{256});

        // The size is checked again on completion, since the object may have changed after it was
        // attached. While it is wrong the completion flags are not taken over, and a later call
        // with the right size still succeeds.
        good.sizeOk = false;
        image->PumpCompletion(3);
        EXPECT_EQ(image->GetCompletionFlags(), 0);
        EXPECT_EQ(log.back(), "CDcvImage::PumpCompletion: Invalid image size");
        good.sizeOk = true;
        image->PumpCompletion(3);
        EXPECT_EQ(image->GetCompletionFlags(), 3);

        // Progress is a percentage and is cut off at 100. Detaching puts it back to 0 along with
        // the count.
        image->SetDownloadProgress(140);
        EXPECT_EQ(image->GetDownloadProgress(), 100);
        image->DetachDicomImage();
        EXPECT_EQ(good.refs, 1);
        EXPECT_EQ(image->GetDownloadProgress(), 0);

        // Both slots are filled again and stay so, which leaves it to the end of the record to
        // give the two counts back.
        image->AttachDicomImage(&good);
        image->AttachSecondImage(&bad, true);  // the thumbnail slot has no size check
        EXPECT_EQ(bad.refs, 2);
        EXPECT_EQ(view.notified.back(), 512);
        // The view has to leave the list before the image ends, because the last release destroys
        // the views still listed.
        image->RemoveView(&view);
    }
    // The last release of the image lets both pixel objects go.
    EXPECT_EQ(good.refs, 1);
    EXPECT_EQ(bad.refs, 1);
    SetDicomLogSink(nullptr);
}

TEST(DcvImage, PumpsAndCompletionRate) {
    FakePump pump, other, thumbnailPump;
    FakePixels pixels;
    {
        ImagePtr image = NewImage();
        image->AddPumpCallback(nullptr);  // no image pump: nothing to forward to
        image->SetPump(&pump, false);
        image->SetPump(&thumbnailPump, true);
        EXPECT_EQ(pump.refs, 2);
        // The callback is only stored by the fake pump and counted here, so any non-null address
        // will do.
        image->AddPumpCallback(reinterpret_cast<IImagePumpCallback*>(&other));
        EXPECT_EQ(pump.callbacks.size(), 1u);
        // The image takes a count on the new pump and gives back the one on the old.
        image->SetPump(&other, false);  // replaces and releases the old one
        EXPECT_EQ(pump.refs, 1);
        EXPECT_EQ(other.refs, 2);

        EXPECT_EQ(image->GetCompletionRate(), 0.0);  // no pixels
        image->AttachDicomImage(&pixels);
        pixels.hasCache = true;
        pixels.cacheTotal = 1000;
        pixels.cacheCurrent = 250;
        other.size = 500;
        // Uncompressed data counts only when complete; the pump knows the size.
        EXPECT_EQ(image->GetCompletionRate(), 0.0);
        // Reported as lossy, the data now counts while incomplete. The pump's size is preferred as
        // the whole: 250 of 500 is 50 percent.
        image->UpdateDisplayName(2, 10.0, "Wavelet R = 10 : 1", 1);
        EXPECT_DOUBLE_EQ(image->GetCompletionRate(), 50.0);
        // Without an image pump the cache's own total is the whole: 250 of 1000 is 25 percent.
        image->ClearPump(false);
        EXPECT_EQ(other.refs, 1);
        EXPECT_DOUBLE_EQ(image->GetCompletionRate(), 25.0);
        other.size = 0;
        // With no size known from either side the rate is 0 instead of a division by zero.
        pixels.cacheTotal = 0;
        EXPECT_EQ(image->GetCompletionRate(), 0.0);
        image->DetachDicomImage();
    }
    EXPECT_EQ(thumbnailPump.refs, 1);  // released with the record
}

// Empty arguments change nothing. A name or date that is given is taken over, even over a known
// name, as OTHER shows, whereas the modality is filled in only while it is unknown.
TEST(DcvImage, DemographicsFillWhatTheObjectLacked) {
    DicomObjectInfo info = AxialRecord();
    info.patientName = "DOE^JOHN";
    ImagePtr image = ImageOf(info);
    image->ApplyDemographics("", "01.02.2020", "", "CT");
    EXPECT_EQ(image->GetStudyDate(), "01.02.2020");
    EXPECT_FALSE(image->GetPatientName().empty());
    EXPECT_EQ(image->GetModality(), kModalityCT);
    image->ApplyDemographics("OTHER", "", "", "MR");  // a known modality stays
    EXPECT_EQ(image->GetPatientName(), "OTHER");
    EXPECT_EQ(image->GetModality(), kModalityCT);
}

// A derived image finds its sources among the host's document images by instance uid and frame,
// and the link is entered on both sides. Each image keeps one link per type, so a newer link
// pushes out the older one, and the partner that lost it must drop its side too, or it would point
// to an image that no longer knows it.
TEST(DcvImage, DerivedImagesLinkToTheirSources) {
    FakeHost host;
    host.linkTypes = {{"depth", 7}, {"other", 8}};
    DicomObjectInfo sourceInfo = AxialRecord();
    sourceInfo.frameCount = 2;
    sourceInfo.modality = "CT";
    ImagePtr frame1 = ImageOf(sourceInfo, nullptr, 1);
    ImagePtr frame2 = ImageOf(sourceInfo, nullptr, 2);
    frame2->SetOrientationLetters("R", "P");
    // The setting is stored per modality, so the CT given to the source record above is needed for
    // it to apply. With the letters R and P it yields the flip state 4, which the derived image
    // should take over.
    host.Set(EImageSetting::AutoOrientLR, kModalityCT, 1);
    frame2->ComputeMammoViewFlags();
    ASSERT_EQ(frame2->GetAutoFlipState(), 4);
    // The sources have to be listed before a derived image is made, because the links are set up
    // while it is initialised.
    host.documentImages = {frame1.get(), frame2.get()};

    // Makes an image that names the source object and one of its frames; -1 stands for no frame
    // number. The \"depth\" type is the one the host knows as 7.
    auto derive = [&](int frame) {
        DicomObjectInfo info = AxialRecord();
        info.sopInstanceUid = "9.9.9";
        info.sourceImageLinks.push_back({1, "depth", "1.2.3.4", frame});
        return ImageOf(info);
    };
    ImagePtr derived = derive(2);
    ASSERT_EQ(derived->GetLinkedImages().size(), 1u);
    EXPECT_EQ(derived->GetLinkedImages()[0].image, frame2.get());
    EXPECT_EQ(derived->GetLinkedImages()[0].typeId, 7);
    EXPECT_EQ(derived->GetLinkedImages()[0].derived, 1);
    ASSERT_EQ(frame2->GetLinkedImages().size(), 1u);
    EXPECT_EQ(frame2->GetLinkedImages()[0].image, derived.get());
    // Frame 1 has the same instance uid, so only the frame number keeps it out.
    EXPECT_TRUE(frame1->GetLinkedImages().empty());
    EXPECT_EQ(derived->GetAutoFlipState(), 4);  // takes the source's orientation
    EXPECT_EQ(host.linkUses[7], 1);
    EXPECT_EQ(host.copiedFigures.size(), 1u);

    // A newer derived image of the same type replaces the link on the source.
    ImagePtr newer = derive(2);
    ASSERT_EQ(frame2->GetLinkedImages().size(), 1u);
    EXPECT_EQ(frame2->GetLinkedImages()[0].image, newer.get());
    EXPECT_TRUE(derived->GetLinkedImages().empty());

    // Emptying an image takes it off its partners' lists.
    newer->ReleaseContents();
    EXPECT_TRUE(frame2->GetLinkedImages().empty());

    // Without a frame number every frame is a source; the derived image
    // keeps one link per type, to the last, and the others forget it.
    ImagePtr allFrames = derive(-1);
    ASSERT_EQ(allFrames->GetLinkedImages().size(), 1u);
    EXPECT_EQ(allFrames->GetLinkedImages()[0].image, frame2.get());
    EXPECT_TRUE(frame1->GetLinkedImages().empty());
    // The first two derived images used one link each and the last one two, one per frame: 1 + 1 +
    // 2 = 4. Links dropped later are not subtracted.
    EXPECT_EQ(host.linkUses[7], 4);
}

// The first argument asks for the thumbnail and the callback supplies the processed copy, or null
// if there is none. A processed copy wins over the full object. The thumbnail stands in for a
// missing full object unless the host's thumbnailOnly is set; then it appears only when asked for.
TEST(DcvImage, ChoosesThePixelObjectToShow) {
    FakeHost host;
    FakePixels full, thumb, processed;
    // Rows already decoded mark an object as having something to show; the full object gets its
    // own further down.
    thumb.decodedRows = thumb.rows = 16;
    ImagePtr image = NewImage();
    auto noCopy = [] { return static_cast<IImagePixels*>(nullptr); };
    auto copy = [&] { return static_cast<IImagePixels*>(&processed); };
    EXPECT_EQ(image->ChoosePixelImage(false, noCopy), nullptr);
    image->AttachSecondImage(&thumb, false);
    EXPECT_EQ(image->ChoosePixelImage(false, noCopy), &thumb);
    host.thumbnailOnly = true;
    EXPECT_EQ(image->ChoosePixelImage(false, noCopy), nullptr);  // an incomplete full object is not shown
    EXPECT_EQ(image->ChoosePixelImage(true, noCopy), &thumb);
    image->AttachDicomImage(&full);
    EXPECT_FALSE(image->HasLightData());  // lossy and no quality reported yet
    full.decodedRows = full.rows = 16;
    EXPECT_EQ(image->ChoosePixelImage(false, noCopy), &full);
    EXPECT_EQ(image->ChoosePixelImage(false, copy), &processed);
    // A report of uncompressed data settles the quality, and from here on the image has light
    // data.
    image->UpdateDisplayName(0, 1.0, "Uncompressed", 0);
    EXPECT_TRUE(image->HasLightData());
    host.thumbnailOnly = false;
    EXPECT_EQ(image->ChoosePixelImage(false, noCopy), &full);
    EXPECT_EQ(image->ChoosePixelImage(true, noCopy), &thumb);
}

// The lossy mark the tile's icon shows: what the archive said of the
// delivered quality until the full quality is in, or the object's own
// record of lossy compression; nothing before the archive said anything.
TEST(DcvImage, LossyMarkFollowsTheDeliveredQuality) {
    struct Case {
        const char* name;
        bool sourceLossy;
        const char* text;  // nullptr: no compression reported
        int lossy;
        bool fullQuality;
        bool expected;
    } cases[] = {
        {"nothing reported", false, nullptr, 1, false, false},
        {"first wavelet stage", false, "GW10", 1, false, true},
        {"last wavelet stage", false, "GW10", 1, true, false},
        {"raw frame", false, "Raw", 0, false, false},
        {"object records lossy compression", true, "Raw", 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DicomObjectInfo info = AxialRecord();
        info.lossyCompressed = c.sourceLossy ? 1 : 0;
        ImagePtr image = NewImage();
        // The object's own record of lossy compression reaches the image here. It outlasts the
        // full quality set below, as the last row shows: its pixels lost detail before they were
        // stored.
        image->BuildLightSettings(0, 0, info);
        if (c.text) image->UpdateDisplayName(2, 10.0, c.text, c.lossy);
        if (c.fullQuality) image->SetFullQuality(1);
        EXPECT_EQ(image->IsLossy(), c.expected);
    }
}

// The full-quality fetch of a lossy image: only an image still lossy, with
// its pixels, no download under way and a source; each source fetches once,
// and one that could not start stays for the next request.
TEST(DcvImage, AFullQualityFetchStartsOnceForALossyImageAtRest) {
    // Counts every request that gets through to it, so a request turned down beforehand can be
    // told from a fetch that failed to start.
    struct CountingSource final : IFullQualitySource {
        bool Fetch(CDcvImage&) override {
            ++fetches;
            return starts;
        }
        int fetches = 0;
        bool starts = true;
    };
    struct Case {
        const char* name;
        bool lossy, pixels, pumping, source, starts;
        bool started;
        int fetches;
    } cases[] = {
        {"lossy at rest", true, true, false, true, true, true, 1},
        {"not lossy", false, true, false, true, true, false, 0},
        {"no pixels yet", true, false, false, true, true, false, 0},
        {"still downloading", true, true, true, true, true, false, 0},
        {"no source", true, true, false, false, true, false, 0},
        {"the fetch cannot start", true, true, false, true, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakePump pump;
        FakePixels pixels;
        ImagePtr image = NewImage();
        if (c.lossy) image->UpdateDisplayName(2, 10.0, "GW10", 1);
        if (c.pixels) image->AttachDicomImage(&pixels);
        // A pump in the image slot is what marks a download as under way.
        if (c.pumping) image->SetPump(&pump, false);
        auto source = std::make_shared<CountingSource>();
        source->starts = c.starts;
        if (c.source) SetFullQualitySource(image.get(), source);
        EXPECT_EQ(RequestFullQuality(*image), c.started);
        EXPECT_EQ(source->fetches, c.fetches);
        // A started source is used up; one that could not start is asked again.
        EXPECT_FALSE(RequestFullQuality(*image));
        // A started source stays at 1 fetch, one that failed is asked again and reaches 2, and the
        // rows that never got as far stay at 0.
        EXPECT_EQ(source->fetches, c.fetches * (c.starts ? 1 : 2));
        if (c.pumping) image->ClearPump(false);
    }
}

// The image state and its views' flag words: each state's rule from a
// word with every other bit set and from an empty one, then a view whose
// word does not change is not drawn again.
TEST(DcvImage, TheImageStateSetsItsViewsStateFlags) {
    // Each state first clears the bits 0x70 and then sets its own, leaving the others alone: 0xFF
    // becomes 0x8F, and with 0x30 set again 0xBF, with 0x10 0x9F. An unknown state such as -1 is
    // treated like 2 and 4.
    struct Case {
        int state;
        int fromEmpty;
        int fromFull;  // from 0xFF
    } cases[] = {
        {0, 0x30, 0xBF}, {1, 0x30, 0xBF}, {2, 0x00, 0x8F}, {3, 0x10, 0x9F}, {4, 0x00, 0x8F}, {-1, 0x00, 0x8F},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("state " + std::to_string(c.state));
        EXPECT_EQ(CDcvImage::StateFlagsFor(c.state, 0), c.fromEmpty);
        EXPECT_EQ(CDcvImage::StateFlagsFor(c.state, 0xFF), c.fromFull);
    }
    FakeView a, b;
    // This is already the word state 1 gives, so the first refresh has nothing to change in this
    // view.
    b.stateFlags = 0x30;
    ImagePtr image = NewImage();
    EXPECT_EQ(image->GetImageState(), 4) << "a new image's state";
    image->AddView(&a);
    image->AddView(&b);
    EXPECT_EQ(image->RefreshImageState(1), 1) << "only the view whose word changed";
    EXPECT_EQ(image->GetImageState(), 1);
    EXPECT_EQ(a.stateFlags, 0x30);
    EXPECT_EQ(b.stateFlags, 0x30);
    EXPECT_EQ(a.invalidated, 1);
    EXPECT_EQ(b.invalidated, 0);
    // Both words go from 0x30 to 0x10, so both views are drawn again and counted.
    EXPECT_EQ(image->RefreshImageState(3), 2);
    EXPECT_EQ(a.stateFlags, 0x10);
    EXPECT_EQ(image->RefreshImageState(3), 0) << "the same state again draws nothing";
    EXPECT_EQ(image->RefreshImageState(2), 2);
    EXPECT_EQ(a.stateFlags | b.stateFlags, 0);
    image->RemoveView(&a);
    image->RemoveView(&b);
}

// The ratio of the last transfer is kept, also when the text shown stays.
TEST(DcvImage, KeepsTheLatestCompressionRatio) {
    ImagePtr image = NewImage();
    EXPECT_LT(image->GetCompressionRatio(), 0.0) << "unknown at first";
    image->UpdateDisplayName(2, 10.0, "GW10", 1);
    EXPECT_DOUBLE_EQ(image->GetCompressionRatio(), 10.0);
    // Only the ratio differs from the call before; an early return for an unchanged text would
    // leave it at 10.
    image->UpdateDisplayName(2, 4.0, "GW10", 1);
    EXPECT_DOUBLE_EQ(image->GetCompressionRatio(), 4.0);
}

// While batching is on, the flags are gathered into one word instead of being sent: 1 | 2 | 256 =
// 259.
TEST(DcvImage, BatchedNotificationsReachTheViewsOnce) {
    FakeHost host;
    FakeView view;
    ImagePtr image = NewImage();
    image->AddView(&view);
    image->SetBatchNotification(true);
    image->InvalidateViews(1);
    image->InvalidateViews(2);
    image->InvalidateViews(256);
    EXPECT_TRUE(view.notified.empty());
    // Taking the word clears it and also ends the batch, so passing it back in reaches the view at
    // once instead of being gathered again.
    const int pending = image->TakePendingNotification();
    image->InvalidateViews(pending);
    EXPECT_EQ(view.notified, std::vector<int>{259});
    EXPECT_EQ(host.refreshCounter, 1);
    EXPECT_EQ(host.batchEnds, 1);
    EXPECT_EQ(image->TakePendingNotification(), 0);
    image->RemoveView(&view);
}

TEST(DcvImage, ViewOperationsSkipViewsOutsideImagePanels) {
    FakeView stack(3), other(9), list(11), hidden(3, false);
    ImagePtr image = NewImage();
    for (FakeView* v : {&stack, &other, &list, &hidden}) image->AddView(v);
    image->InvalidateViewWindows();
    EXPECT_EQ(stack.invalidated, 1);
    EXPECT_EQ(other.invalidated, 1);
    EXPECT_EQ(list.invalidated, 0);
    EXPECT_EQ(hidden.invalidated, 0);

    image->ChangeReportReferences(1);
    // Views are refreshed only when the count leaves or reaches zero: 0 to 1 does, 1 to 2 does
    // not, and 2 to 0 does again. That makes two refreshes for three changes.
    image->ChangeReportReferences(1);  // no crossing of zero
    image->ChangeReportReferences(-2);
    EXPECT_EQ(stack.modifiedRefreshed, 2);
    EXPECT_EQ(other.modifiedRefreshed, 0);
    for (FakeView* v : {&stack, &other, &list, &hidden}) image->RemoveView(v);
}

TEST(DcvImage, LastReleaseEmptiesTheRecordAndItsViews) {
    FakeHost host;
    FakeGroup group;
    FakeView view;
    DicomObjectInfo info = AxialRecord();
    // A plain pointer is used here so that the test gives back each count itself.
    CDcvImage* image = new CDcvImage();
    image->InitFromObject(&group, "obj", info);
    view.image = image;
    image->AddView(&view);
    image->AddRef();  // a pump's count
    image->Release();
    EXPECT_EQ(group.forgotten, 0);
    EXPECT_FALSE(view.destroyed);
    // This was the last count. The image is gone afterwards, so the checks below look only at the
    // fakes: group and host were each told once, and the view was destroyed.
    image->Release();  // the group's count: the record goes
    EXPECT_EQ(group.forgotten, 1);
    EXPECT_EQ(host.forgotten, 1);
    EXPECT_TRUE(view.destroyed);
}

// Emptying the contents does not end the record, so it must still answer: the \"Initial\" setting
// exists with width 0 and the texts are back at their starting values.
TEST(DcvImage, ReusedRecordStillAnswersItsFixedSettings) {
    DicomObjectInfo info = AxialRecord();
    ImagePtr image = ImageOf(info);
    image->ReleaseContents();
    ASSERT_NE(image->FindLightSetting("Initial"), nullptr);
    EXPECT_EQ(image->FindLightSetting("Initial")->width, 0);
    EXPECT_EQ(image->GetCompressionText(), "Empty");
    EXPECT_EQ(image->GetSopInstanceUid(), "");
}

TEST(DcvImage, ViewListIsSafeAcrossThreadsAndLocksAreIndependent) {
    ImagePtr image = NewImage();
    FakeView steady;
    image->AddView(&steady);
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    // The views are made before the threads start, so their addresses stay put, and each thread
    // adds and removes only its own.
    std::vector<FakeView> views(4);
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                image->AddView(&views[static_cast<size_t>(t)]);
                image->RemoveView(&views[static_cast<size_t>(t)]);
            }
        });
    }
    std::thread notifier([&] {
        // The body runs at least once, so the steady view is invalidated even if the workers
        // finish before this thread gets going.
        do {
            image->InvalidateViewWindows();
        } while (!stop);
    });
    for (auto& w : workers) w.join();
    // Set only after the workers are done, so the notifier keeps walking the list for as long as
    // it is being changed.
    stop = true;
    notifier.join();
    // Every add was matched by a remove, which leaves only the steady view.
    EXPECT_EQ(image->GetViewCount(), 1u);
    EXPECT_GT(steady.invalidated, 0);

    // A worker holding the view lock blocks neither the render lock nor the
    // processed-copy lock, and the view lock is held against other threads.
    image->GetViewLock().Lock();
    bool renderFree = false, copiesFree = false, viewBusy = false;
    // The tries come from a second thread, as the holder itself might be let in again. Each lock
    // obtained is given back by the thread that took it.
    std::thread other([&] {
        renderFree = image->GetRenderLock().TryLock();
        if (renderFree) image->GetRenderLock().Unlock();
        copiesFree = image->GetProcessedCopyLock().TryLock();
        if (copiesFree) image->GetProcessedCopyLock().Unlock();
        viewBusy = !image->GetViewLock().TryLock();
        if (!viewBusy) image->GetViewLock().Unlock();
    });
    other.join();
    // Released only after the join, so the view lock was held during all three tries.
    image->GetViewLock().Unlock();
    EXPECT_TRUE(renderFree);
    EXPECT_TRUE(copiesFree);
    EXPECT_TRUE(viewBusy);
    image->RemoveView(&steady);
}

}  // namespace
