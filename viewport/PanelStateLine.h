#pragma once
// The panel state line: one line of text that describes an image panel (which
// series it shows, by a reference that survives reopening the studies, its
// tile grid and stack place, stack mode, display settings, smart link and
// inset). It is the content of an image cell in a layout string, so layouts,
// hanging protocols, page copies and server profiles carry it. The panel
// writes it (CImagePanel::WriteStateLine); the image document reads it back
// and creates the panel (layout/ImageDocument.h).
//
// Two forms: the normal form names the series and the display settings; the
// detailed form lists every tile by its image identifiers and carries cine.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "viewport/QVPanel.h"

class CDcvStudy;

class CDcvImage;
class CTileImg;

// One image a new panel gets a tile for, with the state the tile takes: that
// of a source tile (clones, drops), or nothing (the image's own start). The
// figure text of a detailed line is kept for the figure reader.
struct SPanelFigure {
    CDcvImage* image = nullptr;
    const CTileImg* source = nullptr;
    std::string figureText;
    bool restored = false;
};
using PanelFigureList = std::vector<SPanelFigure>;

// The view a new panel starts with: orientation relative to each image's
// default, zoom flags (the tile's), factors and the relative image point at
// the view centre (0.5, 0.5 the middle).
struct SInitialView {
    bool valid = false;
    int orientation = 0;
    int zoomMode = 0;
    double zoomX = 1.0, zoomY = 1.0;
    double positionX = 0.5, positionY = 0.5;
    friend bool operator==(const SInitialView&, const SInitialView&) = default;
};

// Names the series and images of the open document for the writer. The
// image document answers it (documents/); without one the writer names
// studies by their own list position and writes no UIDs.
class IPanelSeriesNaming {
public:
    // The reference of the image's series: description, study kind and
    // number, series index, series and study. False when unknown.
    virtual bool NameSeriesOf(const CDcvImage& image, SSourceEntry& out) = 0;
    // The image's study index in the document's study list, its series'
    // index in the study and its number there. False when unknown.
    virtual bool LocateImage(const CDcvImage& image, int& study, int& series, int& number) = 0;
    // The study, series and image identifiers of an image.
    virtual bool GetImageUids(const CDcvImage& image, std::string& study, std::string& series,
                              std::string& id) = 0;
    // Every image of the image's series, in the series' order.
    virtual std::vector<CDcvImage*> GetSeriesImages(const CDcvImage& image) = 0;

protected:
    ~IPanelSeriesNaming() = default;
};

// Study kinds and their letters in the line: 1 'c', 2 'u', 3 'p', 0 '_'.
char StudyKindLetter(int kind);
// A study word: a kind letter and a number ('c' 1, 'p' 3, '_' 0 so that a
// study the list does not place is found again, any other letter 2), or the older plain number (0: kind 1 number 0; n > 0: kind 3 number
// n - 1). False for anything else or a number past 32 bits.
bool ParseStudyWord(std::string_view word, int& kind, int& number);

// The stack modes: their words in the line and display names; -1 / null
// for unknown ones.
inline constexpr int kStackModeCount = 26;
const char* StackModeName(int mode);
const char* StackModeDisplayName(int mode);
int FindStackMode(std::string_view word);

// Bracketed text: when the word at the cursor holds "<<<", the text from the
// first run of three '<' to the next run of three '>' (a fourth '<' belongs to
// the text); the cursor goes past it and past the blanks after it. When the
// closing run is missing nothing is copied and the cursor goes to the end.
// False (cursor unchanged) when the word holds no "<<<".
bool ReadBracketedText(std::string_view& cursor, std::string& out);

// A line of six numbers and free text written when series positions were
// counted over the study's shown series only, in the present form: the
// numbers a b c d s e become "a b (c != 0) d s e'" where e' counts over all
// the series of study s (`studyAt` gives the open document's study of an
// index, null when none); the rest of the line follows from the blank
// before its next token. Empty when the line has fewer than six numbers or
// s names no study.
std::string ConvertSeriesIndexLine(std::string_view line, const std::function<CDcvStudy*(int)>& studyAt);

// The head of a line: tile columns and rows, restored flag, stack index,
// study word, series index and the description between "<<<" and ">>>".
std::string WritePanelStateHead(int columns, int rows, int restored, int64_t stackIndex, int kind, int number,
                                int series, const std::string& description);
// The tail of a line without inset: smart link id (with its mark when 0 or
// more) and the unify flag.
std::string WritePanelStateTail(int smartLinkId, char mark, bool unify);

// A field of the detailed form's tile list ("[[study|series|image|figure]]"):
// '%', '|', '[' and ']' become "%25", "%7C", "%5B" and "%5D". Reading undoes
// exactly these four and leaves every other '%' as it stands.
std::string EscapeTileField(std::string_view text);
std::string UnescapeTileField(std::string_view text);

// A light-setting name as the line carries it (UTF-8 with the XML escapes
// of WideToXmlUtf8) and back.
std::string WriteLightName(const std::string& name);
std::string ReadLightName(std::string_view text);
