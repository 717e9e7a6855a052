// qv_fixture_server [--folder DIR] [--port N] [--user NAME] [--password TEXT]
//                   [--session-requests N] [--fail STATUS COUNT] [--launch FILE]
//                   [--compression EXT] [--one-part] [--certificate PEM --key PEM]
//                   [--profiles DIR] [--prior DIR]...
//                   [--tool FILE]... [--trust DIR] [--no-relay]
// Serves a folder of DICOM files (by default the sample study the build
// made) as the archive server would, on 127.0.0.1, until interrupted.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/CollabRelay.h"
#include "tools/FixtureServer.h"
#include "tools/FixtureTools.h"

#ifndef QV_BUILT_SAMPLES
// Used when the build passes no path of its own; being relative, it is looked up from the working
// directory.
#define QV_BUILT_SAMPLES "samples"
#endif

namespace {

// The caller picks the stream: stdout when help was asked for, stderr after a wrong argument, so
// that error text stays out of piped output.
void Usage(FILE* out) {
    std::fputs(
        "usage: qv_fixture_server [options]\n"
        "Serves a folder of DICOM files as the archive server does, on 127.0.0.1,\n"
        "until it is interrupted. It keeps the user profile the viewer uploads and\n"
        "answers it to the next download; until one came it answers \"!\" (none yet).\n"
        "\n"
        "  --folder DIR             the DICOM files to serve (default: the built sample study)\n"
        "  --prior DIR              a prior study of the folder's patient, served by its\n"
        "                           study UID and listed after the folder's study\n"
        "  --port N                 the port to listen on (default: any free one)\n"
        "  --dicom-printer PORT     the film printer of the DICOM print configuration\n"
        "                           listens on 127.0.0.1:PORT (default: 104)\n"
        "  --user NAME              the user the sign-in takes (default: reader)\n"
        "  --password TEXT          that user's password (default: secret)\n"
        "  --session-requests N     a session ends after N requests that used it (default 0: never)\n"
        "  --fail STATUS COUNT      the next COUNT requests are answered with STATUS\n"
        "  --launch FILE            writes a launch file for the served study\n"
        "  --compression EXT        the extension of the wavelet-coded frames (default: gw)\n"
        "  --one-part               the study comes in one part, not two\n"
        "  --certificate PEM --key PEM   serves https with this certificate and key\n"
        "  --profiles DIR           keeps the users' profiles in DIR between runs (default: in memory)\n"
        "  --tool FILE              offers FILE as a plug-in tool, signed at start by a\n"
        "                           TEST authority made then (its key is never written)\n"
        "  --trust DIR              where that authority's ca.pem and signers.txt go, for\n"
        "                           the viewer to trust (QVSTATION_TRUST=DIR)\n"
        "  --speech-drop            the user's profile, until one is kept, sets up the XML\n"
        "                           file interface (Dictaphone/Study.xml below $HOME) and\n"
        "                           a push-button dictation microphone\n"
        "  --no-relay               starts no collaboration relay beside the archive (by\n"
        "                           default one runs on 127.0.0.1, over TLS with the\n"
        "                           archive's certificate when it has one)\n"
        "  --help                   shows this text\n",
        out);
}

}  // namespace

// Returns 0 after help or an orderly stop, 1 when something could not be started or written, and 2
// for wrong arguments. Arguments are checked in full before the server starts, so a status of 2
// means that nothing was served.
int main(int argc, char** argv) {
    SFixtureOptions options;
    options.folder = QV_BUILT_SAMPLES;
    std::string launch;
    std::vector<std::filesystem::path> tools;
    std::filesystem::path trustFolder;
    bool speechDrop = false;
    bool relayWanted = true;
    int failStatus = 0;
    unsigned long failCount = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that lacks its value matches no branch below and ends as an unknown argument.
        // The value itself is not inspected: in "--user --port" the name becomes "--port".
        const bool hasValue = i + 1 < argc;
        if (arg == "--help" || arg == "-h") {
            // Help ends the run at once, whatever valid options came before it; arguments after it
            // are not looked at.
            Usage(stdout);
            return 0;
        }
        if (arg == "--folder" && hasValue) options.folder = argv[++i];
        else if (arg == "--port" && hasValue) options.port = uint16_t(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--user" && hasValue) options.user = argv[++i];
        else if (arg == "--password" && hasValue) options.password = argv[++i];
        else if (arg == "--session-requests" && hasValue)
            options.sessionRequests = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--fail" && i + 2 < argc) {
            // Takes two values, hence the test for i + 2 above: "--fail 503 2" stores status 503
            // and count 2. A count of 0 leaves the failures off, because FailNext is then not
            // called.
            failStatus = std::atoi(argv[++i]);
            failCount = std::strtoul(argv[++i], nullptr, 10);
        } else if (arg == "--launch" && hasValue) launch = argv[++i];
        else if (arg == "--compression" && hasValue) options.compression = argv[++i];
        else if (arg == "--one-part") options.twoParts = false;
        else if (arg == "--certificate" && hasValue) options.certificateFile = argv[++i];
        else if (arg == "--key" && hasValue) options.keyFile = argv[++i];
        else if (arg == "--profiles" && hasValue) options.profileFolder = argv[++i];
        else if (arg == "--prior" && hasValue) options.priorFolders.emplace_back(argv[++i]);
        else if (arg == "--tool" && hasValue) tools.emplace_back(argv[++i]);
        else if (arg == "--trust" && hasValue) trustFolder = argv[++i];
        else if (arg == "--dicom-printer" && hasValue)
            options.dicomPrinterPort = uint16_t(std::strtoul(argv[++i], nullptr, 10));
        else if (arg == "--speech-drop") speechDrop = true;
        else if (arg == "--no-relay") relayWanted = false;
        else {
            std::fprintf(stderr, "qv_fixture_server: unknown argument %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }
    // The signed tools are offered together with the trust files written to this folder, so a tool
    // without the folder is refused. The folder without a tool is accepted and has no effect.
    if (!tools.empty() && trustFolder.empty()) {
        std::fprintf(stderr, "qv_fixture_server: --tool needs --trust\n");
        return 2;
    }
    // Refuses one of the two without the other; both empty is fine and means no certificate. The
    // relay below is given the same pair, so this test covers it too.
    if (options.certificateFile.empty() != options.keyFile.empty()) {
        std::fprintf(stderr, "qv_fixture_server: --certificate and --key go together\n");
        return 2;
    }
    // Wait for the signal synchronously: blocked before the server's threads start.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads inherit the mask of the thread that creates them, so this has to come before Start.
    // A signal that arrives during the set-up stays pending and is taken by sigwait at the end,
    // after the set-up has finished.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    CFixtureServer server(options);
    std::string error;
    if (!server.Start(error)) {
        std::fprintf(stderr, "qv_fixture_server: %s\n", error.c_str());
        return 1;
    }
    // Set before the launch file is written and the address is printed, so a caller that waits for
    // either of them meets the failures from its first request on.
    if (failCount) server.FailNext(failStatus, uint32_t(failCount));
    // The order of the tests matters: home may be null when HOME is not set, and is read only
    // after that was ruled out. Without an absolute HOME the option is passed over without a
    // message.
    if (const char* home = std::getenv("HOME"); speechDrop && home && *home == '/') server.OfferSpeechDropProfile(home);
    // The tools and the trust files are in place before the launch file
    // tells the caller that the archive is ready.
    if (!tools.empty() && !OfferSignedTools(server, tools, trustFolder, error)) {
        std::fprintf(stderr, "qv_fixture_server: %s\n", error.c_str());
        return 1;
    }
    if (!launch.empty() && !server.WriteLaunchText(launch, error)) {
        std::fprintf(stderr, "qv_fixture_server: %s\n", error.c_str());
        return 1;
    }
    // The collaboration relay stands on the archive's host, as at a site.
    std::unique_ptr<qvrelay::CCollabRelay> relay;
    // With --no-relay the pointer stays null, and the later uses test it for that. Declared after
    // the server, the relay is also destroyed before it.
    if (relayWanted) {
        qvrelay::SRelayOptions relayOptions;
        relayOptions.certificateFile = options.certificateFile;
        relayOptions.keyFile = options.keyFile;
        relay = std::make_unique<qvrelay::CCollabRelay>(relayOptions);
        // A relay that cannot start ends the whole program with 1, although the archive is already
        // running by then.
        if (!relay->Start(error)) {
            std::fprintf(stderr, "qv_fixture_server: the collaboration relay: %s\n", error.c_str());
            return 1;
        }
        // The port is read after Start has succeeded and only then handed to the archive server,
        // so a relay that failed is not announced.
        server.SetCollaborationRelay(relay->Port());
    }
    std::printf("qv_fixture_server: %s serving %s\n", server.BaseUrl().c_str(), options.folder.c_str());
    if (relay)
        std::printf("qv_fixture_server: collaboration relay on %s://127.0.0.1:%u\n", relay->Secure() ? "tls" : "tcp",
                    unsigned(relay->Port()));
    // Needed when stdout is a pipe or a file: the lines would otherwise stay in the buffer while
    // the program waits below, and a script waiting for the address would not see it.
    std::fflush(stdout);
    int received = 0;
    // Blocks the main thread until SIGINT or SIGTERM arrives. Both lead to the same orderly stop,
    // so the number received is not looked at.
    sigwait(&signals, &received);
    // Stops in the reverse order of starting: first the relay, then the archive server that
    // announced it.
    if (relay) relay->Stop();
    server.Stop();
    return 0;
}
