/*
 * Draws the chosen pages of the print list into pictures, gathers them in one PDF and sends it to
 * a printer. PrintListPages settles resolution, pixel size and margins first, then renders and
 * adds page after page through RenderJobPage, and hands the finished document to the print system
 * in one call. A page that fails is noted and the loop goes on, while a missing paper size, an
 * empty document or a refused job ends the run. Each outcome closes with a success or failure line
 * in the log.
 */
#include "print/PrintJob.h"

#include <cstdio>

// Portrait media comes back unchanged. For landscape the page turns clockwise, so the margins
// travel with their edges: left becomes top, top becomes right, right becomes bottom and bottom
// becomes left.
SMediaSize TurnedMedia(const SMediaSize& media, bool landscape) {
    if (!landscape) return media;
    // A quarter turn: the long edge lies across.
    SMediaSize turned;
    turned.width = media.length;
    turned.length = media.width;
    turned.left = media.bottom;
    turned.top = media.left;
    turned.right = media.top;
    turned.bottom = media.right;
    return turned;
}

SIZE JobPageSize(const SMediaSize& media, int dpi, bool landscape) {
    const SMediaSize turned = TurnedMedia(media, landscape);
    // An inch is 2540 hundredths of a millimetre. A4 at 300 dpi is 21000 * 300 / 2540 = 2480 by
    // 29700 * 300 / 2540 = 3507 pixels, fractions cut off. The 64-bit product keeps large media
    // from overflowing.
    const auto pixels = [dpi](int hundredthsMm) { return static_cast<int>(int64_t(hundredthsMm) * dpi / 2540); };
    return SIZE{pixels(turned.width), pixels(turned.length)};
}

std::shared_ptr<CPixelSurface> RenderJobPage(const std::vector<CFigureData*>& list, int page, SIZE size,
                                             const SPageMargins& margins, const SPageRenderSettings& settings) {
    auto picture = std::make_shared<CPixelSurface>(size.cx, size.cy);
    picture->Fill(kWindowsPageColour);
    // A copy, so the caller's settings keep their selection, hover and background for the screen.
    SPageRenderSettings job = settings;
    job.printing = true;
    job.noBackground = true;
    job.letterbox = false;
    job.selectedTile = job.hoverTile = -1;
    {
        // The scope ends the drawing object before the surface is handed out.
        gfx::CGraphics g(picture);
        RenderPage(g, list, page, RECT{0, 0, size.cx, size.cy}, margins, job);
    }
    return picture;
}

SPrintJobOutcome PrintListPages(print::IPrintSystem& system, const SPrintJobRequest& request,
                                const std::vector<CFigureData*>& list, const SPageRenderSettings& settings,
                                const std::function<void(int)>& progress) {
    SPrintJobOutcome outcome;
    // Sets the result and adds the closing log line, so every return has to go through it, after
    // any error line.
    const auto finish = [&outcome](bool ok) {
        outcome.ok = ok;
        outcome.log.push_back(ok ? "Printing successfully completed." : "Printing failed.");
        return outcome;
    };
    const bool landscape = settings.grid.orientation == 1;
    // A resolution outside 36 to 2400 is replaced, not clamped: 0 and 5000 both become 300.
    const int dpi = request.dpi >= 36 && request.dpi <= 2400 ? request.dpi : 300;
    const SIZE size = JobPageSize(request.media, dpi, landscape);
    if (size.cx <= 0 || size.cy <= 0) {
        outcome.log.push_back("ERROR: The printer \"" + request.destination + "\" gives no paper size.");
        return finish(false);
    }
    outcome.log.push_back("Printing to Windows printer: " + request.destination);
    // The media is turned before the margins are worked out, so they match the turned pixel size.
    const SPageMargins margins =
        PrinterMargins(TurnedMedia(request.media, landscape), request.chosenMargins, size.cx, size.cy);
    const int pageCount = PrintPageCount(list.size(), settings.grid.rows, settings.grid.columns);
    const std::vector<SPageStep> steps = PlanPrintPages(request.choice, pageCount, request.ranges, request.currentPage);
    print::CPdfPages pdf;
    for (const SPageStep& step : steps) {
        // A negative percentage marks a step that reports no progress.
        if (step.percent >= 0 && progress) progress(step.percent);
        const auto picture = RenderJobPage(list, step.page, size, margins, settings);
        if (!pdf.AddPage(*picture, dpi)) {
            // Steps count pages from 0, the outcome and the log from 1.
            outcome.failedPages.push_back(step.page + 1);
            outcome.log.push_back("ERROR: Failed to add page " + std::to_string(step.page + 1) + " to the document.");
        }
    }
    if (progress && request.choice != EPageChoice::Current) progress(100);
    const std::string document = pdf.Finish();
    if (document.empty()) {
        outcome.log.push_back("ERROR: The document of the pages could not be made.");
        return finish(false);
    }
    const print::SPrintResult sent =
        system.PrintPdf(request.destination, "Corvane Viewer Printing", document, request.copies, request.mediaName,
                        landscape);
    // A refusal is logged with its status as at least four hex digits, 1030 giving 0x0406.
    if (!sent.ok) {
        char status[16];
        std::snprintf(status, sizeof status, "0x%04x", static_cast<unsigned>(sent.ippStatus));
        outcome.log.push_back("ERROR: " + sent.error + " Error code: " + status);
        return finish(false);
    }
    // Pages that failed leave the job short: the images stay for another try.
    return finish(outcome.failedPages.empty());
}
