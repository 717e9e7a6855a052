// Study-information texts: the reader takes any text apart into blocks and
// objects; a block written again from what was read reads back the same, and
// an object's file is a path inside its folder only when the path rules
// accept it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "disc/DiscPaths.h"
#include "disc/StudyInfoText.h"
#include "FuzzBytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const SStudyInformationBlock& read : ReadStudyInformation(text)) {
        for (const CObjectData& o : read.objects) {
            // A file the path rules accept has only plain components.
            for (const std::string& part : SafeFileIdComponents(o.file))
                fuzz::Check(!part.empty() && part != ".." && part != "." && part.find('/') == std::string::npos &&
                            part.find('\\') == std::string::npos);
        }
        // What the writer makes of a block reads back the same, again and again.
        const auto once = ReadStudyInformation(WriteStudyInformationBlock(read));
        fuzz::Check(once.size() == 1);
        const auto twice = ReadStudyInformation(WriteStudyInformationBlock(once[0]));
        fuzz::Check(twice.size() == 1);
        const SStudyInformationBlock& a = once[0];
        const SStudyInformationBlock& b = twice[0];
        fuzz::Check(b.studyUid == a.studyUid && b.path == a.path && b.packagePath == a.packagePath &&
                    b.patientName == a.patientName && b.modality == a.modality && b.objectCount == a.objectCount);
        fuzz::Check(a.objects.size() == read.objects.size() && b.objects.size() == a.objects.size());
        for (size_t i = 0; i < b.objects.size(); ++i)
            fuzz::Check(b.objects[i].file == a.objects[i].file && b.objects[i].uid == a.objects[i].uid &&
                        b.objects[i].type == a.objects[i].type);
    }
    return 0;
}
