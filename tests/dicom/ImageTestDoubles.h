/*
 * Lets tests of image records run without the application: a test sets public fields that the
 * doubles hand back, lets the record make its calls, then reads the counters and lists those calls
 * filled. FakeHost installs itself as the image host for its own lifetime, so it has to exist
 * before code that asks the host for settings and outlast it. The counts in FakePixels and
 * FakePump are plain numbers that delete nothing, which keeps both readable after the last
 * release. CTestCopy is different: it deletes itself and reports that to the factory that made it,
 * through atomic counters.
 */
#pragma once
// Test doubles of what an image record talks to: the application, a series
// group, tiles and pixel objects. Each records what it was told.
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dicom/DcvImage.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/ImageRecordServices.h"
#include "dicom/LUTInfo.h"
#include "dicom/ModalityTable.h"
#include "settings/DisplayFormats.h"

// Holds one table of values per setting, indexed by modality, and answers the other questions from
// plain fields. Nothing here is locked, so fields should be changed on the thread that also drives
// the record, or before other threads start.
class FakeHost : public IImageHost {
public:
    FakeHost() {
        // Fills every cell with -1 first, so a setting that neither this constructor nor the test
        // has set reads as -1 and not as a plausible 0.
        for (auto& table : tables) table.fill(-1);
        Set(EImageSetting::WLFilter, 0, 95);
        Set(EImageSetting::WLAggressiveFilter, 0, 0);
        Set(EImageSetting::UseVOILUT, 0, 1);
        Set(EImageSetting::ZoomFit, 0, 1);
        // The flip tables are read raw: 0 unless a test sets them.
        for (int m = 0; m < kModalityCount; ++m) {
            Set(EImageSetting::AutoOrientLR, m, 0);
            Set(EImageSetting::AutoOrientPA, m, 0);
            Set(EImageSetting::UseVOILUT, m, 1);
        }
        // Two name parts, 0 followed by a comma and 1 followed by nothing. Tests that compare
        // formatted names or dates depend on these defaults and on nameTemplate below.
        formats.nameFormat = {{0, ","}, {1, ""}};
        formats.dateTemplate = "%5.%3.%1";
        // The host is one shared pointer, so the FakeHost built last is the one in use. Destroying
        // any FakeHost sets the pointer to null, hence one at a time per test.
        SetImageHost(this);
    }
    ~FakeHost() { SetImageHost(nullptr); }

    void Set(EImageSetting setting, int modality, int value) {
        // Neither index is checked: the setting must be below 6, the first dimension of tables,
        // and the modality must lie in 0 to kModalityCount - 1.
        tables[static_cast<size_t>(setting)][static_cast<size_t>(modality)] = value;
    }
    int GetModalitySetting(EImageSetting setting, int modality) const override {
        return tables[static_cast<size_t>(setting)][static_cast<size_t>(modality)];
    }
    int GetCurrentModality() const override { return currentModality; }
    const CDisplayFormats& GetDisplayFormats() const override { return formats; }
    std::string GetListNameFormat() const override { return nameTemplate; }
    bool GetMammoAlignment() const override { return mammoAlignment; }
    int GetAllLocalizerMode() const override { return allLocalizerMode; }
    bool GetThumbnailOnly() const override { return thumbnailOnly; }
    bool GetTextDisplay() const override { return true; }
    bool IsLoggingOn() const override { return true; }
    void RaiseRefreshCounter() override { ++refreshCounter; }
    void EndBatchUpdate() override { ++batchEnds; }
    void ForgetImage(CDcvImage*) override { ++forgotten; }
    bool HasSpatialRegistration(const std::string& a, const std::string& b) override {
        // The count test comes first because operator[] would insert an empty entry for an unknown
        // key. The relation has one direction: registered["A"] = "B" answers true for (A, B) but
        // not for (B, A).
        return registered.count(a) && registered[a] == b;
    }
    IImageFigure* CreateFigureData(CDcvImage*) override { return nullptr; }
    void ForEachDocumentImage(const std::function<void(CDcvImage*)>& action) override {
        // Walks the list itself, not a copy, so an action must not add to or remove from
        // documentImages while this runs.
        for (CDcvImage* image : documentImages) action(image);
    }
    // Gives the ids of all entries with exactly this name, in the order the test added them. With
    // {"x", 1}, {"y", 2}, {"x", 3}, the name "x" gives 1 and 3; an unknown name gives an empty
    // list.
    std::vector<int> FindLinkTypes(const std::string& name) override {
        std::vector<int> ids;
        for (auto& [typeName, id] : linkTypes)
            if (typeName == name) ids.push_back(id);
        return ids;
    }
    // A type seen for the first time starts from the zero that map inserts, so one use leaves 1.
    // Reading a count with operator[] in a test inserts an entry as well.
    void CountLinkUse(int typeId) override { ++linkUses[typeId]; }
    void CopyLinkedFigures(CDcvImage* source, CDcvImage* linked) override { copiedFigures.push_back({source, linked}); }
    bool IsCurrentImage(const CDcvImage* image) const override { return image == currentImage; }

    std::array<std::array<int, kModalityCount>, 6> tables{};
    CDisplayFormats formats;
    std::string nameTemplate = "$1 $0";
    int currentModality = 0;
    // Compared by address only and never dereferenced. While it is null, no real image counts as
    // the current one.
    const CDcvImage* currentImage = nullptr;
    bool mammoAlignment = false;
    int allLocalizerMode = 0;
    bool thumbnailOnly = false;
    int refreshCounter = 0;
    int batchEnds = 0;
    int forgotten = 0;
    std::map<std::string, std::string> registered;
    std::vector<CDcvImage*> documentImages;
    std::vector<std::pair<std::string, int>> linkTypes;
    std::map<int, int> linkUses;
    std::vector<std::pair<CDcvImage*, CDcvImage*>> copiedFigures;
};

// A tile that has no window behind it. It does not own its image, and the test sets the image
// field itself when Destroy should detach the tile.
class FakeView final : public IImageView {
public:
    explicit FakeView(int panelKind = 3, bool window = true) : kind(panelKind), hasWindow(window) {}
    void Notify(int bits) override { notified.push_back(bits); }
    bool HasWindow() const override { return hasWindow; }
    int GetPanelKind() const override { return kind; }
    void InvalidateWindow() override { ++invalidated; }
    void ClearTextLayouts() override { ++textsCleared; }
    void UpdateInfoTextLine(int line) override { lines.push_back(line); }
    void RefreshIcons() override {}
    bool AnnotationsChanged() override { return annotationsChanged; }
    void RefreshTile() override {}
    void RefreshModifiedState() override { ++modifiedRefreshed; }
    int GetOrientationState() const override { return state; }
    // Counts each call, also one that sets the state already held, so a test can tell a repeated
    // setting from none.
    void SetOrientationState(int s) override {
        state = s;
        ++stateChanges;
    }
    // Detaches from the image but does not delete the object: the test owns it and can still read
    // destroyed and the lists afterwards. The flag is set before RemoveView, so it already reads
    // true during that call.
    void Destroy() override {
        destroyed = true;
        if (image) image->RemoveView(this);
    }
    bool IsVisible() const override { return visible; }
    bool IsInActivePanel() const override { return activePanel; }
    int GetStackDistance() const override { return distance; }
    void SetPyramidPriority(int priority) override { pyramid.push_back(priority); }
    int GetStateFlags() const override { return stateFlags; }
    void SetStateFlags(int flags) override { stateFlags = flags; }

    int kind;
    bool hasWindow;
    CDcvImage* image = nullptr;
    std::vector<int> notified;
    std::vector<int> lines;
    int invalidated = 0;
    int textsCleared = 0;
    int modifiedRefreshed = 0;
    int state = 0;
    int stateChanges = 0;
    int stateFlags = 0;
    bool annotationsChanged = false;
    bool destroyed = false;
    bool visible = true;
    bool activePanel = false;
    int distance = 0;
    std::vector<int> pyramid;
};

// A pixel object whose counts the test can read after the image let go.
class FakePixels : public IImagePixels {
public:
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    bool CheckSize() const override { return sizeOk; }
    void SetOwnerImage(CDcvImage* image) override { owner = image; }
    void SetOutputBits(int bits) override { outputBits = bits; }
    void SetValueShift(int shift) override { valueShift = shift; }
    int GetDecodedRows() const override { return decodedRows; }
    int GetRows() const override { return rows; }
    // Writes both sizes even when it answers false, so a test can check that the caller goes by
    // the return value.
    bool GetCacheSizes(int64_t& total, int64_t& current) const override {
        total = cacheTotal;
        current = cacheCurrent;
        return hasCache;
    }
    void MarkCacheForReload() override { cacheState = 2; }
    // Keeps the rectangle and percentage it was asked about and gives back the four numbers the
    // test chose. It does no analysis of pixels and succeeds each time.
    bool AnalyseWindow(const RECT& rect, int percent, double& w, double& c, double& aw, double& ac) override {
        analysedRect = rect;
        analysedPercent = percent;
        w = width;
        c = centre;
        aw = aggressiveWidth;
        ac = aggressiveCentre;
        return true;
    }

    // Starts at 1 for the test's own hold. After a record has taken and given back its count, this
    // reads 1 again.
    int refs = 1;
    bool sizeOk = true;
    CDcvImage* owner = nullptr;
    int outputBits = 0;
    // -1 means no shift was ever passed in, which a 0 could not show, since 0 may be passed as a
    // shift.
    int valueShift = -1;
    int decodedRows = 0;
    int rows = 0;
    int cacheState = 0;
    bool hasCache = false;
    int64_t cacheTotal = 0, cacheCurrent = 0;
    RECT analysedRect{};
    int analysedPercent = 0;
    double width = 0, centre = 0, aggressiveWidth = 0, aggressiveCentre = 0;
};

class FakePump : public IImagePump {
public:
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    void AddCompletedCallback(IImagePumpCallback* callback) override { callbacks.push_back(callback); }
    void RemoveCompletedCallback(IImagePumpCallback*) override { callbacks.pop_back(); }
    int64_t GetCacheSize() const override { return size; }
    void SetPriority(int p) override { priorities.push_back(p); }
    void SetDecodePriority(int p) override { decodes.push_back(p); }

    int refs = 1;
    int64_t size = 0;
    std::vector<IImagePumpCallback*> callbacks;
    std::vector<int> priorities, decodes;
};

class FakeGroup : public IImageGroup {
public:
    void ForgetImage(CDcvImage*) override { ++forgotten; }
    void AddModalityText(const std::string& m) override { modalities.push_back(m); }
    void SetBodyPartText(const std::string& b) override { bodyPart = b; }
    void SetRegionText(const std::string& r) override { region = r; }
    void SetIntent(int i) override { intent = i; }
    void AddStudyPatientName(const std::string& t) override { patientNames.push_back(t); }
    void AddStudyDate(const std::string& t) override { dates.push_back(t); }
    void AddStudyTime(const std::string& t) override { times.push_back(t); }
    // Builds a LUT on each request and keeps no list of earlier ones, so sharing is not imitated;
    // sharedLUTRequests shows how often the record asked. An absent explanation or type is passed
    // on as empty text.
    CLUTInfo* GetSharedLUT(const LUTInfo& lut) override {
        ++sharedLUTRequests;
        return CLUTInfo::Create(lut.entryCount, lut.firstMapped, lut.bitsPerEntry, lut.data.data(), lut.data.size(),
                                lut.explanation.value_or(""), lut.lutType.value_or(""));
    }
    IImageOverlay* GetSharedOverlay(const OverlayInfo&) override { return nullptr; }
    // The rectangle is written whatever the answer is; hasBounds alone decides whether the caller
    // may use it.
    bool GetImageBounds(RECT& rect) override {
        rect = bounds;
        return hasBounds;
    }
    void OnLightDataReady(CDcvImage*) override { ++lightReady; }
    std::array<double, 3> GetRegistrationOffset() const override { return offset; }
    int GetBodyPartCode() const override { return bodyPartCode; }
    std::string GetBodyPartText() const override { return bodyPart; }
    std::string GetSeriesDescription() const override { return seriesDescription; }
    std::string GetStudyDescription() const override { return studyDescription; }

    int forgotten = 0;
    std::vector<std::string> modalities;
    std::string bodyPart, region, seriesDescription, studyDescription;
    // -1 until SetIntent is called, so an intent of 0 can be told from none.
    int intent = -1;
    std::vector<std::string> patientNames, dates, times;
    int sharedLUTRequests = 0;
    int lightReady = 0;
    std::array<double, 3> offset{};
    int bodyPartCode = 0;
    bool hasBounds = false;
    RECT bounds{};
};

// A copy that counts like the pipeline's and records its destruction.
class CTestCopy final : public IProcessedCopy {
public:
    explicit CTestCopy(std::atomic<int>& destroyed) : m_destroyed(destroyed) {}
    void AddRef() override { m_refs.fetch_add(1); }
    // fetch_sub returns the count before the subtraction, so taking 1 off gives what remains: from
    // 2 it returns 1, from 1 it returns 0. Reaching 0 deletes nothing here; the caller has to call
    // Destroy.
    int32_t DropReference() override { return m_refs.fetch_sub(1) - 1; }
    void Destroy() override {
        // Counted before the delete, because the reference to the counter is a member and is gone
        // with the object.
        m_destroyed.fetch_add(1);
        delete this;
    }
    void SetPriority(int priority) override { this->priority = priority; }
    IImagePixels* GetResult() const override { return result; }
    IImagePixels* GetStandIn() const override { return standIn; }

    int priority = 0;
    IImagePixels* result = nullptr;
    // An address that is merely not null, to be compared with. Nothing may dereference it or call
    // through it.
    IImagePixels* standIn = reinterpret_cast<IImagePixels*>(0x10);

private:
    std::atomic<int32_t> m_refs{1};
    // Refers to the factory's counter, so the factory must outlive each copy it made.
    std::atomic<int>& m_destroyed;
};

class CTestFactory final : public IProcessedCopyFactory {
public:
    IProcessedCopy* CreateProcessedCopy(CDcvImage&, IImagePixels*) override {
        // The new copy starts with a count of 1, which goes to the caller. The pointer in last
        // adds none and dangles once that copy is destroyed, so check destroyed before using it.
        last = new CTestCopy(destroyed);
        return last;
    }
    std::atomic<int> destroyed{0};
    CTestCopy* last = nullptr;
};

// Images are counted; tests hold theirs through this.
struct ImageDeleter {
    // Gives back one count and does not delete, so an image that others still hold survives its
    // ImagePtr.
    void operator()(CDcvImage* image) const { image->Release(); }
};
using ImagePtr = std::unique_ptr<CDcvImage, ImageDeleter>;
inline ImagePtr NewImage() { return ImagePtr(new CDcvImage()); }
