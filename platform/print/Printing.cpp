#include "platform/print/Printing.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>

#include <algorithm>
#include <cstring>

namespace print {

namespace {

// The destinations of the server, released with the list.
class CDestList {
public:
    CDestList() {
        // The server is named again each time (CUPS_SERVER, client.conf):
        // the library keeps the first name it read, and its connection to
        // that server, for the life of the thread.
        cupsSetServer(nullptr);
        m_count = cupsGetDests2(CUPS_HTTP_DEFAULT, &m_dests);
    }
    ~CDestList() { cupsFreeDests(m_count, m_dests); }
    CDestList(const CDestList&) = delete;
    CDestList& operator=(const CDestList&) = delete;
    cups_dest_t* Find(const std::string& name) const {
        return cupsGetDest(name.c_str(), nullptr, m_count, m_dests);
    }
    int Count() const { return m_count; }
    cups_dest_t* At(int i) const { return &m_dests[i]; }

private:
    cups_dest_t* m_dests = nullptr;
    int m_count = 0;
};

SPrintResult Failed(const std::string& what) {
    SPrintResult result;
    result.ippStatus = static_cast<int>(cupsLastError());
    const char* text = cupsLastErrorString();
    result.error = what + " (IPP status 0x" + [](int v) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "%04x", v);
        return std::string(buffer);
    }(result.ippStatus) + ": " + (text != nullptr ? text : "") + ")";
    return result;
}

int ResolutionOf(cups_dest_t* dest, cups_dinfo_t* info) {
    ipp_attribute_t* attribute = cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution");
    if (attribute != nullptr && ippGetValueTag(attribute) == IPP_TAG_RESOLUTION) {
        int y = 0;
        ipp_res_t units = IPP_RES_PER_INCH;
        const int x = ippGetResolution(attribute, 0, &y, &units);
        const int dpi = units == IPP_RES_PER_CM ? static_cast<int>(x * 2.54 + 0.5) : x;
        if (dpi >= 72 && dpi <= 2400) return dpi;
    }
    return 300;
}

class CCupsPrintSystem final : public IPrintSystem {
public:
    std::vector<SDestination> Destinations() override {
        std::vector<SDestination> list;
        CDestList dests;
        for (int i = 0; i < dests.Count(); ++i) {
            const cups_dest_t* dest = dests.At(i);
            if (dest->instance != nullptr) continue;
            list.push_back({dest->name, dest->is_default != 0});
        }
        return list;
    }

    bool DestinationInfo(const std::string& destination, SDestinationInfo& info, SPrintResult& result) override {
        info = {};
        CDestList dests;
        cups_dest_t* dest = dests.Find(destination);
        if (dest == nullptr) {
            result = Failed("The printer \"" + destination + "\" is not known");
            return false;
        }
        cups_dinfo_t* details = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
        if (details == nullptr) {
            result = Failed("The printer \"" + destination + "\" does not answer");
            return false;
        }
        const int count = std::min(cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, dest, details, CUPS_MEDIA_FLAGS_DEFAULT), 512);
        for (int i = 0; i < count; ++i) {
            cups_size_t size{};
            if (!cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, dest, details, i, CUPS_MEDIA_FLAGS_DEFAULT, &size))
                continue;
            if (size.width <= 0 || size.length <= 0) continue;
            info.media.push_back({size.media, size.width, size.length, size.left, size.bottom, size.right, size.top});
        }
        cups_size_t chosen{};
        if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, details, CUPS_MEDIA_FLAGS_DEFAULT, &chosen)) {
            for (size_t i = 0; i < info.media.size(); ++i)
                if (info.media[i].name == chosen.media) info.defaultMedia = static_cast<int>(i);
            if (info.defaultMedia < 0 && chosen.width > 0 && chosen.length > 0) {
                info.media.push_back(
                    {chosen.media, chosen.width, chosen.length, chosen.left, chosen.bottom, chosen.right, chosen.top});
                info.defaultMedia = static_cast<int>(info.media.size()) - 1;
            }
        }
        info.resolutionDpi = ResolutionOf(dest, details);
        cupsFreeDestInfo(details);
        result = {true, 0, {}};
        return true;
    }

    SPrintResult PrintPdf(const std::string& destination, const std::string& title, const std::string& pdf,
                          int copies, const std::string& media, bool landscape) override {
        CDestList dests;
        cups_dest_t* dest = dests.Find(destination);
        if (dest == nullptr) return Failed("The printer \"" + destination + "\" is not known");
        cups_dinfo_t* details = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
        if (details == nullptr) return Failed("The printer \"" + destination + "\" does not answer");
        cups_option_t* options = nullptr;
        int optionCount = 0;
        const std::string copyText = std::to_string(std::clamp(copies, 1, 999));
        optionCount = cupsAddOption(CUPS_COPIES, copyText.c_str(), optionCount, &options);
        if (!media.empty()) optionCount = cupsAddOption(CUPS_MEDIA, media.c_str(), optionCount, &options);
        // The pages are drawn turned already: the printer takes them as they are.
        (void)landscape;
        optionCount = cupsAddOption(CUPS_ORIENTATION, CUPS_ORIENTATION_PORTRAIT, optionCount, &options);
        int job = 0;
        SPrintResult result;
        if (cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest, details, &job, title.c_str(), optionCount, options) !=
            IPP_STATUS_OK) {
            result = Failed("The print job could not be created");
        } else if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, details, job, title.c_str(), CUPS_FORMAT_PDF, 0,
                                         nullptr, 1) != HTTP_STATUS_CONTINUE) {
            result = Failed("The document of job " + std::to_string(job) + " could not be started");
            cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest, job);
        } else if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, pdf.data(), pdf.size()) != HTTP_STATUS_CONTINUE) {
            result = Failed("The pages of job " + std::to_string(job) + " could not be sent");
            cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, details);
            cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest, job);
        } else if (cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest, details) != IPP_STATUS_OK) {
            result = Failed("Job " + std::to_string(job) + " was not accepted");
        } else {
            result = {true, 0, {}};
        }
        cupsFreeOptions(optionCount, options);
        cupsFreeDestInfo(details);
        return result;
    }
};

}  // namespace

std::unique_ptr<IPrintSystem> CreateCupsPrintSystem() { return std::make_unique<CCupsPrintSystem>(); }

namespace {

cairo_status_t AppendPdf(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

CPdfPages::CPdfPages() {
    // The first page's size is set when it is added.
    m_surface = cairo_pdf_surface_create_for_stream(&AppendPdf, &m_bytes, 1, 1);
}

CPdfPages::~CPdfPages() {
    if (m_surface != nullptr) cairo_surface_destroy(static_cast<cairo_surface_t*>(m_surface));
}

bool CPdfPages::AddPage(const CPixelSurface& picture, double dpi) {
    auto* surface = static_cast<cairo_surface_t*>(m_surface);
    if (m_finished || surface == nullptr || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return false;
    if (picture.Width() <= 0 || picture.Height() <= 0 || !(dpi > 0)) return false;
    const double scale = 72.0 / dpi;
    cairo_pdf_surface_set_size(surface, picture.Width() * scale, picture.Height() * scale);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, static_cast<cairo_surface_t*>(picture.CairoSurface()), 0, 0);
    // Each device pixel stays one picture pixel: no smoothing between them.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_show_page(cr);
    const bool ok = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
    cairo_destroy(cr);
    if (ok) ++m_pages;
    return ok;
}

std::string CPdfPages::Finish() {
    auto* surface = static_cast<cairo_surface_t*>(m_surface);
    if (surface == nullptr || m_finished) return {};
    m_finished = true;
    cairo_surface_finish(surface);
    const bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS && m_pages > 0;
    cairo_surface_destroy(surface);
    m_surface = nullptr;
    return ok ? std::move(m_bytes) : std::string();
}

}  // namespace print
