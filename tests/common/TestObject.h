#pragma once
// A persistent object made of lambdas, for reader and writer tests: a tag
// table, what it writes, and what it does with each element it is handed.

#include <functional>

#include "settings/DataStream.h"
#include "settings/TagLookUpTable.h"

class CTestObject : public IDataWriterCallback, public IDataReaderCallback {
public:
    SStringTagLookUpTable table;
    std::function<void(IDataWriter&)> write;
    std::function<void(IDataReader&, int32_t)> onElement;

    ITagLookUpTableBase* GetTable(int) override { return &table; }
    void Write(IDataWriter& w) override {
        if (write) write(w);
    }
    void OnElement(IDataReader& r, int32_t tag) override {
        if (onElement) onElement(r, tag);
    }
};
