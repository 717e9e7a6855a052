// qv_partner [--socket PATH] [--transaction ID] [--timeout SECONDS] COMMAND [NAME=VALUE ...]
// A partner program on the command line: sends one command to the viewer
// that runs for this user (over its local channel) and prints every message
// the viewer sends back, one a line, until the command's answer arrived.
// Exit status: 0 the answer says success, 1 it says failure, 2 no viewer,
// no answer in time, or the channel refused the request.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/LocalChannel.h"
#include "reports/ipc/IPCXMLParser.h"

namespace {

int Usage(const char* why) {
    std::fprintf(stderr,
                 "qv_partner: %s\n"
                 "usage: qv_partner [--socket PATH] [--transaction ID] [--timeout SECONDS] COMMAND [NAME=VALUE ...]\n",
                 why);
    return 2;
}

// The names of the messages that answer a command (a refusal comes as
// "error" or under the command's own name).
std::set<std::string> AnswerNames(const std::string& command) {
    std::set<std::string> names{"error", command};
    if (command == "modify") names.insert("append");
    else if (command == "prefetch" || command == "closestudy") names.insert("close");
    else if (command == "getstate") names.insert("state");
    return names;
}

std::string Attribute(const SIpcCommand& command, const char* name) {
    for (const SIPCAttributeData& a : command.attributes)
        if (a.name == name) return a.value;
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path socket = DefaultChannelPath();
    std::string transaction = "qv_partner-" + std::to_string(::getpid());
    int timeoutSeconds = 120;
    int i = 1;
    for (; i < argc && std::string(argv[i]).rfind("--", 0) == 0; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return Usage(("no value for " + option).c_str());
        if (option == "--socket") socket = argv[++i];
        else if (option == "--transaction") transaction = argv[++i];
        else if (option == "--timeout") timeoutSeconds = std::atoi(argv[++i]);
        else return Usage(("unknown option " + option).c_str());
    }
    if (i >= argc) return Usage("no command");
    if (timeoutSeconds <= 0) return Usage("the time-out must be a positive number of seconds");
    const std::string command = argv[i++];
    std::vector<SIPCAttributeData> attributes;
    for (; i < argc; ++i) {
        const std::string argument = argv[i];
        const size_t equals = argument.find('=');
        if (equals == std::string::npos || equals == 0) return Usage(("not NAME=VALUE: " + argument).c_str());
        attributes.push_back({argument.substr(0, equals), argument.substr(equals + 1)});
    }
    SChannelFrame request{kFrameCopyData, 1, EncodeIpcCommand(transaction, command, attributes)};
    if (request.payload.size() > kChannelMaxPayload) return Usage("the command is too long");

    CChannelClient client;
    if (!client.Connect(socket)) {
        std::fprintf(stderr, "qv_partner: no viewer listens at %s\n", socket.c_str());
        return 2;
    }
    if (!client.Send(request)) {
        // A viewer that refuses this partner says why and closes at once, maybe
        // before the request was written: its reason still waits to be read.
        SChannelFrame refusal;
        if (client.Receive(refusal, 2000) == CChannelClient::kReceived && refusal.kind == kFrameReply)
            std::fprintf(stderr, "qv_partner: %s\n", refusal.payload.c_str());
        else
            std::fprintf(stderr, "qv_partner: the viewer closed the channel before the command was sent\n");
        return 2;
    }
    const std::set<std::string> answers = AnswerNames(command);
    for (;;) {
        SChannelFrame frame;
        switch (client.Receive(frame, timeoutSeconds * 1000)) {
            case CChannelClient::kReceived: break;
            case CChannelClient::kTimedOut:
                std::fprintf(stderr, "qv_partner: no answer within %d s\n", timeoutSeconds);
                return 2;
            case CChannelClient::kClosed: std::fprintf(stderr, "qv_partner: the viewer closed the channel\n"); return 2;
            case CChannelClient::kBadFrame:
                std::fprintf(stderr, "qv_partner: the viewer's answer is unreadable: %s\n", client.Error().c_str());
                return 2;
        }
        if (frame.kind == kFrameReply) {
            std::fprintf(stderr, "qv_partner: %s\n", frame.payload.c_str());
            return 2;
        }
        if (frame.kind != kFrameCopyData) continue;
        std::printf("%s\n", frame.payload.c_str());
        std::fflush(stdout);
        SIpcMessage message;
        std::string error;
        if (!ParseIpcMessage(frame.payload, message, error)) {
            std::fprintf(stderr, "qv_partner: the viewer sent an unreadable message: %s\n", error.c_str());
            continue;
        }
        if (message.transaction != transaction) continue;
        for (const SIpcCommand& reply : message.commands) {
            if (!answers.count(reply.name)) continue;
            const bool failed = Attribute(reply, "success") == "0" || Attribute(reply, "logged") == "0";
            return failed ? 1 : 0;
        }
    }
}
