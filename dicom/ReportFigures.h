#pragma once
// The report's key images as the layers around the report record see them:
// taking one off a study's report (one way for every caller: the tile's
// report icon, the thumbnail strip's key-image menu, a deleted image), the
// figure text they travel in, and what the report needs of the figure layer
// above it (making a figure of an image, the user's messages, the document).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CDcvImage;
class CDcvStudy;
class IPSFigure;

// The figure leaves the report's key images and is deleted, so it leaves
// its image's list too, and the image counts one report reference less.
// False when the report does not hold it (the figure is only compared
// until then).
bool RemoveReportFigure(CDcvStudy& study, IPSFigure* figure);

// An interpretation's figure text may not grow past this many characters.
constexpr size_t kMaxKeyImageTextSize = 10200;
// Key images read from one interpretation's figure text.
constexpr size_t kMaxKeyImagesRead = 256;

// One block of a figure text: the image's name (the ID line after its first
// "/") and the block's body (the lines after the ID line, trailing line
// feeds and carriage returns removed).
struct SFigureTextBlock {
    std::string imageName;
    std::string body;
};
// The blocks of a figure text, CR LF (and CRs before a LF) read as LF: each starts at "\nID " and
// runs to the next one. A block without a name or body is passed over; only
// blocks that end within kMaxKeyImageTextSize characters and the first
// kMaxKeyImagesRead are read (the text is outside input).
std::vector<SFigureTextBlock> ReadFigureTextBlocks(std::string_view text);

enum class EKeyImageMessage { kError, kWarning, kStop };

// What the report's key images need of the program around them; installed
// by the program. Without one no figure is made from a text and messages go
// to the log.
class IKeyImageHost {
public:
    virtual ~IKeyImageHost() = default;
    // A new figure of the image read from a block body (owned by the
    // caller); null when none can be made.
    virtual IPSFigure* MakeFigure(CDcvImage& image, const std::string& body) = 0;
    virtual void ShowMessage(const std::string& text, const std::string& caption, EKeyImageMessage kind) = 0;
    // The document is being finished or is loaded (rebuilds run only then).
    virtual bool DocumentLoadedOrLoading() = 0;
    virtual bool IsShortcutStudy(CDcvStudy& study) = 0;
    // The image was made in this viewer and is not on the archive, so it
    // cannot be a key image.
    virtual bool IsMadeHereOnly(CDcvImage& image) = 0;
    // Around a rebuild: the wait cursor, thumbnail refreshes held back; at
    // the end the views of the touched images redrawn.
    virtual void BeginRebuild() = 0;
    virtual void EndRebuild(const std::vector<CDcvImage*>& touched) = 0;
    // The key images read from a record changed what is shown (settings
    // change bits 0x201).
    virtual void KeyImagesRead() = 0;
    // The picture size a figure made from a block body carries (its text's
    // own area), taken once; false when it carries none.
    virtual bool TakeFigureSize(IPSFigure& figure, int& width, int& height) {
        (void)figure, (void)width, (void)height;
        return false;
    }
    // The scale of the monitor the report is read on (1 at 96 DPI): a key
    // image is shown at the report's key-image size times it.
    virtual double MonitorScale() { return 1.0; }
};
void SetKeyImageHost(IKeyImageHost* host);
IKeyImageHost* KeyImageHost();
