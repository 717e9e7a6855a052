// Text committed into a number input and a time input (typed or pasted), and
// a stored display format: whatever the bytes, the committed value is a
// finite number inside the value's range, the validity flag says whether it
// had to be clamped, time fields stay bounded, and a format is either
// applied safely or refused.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "widgets/NumericInput.h"

namespace {

// Two ranges the program uses: window widths and levels, and a clip's length.
struct SRange {
    double minimum, maximum, value;
};
constexpr SRange kRanges[] = {{0, 4294967296.0, 400}, {-2147483648.0, 4294967296.0, 40}, {0.5, 60, 1}, {3, 3, 3}};
constexpr SRange kTimeRanges[] = {{0, 3600000, 0}, {0, 1e15, 0}};

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    bool parsed = false;
    const double leading = ReadLeadingNumber(text, &parsed);
    Check(!std::isnan(leading));
    Check(parsed || leading == 0);

    for (const SRange& r : kRanges) {
        SNumericInputData value(1, r.value, r.minimum, r.maximum, 0, 0, 0);
        CNumericInput input;
        input.Bind(&value);
        input.SetText(text);
        Check(input.GetText().size() <= CNumericInput::kMaxTextLength);
        input.CommitText();
        const double v = value.GetValue();
        Check(std::isfinite(v) && v >= r.minimum && v <= r.maximum);
        const double read = ReadLeadingNumber(input.GetText());
        Check(input.IsValid() == (read >= r.minimum && read <= r.maximum));
        input.UpdateText();
        Check(input.GetCaret() >= 0 && static_cast<size_t>(input.GetCaret()) <= input.GetText().size());
    }
    for (const SRange& r : kTimeRanges) {
        SNumericInputData value(1, r.value, r.minimum, r.maximum, 0, 1000, 60000);
        CTimeInput input;
        input.Bind(&value);
        input.SetText(text);
        input.CommitText();
        const double v = value.GetValue();
        Check(std::isfinite(v) && v >= r.minimum && v <= r.maximum);
        // Typed characters follow the time rules and never commit.
        for (char c : text.substr(0, 16)) input.HandleChar(static_cast<unsigned char>(c));
        Check(value.GetValue() == v);
        Check(input.GetText().size() <= CNumericInput::kMaxTextLength);
    }
    const int64_t ms = CTimeInput::ReadMilliseconds(text);
    constexpr int64_t kBound = (int64_t{1} << 50) * 1000 + 500;
    Check(ms <= kBound && ms >= -kBound);

    // The bytes as a stored display format.
    std::string out;
    const double one = 1234.5;
    if (FormatDoubles(text, &one, 1, &out)) Check(out.size() < 4096);
    const int64_t hms[3] = {int64_t{1} << 40, 59, 59};
    if (FormatIntegers(text, hms, 3, &out)) Check(out.size() < 4096);
    return 0;
}
