#include "hrv_ui/SettingsDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>
#include <utility>

#include "controls/ErrorProvider.h"
#include "controls/ValidatingEdit.h"
#include "foundation/ResString.h"
#include "foundation/String.h"
#include "hostframework/calcglue/ChannelManager.h"
#include "hostframework/events/ComQuery.h"
#include "hostframework/interfaces/ChildDocumentInterfaces.h"
#include "hostframework/interfaces/HostServices.h"
#include "hostframework/services/CafFrameWork.h"
#include "hrv/document/SettingsDialogHook.h"
#include "log/Log.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "ui/MessageQueue.h"
#include "ui/Window.h"

namespace HRV {

using namespace vx::ui;
using namespace ControlId;

namespace {

std::wstring Number(double value)
{
    wchar_t text[40];
    std::swprintf(text, 40, L"%.10g", value);
    return text;
}

HRESULT GiveText(const std::wstring& text, BSTR* out)
{
    if (!out)
        return S_OK;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// A settings value by the name of its field, as a double.
double& Member(Settings& settings, const SettingsField& field)
{
    return settings.*(field.f64);
}

bool RunSettingsDialog(
    HWND parent, std::vector<std::wstring> channelTitles, Settings& settings, IDialogService* service, IUnknown* host)
{
    SettingsDialog dialog(parent, std::move(channelTitles), settings, service, host);
    return dialog.Execute() == 1;
}

} // namespace

void InstallSettingsDialog()
{
    SetSettingsDialog(&RunSettingsDialog);
}

// What the host's dialog service is handed: it fills the dialog's fields and presses its buttons.
// A value is checked against its field's range first, and refused with the reason
// ("NAME must be from A to B, not V"); detector values go through the detector settings of the
// "Custom" preset, which is chosen for them; values the dialog does not show are set on the
// settings it edits.
class SettingsDialog::Editor final : public ISettingsEditor {
public:
    explicit Editor(SettingsDialog& dialog)
        : mDialog(dialog)
    {
    }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IUnknown::kIid || iid == ISettingsEditor::kIid) {
            *out = static_cast<ISettingsEditor*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives with the dialog: the counts do not own it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetChannelCount(DWORD* count) override
    {
        if (!count)
            return E_POINTER;
        *count = static_cast<DWORD>(mDialog.mTitles.size());
        return S_OK;
    }
    HRESULT GetChannelTitle(DWORD index, BSTR* title) override
    {
        if (!title)
            return E_POINTER;
        *title = nullptr;
        if (index >= mDialog.mTitles.size())
            return E_INVALIDARG;
        return GiveText(mDialog.mTitles[index], title);
    }
    HRESULT SelectSpecies(LONG index) override
    {
        if (index < 0 || index > kCustomPreset)
            return E_INVALIDARG;
        mDialog.Choose(kPreset, index);
        return S_OK;
    }
    HRESULT SetValue(const wchar_t* name, const wchar_t* text, BSTR* error) override;
    HRESULT GetValue(const wchar_t* name, BSTR* text) override;
    HRESULT CheckFields(BSTR* error) override
    {
        if (error)
            *error = nullptr;
        for (const FieldSpec& fieldSpec : kSettingsFields)
            if (DialogField& field = mDialog.Field(fieldSpec.id); !field.Read(nullptr)) {
                GiveText(Refusal(fieldSpec.name, field), error);
                return S_FALSE;
            }
        // OK puts a pair typed the wrong way round in order; values set by name must already be in
        // order, as those of stored settings must.
        constexpr std::pair<int, int> kOrdered[] = { { kRRMin, kRRMax }, { kComplexityMin, kComplexityMax },
            { kVLFLow, kVLFHigh }, { kLFLow, kLFHigh }, { kHFLow, kHFHigh } };
        for (const auto& [lowId, highId] : kOrdered) {
            double low = 0, high = 0;
            if (mDialog.Field(lowId).Read(&low) && mDialog.Field(highId).Read(&high) && low > high) {
                const FieldSpec& lowSpec = SpecOf(kSettingsFields, lowId);
                const FieldSpec& highSpec = SpecOf(kSettingsFields, highId);
                GiveText(std::wstring(lowSpec.name) + L" must not be above " + highSpec.name + L" (" + Number(Tidy(low))
                        + L" and " + Number(Tidy(high)) + L")",
                    error);
                return S_FALSE;
            }
        }
        return S_OK;
    }

private:
    // "NAME must be from A to B here, not V", in the stored unit.
    static std::wstring Refusal(const std::wstring& name, const DialogField& field)
    {
        double shown = 0;
        const std::wstring text = field.edit->GetText();
        const std::wstring value = KELControls::ParseDouble(text, KELControls::DecimalSeparator(), &shown)
            ? Number(Tidy(shown / field.scale))
            : L"\"" + text + L"\"";
        return name + L" must be from " + Number(Tidy(field.Lower() / field.scale)) + L" to "
            + Number(Tidy(field.Upper() / field.scale)) + L" here, not " + value;
    }
    HRESULT Refuse(const std::wstring& reason, BSTR* error)
    {
        GiveText(reason, error);
        return E_INVALIDARG;
    }
    SettingsDialog& mDialog;
};

HRESULT SettingsDialog::Editor::SetValue(const wchar_t* nameText, const wchar_t* text, BSTR* error)
{
    if (error)
        *error = nullptr;
    if (!nameText || !text)
        return E_POINTER;
    const std::wstring name = nameText;
    HWND dialog = mDialog.GetHandle();
    Settings trial;
    trial.CopyFields(mDialog.mSettings);
    std::wstring reason;
    if (!trial.SetField(name, text, &reason))
        return Refuse(reason, error);
    if (name == L"SourceChannel") {
        const std::size_t count = mDialog.mTitles.size();
        if (trial.mSourceChannel >= count)
            return Refuse(
                L"SourceChannel must be from 0 to " + std::to_wstring(count ? count - 1 : 0) + L", not " + text, error);
        mDialog.Choose(kChannel, trial.mSourceChannel);
    } else if (name == L"UseSelection") {
        SendMessage(GetDlgItem(dialog, trial.mUseSelection ? kSelection : kWholeChannel), BM_CLICK, 0, 0);
    } else if (name == L"AutoBinWidth" || name == L"ExcludeEctopics") {
        const int id = name == L"AutoBinWidth" ? kAutoBinWidth : kExcludeEctopics;
        const bool on = name == L"AutoBinWidth" ? trial.mAutoBinWidth : trial.mExcludeEctopics;
        if (mDialog.Checked(id) != on)
            SendMessage(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
    } else if (name == L"Species") {
        mDialog.Choose(kPreset, trial.mSpecies);
    } else if (IsDetectorField(name)) {
        if (mDialog.SelectedPreset() != kCustomPreset)
            mDialog.Choose(kPreset, kCustomPreset);
        mDialog.CmAdvanced({ { name, text } });
        if (FindSettingsField(name)->f64
            && Member(mDialog.mSettings, *FindSettingsField(name)) != Member(trial, *FindSettingsField(name)))
            return Refuse(L"the detector settings did not take " + name + L" = " + text, error);
    } else if (const FieldSpec* fieldSpec = FindSpec(name)) {
        DialogField& field = mDialog.Field(fieldSpec->id);
        const double value = Stored(trial, *fieldSpec);
        field.Write(value);
        if (!field.Read(nullptr))
            return Refuse(Refusal(name, field), error);
    } else {
        // Not shown by the dialog: set on the settings it edits.
        mDialog.mSettings.SetField(name, text, nullptr);
    }
    return S_OK;
}

HRESULT SettingsDialog::Editor::GetValue(const wchar_t* name, BSTR* text)
{
    if (!name || !text)
        return E_POINTER;
    *text = nullptr;
    if (!FindSettingsField(name))
        return E_INVALIDARG;
    // The value as the dialog shows it.
    Settings shown;
    shown.CopyFields(mDialog.mSettings);
    if (const FieldSpec* fieldSpec = FindSpec(name); fieldSpec && !IsDetectorField(name)) {
        double value = 0;
        if (!mDialog.Field(fieldSpec->id).Read(&value))
            return GiveText(mDialog.Field(fieldSpec->id).edit->GetText(), text);
        Store(shown, *fieldSpec, value);
    }
    return GiveText(shown.FieldText(name), text);
}

SettingsDialog::SettingsDialog(
    HWND parent, std::vector<std::wstring> channelTitles, Settings& settings, IDialogService* service, IUnknown* host)
    : HRVDialogBase(parent, kSettingsDialogId, kHelp, L"HRV_Settings2", true)
    , mTitles(std::move(channelTitles))
    , mSettings(settings)
    , mSettingsHeld(&settings)
    , mService(service)
    , mHost(host)
    , mEditor(std::make_unique<Editor>(*this))
{
}

SettingsDialog::~SettingsDialog() = default;

int SettingsDialog::Execute()
{
    if (KEL::DialogBase::Execute() != IDOK)
        return 2;
    // The dialog shows no place for some values (a channel beyond the list, for one): settings
    // that are still not valid are not taken, and the user is told why.
    std::wstring reason;
    if (mSettings.Validate(&reason))
        return 1;
    HostMessageBox(nullptr, (L"The settings are not valid: " + reason).c_str(), L"HRV Settings", 0x30, 0, 0, 0, 0, 0);
    return 2;
}

DialogField& SettingsDialog::Field(int id)
{
    return *FindField(mFields, id);
}

std::int32_t SettingsDialog::SelectedPreset() const
{
    return static_cast<std::int32_t>(SendMessage(GetDlgItem(GetHandle(), kPreset), CB_GETCURSEL, 0, 0));
}

void SettingsDialog::SetupWindow()
{
    HWND dialog = GetHandle();
    HWND channels = GetDlgItem(dialog, kChannel);
    for (const std::wstring& title : mTitles)
        SendMessage(channels, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(title.c_str()));
    HWND presets = GetDlgItem(dialog, kPreset);
    const HMODULE module = DialogModule();
    for (UINT id = 18; id <= 26; ++id) {
        const std::wstring name = KEL::GetResString(module, id, false).ToWString();
        SendMessage(presets, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    }
    mFields = AttachFields(dialog, kSettingsFields);
    TransferToControls();
    mSetUp = true;
    OnBandsChanged();
}

void SettingsDialog::TransferToControls()
{
    HWND dialog = GetHandle();
    const bool wasSetUp = std::exchange(mSetUp, false); // the bands are re-bounded once, at the end
    SendMessage(GetDlgItem(dialog, kChannel), CB_SETCURSEL,
        mSettings.mSourceChannel < mTitles.size() ? mSettings.mSourceChannel : static_cast<WPARAM>(-1), 0);
    Check(kWholeChannel, !mSettings.mUseSelection);
    Check(kSelection, mSettings.mUseSelection);
    Check(kAutoBinWidth, mSettings.mAutoBinWidth);
    Check(kExcludeEctopics, mSettings.mExcludeEctopics);
    for (std::size_t n = 0; n < mFields.size(); ++n)
        mFields[n].Write(Stored(mSettings, kSettingsFields[n]));
    SendMessage(GetDlgItem(dialog, kPreset), CB_SETCURSEL,
        mSettings.mSpecies <= 8 ? mSettings.mSpecies : static_cast<WPARAM>(-1), 0);
    Enable(kAdvanced, mSettings.mSpecies == static_cast<std::uint32_t>(kCustomPreset));
    mSetUp = wasSetUp;
    if (mSetUp)
        OnBandsChanged();
}

void SettingsDialog::OnPresetChanged()
{
    const std::int32_t preset = SelectedPreset();
    mSettings.ApplySpeciesPreset(preset);
    if (preset == kCustomPreset)
        Enable(kAdvanced, true);
    else
        TransferToControls();
}

void SettingsDialog::CmAdvanced(AdvancedSettingsDialog::Script script)
{
    Settings* raw = nullptr;
    if (FAILED(mSettings.Clone(&raw)) || !raw)
        return;
    const auto copy = vx::com::Ref<Settings>::Adopt(raw);
    // The source channel's unit as the host shows it (record 0, else the default record).
    std::wstring unit;
    ExtLib::UnitRecord shown;
    vx::com::Ref<IChannelValues> values;
    if (const auto document = vx::com::Query<IDataChildHost>(mHost))
        document->GetChannelValues(values.Put());
    if (ExtLib::GetChannelTextSetting(values.Get(), mSettings.mSourceChannel, 0, shown))
        unit = shown.text;
    AdvancedSettingsDialog advanced(GetHandle(), *raw, unit, std::move(script), mHost);
    if (advanced.Run() != IDOK)
        return;
    const bool changed = raw->mSpecies != mSettings.mSpecies
        || std::any_of(std::begin(kDetectorFields), std::end(kDetectorFields),
            [&](const FieldSpec& s) { return Stored(*raw, s) != Stored(mSettings, s); });
    if (changed) {
        mSettings.mSpecies = raw->mSpecies;
        for (const FieldSpec& s : kDetectorFields)
            Store(mSettings, s, Stored(*raw, s));
    }
}

void SettingsDialog::OnAutoClicked()
{
    StoreAnalysisFields();
    Enable(kAdvanced, SelectedPreset() == kCustomPreset);
}

void SettingsDialog::OnChannelChanged()
{
    const LRESULT selected = SendMessage(GetDlgItem(GetHandle(), kChannel), CB_GETCURSEL, 0, 0);
    if (selected == CB_ERR)
        return; // no channel chosen: the stored one stays
    mSettings.mSourceChannel = static_cast<std::uint32_t>(selected);
    mSettings.mSourceChannelFlags = 0xC0000000u;
}

void SettingsDialog::OnBandsChanged()
{
    if (!mSetUp)
        return;
    double upper = 10;
    if (double value = 0; Field(kMaxFrequency).Read(&value))
        upper = std::clamp(value, 0.0, 10.0);
    // The value of an edge, clamped to 0 .. upper; `otherwise` when it is not a number.
    const auto edge = [&](int id, double otherwise) {
        double value = 0;
        if (!KELControls::ParseDouble(Field(id).edit->GetText(), KELControls::DecimalSeparator(), &value))
            return otherwise;
        return std::clamp(value, 0.0, upper);
    };
    // The bands follow one another: each band's start lies between the neighbouring bands'
    // starts, and its end between their ends; the start and end of one band may come in either
    // order (they are stored in order).
    Field(kVLFLow).Rebound(0, edge(kLFLow, upper)); // VLF start
    Field(kLFLow).Rebound(edge(kVLFLow, 0), edge(kHFLow, upper)); // LF start
    Field(kVLFHigh).Rebound(0, edge(kLFHigh, upper)); // VLF end
    Field(kHFLow).Rebound(edge(kLFLow, 0), upper); // HF start
    Field(kLFHigh).Rebound(edge(kVLFHigh, 0), edge(kHFHigh, upper)); // LF end
    Field(kHFHigh).Rebound(edge(kLFHigh, 0), upper); // HF end
}

bool SettingsDialog::StoreAnalysisFields()
{
    mSettings.mAutoBinWidth = Checked(kAutoBinWidth);
    double value = 0;
    bool valid = true;
    for (const int id : { kBinWidth, kPRRThreshold, kSDARRAveraging }) {
        if (Field(id).Read(&value))
            Store(mSettings, SpecOf(kSettingsFields, id), value);
        else if (id != kSDARRAveraging)
            valid = false; // an invalid averaging period is only left unstored: its marker stays
    }
    mSettings.mExcludeEctopics = Checked(kExcludeEctopics);
    return valid;
}

bool SettingsDialog::CanClose()
{
    bool valid = mSettings.ApplySpeciesPreset(SelectedPreset());
    OnChannelChanged();
    mSettings.mUseSelection = Checked(kSelection);
    valid = StoreAnalysisFields() && valid;
    // Pairs are stored in order when both of their fields are valid.
    const auto pair = [&](int first, int second, double Settings::*low, double Settings::*high) {
        double a = 0, b = 0;
        const bool firstValid = Field(first).Read(&a);
        const bool secondValid = Field(second).Read(&b);
        if (!firstValid || !secondValid)
            return false;
        mSettings.*low = std::min(a, b);
        mSettings.*high = std::max(a, b);
        return true;
    };
    valid = pair(kRRMin, kRRMax, &Settings::mRRMin, &Settings::mRRMax) && valid;
    valid = pair(kComplexityMin, kComplexityMax, &Settings::mComplexityMin, &Settings::mComplexityMax) && valid;
    double value = 0;
    if (Field(kMaxFrequency).Read(&value))
        mSettings.mMaxFrequency = value;
    else
        valid = false;
    if (Field(kNumFrequencies).Read(&value))
        mSettings.mNumFrequencies = static_cast<std::int32_t>(std::lround(value));
    else
        valid = false;
    valid = pair(kVLFLow, kVLFHigh, &Settings::mVLFLow, &Settings::mVLFHigh) && valid;
    valid = pair(kLFLow, kLFHigh, &Settings::mLFLow, &Settings::mLFHigh) && valid;
    valid = pair(kHFLow, kHFHigh, &Settings::mHFLow, &Settings::mHFHigh) && valid;
    if (valid)
        return true;
    WarnInvalid();
    return false;
}

bool SettingsDialog::OnCommand(int id, UINT code)
{
    switch (id) {
    case kPreset:
        if (code == CBN_SELCHANGE)
            OnPresetChanged();
        break;
    case kAdvanced:
        if (code == BN_CLICKED)
            CmAdvanced();
        break;
    case kAutoBinWidth:
        if (code == BN_CLICKED)
            OnAutoClicked();
        break;
    case kChannel:
        if (code == CBN_SELCHANGE)
            OnChannelChanged();
        break;
    case kMaxFrequency:
    case kVLFLow:
    case kVLFHigh:
    case kLFLow:
    case kLFHigh:
    case kHFLow:
    case kHFHigh:
        if (code == EN_CHANGE)
            OnBandsChanged();
        break;
    default:
        break;
    }
    return true;
}

void SettingsDialog::Drive()
{
    // The host's dialog service answers through the editor: 1 presses OK, 2 Cancel, and anything
    // else leaves the dialog to its user.
    LONG answer = 0;
    if (mService && FAILED(mService->RunSettings(mEditor.get(), &answer)))
        answer = 0;
    if (answer == 1 || answer == 2)
        Press(answer == 1 ? IDOK : IDCANCEL);
    if (answer == 1 && IsWindowVisible(GetHandle())) {
        // OK was refused: say which field, for whoever drove the dialog.
        BSTR reason = nullptr;
        mEditor->CheckFields(&reason);
        vx::log::WriteLine("HRV Settings: OK refused: " + KEL::String(reason ? reason : L"").Utf8());
        SysFreeString(reason);
    }
}

} // namespace HRV
