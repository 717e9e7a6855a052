#pragma once
// Ranges of a layout string and its length-prefixed blocks. A block is a
// marker word, a decimal length, one optional blank and exactly that many
// characters ("i9 container57 ...", "image50 ..."); blanks and brackets
// inside it are its own, so blocks are cut by their length, never at blanks.
// With an empty marker the splitter cuts a run of length-prefixed fields.
//
// Intervals hold positions into a text the caller keeps alive and unchanged;
// they copy characters only when their text is asked for.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class CStringInterval {
public:
    CStringInterval() = default;
    CStringInterval(const char* begin, const char* end) : begin(begin), end(end) {}
    virtual ~CStringInterval() = default;
    virtual CStringInterval GetContentInterval() const { return {begin, end}; }
    virtual std::string GetContentText() const { return std::string(begin, end); }
    std::string GetOuterText() const { return std::string(begin, end); }

    const char* begin = nullptr;
    const char* end = nullptr;
};

// marker, length, content: [begin, end) spans all three.
class CNamedGridStringInterval final : public CStringInterval {
public:
    CNamedGridStringInterval(const CStringInterval& parent, std::string_view marker, const char* at);
    CStringInterval GetContentInterval() const override { return {contentBegin, end}; }
    std::string GetContentText() const override { return std::string(contentBegin, end); }
    // No digits after the marker, or a negative length: not a block.
    bool HasLength() const { return m_lengthRead && m_length >= 0; }
    bool NegativeLength() const { return m_lengthRead && m_length < 0; }

    CStringInterval parent;
    std::string name;
    const char* contentBegin = nullptr;

private:
    bool m_lengthRead = false;
    int64_t m_length = 0;
};

class GridIntervalSplitter {
public:
    GridIntervalSplitter(CStringInterval range, std::string marker) : range(range), marker(std::move(marker)) {}
    // Refills the interval list. A field that names no length (or a negative
    // one) cannot be stepped over: the rest of the range is one plain interval.
    void Split();

    std::vector<std::shared_ptr<CStringInterval>> intervals;
    CStringInterval range;
    std::string marker;
};

// A container's series list '(EXST (N index (description)) ...)': one call
// per entry after the first child, in order. An entry whose first element
// holds no two numbers is skipped; one without a description element gets
// none when descriptions are asked for.
void ReadContainerSeriesList(std::string_view text, bool withDescriptions,
                             const std::function<void(int32_t n, int32_t index, const std::optional<std::string>& description)>& entry);
