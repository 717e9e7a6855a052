// qv_make_samples FOLDER: writes the bundled sample study (synthetic images,
// a CAD report, a presentation state and the DICOMDIR) into FOLDER.

#include <cstdio>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include "tools/SampleStudy.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qv_make_samples FOLDER\n");
        return 2;
    }
    // The toolkit reports every file it adds to the DICOMDIR; warnings are enough.
    OFLog::configure(OFLogger::WARN_LOG_LEVEL);
    const SSampleStudy study = WriteSampleStudy(argv[1]);
    if (!study.error.empty()) {
        std::fprintf(stderr, "qv_make_samples: %s\n", study.error.c_str());
        return 1;
    }
    std::printf("qv_make_samples: %zu objects and DICOMDIR in %s\n", study.files.size(), argv[1]);
    return 0;
}
