// The voice command file: written byte for byte as the engines' command
// browser takes it, and read back strictly as the local engine's grammar.

#include "reports/dictation/DictationCommands.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace dictationcommandstest {

// Counts occurrences that do not overlap, since the search resumes behind each match. The searched
// text must not be empty: an empty one matches without advancing, and the loop would not end.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(DictationCommandFile, TheFileIsWrittenAsTheCommandBrowserTakesIt) {
    const std::string text = DictationCommandFileText();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"windows-1252\"?>\r\n", 0), 0u) << "no byte-order mark";
    // The blank after the name keeps elements whose names merely begin with Command out of the
    // count.
    EXPECT_EQ(Count(text, "<Command "), 49u);
    EXPECT_EQ(Count(text, "##"), 0u) << "every placeholder filled";
    // Each CRLF also counts as one line feed, so the two counts agree only when no line feed
    // stands alone.
    EXPECT_EQ(Count(text, "\n"), Count(text, "\r\n")) << "CRLF line ends only";
    for (unsigned char c : text) EXPECT_LT(c, 0x80) << "plain ASCII is windows-1252 as it is";
    EXPECT_NE(text.find("\t\t<module>qvstation</module>\r\n"), std::string::npos);
    EXPECT_EQ(Count(text, "\tDDEExecute \"Corvane PACS Viewer\", \"control\", \""), 49u);
    // A command whose text has quotes: doubled inside the script's argument.
    EXPECT_NE(text.find("\t\t<Command name=\"bold font\" group=\"\" enabled=\"true\" states=\"\">\r\n"
                        "\t\t\t<description>bold font</description>\r\n"
                        "\t\t\t<contents type=\"SCRIPT\"><![CDATA[Sub Main\r\n"
                        "\tDDEExecute \"Corvane PACS Viewer\", \"control\", "
                        "\"[cmd:{CurrentReportSetTextFormat( \"\"Bold\"\");}][cmd:{CurrentReportSetTextFormat( "
                        "\"\"Bold\"\");}]\", 1\r\n"
                        "End Sub]]></contents>\r\n"
                        "\t\t</Command>\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("<description>end study and go to standby mode</description>"), std::string::npos);
    // The closing tag has 13 characters and CRLF adds two, hence 15. The size is tested first
    // because substr throws when its start lies beyond the end.
    EXPECT_TRUE(text.size() > 20 && text.substr(text.size() - 15) == "</MyCommands>\r\n");
}

TEST(DictationCommandFile, WritingOverwritesAndReadingBackGivesEveryCommand) {
    const auto path = std::filesystem::temp_directory_path() / ("qvcommands-" + std::to_string(::getpid()) + ".xml");
    // The temporary stream closes at the end of this statement, so the filler is on disk before
    // the command file is written over it. A writer that did not truncate would leave a tail of x.
    std::ofstream(path) << std::string(300000, 'x');
    ASSERT_TRUE(WriteDictationCommandFile(path.string()));
    std::ifstream in(path, std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    // Removed before the comparisons, so a failing one leaves no file in the temp folder.
    std::filesystem::remove(path);
    EXPECT_EQ(read.str(), DictationCommandFileText()) << "the longer file before was cut";
    const std::vector<SVoiceCommand> commands = ReadDictationCommandFile(read.str());
    ASSERT_EQ(commands.size(), 49u);
    EXPECT_EQ(commands[21].phrase, "next frame");
    EXPECT_EQ(commands[21].text, "[cmd:{CineNext();}][cmd:{CineNext();}]");
    EXPECT_EQ(commands[23].phrase, "ok") << "phrases compare in lower case";
    // Quotes doubled in the script come back single, so the text is again the one that was
    // exported.
    EXPECT_EQ(commands[1].text, "[cmd:{CurrentReportSetTextFormat( \"Bold\");}][cmd:{CurrentReportSetTextFormat( \"Bold\");}]");
    EXPECT_FALSE(WriteDictationCommandFile("/nonexistent-folder/x.xml"));
}

// Leaves out the description and the enabled and states attributes, which the reader does not
// require. The name goes in unescaped, so a caller that wants markup in it passes the entity
// itself.
std::string CommandElement(const std::string& name, const std::string& script) {
    return "<Command name=\"" + name + "\" group=\"\"><contents type=\"SCRIPT\"><![CDATA[" + script +
           "]]></contents></Command>";
}

TEST(DictationCommandFile, OnlyPhrasesOfLettersAndExportedScriptsAreTaken) {
    // The accepted form. Most refused cases keep the phrase or this script intact and change the
    // other, so a refusal can be traced to one rule.
    const std::string good = "Sub Main\r\n\tDDEExecute \"Corvane PACS Viewer\", \"control\", \"[cmd:{CineNext();}]\", 1\r\nEnd Sub";
    const struct {
        const char* name;
        std::string element;
        bool taken;
    } cases[] = {
        {"the exported form", CommandElement("next frame", good), true},
        {"the template's service placeholder", CommandElement("next frame", "Sub Main\r\n\tDDEExecute \"##servname##\", \"control\", \"[cmd:{CineNext();}]\", 1\r\nEnd Sub"), true},
        {"a phrase with a digit", CommandElement("frame 2", good), false},
        {"a phrase with markup", CommandElement("next&amp;frame", good), false},
        {"two blanks", CommandElement("next  frame", good), false},
        {"another topic", CommandElement("next frame", "Sub Main\r\n\tDDEExecute \"Corvane PACS Viewer\", \"system\", \"[cmd:{CineNext();}]\", 1\r\nEnd Sub"), false},
        {"another service", CommandElement("next frame", "Sub Main\r\n\tDDEExecute \"Other\", \"control\", \"[cmd:{CineNext();}]\", 1\r\nEnd Sub"), false},
        {"a second statement", CommandElement("next frame", "Sub Main\r\n\tShell \"rm\"\r\n\tDDEExecute \"Corvane PACS Viewer\", \"control\", \"[cmd:{CineNext();}]\", 1\r\nEnd Sub"), false},
        {"not a step text", CommandElement("next frame", "Sub Main\r\n\tDDEExecute \"Corvane PACS Viewer\", \"control\", \"{masterfrm 5}\", 1\r\nEnd Sub"), false},
        {"an undoubled quote", CommandElement("next frame", "Sub Main\r\n\tDDEExecute \"Corvane PACS Viewer\", \"control\", \"[cmd:{A(\"x\");}]\", 1\r\nEnd Sub"), false},
        {"nested braces", CommandElement("next frame", "Sub Main\r\n\tDDEExecute \"Corvane PACS Viewer\", \"control\", \"[cmd:{A{}();}]\", 1\r\nEnd Sub"), false},
        {"no end", "<Command name=\"next frame\"><contents><![CDATA[" + good, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A refused element is left out of the result without any other sign, so the size alone
        // tells whether it was taken.
        EXPECT_EQ(ReadDictationCommandFile("<MyCommands>" + c.element + "</MyCommands>").size(), c.taken ? 1u : 0u);
    }
    std::string many;
    for (int i = 0; i < 300; ++i) many += CommandElement("next frame", good);
    // All 300 elements carry the same phrase and stand without a root element. Repeated phrases
    // are therefore kept as separate entries, and reading ends at the limit with the commands
    // found so far.
    EXPECT_EQ(ReadDictationCommandFile(many).size(), kMaxVoiceCommands);
    // The command in front is valid and the padding is only blanks, so nothing but the size can
    // cause the empty result. Unlike too many commands, too many bytes discard everything.
    EXPECT_TRUE(ReadDictationCommandFile(CommandElement("next frame", good) + std::string(kMaxCommandFileBytes, ' ')).empty())
        << "a file above the cap is not read";
}

}  // namespace dictationcommandstest
