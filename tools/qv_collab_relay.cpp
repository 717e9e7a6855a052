// qv_collab_relay [--host ADDRESS] [--port P] [--certificate PEM --key PEM]
//                 [--viewer-port 1460] [--max-sessions N] [--max-members N]
//                 [--idle SECONDS]
// The collaboration relay: viewers meet in named sessions through it, until
// it is interrupted.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/CollabRelay.h"

namespace {

// Goes to stdout for --help and to stderr after a bad option.
void Usage(FILE* out) {
    std::fputs(
        "usage: qv_collab_relay [options]\n"
        "Relays the link frames of collaboration sessions between viewers, on\n"
        "127.0.0.1 by default, until it is interrupted.\n"
        "\n"
        "  --host ADDRESS           the address to listen on (default 127.0.0.1; any\n"
        "                           other needs a certificate)\n"
        "  --port P                 the port (default: any free one, printed at start)\n"
        "  --certificate PEM --key PEM   speaks only TLS, also to invited viewers\n"
        "  --viewer-port P          the port invited viewers listen on (default 1460)\n"
        "  --max-sessions N         sessions at once (default 64)\n"
        "  --max-members N          members of one session (default 8)\n"
        "  --idle SECONDS           closes a link silent this long (default 600)\n"
        "  --help                   shows this text\n",
        out);
}

// Accepts only a whole decimal number within low and high. "80x" fails because end stops at the x,
// an empty text because end equals text, and "-1" because strtoul wraps it to a huge value above
// high. value is overwritten even when the result is false.
bool Number(const char* text, unsigned long low, unsigned long high, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text, &end, 10);
    return end && *end == 0 && end != text && value >= low && value <= high;
}

}  // namespace

int main(int argc, char** argv) {
    qvrelay::SRelayOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        unsigned long value = 0;
        if (arg == "--help" || arg == "-h") {
            Usage(stdout);
            return 0;
        }
        if (arg == "--host" && hasValue) {
            options.host = argv[++i];
        } else if (arg == "--port" && hasValue && Number(argv[i + 1], 0, 65535, value)) {
            // The number is checked at argv[i + 1] first, and i moves past it only once it is
            // accepted. A bad number therefore falls through to the last branch and is reported
            // under the option's name. Port 0 is allowed here and lets the system choose.
            options.port = uint16_t(value), ++i;
        } else if (arg == "--viewer-port" && hasValue && Number(argv[i + 1], 1, 65535, value)) {
            options.viewerPort = uint16_t(value), ++i;
        } else if (arg == "--certificate" && hasValue) {
            options.certificateFile = argv[++i];
        } else if (arg == "--key" && hasValue) {
            options.keyFile = argv[++i];
        } else if (arg == "--max-sessions" && hasValue && Number(argv[i + 1], 1, 100000, value)) {
            options.limits.sessions = value, ++i;
        } else if (arg == "--max-members" && hasValue && Number(argv[i + 1], 2, 1000, value)) {
            // At least two, since a session of one has nobody to relay to.
            options.limits.members = value, ++i;
        } else if (arg == "--idle" && hasValue && Number(argv[i + 1], 1, 86400, value)) {
            options.limits.idleSeconds = int(value), ++i;
        } else {
            std::fprintf(stderr, "qv_collab_relay: unknown or incomplete option %s\n", arg.c_str());
            Usage(stderr);
            return 2;
        }
    }
    // Interrupts are waited for below, not delivered to a thread at random.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Has to precede Start, as new threads inherit this mask.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection that the other side has closed would otherwise end the process; with
    // the signal ignored the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);

    qvrelay::CCollabRelay relay(options);
    std::string error;
    if (!relay.Start(error)) {
        std::fprintf(stderr, "qv_collab_relay: %s\n", error.c_str());
        return 1;
    }
    // Asks the relay for its port rather than the options, which may hold 0.
    std::printf("qv_collab_relay listening on %s:%u (%s)\n", options.host.c_str(), unsigned(relay.Port()),
                relay.Secure() ? "tls" : "tcp");
    // Pushes the line out before the wait, also when stdout is a pipe.
    std::fflush(stdout);
    int signal = 0;
    // Either signal ends the wait, and the relay is then stopped in the normal flow of main, not
    // inside a signal handler.
    sigwait(&stopSignals, &signal);
    relay.Stop();
    return 0;
}
