/*
 * Checks the typed values of the settings tree, the leaves that hold them and the containers
 * above. Each leaf has a user and a default value, and the layer on the reader's context stack
 * decides which one an XML element fills. Changes to a leaf run up the tree as dirty marks and as
 * counts of user values, so adding, replacing and removing have to keep the ancestors in step. The
 * two helpers read one leaf from XML and write one value to XML.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "settings/DataProperty.h"
#include "settings/XMLDataReader.h"
#include "settings/XMLDataWriter.h"

namespace {

// Reads a leaf element's content into a property, in the user or default layer.
void ReadLeaf(CDataProperty& leaf, const std::string& content, uint8_t layer = kUserLayer) {
    // A leaf is read through a container that knows its name, so a temporary parent with a twin of
    // the same name does the reading. The parent owns the twin and both go at the end of the
    // function, which is why the values are cloned into the caller's leaf. Both layers are
    // overwritten, with null where nothing was read, so one leaf can serve several reads in a row.
    CDataPropertyContainer parent("P", CDataPropertyContainer::kSection);
    auto owned = std::make_unique<CDataProperty>(leaf.Name());
    // Taken before the move, since the unique_ptr is empty afterwards.
    CDataProperty* p = owned.get();
    parent.AddChild(std::move(owned));
    const std::string xml = "<" + leaf.Name() + ">" + content + "</" + leaf.Name() + ">";
    CXMLDataReader reader(xml);
    // The stack gets the address of the parameter, which lives until the read is over.
    reader.PushContext(&layer);
    // A failed ASSERT leaves just this helper: the caller goes on with its leaf unchanged.
    ASSERT_TRUE(reader.ReadElement(&parent));
    auto* user = p->UserValue();
    auto* def = p->DefaultValue();
    leaf.SetUserValue(user ? user->Clone() : nullptr);
    leaf.SetDefaultValue(def ? def->Clone() : nullptr);
}

std::string WriteValue(IDataPropertyValue& value) {
    CXMLDataWriter writer;
    writer.WriteObject(value);
    return writer.GetText();
}

}  // namespace

// For the integers all bits set means -1 or the type's largest value. The double holds the number
// -1.0 instead, as a double with all bits set would be a NaN.
TEST(DataPropertyValue, NewValuesHoldAllBitsSet) {
    EXPECT_EQ(SIntDataValue().m_value, -1);
    EXPECT_EQ(SUIntDataValue().m_value, 0xFFFFFFFFu);
    EXPECT_EQ(SHexDataValue().m_value, 0xFFFFFFFFu);
    EXPECT_EQ(SInt64DataValue().m_value, -1);
    EXPECT_EQ(SUInt64DataValue().m_value, ~0ull);
    EXPECT_EQ(SHex64DataValue().m_value, ~0ull);
    EXPECT_EQ(SFloatDataValue().m_value, -1.0);
    EXPECT_TRUE(SStringDataValue().m_value.empty());
}

TEST(DataPropertyValue, EveryTypeWritesItsElementAndReadsBack) {
    struct Case {
        std::unique_ptr<IDataPropertyValue> value;
        const char* xml;
    };
    // A plain array, because unique_ptr makes the cases movable but not copyable. The rows pick
    // values that a wrong type would spoil: 18000000000000000000 is too large for a signed 64-bit
    // integer and -9000000000 too low for 32 bits. Hex is written in capitals without leading
    // zeros, doubles with six decimals, strings escaped, XML as it stands and wide strings as
    // UTF-8, so U+00E9 becomes C3 A9.
    Case cases[] = {
        {std::make_unique<SIntDataValue>(-42), "<I>-42</I>"},
        {std::make_unique<SUIntDataValue>(4294967295u), "<U>4294967295</U>"},
        {std::make_unique<SHexDataValue>(0xABCDEFu), "<H>ABCDEF</H>"},
        {std::make_unique<SHexDataValue>(0u), "<H>0</H>"},
        {std::make_unique<SInt64DataValue>(-9000000000ll), "<I64>-9000000000</I64>"},
        {std::make_unique<SUInt64DataValue>(18000000000000000000ull), "<U64>18000000000000000000</U64>"},
        {std::make_unique<SHex64DataValue>(0xFEDCBA9876543210ull), "<H64>FEDCBA9876543210</H64>"},
        {std::make_unique<SFloatDataValue>(0.25), "<D>0.250000</D>"},
        {std::make_unique<SStringDataValue>("a<b & \"c\""), "<S>a&lt;b &amp; &quot;c&quot;</S>"},
        {std::make_unique<SStringWDataValue>(u"\u00E9\u4E2D"), "<SW>\xC3\xA9\xE4\xB8\xAD</SW>"},
        {std::make_unique<SXMLDataValue>("<a><b>1</b></a>"), "<XML><a><b>1</b></a></XML>"},
        {std::make_unique<SInheritDataValue>(), "<Inherit></Inherit>"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(WriteValue(*c.value), c.xml);
        CDataProperty leaf("L");
        ReadLeaf(leaf, c.xml);
        ASSERT_NE(leaf.UserValue(), nullptr) << c.xml;
        EXPECT_EQ(leaf.UserValue()->Tag(), c.value->Tag()) << c.xml;
        // An inherit value equals nothing, not even another one, so its tag is all that can be
        // compared.
        if (c.value->Tag() != kTagInherit) {
            EXPECT_TRUE(leaf.UserValue()->Equals(*c.value)) << c.xml;
        }
    }
}

TEST(DataPropertyValue, HexReadsAllBitsAndStopsAtANonDigit) {
    CDataProperty leaf("L");
    ReadLeaf(leaf, "<H>FFFFFFFF</H>");
    EXPECT_EQ(static_cast<const SHexDataValue*>(leaf.UserValue())->m_value, 4294967295u);
    ReadLeaf(leaf, "<H64>FFFFFFFFFFFFFFFF</H64>");
    EXPECT_EQ(static_cast<const SHex64DataValue*>(leaf.UserValue())->m_value, ~0ull);
    // Small letters are read too: 1 and f give 0x1F, and the 9 behind the z is ignored.
    ReadLeaf(leaf, "<H>1fz9</H>");
    EXPECT_EQ(static_cast<const SHexDataValue*>(leaf.UserValue())->m_value, 0x1Fu);
}

// The same number in another class is a different value, so changing a setting's type counts as a
// change. Doubles follow the usual == rule, by which a NaN differs from itself.
TEST(DataPropertyValue, EqualityNeedsTheSameClass) {
    EXPECT_TRUE(SIntDataValue(3).Equals(SIntDataValue(3)));
    EXPECT_FALSE(SIntDataValue(3).Equals(SUIntDataValue(3)));
    EXPECT_FALSE(SHexDataValue(3).Equals(SUIntDataValue(3)));
    EXPECT_FALSE(SStringDataValue("x").Equals(SXMLDataValue("x")));
    EXPECT_FALSE(SInheritDataValue().Equals(SInheritDataValue()));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(SFloatDataValue(nan).Equals(SFloatDataValue(nan)));
}

TEST(DataProperty, TextAroundAValueIsReplacedByTheValue) {
    CDataProperty leaf("L");
    ReadLeaf(leaf, "\n   <I>5</I>\n  ");
    ASSERT_NE(leaf.UserValue(), nullptr);
    EXPECT_EQ(leaf.UserValue()->Tag(), kTagInt);
    EXPECT_EQ(static_cast<const SIntDataValue*>(leaf.UserValue())->m_value, 5);

    // The same leaf again: with no value element inside, the text itself becomes a string value
    // and takes the place of the 5.
    ReadLeaf(leaf, "just text");
    ASSERT_NE(leaf.UserValue(), nullptr);
    EXPECT_EQ(leaf.UserValue()->Tag(), kTagString);
    EXPECT_EQ(static_cast<const SStringDataValue*>(leaf.UserValue())->m_value, "just text");
}

TEST(DataProperty, ValuesGoToTheLayerOnTheContextStack) {
    CDataProperty leaf("L");
    ReadLeaf(leaf, "<I>7</I>", kDefaultLayer);
    EXPECT_EQ(leaf.UserValue(), nullptr);
    ASSERT_NE(leaf.DefaultValue(), nullptr);
    EXPECT_EQ(static_cast<const SIntDataValue*>(leaf.DefaultValue())->m_value, 7);
}

TEST(DataProperty, SettingAnEqualValueChangesNothing) {
    CDataPropertyContainer root("Root", CDataPropertyContainer::kSection);
    auto owned = std::make_unique<CDataProperty>("L");
    CDataProperty* leaf = owned.get();
    root.AddChild(std::move(owned));
    leaf->SetUserValue(std::make_unique<SIntDataValue>(4));
    // The address tells whether the held object was kept: a replacement would be a second object,
    // made while this one still exists.
    const IDataPropertyValue* held = leaf->UserValue();
    // Building the tree and setting the first value leave marks behind, so they are cleared before
    // the part under test.
    root.ClearDirty();
    leaf->SetUserValue(std::make_unique<SIntDataValue>(4));
    EXPECT_EQ(leaf->UserValue(), held);
    EXPECT_FALSE(leaf->IsDirty());
    EXPECT_FALSE(root.IsDirty());
    leaf->SetUserValue(std::make_unique<SUIntDataValue>(4));  // another class is a change
    EXPECT_TRUE(root.IsDirty());
}

TEST(DataProperty, UserValueCountsFollowValuesThroughThreeContainers) {
    CDataPropertyContainer a("A", CDataPropertyContainer::kSection);
    auto bOwned = std::make_unique<CDataPropertyContainer>("B", CDataPropertyContainer::kPlain);
    auto* b = bOwned.get();
    auto cOwned = std::make_unique<CDataPropertyContainer>("C", CDataPropertyContainer::kPlain);
    auto* c = cOwned.get();
    auto leafOwned = std::make_unique<CDataProperty>("L");
    auto* leaf = leafOwned.get();
    a.AddChild(std::move(bOwned));
    b->AddChild(std::move(cOwned));
    c->AddChild(std::move(leafOwned));

    leaf->SetUserValue(std::make_unique<SIntDataValue>(1));
    EXPECT_EQ(a.UserValueCount(), 1u);
    EXPECT_EQ(b->UserValueCount(), 1u);
    EXPECT_EQ(c->UserValueCount(), 1u);
    // Inherit is itself a user value, so the count neither drops to 0 nor rises to 2.
    leaf->SetInherit();  // replaces the value: still one
    EXPECT_EQ(a.UserValueCount(), 1u);
    leaf->ClearUserValues();
    EXPECT_EQ(a.UserValueCount(), 0u);
    EXPECT_EQ(b->UserValueCount(), 0u);
    EXPECT_EQ(c->UserValueCount(), 0u);
    EXPECT_FALSE(a.HasUserValues());

    // A container attached with values below it brings its whole count along.
    auto dOwned = std::make_unique<CDataPropertyContainer>("D", CDataPropertyContainer::kPlain);
    auto* d = dOwned.get();
    for (const char* n : {"x", "y"}) {
        auto l = std::make_unique<CDataProperty>(n);
        // The value 0 counts like any other; what matters is that a value is there.
        l->SetUserValue(std::make_unique<SIntDataValue>(0));
        d->AddChild(std::move(l));
    }
    d->SetUserValue(std::make_unique<SIntDataValue>(9));  // its own value counts above it
    // D brings its own value and those of x and y, 1 + 2 = 3, and the sum must reach A at the top,
    // not just C.
    c->AddChild(std::move(dOwned));
    EXPECT_EQ(a.UserValueCount(), 3u);
    // RemoveChild hands over ownership and reset() deletes C with all below it, so c, d and leaf
    // point to nothing usable from here on.
    b->RemoveChild(c).reset();  // deleting a subtree takes its values away
    EXPECT_EQ(a.UserValueCount(), 0u);
    (void)d;
}

TEST(DataProperty, DirtyMarksRunUpAndClearRunsDown) {
    CDataPropertyContainer a("A", CDataPropertyContainer::kSection);
    auto bOwned = std::make_unique<CDataPropertyContainer>("B", CDataPropertyContainer::kPlain);
    auto* b = bOwned.get();
    a.AddChild(std::move(bOwned));
    auto leafOwned = std::make_unique<CDataProperty>("L");
    auto* leaf = leafOwned.get();
    b->AddChild(std::move(leafOwned));
    a.ClearDirty();
    // A default value marks the path up to the root just as a user value does.
    leaf->SetDefaultValue(std::make_unique<SIntDataValue>(1));
    EXPECT_TRUE(leaf->IsDirty());
    EXPECT_TRUE(b->IsDirty());
    EXPECT_TRUE(a.IsDirty());
    a.ClearDirty();
    EXPECT_FALSE(leaf->IsDirty());
    EXPECT_FALSE(b->IsDirty());
}

TEST(DataProperty, LocalOnlyContainerWritesNothingButItsParentWritesItEmpty) {
    CDataPropertyContainer root("Root", CDataPropertyContainer::kSection);
    auto localOwned = std::make_unique<CDataPropertyContainer>("Local", CDataPropertyContainer::kSection);
    auto* local = localOwned.get();
    // The mark belongs to the container, not to its leaves: the string stored below is a normal
    // user value and still must not show up in the output.
    local->SetLocalOnly(true);
    root.AddChild(std::move(localOwned));
    auto leaf = std::make_unique<CDataProperty>("Secret");
    leaf->SetUserValue(std::make_unique<SStringDataValue>("x"));
    local->AddChild(std::move(leaf));
    CXMLDataWriter writer;
    writer.WriteObject(root);
    // Root's own name is missing because a container writes its children; the element around it is
    // left to whoever writes the container.
    EXPECT_EQ(writer.GetText(), "<Local></Local>");
}

TEST(DataProperty, RemovedChildLeavesItsIndexEmpty) {
    CDataPropertyContainer root("Root", CDataPropertyContainer::kSection);
    root.AddChild(std::make_unique<CDataProperty>("A"));
    root.AddChild(std::make_unique<CDataProperty>("B"));
    root.RemoveChild(root.FindChild("A")).reset();
    EXPECT_EQ(root.FindChild("A"), nullptr);
    EXPECT_EQ(root.GetTagName(0), nullptr);
    // The freed index 0 is not used again: the new A gets 2 and B stays at 1, so indices handed
    // out earlier keep their meaning. Code that walks Children() must therefore expect null
    // entries.
    root.AddChild(std::make_unique<CDataProperty>("A"));
    EXPECT_EQ(root.SStringTagLookUpTable::FindTag("A"), 2);
    EXPECT_EQ(root.Children()[0], nullptr);
    EXPECT_EQ(root.FindChild("B"), root.Children()[1].get());
}

TEST(DataProperty, UnknownNamesInAContainerBecomeLeavesAndDeeperValuesAreDropped) {
    CDataPropertyContainer root("Root", CDataPropertyContainer::kSection);
    uint8_t layer = kUserLayer;
    CXMLDataReader reader("<R><New><Inner><I>3</I></Inner></New><Top><I>4</I></Top></R>");
    reader.PushContext(&layer);
    // The reader needs a callback for the outermost element R. This one knows just that tag and
    // passes everything inside R on to the container.
    struct CWrap : IDataReaderCallback {
        CDataPropertyContainer* root;
        SStringTagLookUpTable table{{0, "R"}};
        ITagLookUpTableBase* GetTable(int) override { return &table; }
        void OnElement(IDataReader& r, int32_t) override { r.ReadChildren(root); }
    } wrap;
    wrap.root = &root;
    ASSERT_TRUE(reader.ReadElement(&wrap));
    CDataProperty* created = root.FindChild("New");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->AsContainer(), nullptr);
    // New was made as a leaf, which can't hold a child element, so Inner and its 3 are gone and no
    // value is left. Top shows that reading goes on properly after that.
    EXPECT_EQ(created->UserValue(), nullptr);
    ASSERT_NE(root.FindChild("Top"), nullptr);
    EXPECT_EQ(static_cast<const SIntDataValue*>(root.FindChild("Top")->UserValue())->m_value, 4);
}
