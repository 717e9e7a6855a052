/*
 * Replays scripted adds and removes on a fresh list for each case and compares the whole entry
 * vector, so order, length and exact spelling are checked together. What a removal returns is
 * checked afterwards on a list of its own.
 */
#include "app/shell/RecentFileList.h"

#include <gtest/gtest.h>

namespace {

using SRecentSteps = std::vector<std::pair<char, std::string>>;  // 'a' add, 'r' remove

TEST(RecentFileList, NewestFirstExactNamesAndAFixedLength) {
    struct SCase {
        const char* name;
        SRecentSteps steps;
        std::vector<std::string> entries;
    };
    // Five adds leave four entries, so "/1" is pushed out. "/A.qvs" and "/a.qvs" differ only in
    // case and count as two entries.
    const std::vector<SCase> cases = {
        {"newest first", {{'a', "/a"}, {'a', "/b"}}, {"/b", "/a"}},
        {"an equal name moves to the front", {{'a', "/a"}, {'a', "/b"}, {'a', "/a"}}, {"/a", "/b"}},
        {"the oldest drops out", {{'a', "/1"}, {'a', "/2"}, {'a', "/3"}, {'a', "/4"}, {'a', "/5"}},
         {"/5", "/4", "/3", "/2"}},
        {"removal is exact", {{'a', "/A.qvs"}, {'a', "/a.qvs"}, {'r', "/A.qvs"}}, {"/a.qvs"}},
        {"removing what is not there", {{'a', "/a"}, {'r', "/b"}, {'r', ""}}, {"/a"}},
        {"an empty name is not added", {{'a', ""}}, {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRecentFileList list;
        for (const auto& [op, path] : c.steps) {
            if (op == 'a') list.Add(path);
            else list.Remove(path);
        }
        EXPECT_EQ(list.Entries(), c.entries);
    }
    CRecentFileList list;
    list.Add("/x");
    EXPECT_TRUE(list.Remove("/x"));
    EXPECT_FALSE(list.Remove("/x"));
}

}  // namespace
