// Smart-link layout texts come with stored layouts, profiles and peers: any
// of them is read without a crash, on a page whose panels it cannot name,
// and what the list writes back afterwards reads again to the same.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "overlays/SmartLinks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    SSmartLinkServices services;
    services.pagePanels = [] { return std::vector<CImagePanel*>{}; };
    CSmartLinkList list(services);
    list.ReadLayoutText(input);
    const std::string written = list.WriteLayoutText();
    list.ReadLayoutText(written);
    if (list.WriteLayoutText() != written) std::abort();
    return 0;
}
