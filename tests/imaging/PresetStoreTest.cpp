/*
 * Checks how presets live in a generator store, and how presets and filter sets pass through XML
 * and back. Tests fill a store with Populate, reach generators and containers by position, add
 * presets built by MakePreset, and write the store as text that a second store reads. Populate
 * comes before reading, because stored groups and filters are matched by name to generators that
 * must already exist. Filter sets refer to a preset or carry their own filters, and are read
 * against the live store. The listener that counts list refreshes is registered globally, not per
 * store.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "imaging/FilterSet.h"
#include "imaging/GeneratorStore.h"
#include "settings/XMLDataReader.h"
#include "settings/XMLDataWriter.h"

namespace {

// Registers itself on construction and clears the registration on destruction, so no pointer to a
// dead listener stays behind. The tests declare it before the store, which keeps it alive until
// the store is gone.
struct SCountingListener : IPresetListListener {
    int refreshed = 0;
    SCountingListener() { SetPresetListListener(this); }
    ~SCountingListener() { SetPresetListListener(nullptr); }
    void RefreshPresetList() override { ++refreshed; }
};

// Goes from index to position to object. An index out of range gives a null position, so callers
// keep to the indexes Populate creates.
IImageProcessingGeneratorData* Generator(CIPGeneratorStore& store, int i) {
    return store.GetGeneratorAt(store.GetGeneratorPosition(i));
}
// Containers 0 to 2 are the generators themselves and container 3 is "Compound", which holds
// presets that combine several generators.
IPresetContainer* Container(CIPGeneratorStore& store, int i) {
    return store.GetContainerAt(store.GetContainerPosition(i));
}

// Each filter gets its own default data with the value at position 0 replaced, so that a test can
// recognise the preset later. An empty generator list gives a preset without filters, which
// AddPreset refuses.
std::unique_ptr<SPresetImageProcessingData> MakePreset(const std::string& name,
                                                       std::vector<IImageProcessingGeneratorData*> generators,
                                                       double firstValue = 1.25) {
    auto preset = std::make_unique<SPresetImageProcessingData>();
    preset->name = name;
    preset->description = "made by a test";
    for (auto* g : generators) {
        auto filter = std::make_unique<SPresetIPFilterData>();
        filter->generator = g;
        filter->data = g->CreateDefaultData();
        filter->data->SetDouble(0, firstValue);
        preset->filters.push_back(std::move(filter));
    }
    return preset;
}

// Compares names exactly and returns the first match, or null. Where a user preset shares its name
// with a factory preset, the factory one comes first in the list and is the one found.
SPresetImageProcessingData* FindPreset(IPresetContainer& c, const std::string& name) {
    for (PresetPosition p = c.GetPresetPosition(0); p; p = c.GetNextPosition(p))
        if (c.GetPresetAt(p)->name == name) return c.GetPresetAt(p);
    return nullptr;
}

template <class Object>
std::string WriteXml(Object& object) {
    CXMLDataWriter writer;
    writer.WriteObject(object);
    return writer.GetText();
}

// Reads into an object that already exists, so what the text does not set keeps its earlier value.
// The tests on list counts and on appended filters rely on that.
template <class Object>
void ReadXml(Object& object, const std::string& text) {
    CXMLDataReader reader(text);
    reader.ReadElement(&object);
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one character after each hit, so overlapping matches would count too; the
    // tags looked for here cannot overlap.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(GeneratorStore, PopulatedListsAndPositions) {
    SCountingListener listener;
    CIPGeneratorStore store;
    EXPECT_EQ(store.GetGeneratorCount(), 0);
    store.Populate();
    // The exact number of refreshes while filling the store is left open; later tests reset the
    // counter before they count.
    EXPECT_GT(listener.refreshed, 0);
    ASSERT_EQ(store.GetGeneratorCount(), 3);
    ASSERT_EQ(store.GetContainerCount(), 4);
    EXPECT_EQ(Container(store, 3)->GetName(), "Compound");
    // A generator is also a preset container, and the store lists that same object in both places,
    // so a preset added through one is seen through the other.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Container(store, i), static_cast<IPresetContainer*>(Generator(store, i)));
    EXPECT_EQ(Generator(store, 0)->GetName(), "Sharpness");
    EXPECT_EQ(store.GetGeneratorPosition(3), nullptr);
    EXPECT_EQ(store.GetContainerPosition(-1), nullptr);
    EXPECT_EQ(store.GetNextContainerPosition(store.GetContainerPosition(3)), nullptr);
    EXPECT_EQ(store.GetNextGeneratorPosition(store.GetGeneratorPosition(0)), store.GetGeneratorPosition(1));
    // The global accessor returns the store that is alive now, although nothing here registers it
    // explicitly.
    EXPECT_EQ(TheGeneratorStore(), &store);

    // Only factory presets: four groups, no preset stored.
    std::string xml;
    // Factory presets in their normal state are not written, but each of the four containers still
    // writes its group, even an empty one.
    ASSERT_TRUE(store.WriteXml(xml));
    EXPECT_EQ(Count(xml, "<PresetGroup>"), 4u);
    EXPECT_EQ(Count(xml, "<Preset>"), 0u);
    EXPECT_NE(xml.find("<PresetGroup>Sharpness<PresetContainer"), std::string::npos) << xml;
}

TEST(PresetContainer, AddRemoveRestoreAndNames) {
    SCountingListener listener;
    CIPGeneratorStore store;
    store.Populate();
    IImageProcessingGeneratorData* sharp = Generator(store, 0);
    ASSERT_EQ(sharp->GetPresetCount(), 3);
    // Kept across the additions below: adding presets must not make an earlier position invalid.
    const PresetPosition smallPos = sharp->GetPresetPosition(0);

    // Named like a factory preset: the factory one is hidden, both stay.
    listener.refreshed = 0;
    auto user = MakePreset("Small", {sharp});
    // A successful AddPreset takes the preset and leaves the caller's pointer empty, so the
    // address has to be saved before the call.
    SPresetImageProcessingData* userSmall = user.get();
    ASSERT_TRUE(sharp->AddPreset(user));
    EXPECT_FALSE(user);
    EXPECT_EQ(listener.refreshed, 1);
    EXPECT_EQ(sharp->GetPresetCount(), 4);
    EXPECT_EQ(sharp->GetPresetAt(smallPos)->factoryState, kFactoryPresetHidden);
    EXPECT_EQ(userSmall->owner, sharp);
    // Restoring shows the factory preset again without removing the user preset of the same name.
    sharp->RestorePreset(smallPos);
    EXPECT_EQ(sharp->GetPresetAt(smallPos)->factoryState, kFactoryPresetShown);

    // Named like a user preset: takes its place; "small" is another name.
    auto again = MakePreset("Small", {sharp}, 2.5);
    SPresetImageProcessingData* replacement = again.get();
    ASSERT_TRUE(sharp->AddPreset(again));
    EXPECT_EQ(sharp->GetPresetCount(), 4);
    // User presets follow the three factory ones, so the replacement sits at position 3, where the
    // old "Small" was, and the count stays 4.
    EXPECT_EQ(sharp->GetPresetAt(sharp->GetPresetPosition(3)), replacement);
    auto lower = MakePreset("small", {sharp});
    ASSERT_TRUE(sharp->AddPreset(lower));
    EXPECT_EQ(sharp->GetPresetCount(), 5);

    // Refused: no preset, no filters; nobody told.
    listener.refreshed = 0;
    std::unique_ptr<SPresetImageProcessingData> none;
    EXPECT_FALSE(sharp->AddPreset(none));
    auto empty = MakePreset("Empty", {});
    EXPECT_FALSE(sharp->AddPreset(empty));
    // A refused preset stays with the caller, who can correct it and try again.
    EXPECT_TRUE(empty);
    EXPECT_EQ(listener.refreshed, 0);

    // Removing a factory preset hides it; a user preset goes.
    sharp->RemovePreset(sharp->GetPresetPosition(1));
    EXPECT_EQ(sharp->GetPresetCount(), 5);
    EXPECT_EQ(sharp->GetPresetAt(sharp->GetPresetPosition(1))->factoryState, kFactoryPresetHidden);
    sharp->RemovePreset(sharp->GetPresetPosition(4));
    EXPECT_EQ(sharp->GetPresetCount(), 4);
    EXPECT_EQ(sharp->GetPresetPosition(-1), nullptr);
    // With four presets the valid indexes are 0 to 3; the count itself already gives a null
    // position. Null positions are accepted by the name lookup and by RemovePreset without effect.
    EXPECT_EQ(sharp->GetPresetPosition(4), nullptr);
    EXPECT_EQ(sharp->GetPresetNameAt(nullptr), nullptr);
    sharp->RemovePreset(nullptr);
    EXPECT_EQ(sharp->GetPresetCount(), 4);
}

TEST(PresetContainer, UserPresetsSurviveARestart) {
    std::string xml;
    {
        CIPGeneratorStore store;
        store.Populate();
        auto* sharp = Generator(store, 0);
        auto* smooth = Generator(store, 1);
        // The name mixes two- and three-byte UTF-8 characters, which must come back byte for byte
        // for FindPreset to match.
        auto single = MakePreset("Schärfe 強 ✓", {sharp}, 7.5);
        single->modalities = {30, 6};
        ASSERT_TRUE(sharp->AddPreset(single));
        // Smoothing is listed before sharpening, and the order must survive, since the filters are
        // compared by index after reading.
        auto compound = MakePreset("Both", {smooth, sharp}, 2.0);
        ASSERT_TRUE(Container(store, 3)->GetPresetSaver()->AddPreset(compound));
        sharp->RemovePreset(sharp->GetPresetPosition(2));  // hide "Large"
        ASSERT_TRUE(store.WriteXml(xml));
    }
    // Two user presets and the hidden "Large". A factory preset is written once its state differs
    // from the default, otherwise hiding it would be forgotten.
    EXPECT_EQ(Count(xml, "<Preset>"), 3u) << xml;

    SCountingListener listener;
    CIPGeneratorStore store;
    store.Populate();
    listener.refreshed = 0;
    ASSERT_TRUE(store.ReadXml(xml));
    // Reading a whole store tells the listener once, not once for each preset.
    EXPECT_EQ(listener.refreshed, 1);
    auto* sharp = Generator(store, 0);
    SPresetImageProcessingData* single = FindPreset(*sharp, "Schärfe 強 ✓");
    ASSERT_TRUE(single);
    EXPECT_EQ(single->factoryState, kUserPreset);
    EXPECT_EQ(single->modalities, (std::vector<int32_t>{30, 6}));
    ASSERT_EQ(single->filters.size(), 1u);
    // The text holds just the generator's name; reading resolves it to the generator object of the
    // new store.
    EXPECT_EQ(single->filters[0]->generator, sharp);
    EXPECT_EQ(single->filters[0]->data->GetDouble(0), 7.5);
    EXPECT_EQ(single->owner, sharp);
    // The factory preset the user hid stays hidden.
    EXPECT_EQ(FindPreset(*sharp, "Large")->factoryState, kFactoryPresetHidden);
    EXPECT_EQ(FindPreset(*sharp, "Small")->factoryState, kFactoryPresetShown);
    SPresetImageProcessingData* both = FindPreset(*Container(store, 3), "Both");
    ASSERT_TRUE(both);
    ASSERT_EQ(both->filters.size(), 2u);
    EXPECT_EQ(both->filters[0]->generator, Generator(store, 1));
    EXPECT_EQ(both->filters[0]->data->GetDouble(0), 2.0);

    // Reading the same text again replaces the user presets, adds nothing.
    ASSERT_TRUE(store.ReadXml(xml));
    // Three factory presets and one user preset. "Both" does not count here because it belongs to
    // the "Compound" container.
    EXPECT_EQ(sharp->GetPresetCount(), 4);
}

// Stands in for a translation table: three generator names are German, and any other id falls back
// to the default text.
std::string TranslatedText(int32_t id) {
    switch (id) {
        case 42206: return "Schärfen";
        case 42218: return "Glätten";
        case 42224: return "Kantenerkennung";
        default: return DefaultProcessingText(id);
    }
}

TEST(PresetContainer, StoredGroupNamesDoNotDependOnTheLanguage) {
    std::string xml;
    {
        CIPGeneratorStore store(TranslatedText);
        store.Populate();
        EXPECT_EQ(Generator(store, 0)->GetName(), "Schärfen");
        auto preset = MakePreset("Mine", {Generator(store, 2)}, 3.0);
        ASSERT_TRUE(Generator(store, 2)->AddPreset(preset));
        ASSERT_TRUE(store.WriteXml(xml));
    }
    // The generator shows a translated name, yet its group is stored under a name that does not
    // change with the language. A store with default texts can therefore find the group again.
    EXPECT_EQ(xml.find("Kantenerkennung"), std::string::npos);
    CIPGeneratorStore store;
    store.Populate();
    ASSERT_TRUE(store.ReadXml(xml));
    SPresetImageProcessingData* mine = FindPreset(*Generator(store, 2), "Mine");
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->filters[0]->data->GetDouble(0), 3.0);
}

TEST(PresetContainer, StoredValuesAreCheckedOnReading) {
    CIPGeneratorStore store;
    store.Populate();
    // Weight 0 (a division by zero), a huge kernel size, an unknown size unit,
    // a modality 0, a filter of an unknown generator, a preset left without
    // filters, and a stored count larger than the list.
    const std::string xml =
        "<PresetGroupList><PresetGroup>Sharpness<PresetContainer>"
        "<Preset><PresetName>Odd</PresetName><Factory>0</Factory><Modality>0</Modality><Modality>30</Modality>"
        "<PresetFilter><GeneratorName>Sharpness</GeneratorName><PresetData><IPDataList>9"
        "<DoubleData>0</DoubleData><DoubleData>1</DoubleData><DoubleData>1e9</DoubleData><ListData>5</ListData>"
        "<DoubleData>4</DoubleData></IPDataList></PresetData></PresetFilter>"
        "<PresetFilter><GeneratorName>Blur</GeneratorName><PresetData><IPDataList>1<DoubleData>3</DoubleData>"
        "</IPDataList></PresetData></PresetFilter></Preset>"
        "<Preset><PresetName>Gone</PresetName><Factory>0</Factory><PresetFilter><GeneratorName>Blur"
        "</GeneratorName></PresetFilter></Preset>"
        "</PresetContainer></PresetGroup>"
        "<PresetGroup>Nobody<PresetContainer><Preset><PresetName>Lost</PresetName></Preset></PresetContainer>"
        "</PresetGroup></PresetGroupList>";
    // Bad entries are dropped or corrected one by one, and reading still succeeds. The group
    // "Nobody" matches no container and does not stop the rest.
    ASSERT_TRUE(store.ReadXml(xml));
    auto* sharp = Generator(store, 0);
    // Its single filter names an unknown generator. With that filter dropped, nothing is left to
    // apply, so the preset is dropped as well.
    EXPECT_EQ(FindPreset(*sharp, "Gone"), nullptr);
    SPresetImageProcessingData* odd = FindPreset(*sharp, "Odd");
    ASSERT_TRUE(odd);
    // The modality 0 is left out and 30 stays.
    EXPECT_EQ(odd->modalities, std::vector<int32_t>{30});
    ASSERT_EQ(odd->filters.size(), 1u);
    const SImageProcessingDataList& data = *odd->filters[0]->data;
    // Values out of range are moved to the nearest limit: 0 becomes 0.1 and 1e9 becomes 10, while
    // 1 is within range and stays. The list index 5 does not exist and becomes 0.
    EXPECT_EQ(data.GetDouble(0), 0.1);
    EXPECT_EQ(data.GetDouble(1), 1.0);
    EXPECT_EQ(data.GetDouble(2), 10.0);
    EXPECT_EQ(dynamic_cast<const SImageProcessingListData&>(*data.values[3]).index, 0);
    // Malformed text is refused without a crash.
    EXPECT_FALSE(store.ReadXml("<PresetGroupList><PresetGroup>Sharpness<PresetContainer><Preset>"));
}

TEST(FilterSet, IdsValuesAndListCounts) {
    CIPGeneratorStore store;
    store.Populate();
    auto* sharp = Generator(store, 0);
    CRefPtr<SIPFilterSetData> set(new SIPFilterSetData);
    for (int i = 0; i < 3; ++i) set->AddFilter(new SIPFilterData);
    // Ids in a set start at 2 and rise by one with each filter added.
    EXPECT_EQ(set->filters[0]->id, 2);
    EXPECT_EQ(set->filters[2]->id, 4);
    // IndexOfId gives the index 1 here. It gives -1 for an id that is absent, which must not be
    // used for erasing.
    set->filters.erase(set->filters.begin() + set->IndexOfId(3));
    set->AddFilter(new SIPFilterData);
    // The removed id 3 is not given out again, so an id held elsewhere cannot come to mean another
    // filter.
    EXPECT_EQ(set->filters.back()->id, 5);
    EXPECT_EQ(set->IndexOfId(3), -1);

    auto data = sharp->CreateDefaultData();
    // A count of 5 into a list of 4 fills the 4; a count of 1 only the first.
    ReadXml(*data, "<IPDataList>5<DoubleData>1</DoubleData><DoubleData>2</DoubleData><DoubleData>3</DoubleData>"
                   "<ListData>0</ListData><DoubleData>9</DoubleData></IPDataList>");
    EXPECT_EQ(data->GetDouble(0), 1.0);
    EXPECT_EQ(data->GetDouble(2), 3.0);
    auto defaults = sharp->CreateDefaultData();
    // The count 1 stops reading after the first value, so the 8 is ignored and position 1 keeps
    // its default of 2.
    ReadXml(*defaults, "<IPDataList>1<DoubleData>7</DoubleData><DoubleData>8</DoubleData></IPDataList>");
    EXPECT_EQ(defaults->GetDouble(0), 7.0);
    EXPECT_EQ(defaults->GetDouble(1), 2.0);
    // A value of the wrong kind at a position is skipped.
    ReadXml(*defaults, "<IPDataList>1<ListData>7</ListData></IPDataList>");
    EXPECT_EQ(defaults->GetDouble(0), 7.0);

    SImageProcessingDoubleData nan(nullptr, std::numeric_limits<double>::quiet_NaN());
    // NaN compares unequal even to itself, so data containing it never counts as unchanged.
    EXPECT_FALSE(nan.IsEqual(nan));
    SImageProcessingListData list(nullptr, 0);
    SImageProcessingDoubleData zero(nullptr, 0.0);
    // Values of different kinds are unequal even when both are zero.
    EXPECT_FALSE(list.IsEqual(zero));
    EXPECT_TRUE(zero.IsEqual(*zero.Clone()));
    auto clone = CRefPtr<SImageProcessingDataList>(data->Clone());
    EXPECT_TRUE(clone->IsEqual(*data));
    // A clone starts with a reference count of its own, held by this pointer alone, and shares no
    // ownership with the original.
    EXPECT_EQ(clone->GetRefCount(), 1);
}

TEST(FilterSet, XmlRoundTrips) {
    CIPGeneratorStore store;
    store.Populate();
    auto* sharp = Generator(store, 0);
    auto* smooth = Generator(store, 1);
    SPresetImageProcessingData* medium = FindPreset(*sharp, "Medium");

    // A set built from a preset: reading restores the reference and rebuilds
    // the filters from the preset, ignoring the written ones.
    CRefPtr<SIPFilterSetData> fromPreset(new SIPFilterSetData);
    fromPreset->preset.Set(medium);
    // Uses a different generator from the preset's on purpose. If the written filters were read
    // back, the result would show smoothing instead of sharpening.
    auto* edited = new SIPFilterData;
    edited->generator = smooth;
    edited->parameters = smooth->CreateDefaultData();
    fromPreset->AddFilter(edited);
    const std::string presetXml = WriteXml(*fromPreset);
    // A preset is stored by its owner's name and its own name, not by its contents, so reading
    // needs a store that holds such a preset.
    EXPECT_NE(presetXml.find("<Preset><Owner>Sharpness</Owner><Name>Medium</Name></Preset>"), std::string::npos)
        << presetXml;
    CRefPtr<SIPFilterSetData> back(new SIPFilterSetData);
    ReadXml(*back, presetXml);
    EXPECT_EQ(back->preset.Get(), medium);
    ASSERT_EQ(back->filters.size(), 1u);
    EXPECT_EQ(back->filters[0]->generator, sharp);
    EXPECT_TRUE(back->filters[0]->parameters->IsEqual(*medium->filters[0]->data));
    // The set must have its own parameters, or editing a filter in the set would change the preset
    // too.
    EXPECT_NE(back->filters[0]->parameters.Get(), medium->filters[0]->data.Get());  // cloned, not shared

    // Filters by hand (one of an unknown generator, dropped), and a preset of
    // the "Compound" container, which is not restored by reference.
    auto compound = MakePreset("Pair", {smooth, sharp});
    SPresetImageProcessingData* pair = compound.get();
    ASSERT_TRUE(Container(store, 3)->GetPresetSaver()->AddPreset(compound));
    CRefPtr<SIPFilterSetData> byHand(new SIPFilterSetData);
    byHand->preset.Set(pair);
    for (auto* g : {smooth, sharp}) {
        auto* f = new SIPFilterData;
        f->generator = g;
        f->parameters = g->CreateDefaultData();
        // 3.25 is set by hand so that restored parameters can be told from newly created defaults.
        f->parameters->SetDouble(0, 3.25);
        byHand->AddFilter(f);
    }
    std::string xml = WriteXml(*byHand);
    // Adds a second data element just before the closing tag, with a filter whose generator no
    // store knows.
    const size_t insertAt = xml.find("</FilterSet>");
    xml.insert(insertAt, "<Data><Filter><Name>Blur</Name><Data><IPDataList>1<DoubleData>3</DoubleData>"
                         "</IPDataList></Data></Filter></Data>");
    CRefPtr<SIPFilterSetData> restored(new SIPFilterSetData);
    ReadXml(*restored, xml);
    // The set was written with a preset of the "Compound" container. Its reference comes back
    // null, so the written filters are used this time.
    EXPECT_EQ(restored->preset.Get(), nullptr);
    ASSERT_EQ(restored->filters.size(), 2u);
    EXPECT_EQ(restored->filters[0]->generator, smooth);
    EXPECT_EQ(restored->filters[1]->generator, sharp);
    EXPECT_EQ(restored->filters[1]->parameters->GetDouble(0), 3.25);
    // Ids are handed out again on reading, starting at 2, and the dropped filter does not use one
    // up: the two kept filters have 2 and 3.
    EXPECT_EQ(restored->filters[1]->id, 3);
    // Reading again appends.
    ReadXml(*restored, xml);
    // Existing filters are not cleared first, so a caller who wants just the stored ones has to
    // read into a new set.
    EXPECT_EQ(restored->filters.size(), 4u);
}

}  // namespace

#include "settings/PropertyManager.h"

namespace {

TEST(GeneratorStore, PresetsGoThroughTheSettingsValue) {
    // Lives longer than the first store, so the second one can get the preset from nowhere but the
    // settings.
    CPropertyManager settings;
    {
        CIPGeneratorStore store;
        store.Populate();
        // Nothing stored yet: reading changes nothing.
        store.LoadFromSettings(settings);
        // Still the three factory presets: an empty setting must not clear or change the list.
        EXPECT_EQ(Generator(store, 1)->GetPresetCount(), 3);
        auto preset = MakePreset("Soft", {Generator(store, 1)}, 5.5);
        ASSERT_TRUE(Generator(store, 1)->AddPreset(preset));
        store.SaveToSettings(settings);
    }
    std::string stored;
    // Looks at the stored text directly, which shows that saving used this path before any loading
    // is involved.
    ASSERT_TRUE(settings.GetXML(kImageEnhancingSettingsPath, stored, false));
    EXPECT_NE(stored.find("Soft"), std::string::npos);
    CIPGeneratorStore store;
    store.Populate();
    EXPECT_TRUE(store.LoadFromSettings(settings));
    SPresetImageProcessingData* soft = FindPreset(*Generator(store, 1), "Soft");
    ASSERT_TRUE(soft);
    EXPECT_EQ(soft->filters[0]->data->GetDouble(0), 5.5);
}

// Stored presets come with the profile from the server: a name is read as
// the save window would take it, and name and description no longer than it
// keeps them.
TEST(PresetStore, StoredNamesAreFilteredAndTextsCapped) {
    // Written once with the markers NAME and DESC, which each case then replaces in the text.
    // Stored values that AddPreset never saw can be tested this way.
    std::string xml;
    {
        CIPGeneratorStore store;
        store.Populate();
        auto* sharp = Generator(store, 0);
        auto preset = MakePreset("NAME", {sharp});
        preset->description = "DESC";
        ASSERT_TRUE(sharp->AddPreset(preset));
        ASSERT_TRUE(store.WriteXml(xml));
    }
    struct SCase {
        std::string stored, name;
        size_t descriptionSize;
    };
    // The marks # and * are dropped while the inner space stays, 200 letters are cut to the limit,
    // and accented UTF-8 letters pass unchanged. The 4 is the length of the marker DESC.
    const SCase cases[] = {
        {"Plain", "Plain", 4},
        {"#*Lead* ing", "Lead ing", 4},
        {std::string(200, 'n'), std::string(kMaxPresetNameLength, 'n'), 4},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", 4},
    };
    for (const SCase& c : cases) {
        std::string text = xml;
        // Replaces the first match, which works because the tag names are in mixed case and do not
        // contain the marker.
        text.replace(text.find("NAME"), 4, c.stored);
        CIPGeneratorStore store;
        store.Populate();
        ASSERT_TRUE(store.ReadXml(text));
        // The lookup is exact, so finding the preset is itself the check that its name was
        // filtered as expected.
        const SPresetImageProcessingData* read = FindPreset(*Generator(store, 0), c.name);
        ASSERT_NE(read, nullptr) << c.stored;
        EXPECT_EQ(read->description.size(), c.descriptionSize);
    }
    std::string text = xml;
    text.replace(text.find("DESC"), 4, std::string(5000, 'd'));
    CIPGeneratorStore store;
    store.Populate();
    ASSERT_TRUE(store.ReadXml(text));
    const SPresetImageProcessingData* read = FindPreset(*Generator(store, 0), "NAME");
    ASSERT_NE(read, nullptr);
    // All 5000 letters are single bytes, so the size in bytes equals the limit exactly. The preset
    // is kept with a shorter description, not refused.
    EXPECT_EQ(read->description.size(), kMaxPresetDescriptionLength);
}

}  // namespace
