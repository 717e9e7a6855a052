// The report outlets take whatever a peer sends for a study's report: every
// report word with any rest, against a document of two studies whose
// report panels have a page (the seam's double), on the report frame's,
// the transcription frame's and the template outlet. A record that waits
// for its page goes on with the page's load or after the wait; the
// connection holds exactly while a record waits.
// Input: records of [word byte][flags byte][length byte][rest bytes].

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzBytes.h"
#include "FuzzReportOutlet.h"
#include "collaboration/AppOutlet.h"
#include "collaboration/CollabSession.h"
#include "collaboration/ReportOutlet.h"
#include "platform/MessageQueue.h"
#include "platform/Window.h"
#include "stream/CollabConnection.h"

namespace {

struct CSessionHost : ICollabHost, ICollabSessionHost {
    HWND CollabMessageWindow() override { return nullptr; }
    void ShowCollabMessage(const std::string&, const std::string&, int, bool) override {}
    void LogCollabLine(const std::string& line) override { fuzz::Check(line.find("S3CR3T") == std::string::npos); }
};

const char* const kWords[] = {
    "reportpanelshow", "reportpanelreload", "reportpanelreportdata", "reportpanelselecttabpage",
    "reportpanelselectsubpage", "reportpanellockedstate", "reportpanelfigures", "reportpanelsentchangedstatus",
    "reportpanelsavedchangedstatus", "reportpanelaudioposition", "reportpanelupdatedata", "reportpaneltext",
    "cardpanelnodraw"};

// The beginnings of the rests: a study key of the document, one of none,
// record lines, flag lists and numbers.
std::string Start(uint8_t pick) {
    switch (pick % 8) {
        case 0: return CCollabOutlet::FieldText(CReportOutletDouble::kKeys[0]);
        case 1: return CCollabOutlet::FieldText(CReportOutletDouble::kKeys[1]);
        case 2: return CCollabOutlet::FieldText("1.2.3&x=%00");
        case 3: return CCollabOutlet::FieldText(CReportOutletDouble::kKeys[0]) + CCollabOutlet::FieldText("status=80\nreport_content=a%20b\n");
        case 4: return CCollabOutlet::FieldText(CReportOutletDouble::kKeys[1]) + CCollabOutlet::FieldText("3 img3 sts");
        case 5: return "y";
        case 6: return "0 ";
        default: return "";
    }
}

void PumpAll() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::CFuzzBytes in(data, size);
    SetDrivenClock(true);
    {
        CSessionHost host;
        auto session = CreateCollabSession(host, host);
        if (!session) return 0;
        CReportOutletDouble document;
        for (CReportPanelOutlet* outlet : session->ReportOutlets()) outlet->SetHost(&document);
        session->App().state = CAppOutlet::kJoined;
        CCollabConnection& connection = session->Connection();
        CPageDouble* waitingPage = nullptr;
        // A stale "loaded" of an earlier wait is run now and then: it changes nothing.
        auto runStale = [&](uint8_t pick) {
            for (int i = 0; i < 2; ++i) {
                CPageDouble& page = document.Panel(i);
                if (&page == waitingPage || !page.loaded || (pick & 3) != 3) continue;
                auto loaded = std::move(page.loaded);
                const bool waited = connection.Holding();
                loaded();
                fuzz::Check(connection.Holding() == waited);
            }
        };
        while (in.More()) {
            const uint8_t word = in.Byte(), flags = in.Byte();
            CReportPanelOutlet& outlet = *session->ReportOutlets()[(flags & 3) % 3];
            document.server = (flags & 4) ? "" : "https://archive.test/";
            document.withPanels = (flags & 8) == 0;
            document.Panel(0).hasPage = document.Panel(1).hasPage = (flags & 16) == 0;
            document.Report(0).SetLockState(nullptr, (flags & 32) ? "locked" : "readonly", 0);
            std::string text = CCollabOutlet::FieldText(kWords[(word & 15) % std::size(kWords)]) + Start(word >> 4);
            const size_t n = in.Byte() % 64;
            for (size_t i = 0; i < n && in.More(); ++i) text.push_back(char(in.Byte()));
            std::vector<uint8_t> body(text.begin(), text.end());
            if (flags & 64) body.push_back(0);
            const size_t navigated[2] = {document.Panel(0).addresses.size(), document.Panel(1).addresses.size()};
            outlet.OnReceive(body.data(), uint32_t(body.size()), 1);
            // The page this record went to holds the wait's "loaded"; an
            // earlier page's is stale (running it changes nothing).
            for (int i = 0; i < 2; ++i)
                if (document.Panel(i).addresses.size() != navigated[i]) waitingPage = &document.Panel(i);
            bool waiting = false;
            for (CReportPanelOutlet* any : session->ReportOutlets()) waiting |= any->WaitingForPage();
            fuzz::Check(connection.Holding() == waiting);
            if (outlet.WaitingForPage() && (flags & 128)) {
                // The page loads, or it never does and the wait runs out.
                if (waitingPage && waitingPage->loaded && (word & 1)) {
                    auto loaded = std::move(waitingPage->loaded);
                    loaded();
                } else {
                    AdvanceDrivenClock(CReportPanelOutlet::kPageWaitMs);
                    PumpAll();
                }
                fuzz::Check(!outlet.WaitingForPage() && !connection.Holding());
            }
            runStale(flags);
            if ((word & 15) == 15) outlet.SendReportsState();
        }
    }
    PumpAll();
    SetDrivenClock(false);
    return 0;
}
