#pragma once
// The annotation host double of the annotation tests: the settings it is
// given, the calibration length it proposes and the answer it types.
#include <string>

#include "annotations/AnnotationHost.h"

class CSettingsHost final : public IAnnotationHost {
public:
    explicit CSettingsHost(SAnnotationSettings s) : settings(s) { SetAnnotationHost(this); }
    ~CSettingsHost() { SetAnnotationHost(nullptr); }
    SAnnotationSettings GetSettings() const override { return settings; }
    bool EditCalibrationValue(CTileImg*, double millimetres, std::string& text) override {
        proposed = millimetres;
        if (answer.empty()) return false;
        text = answer;
        return true;
    }
    SAnnotationSettings settings;
    double proposed = -1;
    std::string answer;
};
