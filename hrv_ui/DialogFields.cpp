/*
 * Binds the dialogs' numeric edits to settings values. AttachFields builds one DialogField per
 * spec, bounded by the settings field's range scaled into the shown unit. Write puts a stored
 * value into the edit and remembers its text; Read turns the text back into a stored value, and
 * gives back the exact value written while that text is unchanged. Stored and Store move values
 * between Settings and doubles by the settings field's kind, rounding whole-number ones. FindSpec,
 * SpecOf, IsDetectorField and FindField look fields up by name or control id.
 */
#include "hrv_ui/DialogFields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <utility>

#include "controls/ErrorProvider.h"
#include "controls/ValidatingEdit.h"
#include "ui/Window.h"

namespace HRV {

using namespace vx::ui;
using KELControls::DoubleEdit;
using KELControls::ErrorProvider;
using KELControls::IntEdit;

namespace {

// The marker of a valid value: no text, not shown.
void HideMarker(ErrorProvider& provider)
{
    // Called once a field reads as valid, so a marker left by an earlier invalid read goes away.
    provider.SetTitle(L"");
    provider.SetMessage(L"");
    ShowWindow(provider.GetHandle(), SW_HIDE);
}

// The bounds of an edit's validator (floating-point or whole-number); 0 and 0 without one.
std::pair<double, double> RangeOf(const KELControls::ValidatingEdit* edit)
{
    // A null edit, or one without a validator, falls through both casts to the pair 0 and 0.
    const auto* validator = edit ? edit->GetValidator() : nullptr;
    if (auto* f = dynamic_cast<const KELControls::FltRangeValidator*>(validator))
        return { f->Lower(), f->Upper() };
    // Whole-number bounds are widened to double, so Lower and Upper answer in one type for both
    // kinds.
    if (auto* l = dynamic_cast<const KELControls::KELRangeValidator*>(validator))
        return { static_cast<double>(l->Min()), static_cast<double>(l->Max()) };
    return { 0, 0 };
}

} // namespace

// Rounds to 12 significant digits by printing and parsing back: 0.1 * 3 gives 0.30000000000000004,
// prints as "0.3" and reads back as 0.3.
double Tidy(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.12g", value);
    return std::strtod(text, nullptr);
}

DialogField::DialogField() = default;
DialogField::~DialogField() = default;
DialogField::DialogField(DialogField&&) noexcept = default;
DialogField& DialogField::operator=(DialogField&&) noexcept = default;

// A whole-number field rounds its bounds half away from zero, so 0.5 and 9.5 become 1 and 10; a
// floating-point field shows kShownDigits significant digits.
void DialogField::Attach(HWND dialog, double lower, double upper, bool whole)
{
    if (whole)
        edit = std::make_unique<IntEdit>(dialog, id, std::lround(lower), std::lround(upper));
    else {
        auto number = std::make_unique<DoubleEdit>(dialog, id, lower, upper);
        number->precision = kShownDigits;
        edit = std::move(number);
    }
    // The marker is handed to the edit, so the edit's validation errors show on this field's
    // marker.
    provider = std::make_unique<ErrorProvider>(dialog, marker);
    edit->SetErrorProvider(provider.get());
}

bool DialogField::Read(double* stored) const
{
    if (!edit)
        return false;
    // Valid needs the edit's number check, a validator, and that validator accepting the text; a
    // field never attached answers false without showing anything.
    const bool valid = edit->IsValidNumber() && edit->GetValidator() && edit->GetValidator()->IsValid(edit->GetText());
    if (!valid) {
        if (edit->GetValidator())
            edit->GetValidator()->Error(nullptr); // shows the marker with the field's range
        return false;
    }
    HideMarker(*provider);
    // Unchanged text answers the value Write was given, not the parsed rounded text:
    // Write(0.1234567) on a scale-1 field shows 0.123457 yet reads back 0.1234567.
    if (mWritten && edit->GetText() == mWrittenText) {
        if (stored)
            *stored = mWrittenValue;
        return true;
    }
    // Edited text is parsed by the edit's kind and divided by scale: "250" in a field of scale
    // 1000 stores 0.25.
    double shown = 0;
    if (auto* number = dynamic_cast<DoubleEdit*>(edit.get()))
        shown = number->GetValue();
    else
        shown = static_cast<double>(std::wcstol(edit->GetText().c_str(), nullptr, 10));
    if (stored)
        *stored = shown / scale;
    return true;
}

void DialogField::Write(double stored)
{
    // Shown value is stored times scale, tidied for floating-point fields and rounded for whole
    // ones: 0.25 at scale 1000 shows 250.
    if (auto* number = dynamic_cast<DoubleEdit*>(edit.get()))
        number->SetValue(Tidy(stored * scale));
    else if (edit)
        edit->SetText(std::to_wstring(std::lround(stored * scale)));
    // A field without an edit remembers nothing, and its Read answers false.
    mWritten = edit != nullptr;
    if (mWritten) {
        mWrittenText = edit->GetText();
        mWrittenValue = stored;
    }
}

void DialogField::Rebound(double lower, double upper)
{
    if (!edit)
        return;
    // The new validator is a floating-point range whatever the field's kind, so afterwards Lower
    // and Upper take RangeOf's floating-point branch.
    edit->SetValidator(std::make_unique<KELControls::FltRangeValidatorErrProv>(upper, lower, provider.get()));
    // A value invalid under the new bounds keeps its marker as it was until the next Read shows
    // it.
    if (edit->IsValidNumber() && edit->GetValidator()->IsValid(edit->GetText())) {
        HideMarker(*provider);
    }
}

double DialogField::Lower() const
{
    return RangeOf(edit.get()).first;
}

double DialogField::Upper() const
{
    return RangeOf(edit.get()).second;
}

const FieldSpec* FindSpec(std::wstring_view name)
{
    // The settings table is searched before the detector table, so a name in both resolves to the
    // settings dialog's field.
    for (const std::span<const FieldSpec> table :
        { std::span<const FieldSpec>(kSettingsFields), std::span<const FieldSpec>(kDetectorFields) })
        for (const FieldSpec& fieldSpec : table)
            if (name == fieldSpec.name)
                return &fieldSpec;
    return nullptr;
}

const FieldSpec& SpecOf(std::span<const FieldSpec> specs, int id)
{
    return *std::find_if(specs.begin(), specs.end(), [&](const FieldSpec& s) { return s.id == id; });
}

bool IsDetectorField(std::wstring_view name)
{
    return std::any_of(
        std::begin(kDetectorFields), std::end(kDetectorFields), [&](const FieldSpec& s) { return name == s.name; });
}

std::vector<DialogField> AttachFields(HWND dialog, std::span<const FieldSpec> specs)
{
    std::vector<DialogField> fields;
    // Fields come out in the order of specs; each spec's name must be known to FindSettingsField,
    // and I32 settings get whole-number edits.
    for (const FieldSpec& fieldSpec : specs) {
        const SettingsField* table = FindSettingsField(fieldSpec.name);
        DialogField field;
        field.id = fieldSpec.id;
        field.marker = fieldSpec.marker;
        field.scale = fieldSpec.scale;
        // Bounds are scaled, then tidied: a range of 0.0001 to 0.002 s at scale 1000 gives 0.1 to
        // 2.
        field.Attach(dialog, Tidy(table->min * fieldSpec.scale), Tidy(table->max * fieldSpec.scale),
            table->kind == SettingsField::Kind::I32);
        // Moved in, since each field owns its edit and marker.
        fields.push_back(std::move(field));
    }
    return fields;
}

DialogField* FindField(std::vector<DialogField>& fields, int id)
{
    auto it = std::find_if(fields.begin(), fields.end(), [&](const DialogField& f) { return f.id == id; });
    // The pointer points into the vector and stays valid only until fields grows or is destroyed.
    return it == fields.end() ? nullptr : &*it;
}

double Stored(const Settings& settings, const FieldSpec& fieldSpec)
{
    const SettingsField* field = FindSettingsField(fieldSpec.name);
    // Reads through the settings field's member pointer; whole-number settings widen to double.
    return field->kind == SettingsField::Kind::I32 ? static_cast<double>(settings.*(field->i32))
                                                   : settings.*(field->f64);
}

void Store(Settings& settings, const FieldSpec& fieldSpec, double value)
{
    const SettingsField* field = FindSettingsField(fieldSpec.name);
    // Whole-number settings take the value rounded half away from zero: 2.5 stores 3.
    if (field->kind == SettingsField::Kind::I32)
        settings.*(field->i32) = static_cast<std::int32_t>(std::lround(value));
    else
        settings.*(field->f64) = value;
}

} // namespace HRV
