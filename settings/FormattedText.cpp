#include "settings/FormattedText.h"

#include "platform/Sync.h"

SRichCharFormat DefaultRichCharFormat() { return SRichCharFormat(); }

CFormattedText::CFormattedText(CCriticalSection* lock, SRichCharFormat defaults)
    : m_lock(lock), m_defaults(std::move(defaults)) {}

std::string CFormattedText::ConvertText(std::string_view text, int& end) {
    const SRichText read = ReadRichText(text, m_defaults);
    m_error = read.error;
    end = static_cast<int>(read.text.size());
    return read.PlainUtf8();
}

std::unique_ptr<CTextSequence> CFormattedText::MakeRoot() const {
    auto root = std::make_unique<CTextSequence>();
    root->characters = m_defaults;
    return root;
}

const CTextSequence* CFormattedText::Split(std::string_view text, std::string& plain) {
    if (m_lock) LockSectionPumping(*m_lock);
    const SRichText read = ReadRichText(text, m_defaults);
    m_error = read.error;
    m_plain = read.PlainUtf8();
    m_runs = MakeRoot();
    const size_t length = read.text.size();
    m_runs->end = static_cast<int>(length);
    for (size_t start = 0; start < length;) {
        size_t end = start + 1;
        while (end < length && read.charFormat[end] == read.charFormat[start] &&
               read.paraFormat[end] == read.paraFormat[start])
            ++end;
        auto run = std::make_unique<CTextSequence>();
        run->start = static_cast<int>(start);
        run->end = static_cast<int>(end);
        run->characters = read.charFormats[read.charFormat[start]];
        run->paragraph = read.paraFormats[read.paraFormat[start]];
        run->parent = m_runs.get();
        m_runs->children.push_back(std::move(run));
        start = end;
    }
    if (m_lock) m_lock->Unlock();
    plain = m_plain;
    return m_runs.get();
}
