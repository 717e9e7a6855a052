/*
 * Checks how print layouts are kept as XML and how a list of them shares out the modalities. Many
 * tests feed text to ReadText, look at the layouts it builds and write them again with WriteText,
 * so both directions are held to the same elements. The list keeps its default layout apart from
 * Layouts(), which is why the counts here leave it out. The later tests follow a modality's claim
 * as layouts are added and removed, and pass the list through the settings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "print/PrintLayout.h"
#include "print/PrintLayoutList.h"
#include "settings/PropertyManager.h"

namespace {

CModalityList Codes(std::initializer_list<eModalityID> codes) { return CModalityList(codes); }

// One list holding the layout (besides the built-in default), written and
// read again: the read copy of the layout.
std::unique_ptr<CPrintLayout> RoundTrip(const CPrintLayout& layout) {
    // Reading an empty text gives the list its built-in default. AddLayout takes ownership, so it
    // is handed a clone and the caller's layout stays as it was.
    CPrintLayoutList list;
    list.ReadText("");
    list.AddLayout(layout.Clone());
    const std::string text = list.WriteText();
    CPrintLayoutList again;
    EXPECT_TRUE(again.ReadText(text)) << text;
    EXPECT_EQ(again.Layouts().size(), 1u) << text;
    // The second list and its layouts die at the return, so the caller gets a clone of its own. If
    // nothing was read it gets null, which the callers check before use.
    return again.Layouts().empty() ? nullptr : again.Layouts().front()->Clone();
}

TEST(PrintLayout, EveryFieldOfBothKindsSurvivesWritingAndReading) {
    CWindowsPrintLayout page;
    // The name holds markup characters and a sign outside ASCII, so it must be escaped on writing
    // and restored on reading. The values below all differ from those of a new layout, such as
    // three rows against one, so a field lost on the way would come back changed.
    page.name = "Chest <2×3> & more";
    page.modalities = Codes({kModalityCT, kModalityMR});
    page.defaultFor = Codes({kModalityMR});
    page.orientation = 1;
    page.overlayZoom = -0.75;
    page.invertGrayscale = true;
    page.showOverlays = false;
    page.showOrientationInfo = false;
    page.showOrientationCube = false;
    page.showScales = false;
    page.showAnnotations = false;
    page.showImageInfo = false;
    page.rows = 3;
    page.columns = 2;
    page.headerSize = 2.5;
    auto read = RoundTrip(page);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->Equals(page));
    EXPECT_EQ(read->PrinterKind(), kPrinterWindows);

    CDICOMPrintLayout film;
    film.name = "Films";
    film.orientation = 1;
    film.modalities = Codes({kModalityMG});
    // These settings are kept by id, texts and numbers apart, and not as plain members like those
    // of the page layout; both groups have to survive the trip.
    film.SetTextAttribute(kDicomFilmSize, "14INX17IN");
    film.SetTextAttribute(kDicomPrinter, "Dry laser");
    film.SetTextAttribute(kDicomLayout, "3,4");
    film.SetNumberAttribute(kDicomCopies, 2);
    film.SetNumberAttribute(kDicomPrependPrinterName, 1);
    read = RoundTrip(film);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->Equals(film));
    EXPECT_EQ(read->PrinterKind(), kPrinterDICOM);
}

TEST(PrintLayout, DefaultValuedZoomAndHeaderAreNotWrittenAndReadAsDefaults) {
    CPrintLayoutList list;
    list.ReadText("");
    // AddLayout returns the layout now owned by the list, so the name can still be set there
    // before the list is written.
    list.AddLayout(std::make_unique<CWindowsPrintLayout>()).name = "Plain";
    const std::string text = list.WriteText();
    EXPECT_EQ(text.find("OverlayZoom"), std::string::npos) << text;
    EXPECT_EQ(text.find("HeaderSize"), std::string::npos) << text;
    // The built-in default comes first, marked, then the plain layout whole.
    EXPECT_EQ(text,
              "<PrintLayouts><Windows><Name>Default</Name><Default></Default><Modality></Modality>"
              "<DefaultFor></DefaultFor><Orientation>0</Orientation><InvertGrayscale>0</InvertGrayscale>"
              "<ShowOverlays>1</ShowOverlays><ShowOrientationInfo>1</ShowOrientationInfo>"
              "<ShowOrientationCube>1</ShowOrientationCube><ShowScales>1</ShowScales>"
              "<ShowAnnotations>1</ShowAnnotations><ShowImageInfo>1</ShowImageInfo><Rows>1</Rows><Cols>1</Cols>"
              "</Windows><Windows><Name>Plain</Name><Modality></Modality>"
              "<DefaultFor></DefaultFor><Orientation>0</Orientation><InvertGrayscale>0</InvertGrayscale>"
              "<ShowOverlays>1</ShowOverlays><ShowOrientationInfo>1</ShowOrientationInfo>"
              "<ShowOrientationCube>1</ShowOrientationCube><ShowScales>1</ShowScales>"
              "<ShowAnnotations>1</ShowAnnotations><ShowImageInfo>1</ShowImageInfo><Rows>1</Rows><Cols>1</Cols>"
              "</Windows></PrintLayouts>");
    CPrintLayoutList again;
    // Missing elements leave the values of a new layout. That is what lets the writer omit a zoom
    // of 0 and a header size of 1: both come back the same without being stored.
    ASSERT_TRUE(again.ReadText("<PrintLayouts><Windows><Name>Bare</Name></Windows></PrintLayouts>"));
    ASSERT_EQ(again.Layouts().size(), 1u);
    const auto& bare = static_cast<const CWindowsPrintLayout&>(*again.Layouts().front());
    EXPECT_EQ(bare.overlayZoom, 0.0);
    EXPECT_EQ(bare.headerSize, 1.0);
    EXPECT_EQ(bare.rows, 1);
    EXPECT_EQ(bare.columns, 1);
    EXPECT_TRUE(bare.showOverlays);
    EXPECT_FALSE(bare.invertGrayscale);
}

TEST(PrintLayout, ModalityTextsReadByTheirRules) {
    struct SCase {
        const char* modality;
        const char* defaultFor;
        CModalityList modalities, defaults;
        const char* writtenModality;
    };
    // A repeated code is kept once, and blanks around a code do not matter. In the default-for
    // text the word Default counts only when it is the whole text: next to CT it is dropped, and
    // with a trailing blank it gives nothing. Empty parts and unknown names such as XYZ are passed
    // over without making the text unreadable.
    const SCase cases[] = {
        {"CT,CT,MR", "Default", Codes({kModalityCT, kModalityMR}), Codes({kModalityDefault}), "CT,MR"},
        {" CT , MR ", "Default,CT", Codes({kModalityCT, kModalityMR}), Codes({kModalityCT}), "CT,MR"},
        // Names compare with case counting; "Default" is no modality.
        {"ct,Default,MR", "mr", Codes({kModalityMR}), Codes({}), "MR"},
        {"", "", Codes({}), Codes({}), ""},
        {",,XYZ,", "Default ", Codes({}), Codes({}), ""},
    };
    for (const SCase& c : cases) {
        CPrintLayoutList list;
        const std::string text = std::string("<PrintLayouts><Windows><Name>L</Name><Modality>") + c.modality +
                                 "</Modality><DefaultFor>" + c.defaultFor + "</DefaultFor></Windows></PrintLayouts>";
        ASSERT_TRUE(list.ReadText(text)) << text;
        ASSERT_EQ(list.Layouts().size(), 1u);
        const CPrintLayout& layout = *list.Layouts().front();
        EXPECT_EQ(layout.modalities, c.modalities) << c.modality;
        EXPECT_EQ(layout.defaultFor, c.defaults) << c.defaultFor;
        const std::string written = list.WriteText();
        // Writing gives the cleaned list and not the stored text, so "CT,CT,MR" becomes "CT,MR"
        // after one read and write.
        EXPECT_NE(written.find(std::string("<Name>L</Name><Modality>") + c.writtenModality + "</Modality>"),
                  std::string::npos)
            << written;
    }
}

TEST(PrintLayout, DicomLayoutKeepsItsElementsInOrderAndTheFirstValueOfAnId) {
    // Every element stands in the order the writer uses and the zoom has its six decimals, so the
    // layout can be compared as one piece of text.
    const std::string stored =
        "<PrintLayouts><DICOM><Name>Films</Name><Modality>CR</Modality><DefaultFor></DefaultFor>"
        "<Orientation>1</Orientation><OverlayZoom>0.500000</OverlayZoom><InvertGrayscale>1</InvertGrayscale>"
        "<ShowOverlays>0</ShowOverlays><ShowOrientationInfo>1</ShowOrientationInfo>"
        "<ShowOrientationCube>1</ShowOrientationCube><ShowScales>0</ShowScales>"
        "<ShowAnnotations>1</ShowAnnotations><ShowImageInfo>1</ShowImageInfo>"
        "<DICOMPrinter>Dry laser</DICOMPrinter><DICOMLayout>2,3</DICOMLayout><FilmSize>14INX17IN</FilmSize>"
        "<ImageBoxConfigInfo>x</ImageBoxConfigInfo><Trim>1</Trim><Copies>3</Copies>"
        "<PrependPrinterName>1</PrependPrinterName></DICOM></PrintLayouts>";
    CPrintLayoutList list;
    ASSERT_TRUE(list.ReadText(stored));
    ASSERT_EQ(list.Layouts().size(), 1u);
    // The built-in default is written before the stored layout.
    const std::string written = list.WriteText();
    // The opening tag is cut off because the default layout is written between it and this one.
    // The closing tag stays in the searched text, which also proves that the stored layout comes
    // last.
    EXPECT_NE(written.find(stored.substr(std::string("<PrintLayouts>").size())), std::string::npos) << written;

    // A second value of an id leaves the first; base ids never enter the maps.
    CPrintLayoutList twice;
    ASSERT_TRUE(twice.ReadText("<PrintLayouts><DICOM><Name>F</Name><Copies>2</Copies><Copies>5</Copies>"
                               "<FilmSize>A4</FilmSize><FilmSize>A3</FilmSize></DICOM></PrintLayouts>"));
    const auto& film = static_cast<const CDICOMPrintLayout&>(*twice.Layouts().front());
    // Copies keeps 2 and not 5, FilmSize keeps A4 and not A3. The sizes of 1 show that the name
    // went to its own member and not into the text map.
    EXPECT_EQ(film.NumberAttributes().at(kDicomCopies), 2);
    EXPECT_EQ(film.TextAttributes().at(kDicomFilmSize), "A4");
    EXPECT_EQ(film.TextAttributes().size(), 1u);
    EXPECT_EQ(film.NumberAttributes().size(), 1u);
    CDICOMPrintLayout set;
    // The setters follow the same rule as reading: the first value of an id is taken and a second
    // one refused with false. An id that belongs to the numbers is refused as a text, and one of
    // the common layout fields is refused as an attribute.
    EXPECT_TRUE(set.SetTextAttribute(kDicomFilmSize, "A4"));
    EXPECT_FALSE(set.SetTextAttribute(kDicomFilmSize, "A3"));
    EXPECT_FALSE(set.SetTextAttribute(kDicomCopies, "3"));
    EXPECT_FALSE(set.SetNumberAttribute(kLayoutOrientation, 1));
    EXPECT_EQ(set.TextAttributes().at(kDicomFilmSize), "A4");
    set.ClearAttributes();
    EXPECT_TRUE(set.TextAttributes().empty());
}

TEST(PrintLayout, StoredValuesAreHeldToWhatTheTabsOffer) {
    struct SCase {
        const char* elements;
        int rows, columns, orientation;
        double zoom, header;
    };
    // Rows and columns are at least 1, and 99999 rows become 8. The column count 4294967295 ends
    // at 1 like a negative number; it has the bits of -1 in 32 bits. An unknown orientation falls
    // back to 0 instead of the nearest valid value. The zoom is held between -2 and 2 and a
    // negative header size becomes 0, but nan and inf give the defaults of 0 and 1 and not a
    // bound.
    const SCase cases[] = {
        {"<Rows>3</Rows><Cols>2</Cols>", 3, 2, 0, 0.0, 1.0},
        {"<Rows>0</Rows><Cols>-4</Cols>", 1, 1, 0, 0.0, 1.0},
        {"<Rows>99999</Rows><Cols>4294967295</Cols>", 8, 1, 0, 0.0, 1.0},
        {"<Orientation>7</Orientation><OverlayZoom>9</OverlayZoom><HeaderSize>-1</HeaderSize>", 1, 1, 0, 2.0, 0.0},
        {"<Orientation>1</Orientation><OverlayZoom>nan</OverlayZoom><HeaderSize>inf</HeaderSize>", 1, 1, 1, 0.0,
         1.0},
        {"<OverlayZoom>-1e300</OverlayZoom><HeaderSize>3.5</HeaderSize>", 1, 1, 0, -2.0, 3.5},
    };
    for (const SCase& c : cases) {
        CPrintLayoutList list;
        const std::string text = std::string("<PrintLayouts><Windows><Name>L</Name>") + c.elements +
                                 "</Windows></PrintLayouts>";
        list.ReadText(text);
        ASSERT_EQ(list.Layouts().size(), 1u) << text;
        const auto& page = static_cast<const CWindowsPrintLayout&>(*list.Layouts().front());
        EXPECT_EQ(page.rows, c.rows) << c.elements;
        EXPECT_EQ(page.columns, c.columns) << c.elements;
        EXPECT_EQ(page.orientation, c.orientation) << c.elements;
        // Exact comparison works here because the expected values, 3.5 among them, have exact
        // binary forms.
        EXPECT_EQ(page.overlayZoom, c.zoom) << c.elements;
        EXPECT_EQ(page.headerSize, c.header) << c.elements;
    }
}

TEST(PrintLayout, DefaultNameAndSortingOrder) {
    CWindowsPrintLayout a, b;
    // Case counts for the default name: "default" is an ordinary name and may belong to any
    // layout.
    a.name = "default";
    EXPECT_FALSE(a.IsDefaultName());
    a.name = DefaultLayoutName();
    EXPECT_EQ(a.name, "Default");
    EXPECT_TRUE(a.IsDefaultName());

    // Both "Default" entries come first. The rest sort without regard to case, so "default" lands
    // between "beta" and "zeta" and "Alpha" stands before "beta".
    std::vector<std::string> names = {"zeta", "Alpha", "default", "Default", "beta", "Default"};
    std::vector<std::unique_ptr<CPrintLayout>> layouts;
    for (const auto& name : names) {
        layouts.push_back(std::make_unique<CWindowsPrintLayout>());
        layouts.back()->name = name;
    }
    std::stable_sort(layouts.begin(), layouts.end(),
                     [](const auto& x, const auto& y) { return CompareLayouts(*x, *y); });
    std::vector<std::string> sorted;
    for (const auto& layout : layouts) sorted.push_back(layout->name);
    EXPECT_EQ(sorted, (std::vector<std::string>{"Default", "Default", "Alpha", "beta", "default", "zeta"}));
    // Two default-named layouts are equal in the order (neither comes first).
    b.name = "Default";
    // Sorting needs an order in which equal items are not less than each other. If both calls gave
    // true, std::stable_sort would have undefined behaviour on a list with two such names.
    EXPECT_FALSE(CompareLayouts(a, b));
    EXPECT_FALSE(CompareLayouts(b, a));
}

TEST(PrintLayoutList, DefaultLayoutIsKeptApartAndBuiltWhenNoneIsStored) {
    struct SCase {
        const char* text;
        bool readable;
        size_t listed;
        int defaultKind;
        const char* defaultName;
    };
    // The Default element makes a layout the default one, whatever its name or kind, and takes it
    // out of the listed ones. An element of an unknown kind is passed over. Broken text returns
    // false but keeps what was complete before the break: "A" is listed, the unclosed "B" is not.
    const SCase cases[] = {
        {"", true, 0, kPrinterWindows, "Default"},
        {"<PrintLayouts></PrintLayouts>", true, 0, kPrinterWindows, "Default"},
        {"<PrintLayouts><Other><Name>x</Name></Other><Windows><Name>A</Name></Windows></PrintLayouts>", true, 1,
         kPrinterWindows, "Default"},
        {"<PrintLayouts><DICOM><Name>Mine</Name><Default/></DICOM><Windows><Name>A</Name></Windows></PrintLayouts>",
         true, 1, kPrinterDICOM, "Mine"},
        {"<PrintLayouts><Windows><Name>A</Name></Windows><Windows><Name>B</Name>", false, 1, kPrinterWindows,
         "Default"},
        {"not xml at all", false, 0, kPrinterWindows, "Default"},
    };
    for (const SCase& c : cases) {
        CPrintLayoutList list;
        EXPECT_EQ(list.ReadText(c.text), c.readable) << c.text;
        EXPECT_EQ(list.Layouts().size(), c.listed) << c.text;
        // Holds for unreadable text too: after any of these reads there is a default layout to
        // work with.
        ASSERT_NE(list.DefaultLayout(), nullptr);
        EXPECT_EQ(list.DefaultLayout()->PrinterKind(), c.defaultKind) << c.text;
        EXPECT_EQ(list.DefaultLayout()->name, c.defaultName) << c.text;
    }
}

TEST(PrintLayoutList, TheDefaultLayoutAloneIsWrittenMarked) {
    // A default layout of another name, and a listed layout named "Default":
    // both come back where they were.
    CPrintLayoutList list;
    // The marker decides and not the name: "Mine" becomes the default layout while the one named
    // "Default" stays in the list.
    ASSERT_TRUE(list.ReadText("<PrintLayouts><DICOM><Name>Mine</Name><Default/></DICOM>"
                              "<Windows><Name>Default</Name><Rows>2</Rows></Windows></PrintLayouts>"));
    ASSERT_EQ(list.Layouts().size(), 1u);
    const std::string text = list.WriteText();
    EXPECT_NE(text.find("<Name>Mine</Name><Default></Default>"), std::string::npos) << text;
    // Modality follows the name directly, so this layout was written without the marker and will
    // be listed again on reading.
    EXPECT_NE(text.find("<Name>Default</Name><Modality>"), std::string::npos) << text;
    CPrintLayoutList again;
    ASSERT_TRUE(again.ReadText(text));
    ASSERT_EQ(again.Layouts().size(), 1u);
    EXPECT_TRUE(again.DefaultLayout()->Equals(*list.DefaultLayout()));
    EXPECT_TRUE(again.Layouts().front()->Equals(*list.Layouts().front()));
    // Writing what was read gives the same text, so repeated loading and saving does not alter the
    // setting.
    EXPECT_EQ(again.WriteText(), text);
}

TEST(PrintLayoutList, CodesAreClaimedByTheLastLayout) {
    CPrintLayoutList list;
    ASSERT_TRUE(list.ReadText("<PrintLayouts><Windows><Name>A</Name><Modality>CT</Modality>"
                              "<DefaultFor>CT,MR</DefaultFor></Windows><Windows><Name>C</Name>"
                              "<DefaultFor>MR</DefaultFor></Windows></PrintLayouts>"));
    ASSERT_EQ(list.Layouts().size(), 2u);
    // These refer to the layouts themselves and not to places in the list, so they can still be
    // used after the list grows below.
    CPrintLayout& a = *list.Layouts()[0];
    CPrintLayout& c = *list.Layouts()[1];
    // Reading takes the stored lists as they are; the later layout holds MR.
    EXPECT_EQ(list.DefaultFor(kModalityCT), &a);
    EXPECT_EQ(list.DefaultFor(kModalityMR), &c);
    // "A" still names MR in its own list although DefaultFor gives "C": after a read the two can
    // differ, and DefaultFor is the one that tells who holds a code.
    EXPECT_EQ(a.defaultFor, Codes({kModalityCT, kModalityMR}));

    auto b = std::make_unique<CWindowsPrintLayout>();
    b->name = "B";
    b->modalities = Codes({kModalityCT});
    // Adding a layout claims the codes among its modalities, even with an empty default-for list.
    // CT therefore moves to "B" and is struck from the list of "A", which keeps MR.
    CPrintLayout& added = list.AddLayout(std::move(b));
    EXPECT_EQ(list.DefaultFor(kModalityCT), &added);
    EXPECT_EQ(a.defaultFor, Codes({kModalityMR}));

    // Removing B releases CT; nothing points to it afterwards.
    auto taken = list.RemoveLayout(added);
    ASSERT_NE(taken, nullptr);
    // A released code does not go back to its former holder: "A" had CT before "B" came, yet CT
    // now has no layout.
    EXPECT_EQ(list.DefaultFor(kModalityCT), nullptr);
    EXPECT_EQ(list.Layouts().size(), 2u);
    // The removed layout is still alive in `taken`, so the reference is valid; the list no longer
    // knows it and gives null.
    EXPECT_EQ(list.RemoveLayout(*taken), nullptr);

    // C claims MR through its default-for list only, which no release walks:
    // removing it still leaves no entry pointing to it.
    auto gone = list.RemoveLayout(c);
    ASSERT_NE(gone, nullptr);
    // "A" still has MR in its own list, but it does not inherit the claim when "C" goes.
    EXPECT_EQ(list.DefaultFor(kModalityMR), nullptr);
}

TEST(PrintLayoutList, SettingHoldsTheListAsXml) {
    CPropertyManager settings;
    CPrintLayoutList list;
    // Settings without a stored list load successfully and leave only the default layout, so a
    // first start is no failure.
    EXPECT_TRUE(list.Load(settings));
    EXPECT_TRUE(list.Layouts().empty());
    auto page = std::make_unique<CWindowsPrintLayout>();
    page->name = "Two by three";
    page->rows = 2;
    page->columns = 3;
    list.AddLayout(std::move(page));
    list.Save(settings);
    std::string stored;
    ASSERT_TRUE(settings.GetXML(kPrintLayoutsSetting, stored, false));
    // The setting holds exactly the written text, so a stored list follows the same rules as the
    // texts in the tests above.
    EXPECT_EQ(stored, list.WriteText());
    CPrintLayoutList again;
    EXPECT_TRUE(again.Load(settings));
    ASSERT_EQ(again.Layouts().size(), 1u);
    EXPECT_TRUE(again.Layouts().front()->Equals(*list.Layouts().front()));
}

}  // namespace
