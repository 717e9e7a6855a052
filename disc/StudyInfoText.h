#pragma once
// The study-information text: how the study manager hands the studies the
// user chose to the document. One block per study of "#key: value" lines
// ending in "#end"; the blocks of the chosen studies are joined.
//
// The format has no escaping, so the writer puts no control character into a
// value (each becomes a blank): a line feed in a DICOMDIR value would
// otherwise start a line of its own, such as an "#obj:" that names any file.

#include <string>
#include <vector>

// One object of a study: 0 image, 1 structured report, 2 presentation state,
// 3 extra file found beside the images.
struct CObjectData {
    int type = 0;
    std::string uid;
    std::string file;  // file ID relative to the DICOMDIR folder, "\" between components
};

struct SStudyInformationBlock {
    std::string patientName;
    std::string patientId;
    std::string date;
    std::string time;
    std::string accessionNumber;
    std::string description;
    std::string packagePath;  // "kesto": DICOMDIR folder + package file ID, or empty
    std::string studyUid;
    std::string modality;
    std::string path;  // the DICOMDIR folder, with its trailing "/"
    int objectCount = 0;  // as read ("objcount"); the writer writes objects.size()
    std::vector<CObjectData> objects;
};

// The block of one study, in the order of its lines.
std::string WriteStudyInformationBlock(const SStudyInformationBlock& block);

// The blocks of a text by the reading rules: lines split at line feeds, "#key:
// value", keys exact, values trimmed of blanks, tabs and line ends, "end" or
// the end of the text closing a block, an object complete at its "obj" line.
// A text that ends after the last "#end" gives no further block.
std::vector<SStudyInformationBlock> ReadStudyInformation(const std::string& text);
