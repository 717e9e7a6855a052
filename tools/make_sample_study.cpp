// qv_make_samples FOLDER: writes the bundled sample study (synthetic images,
// a CAD report, a presentation state and the DICOMDIR) into FOLDER.
// qv_make_samples --ct-slices N FOLDER: writes a CT-only study of N slices
// instead, for measuring large series.
// qv_make_samples --prior FOLDER: writes the sample patient's prior study.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/oflog.h>

#include "tools/SampleStudy.h"

int main(int argc, char** argv) {
    int slices = 0;
    const bool prior = argc == 3 && std::string(argv[1]) == "--prior";
    if (argc == 4 && std::string(argv[1]) == "--ct-slices") {
        char* end = nullptr;
        const long n = std::strtol(argv[2], &end, 10);
        slices = (end && *end == 0 && n > 0 && n <= 9999) ? static_cast<int>(n) : -1;
    }
    if ((argc != 2 && argc != 4 && !prior) || (argc == 4 && slices <= 0)) {
        std::fprintf(stderr,
                     "usage: qv_make_samples FOLDER\n       qv_make_samples --ct-slices N FOLDER   (N from 1 to 9999)\n"
                     "       qv_make_samples --prior FOLDER   (the sample patient's prior study)\n");
        return 2;
    }
    // The toolkit reports every file it adds to the DICOMDIR; warnings are enough.
    OFLog::configure(OFLogger::WARN_LOG_LEVEL);
    const char* folder = argv[argc - 1];
    const SSampleStudy study = prior        ? WriteSamplePrior(folder)
                               : slices > 0 ? WriteSampleCT(folder, slices)
                                            : WriteSampleStudy(folder);
    if (!study.error.empty()) {
        std::fprintf(stderr, "qv_make_samples: %s\n", study.error.c_str());
        return 1;
    }
    std::printf("qv_make_samples: %zu objects and DICOMDIR in %s\n", study.files.size(), folder);
    return 0;
}
