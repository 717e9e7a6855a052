// The cursor outlet takes whatever a peer sends as its pointer: "send"
// batches of records of any form against a headless grid of two pages, with
// the step timer running or not, replayed step by step past the ring's
// wrap. A shown pointer always names a shown page, and a step never takes
// more records than its batch held.
// Input: records of [flags byte][length byte][batch text bytes].

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzBytes.h"
#include "FuzzLayout.h"
#include "collaboration/AppOutlet.h"
#include "collaboration/CollabSession.h"
#include "collaboration/CursorOutlet.h"
#include "layout/GridCell.h"
#include "stream/CollabConnection.h"

namespace {

struct CSessionHost : ICollabHost, ICollabSessionHost, ICursorOutletHost {
    HWND CollabMessageWindow() override { return nullptr; }
    void ShowCollabMessage(const std::string&, const std::string&, int, bool) override {}
    void LogCollabLine(const std::string&) override {}
    CGridCollection* Grid() override { return &ReusedFuzzGrid().collection; }
};

// Texts the records are made of, so that the fuzzer reaches the parsers'
// inner steps soon: a cell of the first page and the record kinds.
std::string Piece(uint8_t pick) {
    CGridPage* page = ReusedFuzzGrid().collection.GetPage(0);
    const std::string cell = page && !page->Cells().empty() ? std::to_string(page->Cells().front()->GetId()) : "0";
    switch (pick % 6) {
        case 0: return "v0 " + cell + " ";
        case 1: return "v1 " + cell + " ";
        case 2: return "h";
        case 3: return "i";
        case 4: return "d";
        default: return "";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CFuzzBytes in(data, size);
    CSessionHost host;
    auto session = CreateCollabSession(host, host);
    if (!session) return 0;
    CCursorOutlet& cursor = session->Cursor();
    cursor.SetHost(&host);
    session->App().state = CAppOutlet::kJoined;
    constexpr int kPeer = 3;
    session->Peers().AddPeer(kPeer).colour = 2;
    while (in.More()) {
        const uint8_t flags = in.Byte();
        if (flags & 1) cursor.StartTimers();
        else cursor.StopTimers();
        // A batch of records: each a piece of ours and bytes of the input.
        std::string text = CCollabOutlet::FieldText("send");
        const size_t records = in.Byte() % 40;
        for (size_t r = 0; r < records && in.More(); ++r) {
            std::string record = Piece(in.Byte());
            const size_t n = in.Byte() % 24;
            for (size_t i = 0; i < n && in.More(); ++i) record.push_back(char(in.Byte()));
            text += (flags & 2) ? CCollabOutlet::FieldText(record) : record;
        }
        std::vector<uint8_t> body(text.begin(), text.end());
        if (flags & 4) body.push_back(0);
        cursor.OnReceive(body.data(), uint32_t(body.size()), (flags & 8) ? kPeer : 9);
        const CPeerCursor* seen = cursor.FindCursor(kPeer);
        for (int step = 0; step < (flags >> 4); ++step) {
            const int before = seen ? seen->received.Count() : 0;
            session->Connection().QueueCursorTick();
            seen = cursor.FindCursor(kPeer);
            if (seen) fuzz::Check(seen->received.Count() <= before && seen->received.Count() <= 30);
        }
        if (seen && seen->visible) fuzz::Check(ReusedFuzzGrid().collection.GetPage(seen->page) != nullptr);
    }
    return 0;
}
