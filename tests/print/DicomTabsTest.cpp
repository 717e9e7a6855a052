#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/DicomPrintOptions.h"
#include "print/DicomTabs.h"
#include "print/PrintLayout.h"
#include "settings/TextHelpers.h"

namespace {

// What the tabs tell the print window.
class CTabWindow final : public IDicomTabHost {
public:
    void SetPageLayout(int orientation, int rows, int columns) override {
        this->orientation = orientation;
        if (rows >= 0) this->rows = rows;
        if (columns >= 0) this->columns = columns;
    }
    void MarkLayoutModified() override { ++marks; }
    void RebuildPreview() override { ++rebuilds; }
    std::string StudyLabelText() const override { return label; }
    bool InDicomMode() const override { return dicomMode; }
    int orientation = -1, rows = -1, columns = -1, marks = 0, rebuilds = 0;
    std::string label = "DOE^JANE CT";
    bool dicomMode = true;
};

SPrinterCapabilities Printer(const std::string& name) {
    SPrinterCapabilities p;
    p.name = name;
    p.supportsTrim = true;
    p.supportsDecimateCrop = true;
    p.annotation = true;
    p.displayFormats = {"1,1", "\\2,3", "3,3"};
    p.mediumTypes = {"PAPER", "BLUE FILM"};
    p.filmSizes = {{"8INX10IN", 10.0 / 8}, {"14INX17IN", 17.0 / 14}};
    p.magnificationTypes = {"REPLICATE", "BILINEAR"};
    return p;
}

CDICOMPrintLayout Stored(const CDICOMTab& tab) {
    CDICOMPrintLayout layout;
    tab.StoreLayout(layout);
    return layout;
}

}  // namespace

TEST(DicomTab, ThePrinterIsKeptByNameAcrossReloadsAndNoneStandsForNoPrinter) {
    CTabWindow window;
    CDICOMTab tab(window);
    EXPECT_EQ(ListTexts(tab.Printers()), (std::vector<std::string>{"None"}));
    EXPECT_EQ(tab.ChosenPrinter(), nullptr);
    struct SCase {
        std::vector<std::string> printers;
        const char* choose;  // nullptr: no choice before the reload below
        std::vector<std::string> reload;
        std::vector<std::string> items;
        const char* chosen;
    };
    const SCase cases[] = {
        {{"b", "A"}, "b", {"C", "b"}, {"b", "C"}, "b"},  // kept, sorted without regard to case
        {{"b", "A"}, "b", {"C", "A"}, {"A", "C"}, "A"},  // gone: the first
        {{"b"}, nullptr, {}, {"None"}, "None"},
    };
    for (const SCase& c : cases) {
        std::vector<SPrinterCapabilities> printers, reload;
        for (const std::string& n : c.printers) printers.push_back(Printer(n));
        for (const std::string& n : c.reload) reload.push_back(Printer(n));
        tab.RefreshPrinterList(printers);
        if (c.choose != nullptr) tab.ChoosePrinter(c.choose);
        tab.RefreshPrinterList(reload);
        EXPECT_EQ(ListTexts(tab.Printers()), c.items);
        EXPECT_EQ(SelectedListText(tab.Printers()), c.chosen);
    }
    // "None" tells the sub-tabs nothing: the formats stay "Printer default".
    CTabWindow other;
    CDICOMTab none(other);
    none.RefreshPrinterList({});
    EXPECT_EQ(ListTexts(none.FilmTab().DisplayFormats()), (std::vector<std::string>{"Printer default"}));
    EXPECT_TRUE(Stored(none).TextAttributes().empty()) << "no printer, no format, nothing stored";
    // A layout naming an unknown printer chooses the first; a Windows layout changes nothing.
    tab.RefreshPrinterList({Printer("A"), Printer("B")});
    tab.ChoosePrinter("B");
    CDICOMPrintLayout unknown;
    unknown.SetTextAttribute(kDicomPrinter, "GONE");
    tab.LoadLayout(unknown);
    EXPECT_EQ(SelectedListText(tab.Printers()), "A");
    tab.ChoosePrinter("B");
    CWindowsPrintLayout windows;
    windows.orientation = 1;
    tab.LoadLayout(windows);
    EXPECT_EQ(SelectedListText(tab.Printers()), "B");
    EXPECT_EQ(tab.FilmTab().GetFilmOrientation(), 0);
}

// The formats as the film lies: transposed in landscape, and derived again
// on every orientation change, so the layout stores what is shown.
TEST(FilmTab, DisplayFormatsFollowTheOrientationAndTheGridReachesTheWindow) {
    CTabWindow window;
    CDICOMTab tab(window);
    tab.RefreshPrinterList({Printer("FILMS")});
    CFilmTab& film = tab.FilmTab();
    EXPECT_EQ(ListTexts(film.DisplayFormats()), (std::vector<std::string>{"1,1", "2,3", "3,3"}));
    EXPECT_EQ(SelectedListText(film.DisplayFormats()), "2,3") << "the printer's default";
    EXPECT_EQ(SelectedListData(film.DisplayFormats()), 2u);
    film.ChooseDisplayFormat("2,3");
    EXPECT_EQ(window.rows, 3);
    EXPECT_EQ(window.columns, 2);
    const int marks = window.marks, rebuilds = window.rebuilds;
    film.ChooseOrientation(1);
    EXPECT_EQ(window.orientation, 1);
    EXPECT_EQ(window.marks, marks + 1);
    EXPECT_EQ(window.rebuilds, rebuilds + 1);
    EXPECT_EQ(ListTexts(film.DisplayFormats()), (std::vector<std::string>{"1,1", "3,2", "3,3"}));
    EXPECT_EQ(SelectedListText(film.DisplayFormats()), "3,2");
    CDICOMPrintLayout landscape = Stored(tab);
    EXPECT_EQ(landscape.TextAttributes().at(kDicomLayout), "3,2");
    EXPECT_EQ(landscape.orientation, 1);
    EXPECT_EQ(film.GetFilmColumns(), 3);
    EXPECT_EQ(film.GetFilmRows(), 2);
    // A printer chosen while landscape shows its formats turned at once.
    tab.RefreshPrinterList({Printer("FILMS"), Printer("OTHER")});
    tab.ChoosePrinter("OTHER");
    EXPECT_EQ(ListTexts(film.DisplayFormats()), (std::vector<std::string>{"1,1", "3,2", "3,3"}));
    film.ChooseOrientation(0);
    EXPECT_EQ(SelectedListText(film.DisplayFormats()), "2,3");
    // Unreadable texts give one by one.
    SPrinterCapabilities odd = Printer("ODD");
    odd.displayFormats = {"x"};
    tab.RefreshPrinterList({odd});
    film.ChooseDisplayFormat("x");
    EXPECT_EQ(window.rows, 1);
    EXPECT_EQ(window.columns, 1);
}

TEST(FilmTab, DefaultsAreNotStoredAndTheListsFollowThePrintersSupport) {
    CTabWindow window;
    CDICOMTab tab(window);
    SPrinterCapabilities plain = Printer("PLAIN");
    plain.supportsTrim = false;
    tab.RefreshPrinterList({plain});
    CFilmTab& film = tab.FilmTab();
    CDICOMPrintLayout fresh = Stored(tab);
    for (int id : {34, 35, 36, 37, 38}) EXPECT_EQ(fresh.NumberAttributes().count(id), 0u) << id;
    EXPECT_FALSE(film.Trims().Selection().IsEnabled());
    EXPECT_EQ(SelectedListText(film.Trims()), "Printer default");
    EXPECT_TRUE(film.DecimateCrops().Selection().IsEnabled());
    film.SetIllumination(2500);
    film.SetReflection(99.9);
    film.SetTrueSize(1);
    film.ChooseDecimateCrop(2);
    CDICOMPrintLayout edited = Stored(tab);
    EXPECT_EQ(edited.NumberAttributes().at(36), 2500);
    EXPECT_EQ(edited.NumberAttributes().at(37), 99);
    EXPECT_EQ(edited.NumberAttributes().at(38), 1);
    EXPECT_EQ(edited.NumberAttributes().at(35), 2);
    // A layout's trim is taken even by the greyed list, and stored again.
    CDICOMPrintLayout trimmed;
    trimmed.SetTextAttribute(kDicomPrinter, "PLAIN");
    trimmed.SetNumberAttribute(kDicomTrim, 1);
    tab.LoadLayout(trimmed);
    EXPECT_EQ(SelectedListText(film.Trims()), "Apply trim");
    EXPECT_EQ(film.Illumination(), 2000) << "absent: the default again";
    EXPECT_EQ(SelectedListText(film.DecimateCrops()), "Printer default");
    EXPECT_EQ(Stored(tab).NumberAttributes().at(kDicomTrim), 1);
}

TEST(ImageTab, UpscalingGreysTheMinimumResolutionAndTheSwitchesGoIntoDicomLayoutsOnly) {
    CTabWindow window;
    CImageTab image(window);
    EXPECT_TRUE(image.Upscaling());
    EXPECT_TRUE(image.MinimumResolutionEnabled());
    EXPECT_FALSE(image.Flag(0));
    EXPECT_TRUE(image.Flag(4));
    image.SetUpscaling(false);
    EXPECT_FALSE(image.MinimumResolutionEnabled());
    EXPECT_EQ(window.marks, 1);
    EXPECT_EQ(window.rebuilds, 1);
    image.SetUpscaling(true);
    EXPECT_TRUE(image.MinimumResolutionEnabled());
    for (const auto& [typed, kept] : {std::pair{3.7, 64.0}, {5000.0, 4096.0}, {700.5, 700.5}}) {
        image.SetMinimumResolution(typed);
        EXPECT_EQ(image.MinimumResolution(), kept) << typed;
    }
    EXPECT_EQ(window.marks, 2) << "the resolution marks nothing";
    image.SetOverlayZoom(0.5);
    image.ToggleFlag(4, false);
    CDICOMPrintLayout film;
    image.StoreLayout(film);
    EXPECT_EQ(film.overlayZoom, 0.5);
    EXPECT_FALSE(film.showScales);
    CWindowsPrintLayout windows;
    image.StoreLayout(windows);
    EXPECT_EQ(windows.overlayZoom, 0.0);
    EXPECT_TRUE(windows.showScales);
    const int marks = window.marks;
    CDICOMPrintLayout noScales;
    noScales.showScales = false;
    image.ToggleFlag(4, true);
    image.LoadLayout(noScales);
    EXPECT_FALSE(image.Flag(4));
    EXPECT_EQ(window.marks, marks + 1) << "loading marks nothing";
}

TEST(SessionTab, WhatIsStoredOfCopiesTextsAndThePrependBoxes) {
    CTabWindow window;
    CDICOMTab tab(window);
    tab.RefreshPrinterList({Printer("FILMS")});
    CSessionTab& session = tab.SessionTab();
    EXPECT_EQ(session.SessionLabel(), "DOE^JANE CT");
    EXPECT_TRUE(Stored(tab).NumberAttributes().empty());
    struct SCopies {
        double typed;
        int stored;  // 0: nothing
    };
    for (const SCopies& c : {SCopies{3, 3}, SCopies{1, 0}, SCopies{2.9, 2}}) {
        session.SetCopies(c.typed);
        const CDICOMPrintLayout layout = Stored(tab);
        EXPECT_EQ(layout.NumberAttributes().count(kDicomCopies), c.stored != 0 ? 1u : 0u) << c.typed;
        if (c.stored != 0) {
            EXPECT_EQ(layout.NumberAttributes().at(kDicomCopies), c.stored);
        }
    }
    const int marks = window.marks;
    session.SetPrepend(CSessionTab::kPrependDate, 0);
    EXPECT_EQ(window.marks, marks + 1) << "a prepend box marks the layout changed";
    session.SetText(CSessionTab::kDestination, "  ");
    session.SetText(CSessionTab::kAnnotation, "CHEST");
    CDICOMPrintLayout layout = Stored(tab);
    EXPECT_EQ(layout.NumberAttributes().at(41), 0);
    EXPECT_EQ(layout.NumberAttributes().count(42), 0u);
    EXPECT_EQ(layout.TextAttributes().at(17), "  ");
    EXPECT_EQ(layout.TextAttributes().at(20), "CHEST");
    // Loaded back, the annotation text comes too; an absent destination
    // leaves the text.
    session.SetText(CSessionTab::kAnnotation, "");
    session.SetText(CSessionTab::kDestination, "BIN_1");
    CDICOMPrintLayout noDestination;
    noDestination.SetTextAttribute(20, "CHEST");
    tab.LoadLayout(noDestination);
    EXPECT_EQ(session.Text(CSessionTab::kDestination), "BIN_1");
    EXPECT_EQ(session.Text(CSessionTab::kAnnotation), "CHEST");
    EXPECT_EQ(session.Prepend(CSessionTab::kPrependDate), 1) << "absent: ticked";
    // A printer without annotation: none of 20 and 41-43.
    SPrinterCapabilities bare = Printer("BARE");
    bare.annotation = false;
    tab.RefreshPrinterList({bare});
    session.SetPrepend(CSessionTab::kPrependIllumination, 0);
    const CDICOMPrintLayout withoutAnnotation = Stored(tab);
    EXPECT_EQ(withoutAnnotation.TextAttributes().count(20), 0u);
    EXPECT_EQ(withoutAnnotation.NumberAttributes().count(43), 0u);
    // The label follows the study until edited; the reset brings it back.
    window.label = "ROE^RICHARD MR";
    session.RefreshDefaultText();
    EXPECT_EQ(session.SessionLabel(), "ROE^RICHARD MR");
    session.SetSessionLabel("mine");
    EXPECT_TRUE(session.CheckTextEdited());
    window.label = "THIRD";
    session.RefreshDefaultText();
    EXPECT_EQ(session.SessionLabel(), "mine");
    session.OnResetSessionLabel();
    EXPECT_EQ(session.SessionLabel(), "THIRD");
}

TEST(MiscTab, TheFilmSizeGivesTheAspectAndTheListsThePrintersValues) {
    CTabWindow window;
    CDICOMTab tab(window);
    tab.RefreshPrinterList({Printer("FILMS")});
    CMiscTab& misc = tab.MiscTab();
    EXPECT_EQ(ListTexts(misc.List(0)), (std::vector<std::string>{"Printer default", "8INX10IN", "14INX17IN"}));
    EXPECT_EQ(ListTexts(misc.List(9)), ListTexts(misc.List(1))) << "image box magnification = magnification";
    const int rebuilds = window.rebuilds, marks = window.marks;
    misc.Choose(0, "14INX17IN");
    EXPECT_DOUBLE_EQ(misc.FilmAspect(), 17.0 / 14);
    EXPECT_EQ(window.rebuilds, rebuilds + 1);
    misc.Choose(1, "BILINEAR");
    EXPECT_EQ(window.rebuilds, rebuilds + 1) << "only the film size rebuilds";
    EXPECT_EQ(window.marks, marks + 2);
    const CDICOMPrintLayout layout = Stored(tab);
    EXPECT_EQ(layout.TextAttributes().at(22), "14INX17IN");
    EXPECT_EQ(layout.TextAttributes().at(23), "BILINEAR");
    misc.Choose(0, "Printer default");
    EXPECT_EQ(misc.FilmAspect(), 0);
    CDICOMPrintLayout missing;
    missing.SetTextAttribute(22, "24CMX30CM");
    tab.LoadLayout(missing);
    EXPECT_EQ(SelectedListText(misc.List(0)), "Printer default");
    EXPECT_EQ(Stored(tab).TextAttributes().count(22), 0u);
}

// The request the print job takes from the tabs: 2 × 3 landscape on
// 14INX17IN, two copies.
TEST(DicomTab, TheRequestCarriesTheTabsChoicesToTheFilmOptions) {
    CTabWindow window;
    CDICOMTab tab(window);
    tab.RefreshPrinterList({Printer("FILMS")});
    tab.FilmTab().ChooseOrientation(1);
    tab.MiscTab().Choose(0, "14INX17IN");
    tab.SessionTab().SetCopies(2);
    const SDicomPrintRequest request = BuildDicomPrintRequest(tab, "/cfg/dpr.cfg", {}, "/tmp/x");
    EXPECT_EQ(request.displayFormat, "3,2");
    EXPECT_EQ(request.orientationChoice, 1);
    EXPECT_DOUBLE_EQ(request.filmAspect, 17.0 / 14);
    EXPECT_TRUE(request.upscaling);
    std::string list;
    WriteTextField(list, "--config");
    WriteTextField(list, request.configPath);
    list += BuildDicomPrintOptions(request.layout);
    ArgumentVector args;
    ASSERT_TRUE(args.FromFieldList(list));
    SDicomFilmOptions o;
    std::string error;
    ASSERT_TRUE(ParseDicomFilmOptions(args, o, error)) << error;
    EXPECT_EQ(o.printer, "FILMS");
    EXPECT_EQ(o.orientation, 1);
    EXPECT_EQ(o.layoutColumns, 3) << "the printer's 2,3 on a lying film";
    EXPECT_EQ(o.layoutRows, 2);
    EXPECT_EQ(o.filmSize, "14INX17IN");
    EXPECT_EQ(o.copies, 2);
}
