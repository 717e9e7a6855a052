#include "settings/DataStream.h"

#include <stdexcept>

#include "settings/TagLookUpTable.h"

void* CDataContextStack::PopContext() {
    if (m_stack.empty()) throw std::invalid_argument("PopContext on an empty context stack");
    void* top = m_stack.back();
    m_stack.pop_back();
    return top;
}

void* CDataContextStack::TopContext() const {
    if (m_stack.empty()) throw std::invalid_argument("TopContext on an empty context stack");
    return m_stack.back();
}

void IDataReader::ReadChildren(IDataReaderCallback* callback) {
    // AtEnd answers true once the reader is in error, and a failed ReadElement
    // ends the loop too: a broken input never keeps it turning.
    while (!AtEnd()) {
        if (!ReadElement(callback)) break;
    }
}

ITagLookUpTable* TableOf(IParserTableHolder& holder) {
    ITagLookUpTableBase* table = holder.GetTable(0);
    return table ? table->AsLookUpTable() : nullptr;
}
