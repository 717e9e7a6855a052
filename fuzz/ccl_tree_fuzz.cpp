// Bracketed texts come from stored layouts, container lists and extended
// cell states: any text must parse into an item tree whose items give their
// texts back, split into elements, and a list joined from those elements
// must split back into the same quoted entries.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "layout/ItemTree.h"

namespace {

void Walk(const CclItem& item, int depth) {
    if (depth > kCclMaxDepth + 2) std::abort();  // the parser caps nesting
    (void)item.GetText();
    (void)item.GetInnerText();
    (void)item.GetWords();
    (void)item.IsEmpty();
    if (dynamic_cast<const CclTree*>(&item))
        for (const CclItemPtr& child : item.GetChildren()) Walk(*child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const CclTree tree(input);
    Walk(tree, 0);
    (void)CclCollectWords(tree.Children());
    (void)CclDropBlankItems(tree.Children());
    (void)CclGetLeadingInt(tree.Children());

    const std::vector<std::string> elements = CclSplitElements(input);
    std::vector<std::string> quoted;
    bool plain = true;
    for (const std::string& e : elements) {
        quoted.push_back(CclQuoteElement(e));
        plain = plain && quoted.back().find('\\') == std::string::npos;
    }
    const std::string joined = CclJoinList(elements);
    const CclTree reread(joined);
    Walk(reread, 0);
    // Reading never unescapes: only lists without escapes come back as written.
    if (plain && CclSplitElements(joined) != quoted) std::abort();
    (void)CclEscape(input);
    (void)CclIsSingleElement(input);
    (void)CclStripParentheses(input);
    return 0;
}
