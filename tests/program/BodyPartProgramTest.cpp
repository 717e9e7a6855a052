// The body-part list of the user's profile in the running viewer: loaded with
// the profile at sign-in, it gives the series and studies the archive sends
// their body-part classes (which choose, among others, the slice order the
// series' order key asks for).

#include <dcmtk/config/osconfig.h>

#include <string>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "documents/DicomDoc.h"
#include "server/BodyPartList.h"
#include "tests/program/ProgramTestSupport.h"

using namespace program_test;

// The same "CHEST" series is a head or a body as the profile's list says; a
// head's slices order from the feet up, every other class's from the head down.
TEST_F(ArchiveProgramTest, TheProfilesBodyPartListGivesTheSeriesItsClass) {
    const struct {
        const char* part;
        int32_t code;
        int axialOrdering;
    } cases[] = {{"Head", kBodyPartHead, 1}, {"body", kBodyPartBody, 2}, {"leg", kBodyPartUnknown, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        const std::string launch = LaunchFile(std::string("study-") + c.part + ".qvs");
        int code = -1, images = 0, descriptionCode = -1, ordering = -1;
        SViewerHooks hooks;
        hooks.atStart = [&](CProgram& program) {
            // The archive's copy of the user's profile holds the list; the
            // viewer reads it when it signs in.
            CQVApp& app = program.App();
            app.Settings().SetXML(kBodyPartsSetting,
                                  "<BodyPartList><BodyParts><Data><Name>chest</Name><Part>" + std::string(c.part) +
                                      "</Part></Data></BodyParts><BodyPartDescriptions><Data><Name>Sample</Name>"
                                      "<Part>other</Part></Data></BodyPartDescriptions></BodyPartList>",
                                  false);
            Archive().SetUserProfile(app.Settings().SaveProfile());
            EXPECT_EQ(app.LoadUserProfile(kProfileBuiltIn), 0);
            EXPECT_TRUE(program.ExecuteDdeCommand("[open(\"" + launch + "\")]"));
        };
        hooks.onLoaded = [&](CProgram&, CDicomDoc& document) {
            for (CDcvStudy* study : document.Studies()) {
                descriptionCode = study->GetBodyPartCode();
                for (CDcvGroup* group : study->Groups()) {
                    if (group->IsVirtual() || group->GetBodyPartText() != "CHEST") continue;
                    const auto& list = group->GetImages();
                    if (list.size() < 2) continue;
                    code = group->GetBodyPartCode();
                    images = static_cast<int>(list.size());
                    ordering = group->GetAxialOrdering();
                }
            }
            return true;
        };
        const SViewerRun run = RunViewer({}, EUntil::Loaded, {}, hooks);
        ASSERT_FALSE(run.timedOut) << run.AllMessages();
        ASSERT_TRUE(run.loaded) << run.AllMessages();
        ASSERT_GE(images, 2) << "the sample study has an axial chest series";
        EXPECT_EQ(code, c.code) << "the series' class comes from the profile's list";
        EXPECT_EQ(ordering, c.axialOrdering);
        EXPECT_EQ(descriptionCode, kBodyPartOther) << "the study's description word is in the list";
    }
}
