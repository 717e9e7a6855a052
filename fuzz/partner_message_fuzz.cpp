// What a partner program sends the viewer: channel frames, the messages
// they carry and the commands in them, down to the session that answers
// them. Any bytes must be refused or answered without a crash, a hang or
// unbounded memory; nothing reaches the archive (the session's host here
// does no work).
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/LocalChannel.h"
#include "reports/ipc/IPCXMLParser.h"
#include "server/IpcSession.h"

namespace {

class CIdleHost final : public IIpcSessionHost {
public:
    SIpcServer CurrentServer() override { return {"http", "archive", 80, "S", "reader"}; }
    void StartPartnerLogin(const SPartnerLogin&) override {}
    void StartPartnerLogoff(const std::string&, int) override {}
    bool OpenStudy(const SStudyRequest&) override { return true; }
    bool AppendStudy(const SStudyRequest&) override { return true; }
    bool CloseStudy(const SStudyRequest&) override { return true; }
    void CloseCurrentDocument() override {}
    void SetShowStudyInfo(bool) override {}
    bool SaveSessionBookmark(std::string& id) override {
        id = "B";
        return true;
    }
    void OpenSessionBookmark(const std::string&) override {}
    void SetStandby() override {}
    bool WriteCacheInfo(const std::string&, const std::string*, uint32_t, const std::string&,
                        std::string& document) override {
        document = "<cache/>";
        return true;
    }
    SIpcDocumentState DocumentState() override { return {}; }
    void DisconnectServer() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t sent = 0;
    CIPCXMLParser messages([&sent](int, const std::string& text) { sent += text.size(); }, [] { return true; });
    CIdleHost host;
    CIpcSession session(messages, host, [] { return 41u; }, [] { return uint64_t{1000}; });
    for (const std::string& command : PartnerCommandNames()) messages.RegisterCommand(command, &session);
    // The log lines too, with their masking.
    messages.SetMode(size % 2 == 1);
    // As the channel reads them: frames first, then each partner text.
    CChannelFrameReader reader;
    reader.Feed(data, size);
    SChannelFrame frame;
    bool framed = false;
    while (reader.Next(frame) == CChannelFrameReader::kFrame) {
        framed = true;
        if (frame.kind == kFrameCopyData) messages.Receive(1, frame.payload);
    }
    // Bytes that are no frame are also tried as a message on their own.
    if (!framed && size <= kChannelMaxPayload) messages.Receive(1, std::string(reinterpret_cast<const char*>(data), size));
    // Every answer is bounded by what the partner sent and the session's own texts.
    if (sent > 64 * (size + 4096)) __builtin_trap();
    return 0;
}
