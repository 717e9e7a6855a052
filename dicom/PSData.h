#pragma once
// A presentation state of a study as the study model keeps it: its kind, its
// numbered label, its SOP instance UID and its items, each with the images it
// shows a figure of. The study owns its presentation states and shows the
// images of each in one virtual group. The annotation layer derives from
// these classes to read the graphics as well; what is read here is what the
// study's grouping needs.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "dicom/ImageRecordServices.h"
#include "dicom/LightSetting.h"

class CDcvStudy;
class CDcvImage;
class CDicomFileHolder;

// One displayed image of a presentation state (figure): counted on the image.
struct SPSItem {
    std::vector<CDcvImage*> figures;
};

// The display values of a stored figure as a tile takes them: window,
// flags, orientation, zoom, the recorded view and the crop.
struct SFigureDisplayState {
    CLightSetting light;
    int invert = 0;
    int greyscale = 0;
    int orientation = 0;
    int zoomMode = 0;
    double zoomX = 1.0, zoomY = 1.0;
    POINT origin{0, 0};
    SIZE viewSize{0, 0};
    int overlayMirror = 0;
    double pixelSpacingX = 0.0, pixelSpacingY = 0.0;
    bool roiSet = false;
    RECT roi{0, 0, 0, 0};
    uint64_t serial = 0;
    // The view a figure kept beside its own (a figure fitted into a report
    // area keeps the zoom and offset it had): whether it has one, its zoom
    // pair and its offset.
    bool altValid = false;
    double altZoomX = 1.0, altZoomY = 1.0;
    POINT altOffset{0, 0};
};

// A figure as a presentation state holds it (the annotation layer's stored
// figure): owned by the state, it knows the state it joined and gives its
// display values and annotation lines to the tiles that show it.
class IPSFigure : public CFigureHolder, public IImageFigure {
public:
    using IImageFigure::SetFigureText;
    virtual uint64_t GetSerial() const = 0;
    virtual uint64_t GetStateFigureId() const = 0;
    virtual void SetStateFigureId(uint64_t id) = 0;
    // Joins a state under its label (null: leaves it); the mark is 1 in a state.
    virtual void SetStateLink(CPSData* state, const std::string& label) = 0;
    virtual CPSData* GetPresentationState() const = 0;
    virtual void DropImportedAnnotations() = 0;
    // The CAD report lists this image-library entry for the figure.
    virtual bool ListsCADEntry(int entry) const = 0;
    virtual void GetDisplayState(SFigureDisplayState& out) const = 0;
    // The imported lines, then the own ones (keyword text).
    virtual std::string GetFigureAnnotationLines() const = 0;
    // A figure of the report stored as a tile displayed it (a key image):
    // its annotations are the tile's own, not a state's read-only group.
    virtual bool IsAsDisplayed() const { return false; }
    virtual void SetAsDisplayed(bool on) { (void)on; }
    // A new serial (a key image takes one when it joins a report).
    virtual void SetSerial(uint64_t serial) { (void)serial; }
    // The size a key image is shown at in its report (the report's key-image
    // size on the current monitor); false while the figure has none.
    virtual void SetDisplaySize(int width, int height) { (void)width, (void)height; }
    virtual bool GetDisplaySize(int& width, int& height) const {
        (void)width, (void)height;
        return false;
    }
    // The annotation lines as a tile's annotation set writes them, for
    // telling whether a tile still shows them.
    virtual std::string GetComparisonAnnotationText() { return GetFigureAnnotationLines(); }
};

class CPSData {
public:
    // What the state is (its origin and progress): 1 the archive's, 3 made
    // here; the importing code may give any of 0-4.
    enum Kind : int32_t { kPlain = 0, kImported = 1, kReportKeyImages = 2, kMadeHere = 3, kMaxKind = 4 };
    // A new state's SOP class: grayscale softcopy presentation state.
    static constexpr const char* kDefaultSopClassUid = "1.2.840.10008.5.1.4.1.1.11.1";

    // Takes a count on the holder (may be null for a state made here).
    CPSData(CDcvStudy* study, CDicomFileHolder* holder);
    virtual ~CPSData();
    CPSData(const CPSData&) = delete;
    CPSData& operator=(const CPSData&) = delete;

    // True once a read found every image the state refers to.
    virtual bool IsComplete() const { return m_complete; }
    // Reads label, UID and referenced images from the dataset; the label is
    // "#%03d %s" of the number and the content label. With a UID filter,
    // a state of another SOP instance UID is not read (false).
    virtual bool ReadDataset(int32_t number, const char* uidFilter);
    // Adds a figure of the image to an item (a new item when `item` is past
    // the last).
    void AddFigure(size_t item, CDcvImage* image);
    bool ShowsImage(const CDcvImage* image) const;
    // The images the state shows, item by item; a state whose items list
    // none (one made here) gives those of its figures.
    std::vector<CDcvImage*> ShownImages() const;

    CDicomFileHolder* Holder() const { return m_holder; }

    // --- figures: one inner list per series group (or per referenced
    // series of a read object); the first list is the default target ---
    // Takes ownership: the figure gets this label, an id when it has none,
    // and joins the list of its image's group (a new list when none).
    void AddFigure(IPSFigure* figure);
    // A figure made from a tile taken into this state: a figure of the same
    // serial takes its text and id (the given one is deleted), else it is
    // added. The figure that stands for it afterwards; null for null.
    IPSFigure* ApplyToFigure(IPSFigure* figure);
    // The figures of what was read, made on the user-interface thread at
    // first need (the reader runs on the loader's workers while tiles walk
    // the images' figure lists); figures of images that arrived since are
    // made then too. The study model's own state reads no figures.
    virtual void MakeFigures() {}
    // Unlinks the figure (its list goes when it empties); not deleted.
    void RemoveFigure(IPSFigure* figure);
    IPSFigure* FindFigureOfImage(const CDcvImage* image) const;
    void FindFiguresByCADEntry(int entry, std::vector<IPSFigure*>& out) const;
    // Deletes every figure and list.
    void ClearFigures();
    const std::vector<std::vector<IPSFigure*>>& FigureLists() const { return m_figureLists; }
    size_t FigureCount() const;

    // The DICOM object of the state, null when there is none. A state made
    // here has none until the annotation layer, which overrides this, builds
    // it from the figures (when `build` is set). Called under Lock().
    virtual CDicomFileHolder* GetDicomFile(bool build);
    // The SOP instance UID, read from the file when not known yet.
    std::string GetSOPInstanceUID();
    // The file as it would be written to disk (meta header and dataset, in
    // the held transfer syntax); empty when there is no file or it cannot be
    // written. The held file is left as it is.
    std::string ReadFileBytes();
    // The multipart form body of the upload: the fields cStudy, cModality
    // and cSOP, the file part "MODALITY.UID.psg" when there are file bytes,
    // and the closing delimiter. Empty when a value would break the body.
    std::string BuildUploadBody();
    // The upload succeeded: the file counts as sent (no longer as read
    // whole), and a state made here (3) or taken over (4) becomes one of the
    // archive's (1), as does the first group of the study marked with it.
    void MarkSent();
    // Recursive: file, UIDs and the sent mark; a subclass's GetDicomFile is
    // called under it.
    std::recursive_mutex& Lock() const { return m_lock; }

    int32_t kind = kPlain;
    // To be uploaded, with secondary-capture images of its figures when asked;
    // the upload state is 16 while its upload runs (the pump moves it on).
    bool sendFlag = false;
    bool renderedImagesFlag = false;
    std::atomic<int32_t> uploadState{0};
    std::string label;
    std::string sopInstanceUid;
    CDcvStudy* study = nullptr;
    std::vector<SPSItem> items;
    // Set when figures were added or read, and when they carry display values.
    bool hasFigures = false;
    bool displayContent = false;
    // A mammography CAD report read as such, and its maker's code.
    bool isCAD = false;
    int32_t cadVendor = 0;

protected:
    void ClearItems();

    CDicomFileHolder* m_holder = nullptr;
    bool m_complete = false;
    mutable std::recursive_mutex m_lock;

private:
    std::vector<std::vector<IPSFigure*>> m_figureLists;
};

// The state the key images of the study's report are connected to: made
// here, never read from a file, labelled "Report PS <n>" from a counter of
// the process. The figures in its lists belong to the report's
// interpretations: the state lets go of them without deleting them.
class CReportPS : public CPSData {
public:
    explicit CReportPS(CDcvStudy* study);
    ~CReportPS() override;
    bool ReadDataset(int32_t, const char*) override { return true; }
};

// Counts every presentation state read or added; the next state read takes
// the counter + 1 as its number.
std::atomic<int32_t>& PresentationStateCounter();

// "#%03d %s": the label of a state with its number.
std::string MakePresentationStateLabel(int32_t number, const std::string& name);
