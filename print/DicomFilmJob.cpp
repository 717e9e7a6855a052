/*
 * Prints figures as a film on a DICOM printer, in two stages. RunDicomFilmJob reads the options,
 * draws each figure as a grey image, stores the images through DCMTK's DVInterface and spools the
 * film. RunDicomPrintSpooler then finds the job files by name and has SendStoredPrint send each
 * one over a DICOM association. The stages meet only in the folders, the configuration and the
 * spooler's arguments, so the job id and the printer name must agree in both. Both return 1 when
 * the film was sent and 0 otherwise.
 */
#include "print/DicomFilmJob.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmnet/dul.h>
#include <dcmtk/dcmpstat/dviface.h>
#include <dcmtk/dcmpstat/dvpshlp.h>
#include <dcmtk/dcmpstat/dvpspr.h>
#include <dcmtk/dcmpstat/dvpssp.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/dialogs/ModalManager.h"
#include "dicom/DcvImage.h"
#include "platform/Graphics.h"
#include "print/DicomPrintOptions.h"
#include "resources/StringTable.h"

namespace fs = std::filesystem;

namespace {

std::string FilmText(int id, const char* otherwise) {
    const std::string_view text = LoadStringText(id);
    return std::string(text.empty() ? std::string_view(otherwise) : text);
}

void FilmLog(SDicomPrintClientHost& host, const std::string& line) {
    if (host.log) host.log("DICOM print: " + line);
}

// The flag is set even when there is no message callback, so it means that a failure was met here,
// not that somebody saw the text.
void FilmTell(SDicomPrintClientHost& host, const std::string& text, const std::string& caption, unsigned style) {
    if (host.message) host.message(text, caption, style);
    host.errorReported = true;
}

void TellNoConnection(SDicomPrintClientHost& host, const std::string& printer) {
    std::string text = FilmText(40184, "Unable to create connection with printer '%s'.");
    const size_t at = text.find("%s");
    // The placeholder is replaced as plain text, so a string without "%s" is shown unchanged.
    if (at != std::string::npos) text.replace(at, 2, printer);
    FilmTell(host, text, FilmText(40180, "DICOM print"), kMbIconHand);
}


// A file that does not open gives an empty string, just like an empty file. Binary mode keeps the
// line ends as they are, so ReadJobFile has to strip '\r' itself.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    if (in) text << in.rdbuf();
    return text.str();
}

// The film box, image box and session values of the options on the stored
// print the client builds.
bool ApplyFilmOptions(DVInterface& dvi, const SDicomFilmOptions& o, SDicomPrintClientHost& host) {
    DVPSStoredPrint& print = dvi.getPrintHandler();
    bool ok = true;
    // A refused value is logged and the rest are still tried, so one run names all of them; the
    // caller gives the film up on false.
    const auto check = [&](OFCondition status, const char* what) {
        if (status.bad()) {
            FilmLog(host, std::string("the printer's ") + what + " was not taken: " + status.text());
            ok = false;
        }
    };
    // A number below its range or an empty string means the option was not given. Its setter is
    // then not called, which leaves the attribute out of the request instead of sending a guess.
    if (o.layoutColumns > 0 && o.layoutRows > 0)
        check(print.setImageDisplayFormat(static_cast<unsigned long>(o.layoutColumns),
                                          static_cast<unsigned long>(o.layoutRows)),
              "display format");
    if (o.orientation == 0) check(print.setFilmOrientation(DVPSF_portrait), "orientation");
    if (o.orientation == 1) check(print.setFilmOrientation(DVPSF_landscape), "orientation");
    if (o.trim == 1) check(print.setTrim(DVPSH_trim_on), "trim");
    if (o.trim == 0) check(print.setTrim(DVPSH_trim_off), "trim");
    // 1, 2 and 3 ask for decimate, crop and fail; 0 and anything above 3 ask for the default
    // behaviour, while a negative value asks for nothing.
    if (o.decimateCrop >= 0) {
        const DVPSDecimateCropBehaviour request = o.decimateCrop == 1   ? DVPSI_decimate
                                                  : o.decimateCrop == 2 ? DVPSI_crop
                                                  : o.decimateCrop == 3 ? DVPSI_fail
                                                                        : DVPSI_default;
        check(print.setRequestedDecimateCropBehaviour(request), "decimate/crop behaviour");
    }
    if (!o.filmSize.empty()) check(print.setFilmSizeID(o.filmSize.c_str()), "film size");
    if (!o.magnification.empty()) check(print.setMagnificationType(o.magnification.c_str()), "magnification");
    if (!o.smoothing.empty()) check(print.setSmoothingType(o.smoothing.c_str()), "smoothing");
    if (!o.border.empty()) check(print.setBorderDensity(o.border.c_str()), "border density");
    if (!o.resolution.empty()) check(print.setResolutionID(o.resolution.c_str()), "resolution");
    if (!o.emptyImage.empty()) check(print.setEmtpyImageDensity(o.emptyImage.c_str()), "empty image density");
    if (!o.maxDensity.empty()) check(print.setMaxDensity(o.maxDensity.c_str()), "maximum density");
    if (!o.minDensity.empty()) check(print.setMinDensity(o.minDensity.c_str()), "minimum density");
    if (!o.configInfo.empty()) check(print.setConfigurationInformation(o.configInfo.c_str()), "configuration");
    if (o.illumination >= 0) check(print.setPrintIllumination(static_cast<Uint16>(o.illumination)), "illumination");
    if (o.reflection >= 0)
        check(print.setPrintReflectedAmbientLight(static_cast<Uint16>(o.reflection)), "reflection");
    if (o.identity) check(print.setPresentationLUTShape(DVPSP_identity), "presentation LUT");
    // The session values belong to the interface, not to the stored print, and are cleared first
    // so that none is left over. Their setters have no part in the returned result.
    dvi.clearFilmSessionSettings();
    if (!o.mediumType.empty()) dvi.setPrinterMediumType(o.mediumType.c_str());
    if (!o.destination.empty()) dvi.setPrinterFilmDestination(o.destination.c_str());
    if (!o.priority.empty()) dvi.setPrinterPriority(o.priority.c_str());
    if (!o.owner.empty()) dvi.setPrinterOwnerID(o.owner.c_str());
    if (o.copies > 0) dvi.setPrinterNumberOfCopies(static_cast<unsigned long>(o.copies));
    // The annotation is switched on only if the configured printer supports it and there is
    // something to print: a text, or at least one of date, printer name and lighting.
    const bool annotation = dvi.getTargetPrinterSupportsAnnotation(o.printer.c_str()) &&
                            (!o.annotation.empty() || o.printDate || o.printName || o.printLighting);
    dvi.setActiveAnnotation(annotation);
    dvi.setAnnotationText(o.annotation.c_str());
    dvi.setPrependDateTime(o.printDate);
    dvi.setPrependPrinterName(o.printName);
    dvi.setPrependLighting(o.printLighting);
    return ok;
}

// The image box must already exist, so this runs after the image is stored, with the count from
// before as its index. Results are not checked: a refused value does not stop the film.
void ApplyImageBoxOptions(DVPSStoredPrint& print, size_t index, const SDicomFilmOptions& o) {
    if (!o.imageMagnification.empty()) print.setImageMagnificationType(index, o.imageMagnification.c_str());
    if (!o.imageSmoothing.empty()) print.setImageSmoothingType(index, o.imageSmoothing.c_str());
    if (!o.imageConfigInfo.empty()) print.setImageConfigurationInformation(index, o.imageConfigInfo.c_str());
}

// "<job id>_<printer>_NNNN.job" in the spool folder: the job id of the print
// spooled last (the folder is emptied before every film).
std::string SpooledJobId(const std::string& spool, const std::string& printer) {
    const std::string middle = "_" + printer + "_";
    std::string found;
    std::error_code ec;
    // The error_code overloads end the loop on an unreadable folder without an exception, and the
    // result is then empty.
    for (fs::directory_iterator it(spool, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() < 4 || name.compare(name.size() - 4, 4, ".job") != 0) continue;
        const size_t at = name.find(middle);
        if (at == std::string::npos || at == 0) continue;
        // For printer "LASER" the name "J1_LASER_0001.job" gives "J1". A later match replaces an
        // earlier one and the directory order is unspecified, so the answer is definite only while
        // the folder holds a single job.
        found = name.substr(0, at);
    }
    return found;
}

// The contents of one job file. The three ids name the stored print in the database; the others
// are session values, where an empty string or 0 copies means not given.
struct SJobFile {
    std::string study, series, instance, mediumType, destination, label, priority, owner;
    unsigned long copies = 0;
};

bool ReadJobFile(const std::string& path, SJobFile& job) {
    std::istringstream in(ReadWholeFile(path));
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string key;
        if (!(words >> key) || key[0] == '#') continue;
        std::string value;
        std::getline(words, value);
        // For a value of nothing but blanks the search returns npos, and erase then clears the
        // whole string.
        value.erase(0, value.find_first_not_of(" \t"));
        // Keys are compared exactly, unknown ones are passed over, and of a repeated key the last
        // line wins.
        if (key == "study") job.study = value;
        else if (key == "series") job.series = value;
        else if (key == "instance") job.instance = value;
        else if (key == "mediumtype") job.mediumType = value;
        else if (key == "destination") job.destination = value;
        else if (key == "label") job.label = value;
        else if (key == "priority") job.priority = value;
        else if (key == "owner_id") job.owner = value;
        else if (key == "copies") job.copies = std::strtoul(value.c_str(), nullptr, 10);
    }
    // Without all three ids the stored print cannot be looked up, so they are required; the
    // session values are not.
    return !job.study.empty() && !job.series.empty() && !job.instance.empty();
}

// One spooled print to the printer, as DCMTK's spooler sends it.
bool SendStoredPrint(DVInterface& dvi, const std::string& printer, const SJobFile& job, std::ostream& log,
                     SDicomPrintClientHost& host) {
    // The file name is copied before releaseDatabase because the pointer comes from the database
    // the interface has open.
    std::string storedPrintFile;
    if (const char* file = dvi.getFilename(job.study.c_str(), job.series.c_str(), job.instance.c_str()))
        storedPrintFile = file;
    dvi.releaseDatabase();
    if (storedPrintFile.empty()) {
        log << "the stored print is not in the database\n";
        return false;
    }
    // The session values come from the job file and not from the stored print, so they are set
    // again here for this interface.
    dvi.clearFilmSessionSettings();
    if (!job.mediumType.empty()) dvi.setPrinterMediumType(job.mediumType.c_str());
    if (!job.destination.empty()) dvi.setPrinterFilmDestination(job.destination.c_str());
    if (!job.label.empty()) dvi.setPrinterFilmSessionLabel(job.label.c_str());
    if (!job.priority.empty()) dvi.setPrinterPriority(job.priority.c_str());
    if (!job.owner.empty()) dvi.setPrinterOwnerID(job.owner.c_str());
    if (job.copies > 0) dvi.setPrinterNumberOfCopies(job.copies);

    DcmFileFormat* file = nullptr;
    OFCondition result = DVPSHelper::loadFileFormat(storedPrintFile.c_str(), file);
    DVPSStoredPrint& print = dvi.getPrintHandler();
    if (result.good() && file != nullptr && file->getDataset() != nullptr) result = print.read(*file->getDataset());
    // The file is just the source for print.read and is deleted on success and failure alike;
    // deleting null does nothing.
    delete file;
    if (result.bad()) {
        log << "the stored print does not read: " << result.text() << "\n";
        return false;
    }

    const char* host_ = dvi.getTargetHostname(printer.c_str());
    const char* aeTitle = dvi.getTargetAETitle(printer.c_str());
    const int port = dvi.getTargetPort(printer.c_str());
    Sint32 timeout = dvi.getTargetTimeout(printer.c_str());
    if (timeout <= 0) timeout = kDefaultPrinterTimeout;
    // A printer without host name, AE title or port is reported to the user in the same words as a
    // failed connection; the log tells the two apart.
    if (host_ == nullptr || aeTitle == nullptr || port <= 0) {
        log << "the printer has no address\n";
        TellNoConnection(host, printer);
        return false;
    }
    unsigned long maxPdu = dvi.getTargetMaxPDU(printer.c_str());
    if (maxPdu == 0) maxPdu = ASC_DEFAULTMAXPDU;

    // This is a global setting of DCMTK: it applies to later connections of the whole process too.
    // The handler's own timeout below covers the waiting for replies.
    dcmConnectionTimeout.set(timeout);
    DVPSPrintMessageHandler handler;
    handler.setTimeout(DIMSE_NONBLOCKING, timeout);
    // What the configuration says about the printer decides which optional services are proposed
    // here. The steps below can use only what was accepted.
    result = handler.negotiateAssociation(nullptr, dvi.getNetworkAETitle(), aeTitle, host_, port,
                                          static_cast<long>(maxPdu),
                                          dvi.getTargetPrinterSupportsPresentationLUT(printer.c_str()),
                                          dvi.getTargetPrinterSupportsAnnotationBoxSOPClass(printer.c_str()),
                                          dvi.getTargetImplicitOnly(printer.c_str()));
    if (result.bad()) {
        log << "no association with " << host_ << ":" << port << ": " << result.text() << "\n";
        TellNoConnection(host, printer);
        return false;
    }
    // Film session and film box get the same flag, so they agree on which of them refers to the
    // presentation LUT.
    const OFBool plutInSession = dvi.getTargetPrinterPresentationLUTinFilmSession(printer.c_str());
    // Keeps the first failure: once result is bad, later conditions neither replace it nor reach
    // the log. The status is an argument and so is evaluated before step looks at result; that is
    // why the calls below need their own test of result, or messages would still go out after a
    // failure.
    const auto step = [&](OFCondition status, const char* what) {
        if (result.good() && status.bad()) {
            log << what << ": " << status.text() << "\n";
            result = status;
        }
    };
    step(print.printSCUgetPrinterInstance(handler), "printer settings");
    if (result.good())
        step(print.printSCUpreparePresentationLUT(handler,
                                                   dvi.getTargetPrinterPresentationLUTMatchRequired(printer.c_str()),
                                                   dvi.getTargetPrinterPresentationLUTPreferSCPRendering(printer.c_str()),
                                                   dvi.getTargetPrinterSupports12BitTransmission(printer.c_str())),
             "presentation LUT");
    // DICOM fixes the order from here on: the session, the film box in it, then the contents of
    // the image boxes that come with the film box, and the print request once they are filled.
    if (result.good()) step(dvi.printSCUcreateBasicFilmSession(handler, plutInSession), "film session");
    if (result.good()) step(print.printSCUcreateBasicFilmBox(handler, plutInSession), "film box");
    const size_t images = print.getNumberOfImages();
    for (size_t i = 0; i < images && result.good(); ++i) {
        const char *study = nullptr, *series = nullptr, *instance = nullptr;
        step(print.getImageReference(i, study, series, instance), "image reference");
        if (result.bad()) break;
        // The name is again copied before the database is released. Releasing it in each round
        // means it is not held while the image travels to the printer.
        std::string imageFile;
        if (study != nullptr && series != nullptr && instance != nullptr)
            if (const char* f = dvi.getFilename(study, series, instance)) imageFile = f;
        dvi.releaseDatabase();
        DicomImage image(imageFile.c_str());
        if (imageFile.empty() || image.getStatus() != EIS_Normal) {
            log << "image " << i << " does not load\n";
            // Any bad condition would do: it ends both loops and leads to the common exit below. A
            // film with an image missing is not printed.
            result = EC_IllegalCall;
            break;
        }
        // With OFFalse DCMTK sends the pixels as MONOCHROME2, where higher values are brighter,
        // which matches the grey values of RenderFilmImage.
        step(print.printSCUsetBasicImageBox(handler, i, image, OFFalse), "image box");
    }
    for (size_t i = 0; i < print.getNumberOfAnnotations() && result.good(); ++i)
        step(print.printSCUsetBasicAnnotationBox(handler, i), "annotation box");
    if (result.good()) step(print.printSCUprintBasicFilmBox(handler), "print");
    if (result.good()) step(print.printSCUdelete(handler), "delete");
    // The release is tried on both paths, and after a failed step the association is aborted as
    // well. If only the release fails, the film has already been printed, so that is logged and
    // still counts as success.
    const OFCondition released = handler.releaseAssociation();
    if (result.bad()) {
        handler.abortAssociation();
        return false;
    }
    if (released.bad()) log << "release: " << released.text() << "\n";
    log << "printed " << images << " images\n";
    return true;
}

}  // namespace

// The pixel size a figure is drawn at. Aspect 1.25 with a minimum of 1024 gives 1280 x 1024, and
// 0.8 gives 1024 x 1280. Without a usable aspect or minimum the image's own size is kept, at least
// 1 x 1.
SIZE FilmImageSize(int imageColumns, int imageRows, double imageBoxAspect, int minimumResolution) {
    SIZE size{std::max(1, imageColumns), std::max(1, imageRows)};
    if (imageBoxAspect > 0 && std::isfinite(imageBoxAspect) && minimumResolution > 0) {
        // The box's shape, its shorter side at least the minimum.
        const double aspect = std::clamp(imageBoxAspect, 1.0 / 64, 64.0);
        if (aspect >= 1) {
            size.cy = minimumResolution;
            size.cx = static_cast<int32_t>(std::lround(minimumResolution * aspect));
        } else {
            size.cx = minimumResolution;
            size.cy = static_cast<int32_t>(std::lround(minimumResolution / aspect));
        }
    }
    // The sides are limited one by one, so the box's shape holds only while the longer side stays
    // within 8192: aspect 4 with a minimum of 4096 ends as 8192 x 4096.
    size.cx = std::clamp<int32_t>(size.cx, 1, 8192);
    size.cy = std::clamp<int32_t>(size.cy, 1, 8192);
    return size;
}

// Draws the figure and returns it row by row without gaps, as 12-bit grey values. An empty vector
// means that the figure did not draw; a drawn one has at least one pixel.
std::vector<uint16_t> RenderFilmImage(CFigureData& figure, SIZE size, double metricsSize,
                                      const SFigureRenderOptions& switches) {
    gfx::CBitmap picture(size.cx, size.cy);
    {
        // The drawing context lives only in this block, so it is finished with the picture before
        // the pixels are read below.
        gfx::CGraphics g(picture);
        if (!figure.Render(RECT{0, 0, size.cx, size.cy}, metricsSize, g, switches)) return {};
    }
    const std::shared_ptr<CPixelSurface>& surface = picture.Surface();
    std::vector<uint16_t> grey(static_cast<size_t>(size.cx) * static_cast<size_t>(size.cy));
    for (int y = 0; y < size.cy; ++y) {
        const uint8_t* row = surface->Row(y);
        for (int x = 0; x < size.cx; ++x) {
            const uint8_t* p = row + 4 * x;
            // Pixels have four bytes, blue first. The weights add up to 1000 and the 500 rounds:
            // pure red gives (299 x 255 + 500) / 1000 = 76.
            const unsigned luminance = (299u * p[2] + 587u * p[1] + 114u * p[0] + 500u) / 1000u;
            // Stretches 0-255 to 0-4095 with rounding, so 255 becomes 4095 and 128 becomes 2056.
            // The largest product is about a million, well inside unsigned.
            grey[static_cast<size_t>(y) * static_cast<size_t>(size.cx) + static_cast<size_t>(x)] =
                static_cast<uint16_t>((luminance * 4095u + 127u) / 255u);
        }
    }
    return grey;
}

int RunDicomFilmJob(const SDicomFilmJobInputs& in, SDicomPrintClientHost& host) {
    if (in.folders == nullptr) return 0;
    ArgumentVector args;
    if (!args.FromFieldList(in.argumentList)) {
        FilmLog(host, "the argument list does not read");
        return 0;
    }
    SDicomFilmOptions options;
    std::string error;
    if (!ParseDicomFilmOptions(args, options, error)) {
        FilmLog(host, "the film options do not read: " + error);
        return 0;
    }
    // This is told to the user in a message; the other failures in this function go to the log
    // alone.
    if (options.printer.empty()) {
        FilmTell(host, FilmText(40183, "Error: lost the printer name."), std::string(), kMbOk);
        return 0;
    }
    DicomPrintFolders& folders = *in.folders;
    // Whatever an earlier film left must go before this one is stored, because SpooledJobId
    // accepts any job of the printer that it finds. For the same reason two films must not use the
    // same folders at once.
    DeleteFolderFiles(folders.GetSpoolFolder());
    DeleteFolderFiles(folders.GetDatabaseFolder());
    // The text of the given configuration goes into the spooler's arguments; the interface opens
    // the one written for this job's folders, whose path is jobConfig.
    const std::string configuration = ReadWholeFile(options.config);
    const std::string jobConfig = WriteJobConfiguration(options.config, folders);
    if (jobConfig.empty()) {
        FilmLog(host, "the configuration " + options.config + " does not read");
        return 0;
    }
    int spooled = 0;
    {
        // The interface lives only in this block, so it is closed before the spooler opens its own
        // on the same folders.
        DVInterface dvi(jobConfig.c_str());
        if (dvi.getTargetType(options.printer.c_str()) != DVPSE_printRemote ||
            dvi.setCurrentPrinter(options.printer.c_str()).bad()) {
            FilmLog(host, "the configuration names no printer " + options.printer);
            return 0;
        }
        if (!ApplyFilmOptions(dvi, options, host)) return 0;
        for (CFigureData* figure : in.figures) {
            // Null entries are skipped. If nothing else is in the list, the count after the loop
            // is 0 and no film is spooled.
            if (figure == nullptr) continue;
            const CDcvImage* image = figure->GetImage();
            const SIZE size = FilmImageSize(image != nullptr ? image->GetColumns() : 1,
                                            image != nullptr ? image->GetRows() : 1, in.imageBoxAspect,
                                            in.minimumResolution);
            // The zoom is an exponent, limited to a quarter up to four times: a width of 1920
            // gives 40 at zoom 0, 80 at 1 and 10 at -2.
            const double metricsSize = size.cx * std::pow(2.0, std::clamp(in.overlayZoom, -2.0, 2.0)) / 48.0;
            const std::vector<uint16_t> pixels = RenderFilmImage(*figure, size, metricsSize, in.switches);
            if (pixels.empty()) {
                FilmLog(host, "a figure could not be drawn");
                return 0;
            }
            // The count before the save is the index the new image gets, and afterwards it shows
            // whether exactly one was added. ApplyImageBoxOptions needs that index.
            const size_t before = dvi.getPrintHandler().getNumberOfImages();
            // The last argument is the pixel aspect ratio: FilmImageSize has already put the box's
            // shape into the size, so the pixels are square.
            const OFCondition saved = dvi.saveHardcopyGrayscaleImage(pixels.data(), static_cast<unsigned long>(size.cx),
                                                                     static_cast<unsigned long>(size.cy), 1.0);
            if (saved.bad() || dvi.getPrintHandler().getNumberOfImages() != before + 1) {
                FilmLog(host, std::string("a film image could not be stored: ") + saved.text());
                return 0;
            }
            ApplyImageBoxOptions(dvi.getPrintHandler(), before, options);
        }
        if (dvi.getPrintHandler().getNumberOfImages() == 0) return 0;
        const OFCondition status = dvi.spoolPrintJob();
        if (status.bad()) {
            FilmLog(host, std::string("the film could not be spooled: ") + status.text());
            return 0;
        }
        spooled = 1;
    }
    // The id is read back from the name of the job file, so this has to come after spoolPrintJob
    // has written it.
    const std::string jobId = SpooledJobId(folders.GetSpoolFolder(), options.printer);
    std::string text;
    if (!BuildSpoolerArguments(text, jobId, options.printer, options.config, configuration, in.firstFilm)) {
        FilmLog(host, "no print job was spooled");
        return 0;
    }
    // The text serves the log; what runs is the vector, built from the same values.
    FilmLog(host, "spooler " + text);
    const ArgumentVector spooler =
        SpoolerArgumentVector(jobId, options.printer, options.config, configuration, in.firstFilm);
    return spooled == 1 && RunDicomPrintSpooler(spooler, folders, host) == 1 ? 1 : 0;
}

// Takes the job id, printer and configuration from the arguments and opens its own interface, so
// it depends on nothing that RunDicomFilmJob held in memory.
int RunDicomPrintSpooler(const ArgumentVector& args, DicomPrintFolders& folders, SDicomPrintClientHost& host) {
    SDicomSpoolerOptions options;
    std::string error;
    if (!ParseDicomSpoolerOptions(args, options, error)) {
        FilmLog(host, "the spooler's options do not read: " + error);
        return 0;
    }
    const std::string jobConfig = WriteJobConfiguration(options.config, folders);
    if (jobConfig.empty()) {
        FilmLog(host, "the configuration " + options.config + " does not read");
        return 0;
    }
    DVInterface dvi(jobConfig.c_str());
    if (dvi.getTargetType(options.printer.c_str()) != DVPSE_printRemote) {
        FilmLog(host, "the configuration names no printer " + options.printer);
        return 0;
    }
    std::string logPath;
    // Takes the first free number, so logs of earlier runs with the same job id stay. With all
    // thousand names in use the loop ends on number 999, and that log is overwritten.
    for (int n = 0; n < 1000; ++n) {
        logPath = folders.GetLogFolder() + "/spooler_" + options.jobId + "_" + std::to_string(n) + ".log";
        std::error_code ec;
        if (!fs::exists(logPath, ec)) break;
    }
    std::ostringstream log;
    // The path is passed on before any work starts, so it is known for a failed run too.
    folders.SetSpoolerLogFile(logPath);
    log << "spooler for printer " << options.printer << ", job " << options.jobId << "\n";

    const std::string prefix = options.jobId + "_" + options.printer + "_";
    std::vector<std::string> jobs;
    std::error_code ec;
    for (fs::directory_iterator it(folders.GetSpoolFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The size test asks for at least one character between prefix and extension:
        // "J1_LASER_0001.job" passes, "J1_LASER_.job" does not.
        if (name.size() > prefix.size() + 4 && name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(name.size() - 4, 4, ".job") == 0)
            jobs.push_back(it->path().string());
    }
    // Directory order is unspecified; sorting sends the zero-padded numbers in ascending order.
    std::sort(jobs.begin(), jobs.end());
    // The log is collected in memory and reaches the disk here, so the exits below must go through
    // finish or the log is lost. On failure its text also goes to the host's log.
    const auto finish = [&](bool ok) {
        std::ofstream(logPath, std::ios::trunc) << log.str();
        if (!ok) FilmLog(host, "the film did not reach the printer (" + logPath + "): " + log.str());
        return ok ? 1 : 0;
    };
    if (jobs.empty()) {
        log << "no print job " << prefix << "\n";
        return finish(false);
    }
    bool ok = true;
    for (const std::string& path : jobs) {
        SJobFile job;
        const bool read = ReadJobFile(path, job);
        std::error_code rm;
        // The job file goes before anything is sent, whether or not it could be read, so a failed
        // film is not sent again by a later run.
        fs::remove(path, rm);
        if (!read) {
            log << "the print job " << path << " does not read\n";
            ok = false;
            break;
        }
        if (!SendStoredPrint(dvi, options.printer, job, log, host)) {
            // The first failure ends the run: jobs after it are not sent, and their files stay in
            // the spool folder.
            ok = false;
            break;
        }
    }
    return finish(ok);
}
