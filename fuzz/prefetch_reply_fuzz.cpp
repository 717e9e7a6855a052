// The prefetch server's answers: the session page's text (its session id
// and user name go into request headers) and the prefetch list, evaluated
// into the prefetch document as the prefetch run does. The input is split at
// its first NUL: the session answer before, the list after. The list's
// evaluation sees a cache whose states come from the input; every key it
// asks for and every study it queues must be usable, and the reader's own
// values (rights, filter, stream ports) never change.
#include <cstddef>
#include <cstdint>
#include <string>

#include "documents/DicomDoc.h"
#include "documents/DocumentHost.h"
#include "documents/LaunchText.h"
#include "documents/MultiDicomDocManager.h"
#include "server/PrefetchRequest.h"

namespace {

class CPrefetchFuzzTransfers : public IDocumentTransfers {
public:
    explicit CPrefetchFuzzTransfers(const std::string& seed) : m_seed(seed) {}
    SCachedStudyState CachedStudy(const std::string& key) override {
        if (HasControlCharacters(key)) __builtin_trap();
        // Some studies are held whole, some in part, some marked this cycle.
        const unsigned char c = m_seed.empty() ? 0 : static_cast<unsigned char>(m_seed[m_next++ % m_seed.size()]);
        SCachedStudyState state;
        state.sharePercent = c % 101;
        state.cycle = (c & 0x80) ? 7 : -1;
        state.url = (c & 0x40) ? key : std::string();
        return state;
    }
    void MarkCachedStudy(const std::string& key, int cycle, int index) override {
        if (HasControlCharacters(key) || cycle != 7 || index < m_lastIndex) __builtin_trap();
        m_lastIndex = index;
    }
    bool MakeCacheRoom() override { return (++m_rooms % 5) != 0; }
    int WaitPrefetchIdle() override { return (++m_waits % 7) == 0 ? 2 : 0; }
    bool QueueStudyLoad(const SStudyPumpRequest& first, const SStudyPumpRequest*) override {
        if ((first.mode != 2 && first.mode != 4) || first.priority != 391 || first.record != nullptr ||
            HasControlCharacters(first.studyKey))
            __builtin_trap();
        return true;
    }
    bool ReadServerData(const SServerIdentity&, bool) override {
        __builtin_trap();  // a prefetch never connects the main server
    }

private:
    std::string m_seed;
    size_t m_next = 0;
    int m_lastIndex = 0, m_rooms = 0, m_waits = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string session = input.substr(0, split);
    const std::string list = split == std::string::npos ? std::string() : input.substr(split + 1);

    const SPrefetchSessionReply reply = ReadPrefetchSessionReply(session);
    if (reply.usable && (HasControlCharacters(reply.sessionId) || HasControlCharacters(reply.userName)))
        __builtin_trap();
    if (!reply.usable && (reply.hasSessionId || reply.hasUserName)) __builtin_trap();

    IDocumentHost host;
    CPrefetchFuzzTransfers transfers(list);
    CMultiDicomDocManager manager(host, transfers);
    SLaunchAppState& app = manager.App();
    app.userRights = "RT1";
    app.streamPort = 4711;
    app.prefetchCycle = 7;
    EvaluateQVSFile(*manager.PrefetchDocument(), list, 2, false, app, host, transfers);
    if (app.userRights != "RT1" || app.streamPort != 4711 || app.studyPumpsStarted != 0) __builtin_trap();
    return 0;
}
