// The collaboration relay's own reader and its core, as several viewers'
// links would drive them: bytes cut into reads of any size, links coming and
// going, invitations reached or not. Every frame the relay writes is whole,
// and every frame it forwards carries the id of the link it came on.
// Input: records of one operation byte and its operands.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "FuzzBytes.h"
#include "tools/CollabRelay.h"

namespace {

using qvrelay::CRelayCore;
using qvrelay::CRelayFrameReader;

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

class CCheckedLinks : public qvrelay::IRelayLinks {
public:
    void SendTo(int link, std::vector<uint8_t> frame) override {
        fuzz::Check(frame.size() >= 8 && U32(frame.data()) == frame.size() - 4);
        fuzz::Check(frame.size() - 4 <= qvrelay::SRelayLimits{}.frameCap + 64);
        fuzz::Check(live.count(link) == 1 || adding == -1);
        const int32_t sender = int32_t(U32(frame.data() + 4));
        // Forwarded frames (not the relay's own) leave while the frame of
        // their sender is read, and carry that sender's id.
        if (sender != qvrelay::kRelaySender) fuzz::Check(sender == reading);
    }
    void CloseLink(int link, const std::string&) override { live.erase(link); }
    void ConnectViewer(int inviter, uint32_t) override { pending.push_back(inviter); }
    void Log(const std::string&) override {}

    std::map<int, bool> live;
    std::vector<int> pending;
    int reading = -2;
    int adding = -2;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CFuzzBytes in(data, size);
    CCheckedLinks links;
    qvrelay::SRelayLimits limits;
    limits.links = 6;
    limits.members = 4;
    limits.sessions = 3;
    CRelayCore core(links, limits);
    // Small enough that the links' partial frames meet it.
    qvrelay::CRelayReadBudget budget(3000);
    std::map<int, std::unique_ptr<CRelayFrameReader>> readers;
    std::vector<int> ids;
    auto pick = [&](uint8_t b) { return ids.empty() ? -1 : ids[b % ids.size()]; };
    while (in.More()) {
        const uint8_t op = in.Byte();
        switch (op % 5) {
        case 0: {
            links.adding = -1;
            const int id = core.AddLink(0x7F000000u | in.Byte());
            links.adding = -2;
            if (id >= 0) {
                fuzz::Check(!links.live.count(id));
                links.live[id] = true;
                readers[id] = std::make_unique<CRelayFrameReader>(limits.frameCap, &budget);
                ids.push_back(id);
            }
            break;
        }
        case 1:
        case 2: {
            const int link = pick(in.Byte());
            size_t n = in.Byte();
            if (op & 0x80) n = n * 257;
            std::vector<uint8_t> bytes;
            for (size_t i = 0; i < n && in.More(); ++i) bytes.push_back(in.Byte());
            if (link < 0 || !links.live.count(link)) break;
            std::vector<CRelayFrameReader::SFrame> frames;
            const bool ok = readers[link]->Feed(bytes.data(), bytes.size(), frames);
            links.reading = link;
            for (const auto& frame : frames) {
                fuzz::Check(frame.body.size() <= limits.frameCap);
                core.OnFrame(link, frame.echo, frame.body.data(), frame.body.size());
            }
            links.reading = -2;
            if (!ok) {
                core.RemoveLink(link);
                links.live.erase(link);
                readers.erase(link);
            }
            break;
        }
        case 3: {
            const int link = pick(in.Byte());
            if (link >= 0) {
                core.RemoveLink(link);
                links.live.erase(link);
            }
            break;
        }
        case 4: {
            if (links.pending.empty()) break;
            const int inviter = links.pending.front();
            links.pending.erase(links.pending.begin());
            if (in.Byte() & 1) {
                core.InviteFailed(inviter);
                break;
            }
            links.adding = -1;
            const int id = core.InviteConnected(inviter, 0x7F000100u | in.Byte());
            links.adding = -2;
            if (id >= 0) {
                links.live[id] = true;
                readers[id] = std::make_unique<CRelayFrameReader>(limits.frameCap, &budget);
                ids.push_back(id);
            }
            break;
        }
        }
        fuzz::Check(budget.Held() <= budget.Cap());
        fuzz::Check(core.LinkCount() == links.live.size());
        fuzz::Check(core.LinkCount() <= limits.links && core.SessionCount() <= limits.sessions);
    }
    readers.clear();
    fuzz::Check(budget.Held() == 0);
    return 0;
}
