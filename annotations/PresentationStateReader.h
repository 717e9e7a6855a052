#pragma once
// Reads presentation states and mammography CAD reports into a record.
//
// A state that carries the viewer's private text gives each figure its
// keyword text (the figures' own form, read first); every state's standard
// modules are read as DICOM defines them: the referenced images, Softcopy
// VOI LUT (window or table), Presentation LUT Shape ("INVERSE"), rotation
// and flip, the displayed area, graphic layers with text and graphic objects
// in PIXEL or DISPLAY units, and overlay planes stored in the state.
// Everything read comes from outside: counts are checked against what the
// element holds and capped before anything is allocated.
#include <string>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcitem.h>

#include "annotations/PresentationRecord.h"

inline constexpr const char* kGrayscaleStateClassUid = "1.2.840.10008.5.1.4.1.1.11.1";
inline constexpr const char* kMammoCadReportClassUid = "1.2.840.10008.5.1.4.1.1.88.50";

// False with a reason for an object that is neither a grayscale state nor a
// CAD report of a known maker, or whose content cannot be read.
bool ReadPresentationState(DcmItem& dataset, SPresentationRecord& record, std::string& why);

// The CAD maker code of Manufacturer and Manufacturer's Model Name: 1 R2 or
// HOLOGIC, 2 iCAD, 3 VuCOMP, 4 CureMetrix cmAssist, 0 none.
int CadVendorCode(const std::string& manufacturer, const std::string& model);

// Reads a mammography CAD report's content tree: one figure per image of
// its image library, with the findings' centres, texts and outlines. The
// software version of the read stays with this read's record.
bool ReadMammoCadReport(DcmItem& dataset, SPresentationRecord& record, std::string& why);
