// The reporting engines' values come with the user's profile from the
// server as XML: any text reads without harm, and values once read write out
// as lines that read back to the same values.

#include <cstdint>
#include <string>

#include "settings/ExternalEngineData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CExternalEngineData data1;
    data1.ReadText(text);
    CSpeechEngineValues values;
    values.Load(data1.lines);
    auto roundTrip = [](const CSpeechEngineValues& from) {
        CExternalEngineData out;
        out.lines = from.Save();
        CExternalEngineData back;
        back.ReadText(out.WriteText());
        CSpeechEngineValues read;
        read.Load(back.lines);
        return read;
    };
    // The XML text form may trim a line's ends once; after that nothing changes.
    const CSpeechEngineValues once = roundTrip(values);
    if (roundTrip(once).Values() != once.Values()) __builtin_trap();
    return 0;
}
