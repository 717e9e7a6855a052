/*
 * PrintDicomFilms turns a request's settings into values shared by its films: the grid, the box
 * aspect, one argument list and one set of render switches. It then cuts the figures by that grid
 * and passes them on film by film, stopping at the first result other than 1. One folder set lives
 * across that loop, because the film jobs work in it and the cleanup afterwards reads it.
 */
#include "print/DicomPrintJob.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/dialogs/ModalManager.h"
#include "print/DicomPrintOptions.h"
#include "resources/StringTable.h"
#include "settings/NotificationMessage.h"
#include "settings/TextHelpers.h"

namespace {
// An empty text from the table counts as absent, so the caption falls back to the English words
// given here.
std::string JobText(int id, const char* otherwise) {
    const std::string_view text = LoadStringText(id);
    return std::string(text.empty() ? std::string_view(otherwise) : text);
}
}  // namespace

void FilmGrid(const std::string& displayFormat, int& columns, int& rows) {
    columns = rows = 1;
    if (displayFormat.empty()) return;
    int a = 0, b = 0;
    const int read = std::sscanf(displayFormat.c_str(), "%d,%d", &a, &b);
    // A missing, unreadable or smaller value leaves 1, so ImageBoxAspect never divides by a zero
    // count: "3,2" gives 3 and 2, "3" gives 3 and 1, "0,4" gives 1 and 4.
    if (read >= 1 && a >= 2) columns = a;
    if (read >= 2 && b >= 2) rows = b;
}

double ImageBoxAspect(bool upscaling, double filmAspect, int columns, int rows, int orientationChoice) {
    // With an aspect of 1.25, 2 columns and 3 rows, an upright film gives 3 / (2 * 1.25) = 1.2 and
    // a landscape one 1.25 * 3 / 2 = 1.875.
    if (!upscaling || !(filmAspect > 0) || !std::isfinite(filmAspect)) return 0;
    // The film is filmAspect high over its width when upright; the grid's
    // columns and rows are the film's as it lies.
    return orientationChoice == 1 ? filmAspect * rows / columns : rows / (columns * filmAspect);
}

std::vector<int> FilmSizes(int figures, int columns, int rows) {
    std::vector<int> films;
    const int perFilm = std::max(1, columns * rows);
    // 7 figures on a 2 by 2 grid give films of 4 and 3. Zero figures give no film, so the print
    // loop is skipped and the job counts as successful.
    for (int left = figures; left > 0; left -= perFilm) films.push_back(std::min(left, perFilm));
    return films;
}

bool PrintDicomFilms(const SDicomPrintRequest& request, SDicomPrintJobHost& host) {
    if (request.configPath.empty()) return false;
    int columns = 1, rows = 1;
    FilmGrid(request.displayFormat, columns, rows);
    const double boxAspect =
        ImageBoxAspect(request.upscaling, request.filmAspect, columns, rows, request.orientationChoice);
    const int minimumResolution = request.upscaling ? static_cast<int>(request.minimumResolution) : 0;

    std::string arguments;
    WriteTextField(arguments, "--spool");
    WriteTextField(arguments, "--config");
    WriteTextField(arguments, request.configPath);
    arguments += BuildDicomPrintOptions(request.layout);

    const CDICOMPrintLayout& l = request.layout;
    SFigureRenderOptions switches;
    switches.invert = l.invertGrayscale;
    switches.showOrientations = l.showOrientationInfo;
    switches.showOverlays = l.showOverlays;
    switches.showOrientationCube = l.showOrientationCube;
    switches.showScaleRuler = l.showScales;
    switches.showOverlayInfo = l.showImageInfo;
    switches.showPrivateInfo = true;
    switches.showAnnotations = l.showAnnotations;
    switches.smooth = false;
    switches.useSecondImage = false;

    DicomPrintFolders folders(request.baseFolder);
    host.client.errorReported = false;
    const std::vector<int> films = FilmSizes(static_cast<int>(request.figures.size()), columns, rows);
    // Films sent of films in the job, over the frames held inert meanwhile.
    CNotificationMessage notice(JobText(42856, "DICOM Printing"), JobText(42857, "Printing in progress..."),
                                JobText(42858, "Done"), CNotificationMessage::kProgressBar, true);
    bool failed = false;
    size_t next = 0;
    for (size_t film = 0; film < films.size(); ++film) {
        // Multiplying before the integer division keeps the percentage from dropping to 0; three
        // films show 0, 33 and 66 as each one starts.
        notice.Update(static_cast<int>(100 * film / films.size()));
        SDicomFilmJobInputs inputs;
        inputs.argumentList = arguments;
        inputs.figures.assign(request.figures.begin() + static_cast<long>(next),
                              request.figures.begin() + static_cast<long>(next + static_cast<size_t>(films[film])));
        next += static_cast<size_t>(films[film]);
        inputs.folders = &folders;
        inputs.imageBoxAspect = boxAspect;
        inputs.minimumResolution = minimumResolution;
        inputs.overlayZoom = l.overlayZoom;
        inputs.switches = switches;
        inputs.firstFilm = film == 0;
        const int result = host.filmJob ? host.filmJob(inputs, host.client) : RunDicomFilmJob(inputs, host.client);
        if (result != 1) {
            failed = true;
            if (host.client.log)
                host.client.log("DICOM print: film " + std::to_string(film + 1) + " of " +
                                std::to_string(films.size()) + " failed; the rest is not sent");
            break;
        }
    }
    notice.Close();
    // The flag was cleared before the first film, so if it is set now, this job has already
    // reported its error and a second message is held back.
    if (failed && !host.client.errorReported && host.client.message)
        host.client.message(JobText(40182, "DICOM print: an error occurred during printing."), JobText(40180, "DICOM print"),
                            kMbOk);
    // Runs after the loop, when the folder set can name this job's spooler log, which trimming has
    // to spare. A failed job is cleaned up the same way.
    TrimDicomPrintLogs(folders, request.logLimit);
    DeleteFolderFiles(folders.GetSpoolFolder());
    DeleteFolderFiles(folders.GetDatabaseFolder());
    return !failed;
}
