// Layout texts are stored with documents and sent by collaboration peers: a
// headless collection over two monitors must apply any of them without a
// crash, and the layout it writes back must apply and write the same again.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzLayout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    SFuzzGrid& grid = ReusedFuzzGrid();
    grid.collection.ApplyLayoutText(input, nullptr);
    if (grid.collection.GetVirtualHPCount() < 1) std::abort();
    for (int mode : {0, 1}) {
        std::string written;
        grid.collection.GetLayoutText(written, mode);
        grid.collection.ApplyLayoutText(written, nullptr);
        std::string again;
        grid.collection.GetLayoutText(again, mode);
        if (again != written) std::abort();
    }
    return 0;
}
