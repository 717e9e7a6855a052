#pragma once
// A DICOM film layout as the print client's options, and those options read
// back (with DCMTK's command-line reader) into what one film asks of the
// printer. The argument list is a text of length-prefixed fields, so no
// value can become an option of its own.

#include <cstdint>
#include <string>
#include <string_view>

class CDICOMPrintLayout;
class ArgumentVector;

// The option text of a layout attribute id (15-43); empty for other ids.
std::string GetDicomPrintOption(int id);
// The layout's options as length-prefixed fields: the orientation, the text
// attributes in id order ("--layout" with the columns and rows of the text,
// which holds them as the film lies; other texts trimmed, empty ones left
// out), the numbers in id order.
std::string BuildDicomPrintOptions(const CDICOMPrintLayout& layout);

// What the options of one film job ask for; -1 and empty texts are "the
// printer's default".
struct SDicomFilmOptions {
    bool spool = false;
    std::string config, printer;
    int orientation = -1;  // 0 portrait, 1 landscape
    int layoutColumns = 0, layoutRows = 0;
    std::string destination, priority, owner, annotation, mediumType;
    std::string filmSize, magnification, smoothing, border, resolution, emptyImage, maxDensity, minDensity,
        configInfo, imageMagnification, imageSmoothing, imageConfigInfo;
    int trim = -1;  // 1 trim, 0 no trim
    int decimateCrop = -1;  // 0 the printer's default request, 1 decimate, 2 crop, 3 fail
    long illumination = -1, reflection = -1;
    long copies = 0;
    bool trueSize = false, identity = false, printDate = false, printName = false, printLighting = false;
};

// Reads a film job's vector (entry 0 the program name); false with the
// reader's reason when an option is unknown, lacks a value or a number does
// not read.
bool ParseDicomFilmOptions(const ArgumentVector& args, SDicomFilmOptions& out, std::string& error);

// The spooler's options: "--spool id --printer id --config path --sleep n"
// and the two log switches.
struct SDicomSpoolerOptions {
    std::string jobId, printer, config;
    unsigned long sleep = 0;
    bool verbose = false, dump = false;
};
bool ParseDicomSpoolerOptions(const ArgumentVector& args, SDicomSpoolerOptions& out, std::string& error);
