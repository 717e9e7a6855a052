// Obstetric measurements: the age tables of the formulas (weeks and days,
// tolerances, "Less than"/"Over", a fraction that rounds to seven days), the
// labels of rulers and circumferences drawn at a pixel spacing, the message
// of an uncalibrated image, and their lines read back.
#include <gtest/gtest.h>

#include <string>

#include "annotations/AnnObstetric.h"
#include "annotations/AnnotationHost.h"
#include "annotations/AnnotationSet.h"
#include "tests/annotations/AnnotationTestSupport.h"

namespace {

TEST(ObstetricTest, AgesOfTheFormulas) {
    const struct {
        int kind;
        double cm;
        const char* age;
        const char* tolerance;
    } cases[] = {
        {kObBpd, 4.5, "Age: 19 w 4 d", "+/-1.73 w\n45.00 mm"},
        {kObBpd, 1.0, "Less than 12 w", "\n10.00 mm"},
        {kObCrl, 10.0, "Age: 16 w 3 d", "+/-3-5 d\n100.00 mm"},
        {kObCrl, 1.0, "Age: 7 w 1 d", "+/-3-5 d\n10.00 mm"},
        {kObFl, 3.0, "Age: 19 w 2 d", "+/-1.80 w\n30.00 mm"},
        {kObHc, 17.0, "Age: 19 w 4 d", "+/-1.48 w\n170.00 mm"},
        {kObAc, 15.0, "Age: 20 w 2 d", "+/-2.06 w\n150.00 mm"},
        {kObFl, 20.0, "Over 42 w", "\n200.00 mm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.age);
        std::string age, tolerance;
        EstimateObstetricAge(c.kind, c.cm, &age, &tolerance);
        EXPECT_EQ(age, c.age);
        EXPECT_EQ(tolerance, c.tolerance);
    }
    EXPECT_EQ(FormatAgeInRange(20.95, 12, 42), "Age: 21 w 0 d") << "6.65 days round to the next week";
    EXPECT_EQ(FormatDayTolerance(5), "+/-5 d");
}

TEST(ObstetricTest, LabelsOfDrawnMeasurementsAndOfAnUncalibratedImage) {
    CSettingsHost host(SAnnotationSettings{});
    CAnnotationSet set;
    set.SetImageSize(SIZE{400, 400});
    set.SetPixelSpacing(0.5, 0.5);
    // BPD: 90 pixels of 0.5 mm.
    auto* bpd = static_cast<CObMeasureRuler*>(set.CreateAnnotation(kObBpd, POINT{100, 100}, 0, SIZE{}, 0, nullptr));
    bpd->SetSecondPoint(POINT{190, 100});
    bpd->UpdateMeasurement();
    EXPECT_EQ(bpd->ValueText(), "(BPD) Age: 19 w 4 d +/-1.73 w\n45.00 mm ");
    EXPECT_TRUE(bpd->UsesPixelSpacing());
    // GSD 20 mm: 40 pixels.
    auto* gsd = static_cast<CObMeasureRuler*>(set.CreateAnnotation(kObGsd, POINT{100, 200}, 0, SIZE{}, 0, nullptr));
    gsd->SetSecondPoint(POINT{100, 240});
    gsd->UpdateMeasurement();
    EXPECT_EQ(gsd->ValueText(), "(GSD) Age: 6 w 3 d +/-5 d\n20.00 mm ");
    // HC of radii 30 and 20 pixels: pi (15 + 10) = 78.54 mm.
    auto* hc = static_cast<CObMeasureOval*>(set.CreateAnnotation(kObHc, POINT{200, 200}, 0, SIZE{}, 0, nullptr));
    hc->SetRadii(POINT{30, 20});
    hc->UpdateMeasurement();
    EXPECT_NEAR(hc->GetValue(), 78.54, 0.005);
    EXPECT_EQ(hc->ValueText(), "(HC) Age: 13 w 2 d +/-1.19 w\n78.54 mm ");
    // Centimetres when the setting asks for them.
    host.settings.measureCm = true;
    bpd->UpdateMeasurement();
    EXPECT_EQ(bpd->ValueText(), "(BPD) Age: 19 w 4 d +/-1.73 w\n4.50 cm ");
    host.settings.measureCm = false;
    bpd->UpdateMeasurement();

    // Their lines read back (with the measurement recomputed).
    const std::string text = set.WriteText(false);
    EXPECT_NE(text.find("obm_bpd_x "), std::string::npos);
    EXPECT_NE(text.find("obm_hc_x "), std::string::npos);
    CAnnotationSet copy;
    copy.MarkHeaderRead();
    copy.SetPixelSpacing(0.5, 0.5);
    copy.ParseFigureText(text, SIZE{400, 400}, true);
    ASSERT_EQ(copy.Own().size(), 3u) << text;
    EXPECT_EQ(copy.Own().front()->ValueText(), bpd->ValueText());
    EXPECT_EQ(copy.Own().back()->GetKind(), kObHc);
    EXPECT_EQ(copy.WriteText(false), text);

    // Without pixel spacing: the message, and the measurement is empty.
    CAnnotationSet plain;
    plain.SetImageSize(SIZE{400, 400});
    auto* fl = static_cast<CObMeasureRuler*>(plain.CreateAnnotation(kObFl, POINT{10, 10}, 0, SIZE{}, 0, nullptr));
    fl->SetSecondPoint(POINT{60, 10});
    fl->UpdateMeasurement();
    EXPECT_EQ(fl->ValueText(), "Cannot calculate age - the image needs to be calibrated");
    EXPECT_TRUE(fl->IsEmpty());
}

}  // namespace
