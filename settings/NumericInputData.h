#pragma once
// A shared observable number with a range, a reference value for value bars
// and two step sizes. Every write is clamped, so no holder ever sees a value
// outside the range; NaN ("no value") passes through.

#include "settings/InputData.h"

class SNumericInputData final : public SInputData<double> {
public:
    SNumericInputData(int32_t id, double value, double minimum, double maximum, double origin, double smallStep,
                      double bigStep)
        : SInputData<double>(static_cast<uint32_t>(id), Clamp(value, minimum, maximum)), m_minimum(minimum),
          m_maximum(maximum), m_initial(value), m_origin(origin) {
        m_smallStep = smallStep == 0 ? (maximum - minimum) / 200 : smallStep;
        m_bigStep = bigStep == 0 ? 5 * m_smallStep : bigStep;
    }

    void SetValue(const double& value, IInputDataHolderCallback* writer) override {
        SInputData<double>::SetValue(Clamp(value, m_minimum, m_maximum), writer);
    }

    // A new range; the value is clamped into it (told like any change).
    void SetRange(double minimum, double maximum, IInputDataHolderCallback* writer = nullptr) {
        m_minimum = minimum;
        m_maximum = maximum;
        SetValue(GetValue(), writer);
    }
    double Minimum() const { return m_minimum; }
    double Maximum() const { return m_maximum; }
    double Initial() const { return m_initial; }
    double Origin() const { return m_origin; }
    double SmallStep() const { return m_smallStep; }
    double BigStep() const { return m_bigStep; }

private:
    static double Clamp(double v, double minimum, double maximum) {
        if (v < minimum) return minimum;
        if (v > maximum) return maximum;
        return v;
    }
    double m_minimum, m_maximum, m_initial, m_origin, m_smallStep, m_bigStep;
};
