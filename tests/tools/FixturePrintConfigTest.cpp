/*
 * Writes the fixture's configuration text to a scratch file and reads it back through
 * DVConfiguration, so the format is judged by DCMTK rather than by comparing strings.
 */
#include <gtest/gtest.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmpstat/dvpscf.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "tools/FixtureServer.h"

// The fixture sends a DCMTK print configuration: DCMTK's own reader finds
// its one film printer at the port the fixture was given.
TEST(FixturePrintConfig, DcmtkReadsOneFilmPrinterAtTheGivenPort) {
    // Pairs of the port given and the port expected: 4711 is kept, while 0 comes out as 104.
    for (const auto& [given, port] : {std::pair<uint16_t, unsigned short>{4711, 4711}, {0, 104}}) {
        char name[] = "/tmp/qvprint-fixture-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        {
            // The inner scope closes the stream, which flushes the text to disk before
            // DVConfiguration opens the same file by name.
            std::ofstream out(name);
            out << FixtureDicomPrintConfig(given);
        }
        DVConfiguration config(name);
        ASSERT_EQ(config.getNumberOfTargets(DVPSE_printRemote), 1u);
        const char* id = config.getTargetID(0, DVPSE_printRemote);
        ASSERT_NE(id, nullptr);
        EXPECT_STREQ(id, "FILMS");
        EXPECT_EQ(config.getTargetPort(id), port);
        EXPECT_STREQ(config.getTargetHostname(id), "127.0.0.1");
        EXPECT_STREQ(config.getTargetAETitle(id), "FILMS");
        EXPECT_EQ(config.getTargetPrinterNumberOfPortraitDisplayFormats(id), 7u);
        EXPECT_EQ(config.getTargetPrinterNumberOfFilmSizeIDs(id), 3u);
        std::remove(name);
        close(fd);
    }
}
