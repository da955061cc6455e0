#pragma once
// The numeric fields of the HRV dialogs: each is a validating edit with its error marker, shown
// in the dialog's unit (a factor times the stored value), and bound to a settings value by name.
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hrv/core/Settings.h"
#include "hrv_ui/DialogIds.h"
#include "ui/Controls.h"

namespace KELControls {
class ValidatingEdit;
class ErrorProvider;
} // namespace KELControls

namespace HRV {

// A validating field with its error marker, shown in the dialog's unit (`scale` times the stored
// value). The text shows a value to a few significant digits: while it is the text the field last
// wrote, the field reads back the very value it was given, so that a dialog confirmed without an
// edit hands back the settings it was given, bit for bit.
struct DialogField {
    // The significant digits a floating-point field shows: enough for every setting, few enough
    // that the widest value fits its field whole.
    static constexpr int kShownDigits = 6;

    int id = 0;
    int marker = 0;
    double scale = 1.0;
    std::unique_ptr<KELControls::ValidatingEdit> edit;
    std::unique_ptr<KELControls::ErrorProvider> provider;

    DialogField();
    ~DialogField();
    DialogField(DialogField&&) noexcept;
    DialogField& operator=(DialogField&&) noexcept;

    // Takes over the edit and marker of a dialog as a floating-point (or whole-number) field.
    void Attach(vx::ui::HWND dialog, double lower, double upper, bool whole = false);
    // The value in the stored unit when the text is a number within the bounds; otherwise the
    // marker is shown and false answered.
    bool Read(double* stored) const;
    void Write(double stored);
    // New bounds (shown unit); the marker goes when the value is then valid.
    void Rebound(double lower, double upper);
    double Lower() const;
    double Upper() const;

private:
    // What Write last showed, and the value it was given (stored unit).
    std::wstring mWrittenText;
    double mWrittenValue = 0.0;
    bool mWritten = false;
};

// A field of a dialog: control, marker, the settings field and the factor from the stored unit
// to the one shown. The bounds are the settings field's range, shown in the dialog's unit.
struct FieldSpec {
    int id;
    int marker;
    const wchar_t* name;
    double scale;
};

// The settings dialog's fields.
inline constexpr FieldSpec kSettingsFields[] = {
    { ControlId::kBinWidth, ControlId::kBinWidthMarker, L"HistogramBinWidth", 1000 },
    { ControlId::kPRRThreshold, ControlId::kPRRThresholdMarker, L"PRRThreshold", 1000 },
    { ControlId::kSDARRAveraging, ControlId::kSDARRAveragingMarker, L"SDARRAveraging", 1 },
    { ControlId::kRRMin, ControlId::kRRMinMarker, L"RRMin", 1000 },
    { ControlId::kRRMax, ControlId::kRRMaxMarker, L"RRMax", 1000 },
    { ControlId::kComplexityMin, ControlId::kComplexityMinMarker, L"ComplexityMin", 1 },
    { ControlId::kComplexityMax, ControlId::kComplexityMaxMarker, L"ComplexityMax", 1 },
    { ControlId::kMaxFrequency, ControlId::kMaxFrequencyMarker, L"MaxFrequency", 1 },
    { ControlId::kNumFrequencies, ControlId::kNumFrequenciesMarker, L"NumFrequencies", 1 },
    { ControlId::kVLFLow, ControlId::kVLFLowMarker, L"VLFLow", 1 },
    { ControlId::kVLFHigh, ControlId::kVLFHighMarker, L"VLFHigh", 1 },
    { ControlId::kLFLow, ControlId::kLFLowMarker, L"LFLow", 1 },
    { ControlId::kLFHigh, ControlId::kLFHighMarker, L"LFHigh", 1 },
    { ControlId::kHFLow, ControlId::kHFLowMarker, L"HFLow", 1 },
    { ControlId::kHFHigh, ControlId::kHFHighMarker, L"HFHigh", 1 },
};

// The detector settings dialog's fields, in the order it reads them.
inline constexpr FieldSpec kDetectorFields[] = {
    { ControlId::kWindow, ControlId::kWindowMarker, L"LevellingWindow", 1 },
    { ControlId::kNoise, ControlId::kNoiseMarker, L"NoiseLevel", 1 },
    { ControlId::kPeakHeight, ControlId::kPeakHeightMarker, L"MinPeakHeight", 1 },
    { ControlId::kQRSWidth, ControlId::kQRSWidthMarker, L"QRSWidth", 1000 },
    { ControlId::kMinPeriod, ControlId::kMinPeriodMarker, L"MinPeriod", 1000 },
    { ControlId::kLowPass, ControlId::kLowPassMarker, L"LowPassCutoff", 1 },
};

// The field of either dialog by its settings name; null when neither shows it.
const FieldSpec* FindSpec(std::wstring_view name);
// The field of a table by its control id (which the table holds).
const FieldSpec& SpecOf(std::span<const FieldSpec> specs, int id);
// Whether the name is one of the detector settings dialog's fields.
bool IsDetectorField(std::wstring_view name);
// The dialog's edits of `specs` attached as fields, bounded by the settings fields' ranges.
std::vector<DialogField> AttachFields(vx::ui::HWND dialog, std::span<const FieldSpec> specs);
// The field of `fields` with the control id; null when none has it.
DialogField* FindField(std::vector<DialogField>& fields, int id);

// A settings value of a field, in the stored unit.
double Stored(const Settings& settings, const FieldSpec& fieldSpec);
void Store(Settings& settings, const FieldSpec& fieldSpec, double value);

// A value as a dialog shows it, without the noise of the scaling (0.0001 s shown as 0.1 ms, not
// 0.10000000000000002).
double Tidy(double value);

} // namespace HRV
