#pragma once
// Printing on the printers of the machine through the printing system
// (CUPS): its destinations on the server the client library names
// (CUPS_SERVER, client.conf), each destination's media, and print jobs of
// PDF pages. The pages themselves are drawn with Cairo onto a PDF document
// (CPdfPages), one picture per page at the job's resolution.

#include <memory>
#include <string>
#include <vector>

#include "platform/Gdi.h"

namespace print {

// A medium of a destination, in hundredths of a millimetre: its size and
// its unprintable margins.
struct SMedia {
    std::string name;  // e.g. "iso_a4_210x297mm"
    int width = 0, length = 0;
    int left = 0, bottom = 0, right = 0, top = 0;
};

struct SDestination {
    std::string name;
    bool isDefault = false;
};

// What a destination offers, asked when the user picks it.
struct SDestinationInfo {
    std::vector<SMedia> media;
    int defaultMedia = -1;  // index into media, -1 when it names none
    int resolutionDpi = 300;  // its default, else 300
};

// The outcome of a call, with the printing system's status and text for the
// log ("ERROR: " lines).
struct SPrintResult {
    bool ok = false;
    int ippStatus = 0;
    std::string error;
};

class IPrintSystem {
public:
    virtual ~IPrintSystem() = default;
    virtual std::vector<SDestination> Destinations() = 0;
    virtual bool DestinationInfo(const std::string& destination, SDestinationInfo& info, SPrintResult& result) = 0;
    // One job of one PDF document: `copies` as the job's option, the medium
    // by name (empty: the destination's own), the orientation.
    virtual SPrintResult PrintPdf(const std::string& destination, const std::string& title, const std::string& pdf,
                                  int copies, const std::string& media, bool landscape) = 0;
};

// The printing system of the machine.
std::unique_ptr<IPrintSystem> CreateCupsPrintSystem();

// A PDF document in memory, page by page: each page a picture drawn at
// `dpi` placed over a page of the picture's size in points.
class CPdfPages {
public:
    CPdfPages();
    ~CPdfPages();
    CPdfPages(const CPdfPages&) = delete;
    CPdfPages& operator=(const CPdfPages&) = delete;

    // False when the document cannot take the page (it is then in error).
    bool AddPage(const CPixelSurface& picture, double dpi);
    int PageCount() const { return m_pages; }
    // Ends the document; the bytes of the whole PDF (empty on a failure).
    std::string Finish();

private:
    void* m_surface = nullptr;  // cairo_surface_t*
    std::string m_bytes;
    int m_pages = 0;
    bool m_finished = false;
};

}  // namespace print
