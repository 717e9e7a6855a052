// The settings window over a small definition and a settings tree with
// defaults: the tree of folders and pages and the search that narrows it,
// a page's items as controls that write to the tree, the modality chooser,
// a start path, and OK committing what was typed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/ColorSettings.h"
#include "settings/PropertyManager.h"
#include "settings/TextHelpers.h"
#include "settingsui/SettingsManagerWnd.h"
#include "tests/common/ScreenPng.h"
#include "widgets/ToolbarMetrics.h"

namespace {

// The order of the items fixes the indices the tests use in Bound(): on "Image view" 0 is the
// check box and 1 the text, on "Cine" 0 is the number. The two top-level children, Frames and
// Print, are what the root page's link count rests on, and "Image view" alone names a modality,
// which gives it the chooser.
const char* const kDefinition = R"(<Settings>
<Folder><Name>Frames</Name>
  <Page><Name>Image view</Name><Modality>Default</Modality>
    <OnOff><Label>Show orientation</Label><Property>Settings/ShowOrientInfo</Property></OnOff>
    <TextInput><Label>Caption</Label><Property>Settings/PSName</Property></TextInput>
  </Page>
  <Page><Name>Cine</Name>
    <NumericInt><Label>Frames per second</Label><Min>1</Min><Max>60</Max><Property>Settings/CineRate</Property></NumericInt>
  </Page>
</Folder>
<Page><Name>Print</Name>
  <OnOff><Label>Print annotations</Label><Property>Settings/PrintAnnotations</Property></OnOff>
</Page>
</Settings>)";

// Builds a real window over kDefinition for each test. The tests drive it through the values of
// its controls and read the result back from m_tree, so they cover the way from control through
// item to stored setting.
class SettingsManagerWndTest : public ::testing::Test {
protected:
    // The tree gets its default values before the window exists, so the items find a value on
    // their paths. A setting with no value anywhere would show as dead and would write nothing.
    void SetUp() override {
        LoadDefaultColors(m_colors);
        m_metrics = std::make_unique<CToolbarMetrics>(&m_colors, 32, 4, 0.75f, 0.48f);
        m_tree.Create("Settings", kPropSection);
        m_tree.SetInt("Settings/ShowOrientInfo", 1, true);
        m_tree.SetStringW("Settings/PSName", u"PS", true);
        m_tree.SetInt("Settings/CineRate", 25, true);
        m_tree.SetInt("Settings/PrintAnnotations", 0, true);
        // The 8 is the index of CT, the same number the chooser test gets after picking "CT".
        // "Image view" asks for the modality "Default", so its items still begin on the plain path
        // Settings/ShowOrientInfo and not under Settings/Modality/CT.
        m_window = std::make_unique<CSettingsManagerWnd>(m_metrics.get(), m_tree, kDefinition, 8,
                                                         CSettingsManagerWnd::SServices{});
        // A fatal failure here makes gtest skip the test body, so the tests can use m_window
        // without a check of their own.
        ASSERT_TRUE(m_window->Create(nullptr, POINT{400, 300}));
    }
    void TearDown() override { m_window.reset(); }

    // The tree as "name" rows, children indented by two spaces.
    std::vector<std::string> Rows() {
        // Walks the list as the search has left it, so the result shows the narrowed tree. The
        // lambda calls itself through the std::function, which it captures by reference. A page at
        // depth 1 comes out as "  Cine"; a null GetChildren() ends the descent.
        std::vector<std::string> out;
        std::function<void(const IListData*, int)> add = [&](const IListData* row, int depth) {
            out.push_back(std::string(2 * depth, ' ') + row->GetName());
            if (const ListDataChildren* children = row->GetChildren())
                for (const IListData* child : *children) add(child, depth + 1);
        };
        for (IListData* row : m_window->Visible().Items()) add(row, 0);
        return out;
    }
    // Null while a search matches nothing, which is why ShownName() tests it before reading the
    // name.
    const SSettingPage* Shown() { return m_window->Page().Shown(); }
    std::string ShownName() { return Shown() ? Shown()->m_name : "<none>"; }
    int32_t Int(const std::string& path) {
        // The result of GetInt is ignored. The start value -999 is one no test expects, so a read
        // that leaves v alone fails the comparison instead of passing as 0.
        int32_t v = -999;
        m_tree.GetInt(path, v, false);
        return v;
    }

    // The metrics hold a pointer to the colours, and the window uses the metrics and the tree.
    // Members are destroyed in reverse order, so keep the window below what it uses.
    ColorSet m_colors;
    std::unique_ptr<CToolbarMetrics> m_metrics;
    CPropertyManager m_tree;
    std::unique_ptr<CSettingsManagerWnd> m_window;
};

TEST_F(SettingsManagerWndTest, TheTreeHoldsTheFoldersAndPagesAndTheSearchNarrowsIt) {
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Frames", "  Image view", "  Cine", "Print"}));
    EXPECT_EQ(ShownName(), "Settings") << "the root page first";
    ASSERT_NE(m_window->View(), nullptr);
    // The root page: a header and a link per top-level child.
    int links = 0;
    // The comparison gives 0 or 1, so the sum counts the bound entries that carry a link and
    // passes over the header.
    for (const auto& bound : m_window->View()->Bound()) links += bound.link != nullptr;
    EXPECT_EQ(links, 2);

    m_window->Search().Set("orient");
    // Frames itself does not match, but stays as the parent of the page that does; Cine and Print
    // drop out.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Frames", "  Image view"}));
    EXPECT_EQ(ShownName(), "Image view") << "the first page that matches is shown";
    m_window->Search().Set("orientx");
    EXPECT_EQ(Rows(), std::vector<std::string>{});
    EXPECT_EQ(m_window->View(), nullptr) << "nothing matches: no page";
    EXPECT_TRUE(m_window->Page().Items().empty());
    m_window->ClearText();
    EXPECT_EQ(Rows(), (std::vector<std::string>{"Frames", "  Image view", "  Cine", "Print"}));
    // "Image view" is also the first leaf of the tree, so this check alone could not tell a
    // restored page from a fallback to the first one. The Cine case below can.
    EXPECT_EQ(ShownName(), "Image view") << "the page chosen before comes back";

    // A page below the first leaf comes back as well, by its names.
    ASSERT_TRUE(m_window->SelectRecord(static_cast<const SSettingFolder&>(*m_window->Root().m_children[0]).FindChild("Cine")));
    EXPECT_EQ(ShownName(), "Cine");
    // The lower-case word finds the capitalised "Print", so the search ignores case. It moves the
    // shown page from Cine to Print, and clearing it must bring back Cine, the page from before
    // the search, and not the last match.
    m_window->Search().Set("print");
    EXPECT_EQ(ShownName(), "Print");
    m_window->ClearText();
    EXPECT_EQ(ShownName(), "Cine");
}

TEST_F(SettingsManagerWndTest, APageItemsControlsWriteTheTreeAndOkCommitsTypedText) {
    m_window->NavigateToPath("Frames/Image view", nullptr);
    ASSERT_EQ(ShownName(), "Image view");
    CSettingsPageView* view = m_window->View();
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->ModalityList(), nullptr) << "a page with a modality has its chooser";
    ASSERT_EQ(view->Bound().size(), 2u);  // check, text
    const auto& check = view->Bound()[0];
    ASSERT_NE(check.check, nullptr);
    ASSERT_NE(check.defaultButton, nullptr);
    // At default the control has the effective value 1 and is disabled. The item tests see this
    // same state in one number, ~1.
    EXPECT_EQ(check.check->Get(), 1);
    EXPECT_FALSE(check.check->IsEnabled()) << "at its default the box is greyed";
    // Release the default button, then click the box: written at once.
    check.defaultButton->Set(0);
    EXPECT_TRUE(check.check->IsEnabled());
    check.check->Set(0);
    // The value lands on the plain path, since the page starts on "Default" although the window
    // was made with modality 8.
    EXPECT_EQ(Int("Settings/ShowOrientInfo"), 0);
    EXPECT_TRUE(m_tree.HasUserValues("Settings/ShowOrientInfo"));

    // Typed text reaches the tree at OK.
    const auto& text = view->Bound()[1];
    ASSERT_NE(text.text, nullptr);
    ASSERT_NE(text.defaultButton, nullptr);
    // As with the box, the text has to leave its default before typing counts. A check box writes
    // at the click, but typed text waits in the item until a commit, here the one OnOk() makes.
    text.defaultButton->Set(0);
    text.text->Set("Mine");
    std::u16string stored;
    m_window->OnOk();
    EXPECT_EQ(m_window->GetModalResult(), 1);
    ASSERT_TRUE(m_tree.GetStringW("Settings/PSName", stored, false));
    EXPECT_EQ(stored, u"Mine");
}

TEST_F(SettingsManagerWndTest, TheModalityChooserWritesUnderTheChosenModality) {
    m_window->NavigateToPath("Frames/Image view", nullptr);
    CSettingsPageView* view = m_window->View();
    ASSERT_NE(view, nullptr);
    CTQListDataContainer* modalities = view->ModalityList();
    ASSERT_NE(modalities, nullptr);
    // FindIf moves the pointer from the first row to the one named "CT", and Select then acts like
    // a user's choice: it switches the page's modality. The view fetched before the switch is used
    // on after it.
    STQListItemPtr at(modalities, STQListItemPtr::At::First);
    ASSERT_TRUE(at.FindIf([](const IListData* row) { return row->GetName() == "CT"; }, false));
    modalities->Select(at);
    EXPECT_EQ(m_window->Page().ModalityIndex(), 8);
    const auto& check = view->Bound()[0];
    ASSERT_NE(check.inheritButton, nullptr) << "another modality than Default can follow Default";
    // The CT value: not inherited, then cleared.
    check.defaultButton->Set(0);
    // Two releases are needed before the box can write. With the default button off, the CT path
    // follows "Default" and shows 1; with the inherit button off too, it has its own value, still
    // 1; the click then stores 0 under CT and leaves the plain path at 1.
    check.inheritButton->Set(0);
    check.check->Set(0);
    EXPECT_EQ(Int("Settings/Modality/CT/ShowOrientInfo"), 0);
    EXPECT_EQ(Int("Settings/ShowOrientInfo"), 1) << "Default keeps its value";
    // To look at: the tree, the CT page with its chooser and buttons.
    ShowWindow(m_window->GetSafeHwnd(), SW_SHOW);
    // RDW_UPDATENOW paints the window and its children before the call returns, so the picture
    // saved next shows the finished page and not one with paint messages still waiting.
    RedrawWindow(m_window->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Without the variable the picture goes to /tmp. A folder that cannot be written fails the
    // test, because the save is checked.
    const char* folder = std::getenv("QV_TEST_PICTURES");
    EXPECT_TRUE(SaveWindowPng(m_window->GetSafeHwnd(),
                              std::string(folder ? folder : "/tmp") + "/settings-window-ct-page.png"));
}

TEST_F(SettingsManagerWndTest, AStartPathOrALinkShowsItsPageAndAPathNamingNothingChangesNothing) {
    m_window->NavigateToPath("Print", nullptr);
    EXPECT_EQ(ShownName(), "Print");
    // The first part of the path exists and the second does not. The window must not stop halfway
    // at Frames, so Print stays.
    m_window->NavigateToPath("Frames/Nowhere", nullptr);
    EXPECT_EQ(ShownName(), "Print");
    // A folder's link ("./Cine") from the folder's page.
    m_window->NavigateToPath("Frames", nullptr);
    ASSERT_EQ(ShownName(), "Frames");
    CSettingsPageView* view = m_window->View();
    ASSERT_NE(view, nullptr);
    // Looks for the link by its text, not its position. The order of the conditions matters: the
    // cast to SLinkSettingData is made only after Kind() has said that the record is a link.
    SInputData<int32_t>* cine = nullptr;
    for (const auto& bound : view->Bound())
        if (bound.link && static_cast<CPlainSettingsItem*>(bound.item)->Record().Kind() == ESettingKind::kLink &&
            static_cast<const SLinkSettingData&>(static_cast<CPlainSettingsItem*>(bound.item)->Record()).m_text == "Cine")
            cine = bound.link;
    ASSERT_NE(cine, nullptr);
    // Setting the value to 1 stands for a click. It replaces the page shown, so neither cine nor
    // the old view is used afterwards.
    cine->Set(1);
    EXPECT_EQ(ShownName(), "Cine");
    // The number field writes whole numbers within bounds.
    view = m_window->View();
    ASSERT_NE(view, nullptr);
    const auto& rate = view->Bound()[0];
    ASSERT_NE(rate.number, nullptr);
    EXPECT_EQ(rate.number->Get(), 25);
    // The default is released first, or the number would not be stored. Then 29.6 lies within 1 to
    // 60 and is rounded to the whole number 30.
    rate.defaultButton->Set(0);
    rate.number->Set(29.6);
    EXPECT_EQ(Int("Settings/CineRate"), 30);
}

}  // namespace

namespace {

// Script items and the places of a page's controls at the definition's widths.
const char* const kScriptDefinition = R"(<Settings>
<Page><Name>Tools</Name>
  <Script><Button>Reconnect</Button><Width>4</Width><Script>ReconnectDragon();</Script></Script>
  <Script><Label>Voice commands</Label><Text>Fetches the commands.</Text><Button>Download</Button><Width>5</Width>
    <Script>DownloadDNSCommands(); ShowHPRuleEditor();</Script>
    <Enabled><Const>0</Const></Enabled></Script>
  <Script><Button>Nothing</Button></Script>
  <NumericInt><Label>Rate</Label><Width>3</Width><Min>1</Min><Max>60</Max><Property>Settings/CineRate</Property></NumericInt>
  <NumericInt><Label>Wide</Label><Width>30</Width><Min>1</Min><Max>60</Max><Property>Settings/CineRate</Property></NumericInt>
</Page>
</Settings>)";

// The same window over a page of script buttons and number fields. The tests look at the control
// declarations in page units as well as at what the controls do.
class SettingsPageGeometryTest : public ::testing::Test {
protected:
    void SetUp() override {
        LoadDefaultColors(m_colors);
        m_metrics = std::make_unique<CToolbarMetrics>(&m_colors, 32, 4, 0.75f, 0.48f);
        m_tree.Create("Settings", kPropSection);
        m_tree.SetInt("Settings/CineRate", 25, true);
        CSettingsManagerWnd::SServices services;
        // The script text is recorded and not executed, so a test can compare exactly what was
        // handed over, and in which order.
        services.runScript = [this](const std::string& script) { m_ran.push_back(script); };
        m_window = std::make_unique<CSettingsManagerWnd>(m_metrics.get(), m_tree, kScriptDefinition, 0, services);
        ASSERT_TRUE(m_window->Create(nullptr, POINT{400, 300}));
        // The window opens on the root page, so the tests need this step before View() holds the
        // Tools items.
        m_window->NavigateToPath("Tools", nullptr);
        ASSERT_NE(m_window->View(), nullptr);
    }
    // Needed here beyond tidiness: m_ran is declared after m_window and would be destroyed before
    // it, while the window was given a callback that writes to m_ran.
    void TearDown() override { m_window.reset(); }
    // A declared control by kind and text.
    const SUIItemData* Control(EUIControlKind kind, const std::string& text, int nth = 0) {
        // nth is counted down only for a control whose kind and text both match, because the &&
        // stops earlier for the others. So nth = 1 gives the second match, and too few matches
        // give null. The view keeps ownership of the control.
        for (const auto& control : m_window->View()->Controls())
            if (control->kind == kind && control->text == text && nth-- == 0) return control.get();
        return nullptr;
    }
    // The window's width is in pixels and the declarations are in units, hence Unscale. The 0.4
    // takes off a margin of 0.2 on both sides, the same 0.2 the geometry test uses as its left
    // edge.
    float PageWidth() { return m_metrics->Unscale(m_window->View()->GetWidth()) - 0.4f; }

    ColorSet m_colors;
    std::unique_ptr<CToolbarMetrics> m_metrics;
    CPropertyManager m_tree;
    std::unique_ptr<CSettingsManagerWnd> m_window;
    std::vector<std::string> m_ran;
};

TEST_F(SettingsPageGeometryTest, AScriptButtonRunsItsMacroTextAsItStandsAndWritesNothing) {
    const auto& bound = m_window->View()->Bound();
    // Three script items and two number fields, in the order of the definition; the indices below
    // depend on it.
    ASSERT_EQ(bound.size(), 5u);
    for (size_t i = 0; i < 3; ++i) ASSERT_NE(bound[i].link, nullptr) << i;
    auto* script = dynamic_cast<CScriptSettingsItem*>(bound[1].item);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(bound[1].defaultButton, nullptr) << "a script item has no default button";
    // The whole section is compared as XML, so a value written under an unexpected name would show
    // up too.
    const std::string before = [&] {
        std::string xml;
        m_tree.GetXML("Settings", xml, false);
        return xml;
    }();
    bound[0].link->Set(1);
    // Its Enabled condition changes nothing: the button still runs.
    bound[1].link->Set(1);
    bound[2].link->Set(1);
    // Three clicks give two entries. The second holds both of its calls in one string, so the text
    // is not split at the semicolon.
    EXPECT_EQ(m_ran, (std::vector<std::string>{"ReconnectDragon();", "DownloadDNSCommands(); ShowHPRuleEditor();"}))
        << "an empty script runs nothing";
    std::string after;
    m_tree.GetXML("Settings", after, false);
    EXPECT_EQ(after, before) << "a script item stores nothing";
    // This commit takes in the two number fields as well. They are still at their default, so they
    // must add nothing either.
    m_window->OnOk();
    m_tree.GetXML("Settings", after, false);
    EXPECT_EQ(after, before) << "nor when the page commits";
}

TEST_F(SettingsPageGeometryTest, ControlsStandAtTheDefinitionsWidthsRightOfTheLabels) {
    const float W = PageWidth(), left = 0.2f;
    // Without label and text: only the button, 0.75 + 1.1 high, its right edge 1/32 inside the item.
    const SUIItemData* reconnect = Control(EUIControlKind::Button, "Reconnect");
    ASSERT_NE(reconnect, nullptr);
    EXPECT_FLOAT_EQ(reconnect->width, 4);
    // With a width of 4 the button begins at 0.2 + W - 0.03125 - 4. The right edge is what is
    // fixed; a wider button grows to the left.
    EXPECT_NEAR(reconnect->x + reconnect->width, left + W - 0.03125f, 1e-4);
    EXPECT_NEAR(reconnect->y, 0 + 1.85f - 1, 1e-4) << "on the bottom unit row of its 1.85-unit item";
    const SUIItemData* download = Control(EUIControlKind::Button, "Download");
    ASSERT_NE(download, nullptr);
    EXPECT_FLOAT_EQ(download->width, 5);
    // The second item starts after the first and its gap; its label above the button.
    const SUIItemData* label = Control(EUIControlKind::Label, "Voice commands");
    ASSERT_NE(label, nullptr);
    // 1.85 is the height of the first item and 0.25 the gap, so the second item begins at 2.1.
    EXPECT_NEAR(label->y, 1.85f + 0.25f, 1e-4);
    EXPECT_NEAR(label->width, W - 3.03125f, 1e-4);
    EXPECT_TRUE(label->labelStyle.bold);
    const SUIItemData* description = Control(EUIControlKind::Label, "Fetches the commands.");
    ASSERT_NE(description, nullptr);
    EXPECT_TRUE(description->labelStyle.small) << "a description under a label is in the small font";
    EXPECT_GT(download->y, description->y);
    const SUIItemData* nothing = Control(EUIControlKind::Button, "Nothing");
    ASSERT_NE(nothing, nullptr);
    EXPECT_FLOAT_EQ(nothing->width, 1) << "a script button is 1 unit wide unless the definition says";

    // A narrow number field (3 <= W/3) stands beside its label, a wide one is
    // lowered to the room left of the buttons and gets its own row.
    const auto& bound = m_window->View()->Bound();
    ASSERT_NE(bound[3].number, nullptr);
    ASSERT_NE(bound[4].number, nullptr);
    // The loop below puts the first number field it meets in narrow and any later one in wide, so
    // it relies on Controls() keeping the definition's order and on the page having two such
    // fields.
    const SUIItemData *narrow = nullptr, *wide = nullptr;
    for (const auto& control : m_window->View()->Controls())
        if (control->kind == EUIControlKind::ValueInput) (narrow ? wide : narrow) = control.get();
    ASSERT_NE(narrow, nullptr);
    ASSERT_NE(wide, nullptr);
    EXPECT_FLOAT_EQ(narrow->width, 3);
    EXPECT_NEAR(narrow->x + narrow->width, left + W - 1.03125f, 1e-4) << "1/32 left of the default button";
    // The definition asks for 30 units. Two units and 1/32 are kept free at the right, and the
    // field gets what remains of W.
    EXPECT_NEAR(wide->width, W - 2.03125f, 1e-4) << "lowered to the room there is";
    EXPECT_NEAR(static_cast<CSettingsDefaultItem*>(bound[4].item)->ControlWidth(), W - 2.03125f, 1e-4)
        << "and the item keeps the lowered width";
    const SUIItemData* rate = Control(EUIControlKind::Label, "Rate");
    const SUIItemData* wideLabel = Control(EUIControlKind::Label, "Wide");
    ASSERT_NE(rate, nullptr);
    ASSERT_NE(wideLabel, nullptr);
    EXPECT_LT(narrow->y - rate->y, 1.0f) << "beside: the item is only 0.5 unit taller than its text";
    EXPECT_GE(wide->y - wideLabel->y, wideLabel->height - 1e-4) << "below: a row of its own under the label";
}

}  // namespace

namespace {

// The watermark is made once for a glyph and a height: a window opened again
// shares it; another height, or the glyph drawn anew in other pixels, makes
// a new one, at a tenth of the glyph's opacity and the height asked for.
TEST(SettingsWatermark, MadeOnceForAGlyphAndHeightAndAgainWhenEitherChanges) {
    // An opaque, evenly coloured square, so that the opacity and the size of the result can be
    // worked out.
    gfx::CBitmap glyph(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) glyph.Surface()->SetPixelValue(x, y, 0xFF204080u);
    const auto first = FadedWatermark(&glyph, 40);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Height(), 40);
    EXPECT_EQ(first->Width(), 40);
    // Taken from the centre, away from the edges, where scaling could blend the colour with the
    // surroundings.
    const uint32_t middle = first->Surface()->Pixel(20, 20);
    // The top byte of a pixel is its alpha. A tenth of 255 is 25.5, and the tolerance of 2 admits
    // 24 to 27, which leaves room for rounding.
    EXPECT_NEAR(double(middle >> 24), 255 * 0.1, 2) << std::hex << middle;
    // Compares the pictures by identity, so a second picture with equal pixels would fail.
    EXPECT_EQ(FadedWatermark(&glyph, 40), first) << "shared";
    const auto taller = FadedWatermark(&glyph, 80);
    ASSERT_NE(taller, nullptr);
    EXPECT_NE(taller, first);
    EXPECT_EQ(taller->Height(), 80);
    // The same glyph object is changed in place and the height stays 80, so the glyph's address
    // and the height cannot be enough to find a kept watermark. MarkDirty follows the direct
    // change of a pixel.
    glyph.Surface()->SetPixelValue(3, 3, 0x00000000u);
    glyph.Surface()->MarkDirty();
    const auto redrawn = FadedWatermark(&glyph, 80);
    EXPECT_NE(redrawn, taller) << "another glyph picture";
    // No glyph or no height gives no picture, so a caller has to expect null.
    EXPECT_EQ(FadedWatermark(nullptr, 80), nullptr);
    EXPECT_EQ(FadedWatermark(&glyph, 0), nullptr);
}

}  // namespace
