#pragma once
// A report text, rich or plain, as plain text and as runs of one format.
// `Split` gives a root run over the whole text whose children are the
// longest runs of characters that share their character and paragraph
// formats, in order, each at least one character long. Splits of all
// threads take one lock (the application's converter lock) with the
// pumping wait, so the interface thread keeps its messages going.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/RichTextReader.h"

class CCriticalSection;

struct CTextSequence {
    int start = 0;
    int end = 0;  // after the last character, in UTF-16 units
    SRichParaFormat paragraph;
    SRichCharFormat characters;
    CTextSequence* parent = nullptr;
    std::vector<std::unique_ptr<CTextSequence>> children;
};

// The viewer's default format of rich text: Arial, 10 points, black.
SRichCharFormat DefaultRichCharFormat();

class CFormattedText {
public:
    // `lock`: the converter lock; none when only one thread converts.
    explicit CFormattedText(CCriticalSection* lock = nullptr, SRichCharFormat defaults = DefaultRichCharFormat());

    // The plain text (UTF-8) of `text`; `end` is its length in UTF-16 units.
    std::string ConvertText(std::string_view text, int& end);
    // The runs of `text`; `plain` gets its plain text. The tree is this object's.
    const CTextSequence* Split(std::string_view text, std::string& plain);
    // A root with the default formats, over nothing.
    std::unique_ptr<CTextSequence> MakeRoot() const;

    const std::string& GetPlainText() const { return m_plain; }
    // Why the last text was read only in part; empty when it was read whole.
    const std::string& GetError() const { return m_error; }
    const CTextSequence* GetRuns() const { return m_runs.get(); }

private:
    CCriticalSection* m_lock;
    SRichCharFormat m_defaults;
    std::unique_ptr<CTextSequence> m_runs;
    std::string m_plain;
    std::string m_error;
};
