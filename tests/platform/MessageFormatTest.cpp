/*
 * Checks how FormatMessageTemplate fills numbered inserts with optional width and precision,
 * replaces percent escapes, and leaves anything it does not recognise as it stands.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/MessageFormat.h"

namespace {

TEST(MessageFormat, InsertsEscapesAndUnknownInsertsAsText) {
    // Three inserts, so %4 is the first number without a text; "%1!.3s!" cuts "alpha" to "alp".
    const std::vector<std::string> inserts = {"alpha", "b", "3"};
    struct SCase {
        const char* pattern;
        const char* text;
    };
    const SCase cases[] = {
        {"%1-%2-%3", "alpha-b-3"},
        {"%1!.3s!|%2!4s!|%3!-3s!|", "alp|   b|3  |"},
        {"%4 and %99 stay", "%4 and %99 stay"},
        {"%1!d! is not a text format", "%1!d! is not a text format"},
        {"%1!.2s", "alpha!.2s"},  // no closing mark: no format
        {"100%% %. %! %n%t%b|", "100% . ! \r\n\t |"},
        {"stop%0here", "stop"},
        {"%q%", "%q%"},
        {"%123", "%123"},  // "%12" is unknown and "3" follows it
        {"", ""},
    };
    for (const SCase& c : cases) EXPECT_EQ(FormatMessageTemplate(c.pattern, inserts), c.text) << c.pattern;
    EXPECT_EQ(FormatMessageTemplate("%1%2", {}), "%1%2");
}

}  // namespace
