#pragma once
// The viewer's display settings in a shared reading session (outlet 1).
// Each setting object turns one piece of the display state (a switch, the
// overlay font size, the mirrored colours) into a short value text and
// applies a value text a peer sent; the list joins the objects' item texts
// into one settings text, sends it whole to a newcomer or only what
// changed, applies the peers' texts and gives the reader's own settings
// back when the session ends. The state belongs to the application: the
// objects read it and call its setters through the host.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "stream/CollabOutlet.h"

// The display state the objects read and set (implemented in app/program).
class ISettingObjectsHost {
public:
    virtual ~ISettingObjectsHost() = default;
    enum ESwitch {
        kShowOverlays,
        kShowAnnotation,
        kShowImageInfo,
        kShowScale,        // 0 none, 1-8 the ruler's place, 9 as the list says
        kOrientationInfo,  // 0 off, 1 per modality, 2 on
        kOrientationCube,
        kShowAllLocalizers,  // 0 per modality, 1 show, 2 hide
        kShowAllHashMarks,
    };
    virtual int Switch(ESwitch which) = 0;
    // Through the application's setter (which refreshes what it shows).
    virtual void SetSwitch(ESwitch which, int value) = 0;
    // The interaction mode (14: calibration) and leaving it.
    virtual int InteractionMode() = 0;
    virtual void LeaveInteractionMode() = 0;
    virtual void RefreshAllCells() = 0;
    virtual int AnnotationFontSize() = 0;
    virtual void ChangeAnnotationFontSize(int size) = 0;
    // A colour of the viewer's colour table (by its number there) as a
    // COLORREF (red in the low byte).
    virtual uint32_t ColourValue(int tableIndex) = 0;
};

class CSettingObjectList;

class CSettingItem {
public:
    explicit CSettingItem(int id) : m_id(id) {}
    virtual ~CSettingItem() = default;
    CSettingItem(const CSettingItem&) = delete;
    CSettingItem& operator=(const CSettingItem&) = delete;

    int Id() const { return m_id; }
    virtual std::string GetValueText() = 0;
    // A text that does not read leaves the state as it was.
    virtual void ApplyValueText(std::string_view value) = 0;
    // "%d " of the id, "%d " of the value's length, the value.
    std::string ItemText();
    // The item text to the session's peers (when the viewer may send).
    void SendToPeers();

    std::string lastText;
    CSettingObjectList* owner = nullptr;

protected:
    ISettingObjectsHost& Host();

private:
    int m_id;
};

// The annotation switch (id 6): "c" shows the calibration, which the end of
// a session clears.
class CSettingShowAnnot final : public CSettingItem {
public:
    CSettingShowAnnot() : CSettingItem(6) {}
    std::string GetValueText() override;
    void ApplyValueText(std::string_view value) override;
    int calibrationShown = 0;
};

// The mirrored colours (id 13): the values this viewer sends (taken when
// the list is built) and those a peer sent last.
class CSettingColor final : public CSettingItem {
public:
    CSettingColor() : CSettingItem(13) {}
    struct SItem {
        const char* key;
        int tableIndex;
        uint32_t sent = 0, received = 0;
    };
    // The sent values from the viewer's colour set.
    void TakeColours(ISettingObjectsHost& host);
    std::string GetValueText() override;
    void ApplyValueText(std::string_view value) override;
    const std::vector<SItem>& Items() const { return m_items; }

private:
    std::vector<SItem> m_items;
};

class CSettingObjectList final : public CCollabOutlet {
public:
    explicit CSettingObjectList(CCollabConnection& connection);
    ~CSettingObjectList() override;
    uint8_t GetOutletId() const override { return 1; }
    void OnReceive(const uint8_t* body, uint32_t length, int peer) override;

    // Without a host the list sends and applies nothing.
    void SetHost(ISettingObjectsHost* host);
    ISettingObjectsHost& Host() { return *m_host; }
    // The item texts of every object, in the list's order.
    std::string GetFullStateText();
    void TakeSnapshot();
    // Sends the objects whose text changed since the snapshot, which ends.
    void SendChangedSettings();
    // The whole text to the session (a newcomer's initial state).
    void SendFullState();
    // A peer's settings text, applied up to its first item that does not read.
    void ApplySettingsText(std::string_view text);
    // The session began: the reader's own settings are kept.
    void BeginSession();
    // The session ended: the kept settings come back.
    void EndSessionRestore();
    // The object of an id (null: none).
    CSettingItem* Find(int id);
    // A setting changed by the reader: its object to the peers. Nothing
    // while a peer's text is being applied.
    void SendSetting(int id);
    bool Applying() const { return m_applying > 0; }
    bool RestorePending() const { return m_restorePending != 0; }
    CSettingShowAnnot& Annotation() { return *m_annotation; }
    CSettingColor& Colours() { return *m_colours; }

private:
    ISettingObjectsHost* m_host = nullptr;
    std::vector<std::unique_ptr<CSettingItem>> m_items;
    CSettingShowAnnot* m_annotation = nullptr;
    CSettingColor* m_colours = nullptr;
    int m_restorePending = 0;
    std::string m_saved;
    int m_applying = 0;
};
