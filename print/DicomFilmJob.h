#pragma once
// One film through DCMTK's print client, in the process: the film job
// renders the film's figures at the image-box size into hardcopy grayscale
// images of the database folder, builds the stored print with the film's
// options and spools it; the spooler sends the spooled print to the
// printer the configuration names (Basic Grayscale Print Management) and
// logs into the log folder. Both take their argument vectors as DCMTK's
// applications do. User-interface thread; the association's waits are
// bounded by the printer's time-out (else kDefaultPrinterTimeout).

#include <functional>
#include <string>
#include <vector>

#include "annotations/FigureData.h"
#include "print/DicomPrintBackEnd.h"

inline constexpr int kDefaultPrinterTimeout = 30;  // seconds

// What the client tells the user and the log.
struct SDicomPrintClientHost {
    std::function<void(const std::string& text, const std::string& caption, unsigned style)> message;
    std::function<void(const std::string& line)> log;
    // Set when the client told the user of a failure itself.
    bool errorReported = false;
};

struct SDicomFilmJobInputs {
    std::string argumentList;  // length-prefixed fields
    std::vector<CFigureData*> figures;
    DicomPrintFolders* folders = nullptr;
    // Width over height of an image box and the fewest pixels of its
    // shorter side (0: each figure at its image's own size).
    double imageBoxAspect = 0;
    int minimumResolution = 0;
    // The overlay text's unit is the rendered width times 2 to this, over 48.
    double overlayZoom = 0;
    SFigureRenderOptions switches;
    bool firstFilm = true;
};

// 1 when the film was rendered, spooled and sent; 0 otherwise.
int RunDicomFilmJob(const SDicomFilmJobInputs& inputs, SDicomPrintClientHost& host);
// The spooler over its vector: sends every print job of that job id and
// printer in the spool folder; 1 when all went through.
int RunDicomPrintSpooler(const ArgumentVector& args, DicomPrintFolders& folders, SDicomPrintClientHost& host);

// The pixel size a figure is rendered at for its image box.
SIZE FilmImageSize(int imageColumns, int imageRows, double imageBoxAspect, int minimumResolution);
// A figure rendered at that size as 12-bit grey values, top row first
// (what the hardcopy image holds); empty when it could not be drawn.
std::vector<uint16_t> RenderFilmImage(CFigureData& figure, SIZE size, double metricsSize,
                                      const SFigureRenderOptions& switches);
