/*
 * Copies what the templates may mention from a study into an SSpeechStudy: fields under their
 * tags, counts and modality texts. Values of the first image are not copied but looked up later
 * through a function.
 */
#include "reports/dictation/SpeechStudy.h"

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"

SSpeechStudy SpeechStudyOf(CDcvStudy& study) {
    SSpeechStudy values;
    values.fields = {
        {0x00080050, study.accessionNumber},       {0x00200010, study.studyId},
        {0x00080020, study.GetStudyDate()},        {0x00080030, study.GetStudyTimes()},
        {0x00080060, study.GetModalityText()},     {0x00081030, study.GetStudyDescription()},
        {0x00180015, study.GetBodyParts()},        {0x00100010, study.GetPatientName()},
        {0x00100020, study.patientId},             {0x00100030, study.birthDate},
        {0x00100040, study.sex},                   {0x00080080, study.institution},
        {0x00080090, study.referringPhysician},
    };
    values.imageObjects = study.GetImageObjectCount();
    values.attachments = study.GetAttachmentCount();
    int images = 0;
    study.ForEachGroup([&](CDcvGroup* group) { images += group->GetImageCount(); });
    values.images = images;
    values.modalitiesInStudy = study.GetModalitiesText();
    values.modalityValues = values.modalitiesInStudy;
    // The other modalities are appended with the DICOM value separator, so "CT" with others "MR"
    // and "" gives "CT\MR".
    for (const std::string& modality : study.otherModalities)
        if (!modality.empty()) values.modalityValues += "\\" + modality;
    CDcvGroup* first = study.GetGroupByIndex(0, false);
    CDcvImage* image = first && first->GetImageCount() > 0 ? first->GetImage(0) : nullptr;
    values.hasImage = image != nullptr;
    // The function holds a bare pointer to the image, so it must not be called once that image is
    // gone. Without an image it stays empty.
    if (image)
        values.imageValue = [image](uint16_t group, uint16_t element, bool raw) -> std::optional<std::string> {
            // Group 0x0010 and element 0x0020 give 0x00100020, the same form as the field keys
            // above.
            const uint32_t tag = uint32_t(group) << 16 | element;
            std::string text;
            if (raw ? image->GetTagRawString(tag, text) : image->GetTagString(tag, text)) return text;
            return std::nullopt;
        };
    return values;
}
