#pragma once
// The print list as films on the DICOM printer of the print window's DICOM
// tab: the tabs' settings as a film layout, the layout as the print
// client's options, the list cut into films of columns × rows figures in
// print order, each film through the film job (DicomFilmJob.h). Runs on the
// user-interface thread until the last film; a progress notification
// ("DICOM Printing") shows films sent of films in the job.

#include <functional>
#include <string>
#include <vector>

#include "annotations/FigureData.h"
#include "print/DicomFilmJob.h"
#include "print/PrintLayout.h"

struct SDicomPrintRequest {
    // The current DICOM print configuration's file; empty: none, nothing
    // is printed and nothing said.
    std::string configPath;
    // The film tab's chosen display format ("columns,rows"; empty: none),
    // its orientation choice (-1: none).
    std::string displayFormat;
    int orientationChoice = -1;
    // The image tab's upscaling switch and minimum resolution, the
    // miscellaneous tab's film aspect (height over width, 0: none).
    bool upscaling = false;
    double minimumResolution = 0;
    double filmAspect = 0;
    // What every settings tab stored.
    CDICOMPrintLayout layout;
    std::vector<CFigureData*> figures;
    // Where the "dicomprint" folders go, and the log limit.
    std::string baseFolder;
    int logLimit = kDefaultDicomLogSize;
};

struct SDicomPrintJobHost {
    SDicomPrintClientHost client;
    // One film; the film job itself unless a caller stands in for it.
    std::function<int(const SDicomFilmJobInputs&, SDicomPrintClientHost&)> filmJob;
};

// The film grid of a display format text: columns and rows, each below 2
// becoming 1; 1 and 1 without a text.
void FilmGrid(const std::string& displayFormat, int& columns, int& rows);
// The image box's width over height for the print client (0 without
// upscaling or without a film aspect).
double ImageBoxAspect(bool upscaling, double filmAspect, int columns, int rows, int orientationChoice);
// The figures of each film: columns × rows in order, fewer on the last.
std::vector<int> FilmSizes(int figures, int columns, int rows);

// True when every film reached the printer (an empty list: nothing to do);
// false after a film failed (the films after it are not sent) or without a
// configuration. The user hears of a failure once.
bool PrintDicomFilms(const SDicomPrintRequest& request, SDicomPrintJobHost& host);
