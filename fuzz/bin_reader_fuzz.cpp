// The binary tag stream: any bytes must read without a crash or a read past
// the end, whatever the callbacks ask for.

#include <cstdint>
#include <string>

#include "layout/BinDataReader.h"
#include "settings/TagLookUpTable.h"

namespace {
// Reads values of every kind and nested children, as persistent classes do.
class CGreedy final : public IDataReaderCallback {
public:
    ITagLookUpTableBase* GetTable(int) override { return &m_table; }
    void OnElement(IDataReader& reader, int32_t tag) override {
        switch (tag & 7) {
            case 0: reader.ReadTextToken(); break;
            case 1: reader.ReadWideTextToken(); break;
            case 2: reader.ReadInt32(); break;
            case 3: reader.ReadInt64(); break;
            case 4: reader.ReadDouble(); break;
            case 5: reader.ReadChildren(this); break;
            case 6: reader.IsEmptyElement(); break;
            default: break;
        }
    }

private:
    SStringTagLookUpTable m_table;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CGreedy callback;
    CBinDataReader reader(data, size);
    reader.ReadChildren(&callback);
    while (!reader.GetError() && reader.Position() < size) {
        const size_t before = reader.Position();
        reader.ReadElement(&callback);
        if (reader.Position() == before) break;
    }
    std::string copy;
    reader.CopyFrom(copy, 0);
    return 0;
}
