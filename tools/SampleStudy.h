#pragma once
// The bundled sample study: one synthetic patient with a CT series, an MR
// series, a two-view chest CR, a four-view mammogram with its CAD report, a
// presentation state on one CT slice, a colour ultrasound series and a
// multi-frame angiography run, plus the DICOMDIR that lists them.
// Every image is computed from a simple phantom, never taken from a patient.
// The output is the same byte for byte on every run: UIDs derive from
// kSampleUidRoot and counters, dates are fixed, and the noise is a hash of the
// pixel's position rather than a random stream.
//
// Phantom layout, in patient coordinates (mm; +x patient's left, +y posterior,
// +z head), which the tests and anyone demonstrating the viewer can rely on:
//  - CT "DICOM/CT/CT0001".."CT0040": axial, 256x256, 1.5 mm pixels centred on
//    x = y = 0, 5 mm slices from z = +97.5 (CT0001) down to z = -97.5.
//    Body ellipse of water (0 HU, semi-axes 160 x 110 mm); a bone ring (700 HU)
//    between 88% and 94% of the body ellipse; a spine disc (700 HU, r 16 mm) at
//    (0, 80); lungs of air (-1000 HU): ellipsoids at (+-75, -5, 0) with
//    semi-axes 50 x 70 x 140 mm; a nodule (40 HU, r 10 mm) at (-75, -20, 0) in
//    the right lung, a calcified granuloma (400 HU, r 4 mm) at (80, 20, -30)
//    and a soft-tissue lesion (60 HU, r 12 mm) at (0, -60, 20). Noise +-6 HU.
//  - MR "DICOM/MR/MR0001".."MR0020": sagittal, 256x256, 1 mm pixels, 4 mm
//    slices every 5 mm from x = -47.5 (MR0001) to x = +47.5. Head ellipsoid
//    at (0, 0, 10), semi-axes 70 x 90 x 105 mm: scalp 900, skull 80, grey
//    matter 500, white matter 650 (inside 70%), ventricles 150, and a bright
//    lesion (1100, r 8 mm) at (-22.5, 20, 40). Background 0, noise +-5.
//  - CR "DICOM/CR/CR0001" (PA, MONOCHROME2) and "CR0002" (lateral, MONOCHROME1),
//    1024x1024, 12 bits stored, 0.4 mm pixels.
//  - MG "DICOM/MG/MG0001".."MG0004": RCC, LCC, RMLO, LMLO, 1024 columns x
//    1280 rows, 12 bits stored, 0.2 mm pixels; the LMLO view holds a mass
//    centred on pixel (column 358, row 672), which the CAD report marks.
//  - SR "DICOM/SR/SR0001": the mammography CAD report with that one finding.
//  - PR "DICOM/PR/PR0001": a presentation state on CT0020 with the lung window
//    and a text "Nodule" anchored on the nodule, which a circle surrounds.
//  - US "DICOM/US/US0001".."US0002": colour (RGB, 8 bits) sector scans,
//    320x240, apex at the top centre; a vessel across the sector shows red
//    flow in US0001 and blue flow in US0002.
//  - XA "DICOM/XA/XA0001": one multi-frame object, 24 frames of 256x256
//    (8 bits) at 12 frames a second, contrast filling a vessel tree from the
//    top: frame f (from 0) is filled down to row 256 * (f + 1) / 24.

#include <string>
#include <vector>

struct SSampleFile {
    std::string path;  // relative to the output folder, '/'-separated
    std::string modality;
    std::string sopClassUID;
    std::string sopInstanceUID;
    std::string seriesInstanceUID;
};

struct SSampleStudy {
    std::vector<SSampleFile> files;  // every object written, DICOMDIR not included
    std::string error;               // empty when the whole study was written
};

// The root every UID of the sample study derives from: a UUID-derived root
// (2.25.<UUID as an integer>) made once for these samples, so the UIDs are
// unique to them without a registered organisation root.
extern const char* const kSampleUidRoot;

// Writes the study and its DICOMDIR into `folder`, creating it if needed;
// files of the same names are replaced. The error text names the first step
// that failed.
SSampleStudy WriteSampleStudy(const std::string& folder);

// A CT-only study of the same phantom for measuring large series: `slices`
// axial slices (1 to 9999) evenly covering the CT series' 200 mm, with study,
// series and instance UIDs of its own and accession number "QVSCT<slices>",
// plus its DICOMDIR. Each `variant` (1 to 9999) is a study of its own: its
// UIDs differ and, past the first, its accession number ends in
// "V<variant>". `matrix` pixels a side (16 to 1024) cover the sample CT's
// 384 mm field of view.
SSampleStudy WriteSampleCT(const std::string& folder, int slices, int variant = 1, int matrix = 256);

// The sample patient's prior study, as the archive serves it beside the
// sample study: a CT of the same phantom made as WriteSampleCT makes one,
// small (kSamplePriorSlices slices of kSamplePriorMatrix pixels a side),
// study kSamplePriorVariant of it (accession "QVSCT8V2").
inline constexpr int kSamplePriorSlices = 8, kSamplePriorVariant = 2, kSamplePriorMatrix = 128;
inline SSampleStudy WriteSamplePrior(const std::string& folder) {
    return WriteSampleCT(folder, kSamplePriorSlices, kSamplePriorVariant, kSamplePriorMatrix);
}

// Further series of the sample study for linking and localizer lines,
// written beside it (same patient and study) by WriteSampleLinkSeries:
//  - CT "DICOM/CTB/CTB0001".."CTB0050": a second reconstruction of the CT
//    in its frame of reference, 4 mm slices from z = +98 down to -98,
//    128x128 pixels of 3 mm over the same field of view.
//  - CT "DICOM/CTS/CTS0001": a coronal scout (image type LOCALIZER) in the
//    CT's frame, 256 columns x 160 rows of 1.5 mm, its first pixel at
//    (-191.25, 0, +119.25), rows going down along z; its grey is four levels
//    per mm of water the beam crosses along y.
//  - MR "DICOM/MRA/MRA0001".."MRA0030": an axial MR of the chest phantom in
//    a frame of reference of its own, 256x256 pixels of 1.5 mm, 6 mm
//    slices; slice k cuts the phantom at z = 92.5 - 6 k, and the MR's
//    coordinates are the phantom's plus kLinkMRShift.
inline constexpr int kLinkCTSlices = 50, kLinkCTMatrix = 128;
inline constexpr int kScoutRows = 160;
inline constexpr double kScoutTop = 119.25;
inline constexpr int kLinkMRSlices = 30;
inline constexpr double kLinkMRTop = 92.5, kLinkMRSpacing = 6;
inline constexpr double kLinkMRShift[3] = {-12, 0, 30};

// Writes those series into `folder` (the sample study's own folder or a copy
// of it); no DICOMDIR is written or changed.
SSampleStudy WriteSampleLinkSeries(const std::string& folder);

