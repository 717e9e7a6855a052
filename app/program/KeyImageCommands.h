#pragma once
// The application's commands of the key-image menus and of the images this
// viewer made: 33131 "Open" puts the key image under the last key-image menu
// into the first cell of the layout and makes it the active panel; 33115
// and 33116 send the active panel's image made here (or every image made
// here of its series) to the archive; 33117 and 33118 delete it (or all of
// the active panel's images) after a question. Each command has its update
// rule (whether a menu offers it now) and checks its conditions again when
// it runs. User-interface thread.
#include <cstdint>
#include <functional>

class CDcvImage;
class CDcvStudy;
class CDicomDoc;
class CGridCell;
class CImagePanel;
class CPSData;
class CProgramPanelHost;
class IPSFigure;

// What the update rules read of the active panel and the user's rights.
struct SMadeImageFacts {
    bool panel = false;             // an active image panel exists
    bool window = false;            // it has its window
    bool currentMadeHere = false;   // its current image was made here
    bool currentSendable = false;   // ... and its study lets it be sent
    int tiles = 0;                  // the panel's tiles
    int tilesMadeHere = 0;          // those showing an image made here
    int tilesSendable = 0;          // those whose image made here may be sent
    bool mayUpload = false;         // the rights word has 0x100 or 0x200
    bool keyImageUnderMenu = false; // the last key-image menu's key image is still there
};

// The update rule of 33115-33118 and 33131; false for any other id.
bool IsKeyImageCommandEnabled(int command, const SMadeImageFacts& facts);

class CKeyImageCommands {
public:
    explicit CKeyImageCommands(CProgramPanelHost& panels) : m_panels(panels) {}

    // ---- what the commands reach
    // The collaboration check (false: another viewer holds control).
    std::function<bool()> collaborationControl;
    // A yes/no question by string ids; true for yes.
    std::function<bool(int textId, int captionId)> askYesNo;
    // The signed-in user's rights word.
    std::function<uint32_t()> rights;
    // The open document holding the image's study (null: none or closed).
    std::function<CDicomDoc*(CDcvImage&)> documentOf;
    // Deletes one image made here (false: it was not deleted).
    std::function<bool(CDcvImage&)> deleteImage;
    // The study is still one of the open document's.
    std::function<bool(const CDcvStudy*)> studyOpen;
    // The first cell of the shown page of main frame `index` (null: none,
    // also past the last frame); `frames` counts them.
    std::function<int()> frames;
    std::function<CGridCell*(int index)> firstCell;
    // Shows the state (all its figures, or the one given) in the cell.
    std::function<bool(CDcvStudy&, CPSData&, IPSFigure*, CGridCell&)> placeState;
    // The layout shown no longer is the named one.
    std::function<void()> forgetLayout;
    // A message box with string ids and the stop icon.
    std::function<void(int textId, int captionId)> showStop;
    // The strip reads the study list again.
    std::function<void()> imagesChanged;

    // ---- the key image under the menu
    void NoteKeyImageMenu(CDcvStudy& study, CPSData& state, IPSFigure* figure);
    // The key image in the first cell of the first page that has one, made
    // the active panel; null when there is no key image, or no page has a
    // cell ("No appropriate window in layout" is shown then).
    CImagePanel* OpenKeyImageInLayout();

    SMadeImageFacts Facts() const;
    bool IsEnabled(int command) const { return IsKeyImageCommandEnabled(command, Facts()); }
    // Runs 33115-33118 or 33131; false for any other id.
    bool Run(int command);

private:
    // The active panel's current image when it has its window and the image
    // was made here, else null.
    CDcvImage* CurrentMadeImage() const;
    bool KeyImageLive() const;
    void SendCurrent(bool wholeSeries);
    void DeleteCurrent(bool wholePanel);

    CProgramPanelHost& m_panels;
    // Compared only, until the study is found to still hold the state.
    CDcvStudy* m_menuStudy = nullptr;
    CPSData* m_menuState = nullptr;
    IPSFigure* m_menuFigure = nullptr;
};
