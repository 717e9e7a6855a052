#pragma once
// Discs the disc tests make: DICOMDIRs written record by record with the
// toolkit (so a test can give a record any value, a damaged one included),
// and small DICOM objects written into the disc folder.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdicdir.h>
#include <dcmtk/dcmdata/dcdirrec.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace discfix {

namespace fs = std::filesystem;

// A folder of its own under the temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "qvdisc-test-XXXXXX").string();
        path = mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

using Fields = std::vector<std::pair<DcmTagKey, std::string>>;

inline DcmDirectoryRecord* AddRecord(DcmDirectoryRecord* parent, E_DirRecType type, const Fields& fields) {
    auto* record = new DcmDirectoryRecord(type, nullptr, OFFilename());
    for (const auto& [tag, value] : fields) record->putAndInsertString(tag, value.c_str());
    parent->insertSub(record);
    return record;
}

// A DICOMDIR made of records; `build` adds patient records under the root.
template <class Build>
inline void WriteDicomDir(const fs::path& file, Build build) {
    std::error_code ec;
    fs::remove(file, ec);
    DcmDicomDir dir(file.c_str(), "QVTEST");
    build(&dir.getRootRecord());
    dir.write(EXS_LittleEndianExplicit, EET_UndefinedLength, EGL_withoutGL);
}

inline void WriteFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

}  // namespace discfix
