#pragma once
// The print job for the machine's printers: the chosen pages of the print
// list drawn at the job's resolution onto the medium's page, gathered into
// one PDF document and sent to the destination as one job. Synchronous, on
// the user-interface thread.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/print/Printing.h"
#include "print/PrintPage.h"
#include "print/PrintPages.h"

struct SPrintJobRequest {
    std::string destination;
    int copies = 1;
    std::string mediaName;  // empty: the destination's own
    SMediaSize media;       // portrait, hundredths of a millimetre
    std::optional<SPageMargins> chosenMargins;  // page setup, thousandths of an inch
    int dpi = 300;
    EPageChoice choice = EPageChoice::All;
    std::vector<SPageRange> ranges;
    int currentPage = 0;  // 0-based
};

struct SPrintJobOutcome {
    bool ok = false;
    std::vector<int> failedPages;  // 1-based
    std::vector<std::string> log;  // the lines written to the program's log
};

// The page in pixels at the resolution, turned for landscape, with the
// medium's margins turned along.
SIZE JobPageSize(const SMediaSize& media, int dpi, bool landscape);
SMediaSize TurnedMedia(const SMediaSize& media, bool landscape);

// Prints the pages of the list. `progress` hears the percentage before each
// page of an all-pages or ranges run. A page that could not be added makes
// the result false (the pages go on), and so does a job the printing system
// refuses; the log lines tell which.
SPrintJobOutcome PrintListPages(print::IPrintSystem& system, const SPrintJobRequest& request,
                                const std::vector<CFigureData*>& list, const SPageRenderSettings& settings,
                                const std::function<void(int)>& progress = {});

// One page of the list as the job draws it (white paper, printing on).
std::shared_ptr<CPixelSurface> RenderJobPage(const std::vector<CFigureData*>& list, int page, SIZE size,
                                             const SPageMargins& margins, const SPageRenderSettings& settings);
