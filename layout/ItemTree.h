#pragma once
// The bracket notation of stored layout texts, container series lists and
// extended cell states: words separated by whitespace, round brackets group
// words into nested lists, a backslash makes the next character ordinary.
//
// Reading: CclTree(text) builds the item tree once; items keep positions into
// one shared copy of the text and never copy characters until asked.
// Writing: CclQuote/CclQuoteElement/CclJoinList quote texts so that a reader
// finds them again as one element. The small accessors pick numbers, words
// and sublists out of a tree; each answers "absent" rather than throwing.
//
// Texts come from profiles and peers: groups nest at most kCclMaxDepth deep
// (a deeper group reads as an unclosed one), so no text can exhaust the stack.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int kCclMaxDepth = 64;

class CclItem;
using CclSource = std::shared_ptr<const std::string>;
using CclItemPtr = std::shared_ptr<const CclItem>;
using CclItemList = std::vector<CclItemPtr>;

class CclItem {
public:
    virtual ~CclItem() = default;
    virtual bool IsEmpty() const = 0;
    virtual bool IsBlank() const = 0;
    virtual std::string GetText() const = 0;
    virtual std::string GetInnerText() const = 0;
    virtual std::vector<std::string> GetWords() const = 0;
    virtual CclItemList GetChildren() const = 0;
};

// A run [begin, end) of source characters, blanks around the words kept.
class CclString final : public CclItem {
public:
    CclString(CclSource source, size_t begin, size_t end) : m_source(std::move(source)), m_begin(begin), m_end(end) {}
    bool IsEmpty() const override;
    bool IsBlank() const override { return IsEmpty(); }
    std::string GetText() const override { return std::string(View()); }
    std::string GetInnerText() const override;
    std::vector<std::string> GetWords() const override;
    CclItemList GetChildren() const override;
    // The leading decimal number when the text begins with a digit and it fits 32 bits.
    std::optional<int32_t> ToInt() const;

    std::string_view View() const { return std::string_view(*m_source).substr(m_begin, m_end - m_begin); }
    size_t Begin() const { return m_begin; }
    size_t End() const { return m_end; }

private:
    CclSource m_source;
    size_t m_begin, m_end;
};

// A bracketed group.
class CclTree final : public CclItem {
public:
    explicit CclTree(std::string_view text);
    CclTree(CclSource source, CclItemList children) : m_source(std::move(source)), m_children(std::move(children)) {}
    bool IsEmpty() const override { return m_children.empty(); }
    bool IsBlank() const override { return false; }
    std::string GetText() const override;
    std::string GetInnerText() const override;
    std::vector<std::string> GetWords() const override;
    CclItemList GetChildren() const override { return m_children; }
    const CclItemList& Children() const { return m_children; }

private:
    CclSource m_source;
    CclItemList m_children;
};

struct SCclScan {
    bool balanced = false;
    bool severalGroups = false;
    bool hasBrackets = false;
    bool hasBackslash = false;
};

// Writing side.
SCclScan CclScanParentheses(std::string_view text);
std::string CclEscape(std::string_view text);
std::string CclQuote(std::string_view text);
bool CclIsSingleElement(std::string_view text);
std::string CclQuoteElement(std::string_view text);
std::string CclJoinList(const std::vector<std::string>& entries);
// The top-level elements; the scan flags of the text.
std::vector<std::string> CclSplitElements(std::string_view text, SCclScan* scan = nullptr);
bool CclIsBlankText(std::string_view text);
std::string CclStripParentheses(std::string_view text);

// Reading side.
std::optional<int32_t> CclGetListInt(const std::vector<std::string>& list, size_t index);
std::optional<std::string> CclGetListString(const std::vector<std::string>& list, size_t index);
std::optional<int32_t> CclGetLeadingInt(const CclItemList& items);
std::optional<std::string> CclGetItemInnerText(const CclItemList& items, size_t index);
std::optional<CclItemList> CclGetItemChildren(const std::optional<CclItemList>& items, size_t index);
std::optional<CclItemList> CclDropBlankItems(const std::optional<CclItemList>& items);
std::vector<std::string> CclCollectWords(const CclItemList& items);
