#pragma once
// The one registry of filter generators and preset containers: the three
// generators (sharpening, smoothing, edge detection) and, last, the
// "Compound" container. It fills the image-processing tag tables while it
// exists, finds generators by name for the readers of presets and filter
// sets, and keeps the user's presets in the settings at
// "Settings/ImageEnhancing" as one "PresetGroupList".

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "imaging/GaussianCurves.h"
#include "imaging/PresetContainer.h"

class IPropertyManager;
class IImageProcessingGeneratorData;

// Told when a preset was added, removed or read, to rebuild the preset list
// of the enhancement popup.
class IPresetListListener {
public:
    virtual void RefreshPresetList() = 0;

protected:
    ~IPresetListListener() = default;
};
void SetPresetListListener(IPresetListListener* listener);
IPresetListListener* GetPresetListListener();
void NotifyPresetListChanged();

using StorePosition = const void*;

class IIPGeneratorStore {
public:
    virtual ~IIPGeneratorStore() = default;
    virtual void Clear() = 0;
    virtual void Populate() = 0;
    virtual int32_t GetGeneratorCount() const = 0;
    virtual IImageProcessingGeneratorData* GetGeneratorAt(StorePosition position) const = 0;
    virtual StorePosition GetGeneratorPosition(int32_t index) const = 0;
    virtual StorePosition GetNextGeneratorPosition(StorePosition position) const = 0;
    virtual int32_t GetContainerCount() const = 0;
    virtual IPresetContainer* GetContainerAt(StorePosition position) const = 0;
    virtual StorePosition GetContainerPosition(int32_t index) const = 0;
    virtual StorePosition GetNextContainerPosition(StorePosition position) const = 0;
    // The first generator (container) whose stored key, or else whose shown
    // name, equals the text exactly.
    virtual IImageProcessingGeneratorData* FindGenerator(std::string_view name) const = 0;
    virtual IPresetContainer* FindContainer(std::string_view name) const = 0;
};

// The store that exists now, or null.
IIPGeneratorStore* TheGeneratorStore();

class CIPGeneratorStore final : public IIPGeneratorStore, public IDataReaderCallback, public IDataWriterCallback {
public:
    explicit CIPGeneratorStore(ProcessingTextFn text = DefaultProcessingText);
    ~CIPGeneratorStore() override;
    CIPGeneratorStore(const CIPGeneratorStore&) = delete;
    CIPGeneratorStore& operator=(const CIPGeneratorStore&) = delete;

    void Clear() override;
    void Populate() override;
    int32_t GetGeneratorCount() const override { return static_cast<int32_t>(m_generators.size()); }
    IImageProcessingGeneratorData* GetGeneratorAt(StorePosition position) const override;
    StorePosition GetGeneratorPosition(int32_t index) const override;
    StorePosition GetNextGeneratorPosition(StorePosition position) const override;
    int32_t GetContainerCount() const override { return static_cast<int32_t>(m_containers.size()); }
    IPresetContainer* GetContainerAt(StorePosition position) const override;
    StorePosition GetContainerPosition(int32_t index) const override;
    StorePosition GetNextContainerPosition(StorePosition position) const override;
    IImageProcessingGeneratorData* FindGenerator(std::string_view name) const override;
    IPresetContainer* FindContainer(std::string_view name) const override;

    ITagLookUpTableBase* GetTable(int) override;
    void OnElement(IDataReader& reader, int32_t tag) override;
    void Write(IDataWriter& writer) override;

    // The user's presets as the XML text of the settings value, and back.
    // Reading needs Populate first: containers and generators are found by name.
    bool WriteXml(std::string& out);
    bool ReadXml(std::string_view text);
    // "Settings/ImageEnhancing": saved on every settings save, read at start-up.
    void SaveToSettings(IPropertyManager& settings);
    bool LoadFromSettings(IPropertyManager& settings);

private:
    ProcessingTextFn m_text;
    std::vector<IImageProcessingGeneratorData*> m_generators;  // not owned
    std::vector<std::unique_ptr<IPresetContainer>> m_containers;
};

inline constexpr const char* kImageEnhancingSettingsPath = "Settings/ImageEnhancing";
