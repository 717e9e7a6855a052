#pragma once
// One loader count of a document, held by a pump from its making to its
// end: the document's clean-up waits for it, so the document outlives the
// pumps that write into it.

#include "documents/DicomDoc.h"

class CDocumentHold {
public:
    explicit CDocumentHold(CDicomDoc& document) : m_document(document) { ++m_document.workCounters[0]; }
    ~CDocumentHold() { --m_document.workCounters[0]; }
    CDocumentHold(const CDocumentHold&) = delete;
    CDocumentHold& operator=(const CDocumentHold&) = delete;
    CDicomDoc& Document() const { return m_document; }

private:
    CDicomDoc& m_document;
};
