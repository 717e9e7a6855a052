#pragma once
// Obstetric measurements on ultrasound images: four lengths drawn as rulers
// (gestational sac diameter, crown-rump length, biparietal diameter, femur
// length) and two circumferences drawn as ovals (head, abdomen). Each turns
// its calibrated millimetres into a gestational age with a fixed formula
// and shows the age, its tolerance and the measurement in its label.
#include <string>
#include <string_view>

#include "annotations/AnnOval.h"
#include "annotations/AnnRuler.h"

enum EObstetricKind : int { kObGsd = 15, kObCrl = 16, kObBpd = 17, kObHc = 18, kObAc = 19, kObFl = 20 };

// The label texts.
std::string FormatWeeks(int n);
std::string FormatDays(int n);
std::string FormatWeeksDecimal(double v);
std::string FormatAgeWeeksDays(int weeks, int days);
std::string FormatDayTolerance(int n);
std::string FormatWeekTolerance(double v);
// "\n" and the measurement in millimetres, or centimetres with "Settings/MeasureCM".
std::string FormatMeasurementLine(double cm);
// "Less than", "Over" outside low..high, else the age in weeks and days.
std::string FormatAgeInRange(double weeks, int low, int high);
// The estimates from a measurement in centimetres: the age text, and the
// tolerance followed by the measurement line. Answers the age in weeks.
double EstimateObstetricAge(int kind, double cm, std::string* ageText, std::string* toleranceText);

class CObMeasureRuler final : public CAnnRuler {
public:
    explicit CObMeasureRuler(int kind) : m_kind(kind) {}
    int GetKind() const override { return m_kind; }
    void UpdateMeasurement() override;
    std::string WriteLine(bool relative) override;
    bool ReadLine(int version, std::string_view line, bool notify) override;
    // The length in millimetres; false (and the message as the label)
    // without pixel spacing.
    bool MeasureLength(double* mm);

private:
    int m_kind;
};

class CObMeasureOval final : public CAnnArea {
public:
    explicit CObMeasureOval(int kind) : m_kind(kind) {}
    int GetKind() const override { return m_kind; }
    void UpdateMeasurement() override;
    int FinishCreation() override;
    std::string WriteLine(bool relative) override;
    bool ReadLine(int version, std::string_view line, bool notify) override;
    // pi (|rx sx| + |ry sy|) in millimetres; false without pixel spacing.
    bool MeasureCircumference(double* mm);

private:
    int m_kind;
};
