/*
 * Checks the text cutting beneath the layout format: length-prefixed blocks found by a marker,
 * series list entries passed to a callback, and splitting at delimiters. Each case compares
 * complete results, so a lost, extra or misplaced piece fails. Malformed input has to end in
 * defined pieces or be skipped.
 */
#include <gtest/gtest.h>

#include "layout/GridIntervals.h"
#include "settings/TextHelpers.h"

namespace {

// Each interval as "plain:TEXT" or "NAME:CONTENT".
std::vector<std::string> Cut(const std::string& text, const std::string& marker) {
    // The splitter gets two pointers into text, so text has to stay alive while the intervals are
    // in use.
    GridIntervalSplitter splitter(CStringInterval(text.data(), text.data() + text.size()), marker);
    splitter.Split();
    std::vector<std::string> out;
    for (const auto& interval : splitter.intervals) {
        const auto* named = dynamic_cast<const CNamedGridStringInterval*>(interval.get());
        out.push_back((named ? named->name : std::string("plain")) + ":" + interval->GetContentText());
    }
    return out;
}

using Texts = std::vector<std::string>;

}  // namespace

TEST(GridIntervals, SplittingAtAMarker) {
    struct SCase {
        std::string text, marker;
        Texts want;
    };
    // In the first case the marker is followed by 5 and one blank, so the next five characters,
    // "xyz12", are the content and the text around the block stays plain.
    const SCase cases[] = {
        {"a i9 container5 xyz12 b", "i9 container", {"plain:a ", "i9 container:xyz12", "plain: b"}},
        {"no marker here", "image", {"plain:no marker here"}},
        {"", "image", {}},
        {"image3 abcrest", "image", {"image:abc", "plain:rest"}},
        {"image99 ab", "image", {"image:ab"}},  // cut at the range's end
        {"image x", "image", {"image:", "plain:x"}},  // no digits: an empty block after the marker
        {"12 first field.8 second..", "", {":first field.", ":second.."}},
        // Mended: no length with the empty marker stepped nowhere, a negative
        // length ended before its marker; the rest is one plain interval.
        {"3 abcxyz", "", {":abc", "plain:xyz"}},
        {"image-4 abcd", "image", {"plain:image-4 abcd"}},
        {"2 ab-7 tail", "", {":ab", "plain:-7 tail"}},
    };
    for (const SCase& c : cases) EXPECT_EQ(Cut(c.text, c.marker), c.want) << c.text;

    const std::string text = "x image3 abc";
    GridIntervalSplitter splitter(CStringInterval(text.data(), text.data() + text.size()), "image");
    splitter.Split();
    ASSERT_EQ(splitter.intervals.size(), 2u);
    // The outer text includes marker and length, the content does not.
    EXPECT_EQ(splitter.intervals[1]->GetOuterText(), "image3 abc");
    EXPECT_EQ(splitter.intervals[1]->GetContentInterval().GetContentText(), "abc");
}

TEST(GridIntervals, ContainerSeriesListEntries) {
    std::vector<std::string> seen;
    auto collect = [&](int32_t n, int32_t index, const std::optional<std::string>& d) {
        seen.push_back(std::to_string(n) + "," + std::to_string(index) + "," + d.value_or("-"));
    };
    ReadContainerSeriesList("(EXST (1 0 (right cc)) (0 2 (left mlo)))", true, collect);
    // The two numbers and the inner parentheses of an entry become the callback's arguments, in
    // the order of the list.
    EXPECT_EQ(seen, (Texts{"1,0,right cc", "0,2,left mlo"}));
    seen.clear();
    ReadContainerSeriesList("(EXST (1 0 (right cc)) (x y (z)) (3 4))", true, collect);
    // An entry without a description is still reported, with an empty optional that collect prints
    // as "-".
    EXPECT_EQ(seen, (Texts{"1,0,right cc", "3,4,-"}));  // an entry without numbers is skipped
    seen.clear();
    ReadContainerSeriesList("(EXST (1 0 (right cc)))", false, collect);
    // With false the description is withheld although the text has one.
    EXPECT_EQ(seen, (Texts{"1,0,-"}));
    seen.clear();
    ReadContainerSeriesList("", true, collect);
    ReadContainerSeriesList("(EXST)", true, collect);
    EXPECT_TRUE(seen.empty());
}

TEST(GridIntervals, DelimiterSplitters) {
    // Empty pieces are dropped, and without delimiters the text stays whole.
    EXPECT_EQ(SplitAtDelimiters(",a,,b,", ","), (Texts{"a", "b"}));
    EXPECT_EQ(SplitAtDelimiters("", ","), Texts{});
    EXPECT_EQ(SplitAtDelimiters("a,b", ""), Texts{"a,b"});
    // Each token is paired with the delimiter in front of it; the first has none and gets a zero
    // character.
    EXPECT_EQ(SplitAtDelimitersKeepingPrefix("a=b,c", "=,"),
              (std::vector<DelimitedToken>{{"a", '\0'}, {"b", '='}, {"c", ','}}));
}
