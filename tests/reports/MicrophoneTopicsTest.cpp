// The microphone's execute requests: which topics are taken, the engine
// check, and texts that are too long or carry a NUL.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/dictation/MicrophoneTopics.h"

namespace microphonetopicstest {

// A text is handed to the viewer when the topic is control, the engine is there and the text is
// neither empty nor over 4 KiB. Whether the request then counts as taken is the viewer's own
// answer.
TEST(MicrophoneTopics, OnlyControlWithItsEngineIsTaken) {
    struct Case {
        const char* name;
        uint32_t topic;
        std::string data;
        bool engine;
        bool carriedOut;  // what the viewer answers for the text
        bool taken;
        const char* handled;  // null: nothing handed on
    };
    // The NUL case gives its length, 19: 14 characters of command, the NUL and the 4 of "junk".
    // Built without a length, the string would end at the NUL and carry no junk to cut off.
    const Case cases[] = {
        {"control with the engine", kExecuteTopicControl, "{speechmike 3}", true, true, true, "{speechmike 3}"},
        {"a text the viewer refused", kExecuteTopicControl, "{masterfrm 1}", true, false, false, "{masterfrm 1}"},
        {"control without it", kExecuteTopicControl, "{speechmike 3}", false, true, false, nullptr},
        {"setupstop", kExecuteTopicSetupStop, "{speechmike 3}", true, true, false, nullptr},
        {"another topic", 7, "{speechmike 3}", true, true, false, nullptr},
        {"the system topic", kExecuteTopicSystem, "{speechmike 3}", true, true, false, nullptr},
        {"a NUL ends the text", kExecuteTopicControl, std::string("{speechmike 1}\0junk", 19), true, true, true,
         "{speechmike 1}"},
        {"no NUL: the length bounds it", kExecuteTopicControl, "{speechmike 0x2}", true, true, true,
         "{speechmike 0x2}"},
        {"4 KiB is the most", kExecuteTopicControl, std::string(4097, 'x'), true, true, false, nullptr},
        {"empty", kExecuteTopicControl, "", true, true, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> handed;
        // The callback plays the viewer: it keeps each text and answers carriedOut. So a refusal
        // by the viewer (one text handed on, not taken) can be told from a refusal before it
        // (nothing handed on).
        const SExecuteAnswer answer = HandleMicrophoneExecute(c.topic, c.data, c.engine,
                                                              [&](const std::string& text) {
                                                                  handed.push_back(text);
                                                                  return c.carriedOut;
                                                              });
        EXPECT_EQ(answer.taken, c.taken);
        // A reason comes with a request that is not taken, and is empty for one that is.
        EXPECT_EQ(answer.reason.empty(), c.taken);
        if (c.handled) {
            // An assertion, since the next line reads handed[0].
            ASSERT_EQ(handed.size(), 1u);
            EXPECT_EQ(handed[0], c.handled);
        } else {
            EXPECT_TRUE(handed.empty());
        }
    }
}

}  // namespace microphonetopicstest
