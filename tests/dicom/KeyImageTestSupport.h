#pragma once
// Key images over a small study: a figure that writes a known keyword text,
// a key-image host that makes such figures and records what it is told, and
// a study of two series (a0-a3, b0-b1) beside another study (c0).
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dicom/DcvGroup.h"
#include "dicom/DcvImage.h"
#include "dicom/DcvStudy.h"
#include "dicom/DicomObjectInfo.h"
#include "dicom/ImageCreators.h"
#include "dicom/ImageRecordServices.h"
#include "dicom/PSData.h"
#include "dicom/ReportFigures.h"
#include "tests/dicom/StudyTestServices.h"

// Writes "ID <object name>\n<body>\n"; reading a text keeps it as `read` and
// makes it the body.
class CTestKeyFigure final : public IPSFigure {
public:
    // The members are initialised in their order of declaration: body takes the text first and
    // read then copies body. Declaring read before body would copy a string that does not exist
    // yet.
    CTestKeyFigure(CDcvImage* image, std::string text) : body(std::move(text)), read(body), m_image(image) {
        ++made;
        ++alive;
    }
    ~CTestKeyFigure() override {
        // Unlinks the figure so that the state keeps no pointer to a deleted one. The state must
        // therefore outlive the figure or clear the link through SetStateLink first.
        if (m_state) m_state->RemoveFigure(this);
        --alive;
    }
    void WriteFigureText(std::string& out, bool) override {
        out = "ID " + (m_image ? m_image->GetObjectName() : std::string()) + "\n" + body + "\n";
    }
    void CopyFromHolder(CFigureHolder&, int) override {}
    CDcvImage* GetImage() const override { return m_image; }
    // Null without an image, and also when the image's group is not a CDcvGroup; GetStudy passes
    // that null on.
    CDcvGroup* GetGroup() const override { return m_image ? dynamic_cast<CDcvGroup*>(m_image->GetGroup()) : nullptr; }
    CDcvStudy* GetStudy() const override {
        CDcvGroup* group = GetGroup();
        return group ? group->study : nullptr;
    }
    void SetMammoTransform(int) override {}
    void SetAutoFlip(int) override {}
    // Both change together here, but a test may then edit body alone; read still tells which text
    // the figure was made from, and the host finds its size by it.
    void SetFigureText(const std::string& text) override { read = body = text; }
    void OnInitialReset() override {}
    uint64_t GetSerial() const override { return m_serial; }
    void SetSerial(uint64_t serial) override { m_serial = serial; }
    uint64_t GetStateFigureId() const override { return m_id; }
    void SetStateFigureId(uint64_t id) override { m_id = id; }
    void SetStateLink(CPSData* state, const std::string&) override { m_state = state; }
    CPSData* GetPresentationState() const override { return m_state; }
    void DropImportedAnnotations() override {}
    bool ListsCADEntry(int) const override { return false; }
    void GetDisplayState(SFigureDisplayState&) const override {}
    std::string GetFigureAnnotationLines() const override { return body; }
    void SetDisplaySize(int width, int height) override { shownAt = {width, height}; }
    bool GetDisplaySize(int& width, int& height) const override {
        // A width of 0 or less means that no size was set; the caller's variables then stay as
        // they were.
        if (shownAt.first <= 0) return false;
        width = shownAt.first, height = shownAt.second;
        return true;
    }

    std::string body, read;
    std::pair<int, int> shownAt{0, 0};
    static inline int made = 0, alive = 0;

private:
    // Not owned; the image must outlive the figure.
    CDcvImage* m_image;
    CPSData* m_state = nullptr;
    uint64_t m_serial = 0, m_id = 0;
};

class CTestKeyImageHost final : public IKeyImageHost {
public:
    IPSFigure* MakeFigure(CDcvImage& image, const std::string& text) override {
        // The caller takes over the new figure; the host keeps no pointer to it.
        return new CTestKeyFigure(&image, text);
    }
    void ShowMessage(const std::string& text, const std::string& caption, EKeyImageMessage kind) override {
        // Entry i of messages belongs to entry i of kinds.
        messages.push_back(caption + "|" + text);
        kinds.push_back(kind);
    }
    bool DocumentLoadedOrLoading() override { return loaded; }
    bool IsShortcutStudy(CDcvStudy&) override { return shortcut; }
    bool IsMadeHereOnly(CDcvImage& image) override { return ImageCreator(&image).has_value(); }
    void BeginRebuild() override { ++begun; }
    void EndRebuild(const std::vector<CDcvImage*>& images) override {
        ++ended;
        // Holds the images of the latest rebuild, not a sum over several.
        touched = images;
    }
    void KeyImagesRead() override { ++read; }
    // A figure read from a body listed here carries that picture size.
    bool TakeFigureSize(IPSFigure& figure, int& width, int& height) override {
        // The size stays in the map, so asking again gives it again. Another kind of figure, or a
        // text not listed, returns false and leaves width and height alone.
        const auto* test = dynamic_cast<CTestKeyFigure*>(&figure);
        const auto it = test ? sizes.find(test->read) : sizes.end();
        if (it == sizes.end()) return false;
        width = it->second.first, height = it->second.second;
        return true;
    }
    std::map<std::string, std::pair<int, int>> sizes;
    double MonitorScale() override { return scale; }
    double scale = 1.0;

    bool loaded = true, shortcut = false;
    int begun = 0, ended = 0, read = 0;
    std::vector<std::string> messages;
    std::vector<EKeyImageMessage> kinds;
    std::vector<CDcvImage*> touched;
};

// images[0] to images[3] are series a, images[4] and images[5] series b. The services are declared
// first, so they exist before the studies are created and are destroyed after them.
struct CKeyImageWorld {
    CKeyImageWorld() {
        for (int i = 0; i < 4; ++i) images.push_back(Add(*study, "1.2.series.a", "store/a" + std::to_string(i), i));
        for (int i = 0; i < 2; ++i) images.push_back(Add(*study, "1.2.series.b", "store/b" + std::to_string(i), i));
        other = Add(*otherStudy, "1.2.series.c", "store/c0", 0);
    }
    ~CKeyImageWorld() {
        // Runs while the services and both study pointers are still alive, since members are
        // destroyed after this body.
        study->Release();
        otherStudy->Release();
    }
    static CDcvImage* Add(CDcvStudy& into, const char* series, const std::string& name, int index) {
        DicomObjectInfo r;
        PrepareObjectImport(r, nullptr);
        r.rows = r.columns = 16;
        r.bitsAllocated = r.bitsStored = 16;
        r.highBit = 15;
        r.modality = "CT";
        // Character 11 of "1.2.series.a" is the series letter, so a series name must keep that
        // length up to there. Both b and c get number 2.
        r.seriesNumber = series[11] == 'a' ? "1" : "2";
        r.seriesInstanceUid = series;
        r.instanceNumber = std::to_string(index + 1);
        r.sopInstanceUid = std::string(series) + "." + std::to_string(index);
        // Later images of a series are meant to join the group that its first image made.
        CDcvGroup* group = into.FindOrCreateGroup(r);
        // The index counts from 0 and the image number from 1: a0 has UID 1.2.series.a.0 and
        // instance number 1.
        return group->AddImage(name.c_str(), index + 1, 1, 0, 0, r, true);
    }

    CTestStudyServices services;
    std::shared_ptr<CDcvStudy> study = CDcvStudy::Create(nullptr);
    std::shared_ptr<CDcvStudy> otherStudy = CDcvStudy::Create(nullptr);
    std::vector<CDcvImage*> images;
    CDcvImage* other = nullptr;
};
