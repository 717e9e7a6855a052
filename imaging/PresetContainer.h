#pragma once
// Image-enhancement presets: named, reusable filter lists. Presets live in
// containers; every generator is the container of its own single-filter
// presets (factory ones and the user's), and the "Compound" container holds
// the user's presets of several filters. Factory presets are rebuilt by code
// and never stored; the user may hide them (state 2) and show them again.

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "settings/DataStream.h"
#include "settings/ReferenceCounted.h"

class IPresetContainer;
class IImageProcessingGeneratorData;
class SImageProcessingDataList;

enum EPresetFactoryState : int32_t {
    kUserPreset = 0,
    kFactoryPresetShown = 1,
    kFactoryPresetHidden = 2,
};

struct SPresetIPFilterData {
    CRefPtr<SImageProcessingDataList> data;
    IImageProcessingGeneratorData* generator = nullptr;  // not owned
};

struct SPresetImageProcessingData {
    IPresetContainer* owner = nullptr;
    std::vector<std::unique_ptr<SPresetIPFilterData>> filters;
    std::string name;  // UTF-8; compared exactly
    int32_t factoryState = kUserPreset;
    std::string description;
    std::vector<int32_t> modalities;  // empty: every modality
};

// The longest preset name and description kept (bytes), typed or read.
inline constexpr size_t kMaxPresetNameLength = 64, kMaxPresetDescriptionLength = 1024;
// Cuts a text to at most `limit` bytes at a whole UTF-8 character.
void CapPresetText(std::string& text, size_t limit);

// Opaque position of a list entry; null after the last.
using PresetPosition = const void*;

class IPresetSaver {
public:
    // Takes the preset (moved out) on success; refuses a null preset and one
    // without filters, leaving it with the caller.
    virtual bool AddPreset(std::unique_ptr<SPresetImageProcessingData>& preset) = 0;
    // Shows a hidden factory preset again.
    virtual void RestorePreset(PresetPosition position) = 0;

protected:
    ~IPresetSaver() = default;
};

class IPresetContainer : public IPresetSaver, public IDataReaderCallback, public IDataWriterCallback {
public:
    virtual ~IPresetContainer() = default;
    virtual const std::string& GetName() const = 0;
    // The name under which the container is stored and found again; the same
    // in every interface language (GetName may be translated).
    virtual const std::string& GetKey() const = 0;
    virtual const std::string& GetDescription() const = 0;
    virtual void* GetUserPointer() const = 0;
    virtual int32_t GetPresetCount() const = 0;
    virtual PresetPosition GetPresetPosition(int32_t index) const = 0;
    virtual PresetPosition GetNextPosition(PresetPosition position) const = 0;
    virtual const std::string* GetPresetNameAt(PresetPosition position) const = 0;
    virtual SPresetImageProcessingData* GetPresetAt(PresetPosition position) const = 0;
    virtual SPresetImageProcessingData* GetDefaultPreset() const = 0;
    virtual IPresetSaver* GetPresetSaver() = 0;
    virtual void RemovePreset(PresetPosition position) = 0;
};

class CPresetContainer : public IPresetContainer {
public:
    CPresetContainer(std::string name, std::string key, std::string description);
    ~CPresetContainer() override;

    bool AddPreset(std::unique_ptr<SPresetImageProcessingData>& preset) override;
    void RestorePreset(PresetPosition position) override;
    const std::string& GetName() const override { return m_name; }
    const std::string& GetKey() const override { return m_key; }
    const std::string& GetDescription() const override { return m_description; }
    void* GetUserPointer() const override { return m_userPointer; }
    int32_t GetPresetCount() const override { return static_cast<int32_t>(m_presets.size()); }
    PresetPosition GetPresetPosition(int32_t index) const override;
    PresetPosition GetNextPosition(PresetPosition position) const override;
    const std::string* GetPresetNameAt(PresetPosition position) const override;
    SPresetImageProcessingData* GetPresetAt(PresetPosition position) const override;
    SPresetImageProcessingData* GetDefaultPreset() const override { return m_defaultPreset; }
    IPresetSaver* GetPresetSaver() override { return this; }
    void RemovePreset(PresetPosition position) override;

    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

protected:
    std::list<std::unique_ptr<SPresetImageProcessingData>>::iterator Find(PresetPosition position);
    std::list<std::unique_ptr<SPresetImageProcessingData>>::const_iterator Find(PresetPosition position) const;
    void AddStoredPreset(std::unique_ptr<SPresetImageProcessingData> preset);

    std::list<std::unique_ptr<SPresetImageProcessingData>> m_presets;
    SPresetImageProcessingData* m_defaultPreset = nullptr;
    std::string m_description;
    std::string m_name;
    std::string m_key;
    void* m_userPointer = nullptr;

private:
    SPresetImageProcessingData* m_reading = nullptr;  // the preset being read
};

// The container of the user's presets of several filters; always the last of
// the generator store's containers.
class CCustomPresetContainer final : public CPresetContainer {
public:
    CCustomPresetContainer(std::string name = "Compound",
                           std::string description = "Defined presets consisting of multiple filters.");
};
