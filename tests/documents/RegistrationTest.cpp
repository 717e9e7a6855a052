// Spatial registrations: read from registration objects made with DCMTK,
// completed with inverses and direct paths, and checked point by point
// against the product of the matrices.
#include <gtest/gtest.h>

#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/oflog/oflog.h>

#include "DocumentDoubles.h"
#include "DocumentTestSupport.h"
#include "dicom/QVPrivateBlock.h"
#include "documents/DicomDoc.h"
#include "documents/MultiDicomDocManager.h"
#include "documents/SpatialRegistration.h"

namespace {

// The root of the identifiers here: frames, series, images and registration objects extend it with
// their own suffix, so everything is filed under one study.
const std::string kStudy = "1.2.826.0.1.3680043.10.1217.5";
const std::string kFrameA = "1.2.826.0.1.3680043.10.1217.5.100";
const std::string kFrameB = "1.2.826.0.1.3680043.10.1217.5.200";
const std::string kFrameC = "1.2.826.0.1.3680043.10.1217.5.300";

using Matrix = std::array<double, 16>;
// Both matrices are stored row by row with the translation as the fourth value of a row. As a
// check, kRigid takes (3, -7, 11) to (17, -2, 13): 7 + 10, 3 - 5 and 11 + 2.
const Matrix kRigid = {0, -1, 0, 10, 1, 0, 0, -5, 0, 0, 1, 2, 0, 0, 0, 1};    // 90 degrees about z, shifted
const Matrix kAffine = {2, 0, 0, 1, 0, 1.5, 0, 0, 0, 0.5, 1, 3, 0, 0, 0, 1};  // scale and shear

// DICOM separates the values of one attribute with a backslash; the test for empty text keeps one
// from leading. std::to_string writes six decimals (1.5 becomes 1.500000), so a matrix with finer
// values would be rounded before it reaches the reader.
std::string MatrixText(const Matrix& m) {
    std::string text;
    for (double v : m) text += (text.empty() ? "" : "\\") + std::to_string(v);
    return text;
}

// A registration object in frame `to` that registers `from` (image `instance`) with `matrix`.
std::unique_ptr<DcmFileFormat> MakeRegistration(const std::string& uid, const std::string& to, const std::string& from,
                                                const std::string& instance, const Matrix& matrix,
                                                const std::string& type) {
    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset* d = file->getDataset();
    // The Spatial Registration Storage class, the kind of object that carries matrices and no
    // deformation grid.
    d->putAndInsertString(DCM_SOPClassUID, "1.2.840.10008.5.1.4.1.1.66.1");
    d->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
    d->putAndInsertString(DCM_StudyInstanceUID, kStudy.c_str());
    // The series is derived from the object's own identifier, so registrations with different
    // identifiers land in separate series of the same study.
    d->putAndInsertString(DCM_SeriesInstanceUID, (uid + ".1").c_str());
    d->putAndInsertString(DCM_Modality, "REG");
    // The frame at the top level is the target of the mapping; the frame inside the sequence item
    // below is the source. Swapping the two would register the opposite direction.
    d->putAndInsertString(DCM_FrameOfReferenceUID, to.c_str());
    DcmItem* item = nullptr;
    // Item number -2 makes DCMTK append a new item, creating the sequence if it is absent. The
    // item belongs to the dataset, so the raw pointers here are never deleted.
    d->findOrCreateSequenceItem(DCM_RegistrationSequence, item, -2);
    item->putAndInsertString(DCM_FrameOfReferenceUID, from.c_str());
    DcmItem* ref = nullptr;
    item->findOrCreateSequenceItem(DCM_ReferencedImageSequence, ref, -2);
    ref->putAndInsertString(DCM_ReferencedSOPClassUID, "1.2.840.10008.5.1.4.1.1.2");
    ref->putAndInsertString(DCM_ReferencedSOPInstanceUID, instance.c_str());
    DcmItem* mreg = nullptr;
    // The matrix sits two sequences below the registration item: a matrix registration item holds
    // the matrix sequence, whose items carry the sixteen values and their type.
    item->findOrCreateSequenceItem(DCM_MatrixRegistrationSequence, mreg, -2);
    DcmItem* m = nullptr;
    mreg->findOrCreateSequenceItem(DCM_MatrixSequence, m, -2);
    m->putAndInsertString(DCM_FrameOfReferenceTransformationMatrix, MatrixText(matrix).c_str());
    m->putAndInsertString(DCM_FrameOfReferenceTransformationMatrixType, type.c_str());
    return file;
}

// Reference calculation that does not use the code under test. It leaves out the bottom row, so it
// holds only for matrices whose last row is 0, 0, 0, 1, as here.
std::array<double, 3> Apply(const Matrix& m, const std::array<double, 3>& p) {
    std::array<double, 3> r{};
    for (int i = 0; i < 3; ++i) r[i] = m[i * 4] * p[0] + m[i * 4 + 1] * p[1] + m[i * 4 + 2] * p[2] + m[i * 4 + 3];
    return r;
}

// Gives each of the three frames one image in a series of its own. Instance(1), (2) and (3) lie in
// frames A, B and C, so the image a registration refers to must be picked to match its source
// frame.
class RegistrationTest : public ::testing::Test, protected TRecordingDocuments<> {
protected:
    void SetUp() override {
        OFLog::configure(OFLogger::FATAL_LOG_LEVEL);
        RegisterQVPrivateDictionary();
        doc = manager.CreateDocument();
        // Assigned before the first ASSERT in the loop: googletest runs TearDown even after a
        // fatal failure in SetUp, and TearDown releases this pointer.
        pump = new CDicomPump();
        pump->document = doc;
        int n = 0;
        for (const std::string& frame : {kFrameA, kFrameB, kFrameC}) {
            ++n;
            auto image = MakeImageObject(kStudy, kStudy + ".9" + std::to_string(n), Instance(n), frame);
            ASSERT_EQ(ImportObject(*pump, *image, "IMG" + std::to_string(n)), 0);
        }
    }
    void TearDown() override { pump->Release(); }
    static std::string Instance(int n) { return kStudy + ".1" + std::to_string(n); }

    CDicomDoc* doc = nullptr;
    CDicomPump* pump = nullptr;
};

}  // namespace

TEST_F(RegistrationTest, ObjectsAreReadAndTheSetIsClosedUnderInverseAndProduct) {
    auto ab = MakeRegistration(kStudy + ".501", kFrameB, kFrameA, Instance(1), kRigid, "RIGID");
    auto bc = MakeRegistration(kStudy + ".502", kFrameC, kFrameB, Instance(2), kAffine, "AFFINE");
    ASSERT_EQ(ImportObject(*pump, *ab, "REG1"), 0);
    ASSERT_EQ(ImportObject(*pump, *bc, "REG2"), 0);
    ASSERT_EQ(doc->RegistrationCount(), 2u);
    ASSERT_EQ(doc->RegistrationSets().size(), 1u) << "B joins both registrations into one set";
    // Importing alone derives nothing: A to C is missing until the registrations are resolved,
    // even with user registrations accepted.
    EXPECT_FALSE(doc->HasSpatialRegistration(kFrameA, kFrameC, true));

    EXPECT_TRUE(doc->ResolveSpatialRegistrations());
    const std::array<double, 3> p = {3, -7, 11};
    const CSpatialRegistration* ac = doc->FindSpatialRegistration(kFrameA, kFrameC);
    ASSERT_NE(ac, nullptr);
    EXPECT_EQ(ac->kind, CSpatialRegistration::kMatrices);
    // Two matrix steps are folded into one product matrix instead of being kept as a list of two.
    EXPECT_EQ(ac->matrices.size(), 1u);
    EXPECT_EQ(ac->matrices[0].type, 2) << "the largest type of the inputs";
    // The step from A to B is applied first, so kAffine stands on the outside. The point (3, -7,
    // 11) becomes (17, -2, 13) in B and then (35, -3, 15) in C; the reverse order would give
    // another point.
    const auto expected = Apply(kAffine, Apply(kRigid, p));
    const auto got = ac->TransformPoint(p);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], expected[i], 1e-9);

    // Every ordered pair of the three frames is now registered directly, and
    // a round trip through an inverse comes back to the point.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {kFrameA, kFrameB}, {kFrameB, kFrameA}, {kFrameB, kFrameC}, {kFrameC, kFrameB}, {kFrameA, kFrameC},
             {kFrameC, kFrameA}}) {
        EXPECT_TRUE(doc->HasSpatialRegistration(from, to, false)) << from << " -> " << to;
        const CSpatialRegistration* there = doc->FindSpatialRegistration(from, to);
        const CSpatialRegistration* back = doc->FindSpatialRegistration(to, from);
        ASSERT_TRUE(there && back);
        const auto round = back->TransformPoint(there->TransformPoint(p));
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(round[i], p[i], 1e-9);
    }
    EXPECT_TRUE(manager.HasSpatialRegistration(kFrameA, kFrameA) == false) << "no current document";
    // A frame counts as registered to itself without any entry, whereas the manager above answers
    // false for the same pair. An empty frame identifier matches nothing.
    EXPECT_TRUE(doc->HasSpatialRegistration(kFrameA, kFrameA, false));
    EXPECT_FALSE(doc->HasSpatialRegistration("", kFrameA, true));
}

TEST_F(RegistrationTest, UnknownMatrixTypesAndDuplicatesAddNothing) {
    EXPECT_EQ(MatrixTypeFromText("RIGID"), 0);
    EXPECT_EQ(MatrixTypeFromText("RIGID_SCALE"), 1);
    EXPECT_EQ(MatrixTypeFromText("AFFINE"), 2);
    // The text must match exactly: a change of case or a trailing space gives -1, the value for an
    // unknown type.
    EXPECT_EQ(MatrixTypeFromText("rigid"), -1);
    EXPECT_EQ(MatrixTypeFromText("RIGID "), -1);
    auto lower = MakeRegistration(kStudy + ".601", kFrameB, kFrameA, Instance(1), kRigid, "rigid");
    ASSERT_EQ(ImportObject(*pump, *lower, "REG3"), 0);
    // The object is still registered between its two frames; only the matrix with the unknown type
    // is left out, so the entry exists with no matrices.
    ASSERT_EQ(doc->RegistrationCount(), 1u);
    EXPECT_TRUE(doc->FindSpatialRegistration(kFrameA, kFrameB)->matrices.empty()) << "the lower-case matrix is skipped";
    ASSERT_EQ(ImportObject(*pump, *lower, "REG3"), 0);
    EXPECT_EQ(doc->RegistrationCount(), 1u) << "the same registration again is a duplicate";
    // Source equal to target creates nothing.
    auto self = MakeRegistration(kStudy + ".602", kFrameA, kFrameA, Instance(1), kRigid, "RIGID");
    // The import itself succeeds with 0 although no registration comes of it, so the count is what
    // shows that the object was passed over.
    ASSERT_EQ(ImportObject(*pump, *self, "REG4"), 0);
    EXPECT_EQ(doc->RegistrationCount(), 1u);
}

TEST_F(RegistrationTest, DeformableStepsChainAndUserRegistrationsReplaceOnlyTheirOwn) {
    // Built by hand because MakeRegistration writes only matrices. The grid stays empty, as this
    // test looks at how steps are combined and maps no point through them.
    auto deformable = std::make_unique<CSpatialRegistration>();
    deformable->kind = CSpatialRegistration::kDeformable;
    deformable->sourceFrame = kFrameA;
    deformable->targetFrame = kFrameB;
    deformable->imagesFrame = kFrameB;
    deformable->grid = std::make_unique<SRegistrationGrid>();
    doc->AddSpatialRegistration(std::move(deformable), false);
    auto rigid = std::make_unique<CSpatialRegistration>();
    rigid->kind = CSpatialRegistration::kMatrices;
    rigid->sourceFrame = rigid->imagesFrame = kFrameB;
    rigid->targetFrame = kFrameC;
    // Type 0 is what MatrixTypeFromText gives for RIGID.
    rigid->matrices.push_back({kRigid, 0});
    doc->AddSpatialRegistration(std::move(rigid), false);
    doc->ResolveSpatialRegistrations();
    EXPECT_EQ(doc->FindSpatialRegistration(kFrameB, kFrameA), nullptr) << "no inverse of a deformable step";
    const CSpatialRegistration* chain = doc->FindSpatialRegistration(kFrameA, kFrameC);
    ASSERT_NE(chain, nullptr);
    // A deformable step cannot be multiplied into a matrix, so the path from A to C keeps both
    // steps, A to B and B to C, as a chain of two.
    EXPECT_EQ(chain->kind, CSpatialRegistration::kChain);
    EXPECT_EQ(chain->chain.size(), 2u);

    // A user registration never replaces a DICOM one of the same frames.
    auto user = std::make_unique<CSpatialRegistration>();
    user->kind = CSpatialRegistration::kNone;
    user->sourceFrame = user->imagesFrame = kFrameB;
    user->targetFrame = kFrameC;
    user->user = true;
    doc->AddSpatialRegistration(std::move(user), true);
    EXPECT_FALSE(doc->FindSpatialRegistration(kFrameB, kFrameC)->user);

    // Between new frames, a second user registration replaces the first.
    const std::string x = "9.1", y = "9.2";
    // The two rounds differ only in kind, so the kind found afterwards tells which registration
    // was kept: the second, kMatrices.
    for (int kind : {CSpatialRegistration::kNone, CSpatialRegistration::kMatrices}) {
        auto r = std::make_unique<CSpatialRegistration>();
        r->kind = kind;
        r->sourceFrame = r->imagesFrame = x;
        r->targetFrame = y;
        r->user = true;
        doc->AddSpatialRegistration(std::move(r), true);
    }
    ASSERT_NE(doc->FindSpatialRegistration(x, y), nullptr);
    EXPECT_EQ(doc->FindSpatialRegistration(x, y)->kind, CSpatialRegistration::kMatrices);
    EXPECT_TRUE(doc->HasSpatialRegistration(x, y, true));
    EXPECT_FALSE(doc->HasSpatialRegistration(x, y, false)) << "user registrations only when accepted";
    // One set holds frames A, B and C, the other 9.1 and 9.2, since no registration links them
    // yet.
    EXPECT_EQ(doc->RegistrationSets().size(), 2u);

    // A registration joining the two sets merges them; the reset removes the user's.
    auto join = std::make_unique<CSpatialRegistration>();
    // Added as a DICOM registration, not a user one, so it must outlive the reset below while the
    // entry from 9.1 to 9.2 goes.
    join->kind = CSpatialRegistration::kNone;
    join->sourceFrame = join->imagesFrame = kFrameC;
    join->targetFrame = x;
    doc->AddSpatialRegistration(std::move(join), false);
    EXPECT_EQ(doc->RegistrationSets().size(), 1u);
    // The reset asks the host first. Cancel must return false and leave the user's registration in
    // place; only OK removes it.
    host.okCancelAnswer = IDocumentHost::IDCANCEL;
    EXPECT_FALSE(doc->ResetUserRegistrations());
    EXPECT_NE(doc->FindSpatialRegistration(x, y), nullptr);
    host.okCancelAnswer = IDocumentHost::IDOK;
    EXPECT_TRUE(doc->ResetUserRegistrations());
    EXPECT_EQ(doc->FindSpatialRegistration(x, y), nullptr);
    EXPECT_NE(doc->FindSpatialRegistration(kFrameC, x), nullptr);
}

// A registration object written to a file by DCMTK and read back keeps its
// translation: a point of frame A lands 22 mm along x in frame B, and the
// inverse the document adds brings it back.
TEST_F(RegistrationTest, AStoredTranslationIsKeptThereAndBack) {
    const Matrix shift = {1, 0, 0, 22, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const std::string path = ::testing::TempDir() + "registration_shift.dcm";
    ASSERT_TRUE(MakeRegistration(kStudy + ".601", kFrameB, kFrameA, Instance(1), shift, "RIGID")
                    ->saveFile(path.c_str(), EXS_LittleEndianExplicit)
                    .good());
    // Loaded into a separate object, so the values checked have been through the file and are not
    // those still in memory from writing it.
    DcmFileFormat stored;
    ASSERT_TRUE(stored.loadFile(path.c_str()).good());
    ASSERT_EQ(ImportObject(*pump, stored, "REG1"), 0);
    ASSERT_TRUE(doc->ResolveSpatialRegistrations());
    const CSpatialRegistration* there = doc->FindSpatialRegistration(kFrameA, kFrameB);
    const CSpatialRegistration* back = doc->FindSpatialRegistration(kFrameB, kFrameA);
    ASSERT_TRUE(there != nullptr && back != nullptr);
    const std::array<double, 3> origin{0, 0, 0}, moved = there->TransformPoint(origin);
    EXPECT_NEAR(moved[0], 22, 1e-9);
    EXPECT_NEAR(moved[1], 0, 1e-9);
    EXPECT_NEAR(moved[2], 0, 1e-9);
    // The inverse has to subtract the shift, taking (22, 0, 0) back to the origin. An inverse that
    // lost the translation would leave the point at 22.
    const std::array<double, 3> home = back->TransformPoint(std::array<double, 3>{22, 0, 0});
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(home[i], 0, 1e-9) << "axis " << i;
    std::remove(path.c_str());
}
