#include "hrv_ui/AdvancedSettingsDialog.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "com/Ref.h"
#include "controls/ValidatingEdit.h"
#include "hostframework/calcglue/ChannelManager.h"
#include "hostframework/events/ComQuery.h"
#include "hostframework/interfaces/ChildDocumentInterfaces.h"
#include "hostframework/interfaces/HostServices.h"
#include "hostframework/interfaces/TraceDrawInterfaces.h"
#include "hostframework/services/CafFrameWork.h"
#include "hrv/analysis/Detector.h"
#include "hrv/analysis/EngineRecording.h"
#include "hrv_ui/DetectorPreview.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "ui/Input.h"
#include "ui/MessageQueue.h"
#include "ui/Window.h"

namespace HRV {

using namespace vx::ui;
using namespace ControlId;

namespace {

// The detector preview is placed over the placeholder item the preview pane looks for.
static_assert(kPreviewPlaceholder == ExtLib::kPreviewPlaceholderId);

// The host's scale factory, made by the host's object factory as number 9 of the scale type;
// null when the host has none. One reference for the caller.
IScaleFactory* CreateHostScaleFactory()
{
    static constexpr GUID kScaleType = vx::com::MakeGuid("{C203FC30-7AAA-11D3-80B9-005004AD3C53}");
    static const DWORD key = (DWORD(HostTypeIndex(kScaleType)) << 16) | 9;
    return (key >> 16) != 0 ? vx::hf::CreateFromHostClass<IScaleFactory>(key) : nullptr;
}

constexpr double kWindowStep = 0.1;
constexpr double kPeakStep = 0.05;

// The host's selection when it is a stretch (not a point placed on a trace): its start and end
// through the selection service's range; false without one.
bool SelectedStretch(IUnknown* recording, Position& start, Position& end)
{
    const auto selection = vx::com::Query<ISelectionService>(recording);
    if (!selection)
        return false;
    WORD point = 0;
    if (SUCCEEDED(selection->GetPointFlag(&point)) && point)
        return false;
    const auto range = vx::com::Query<ISelectionRange>(selection.Get());
    vx::hf::DocPosition first, last;
    if (!range || range->GetRange(&first, &last) != S_OK)
        return false;
    start = { first.offset, first.record };
    end = { last.offset, last.record };
    return true;
}

} // namespace

inline constexpr UINT kTrackCode = 0x300;

class TJSlider final : public KELControls::SubclassedWindow {
public:
    TJSlider(HWND dialog, int id, HWND target)
        : mId(id)
        , mTarget(target)
    {
        Attach(GetDlgItem(dialog, id));
    }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (!mTarget)
            return DefaultProc(message, wParam, lParam);
        switch (message) {
        case WM_LBUTTONDOWN: {
            const LRESULT result = DefaultProc(message, wParam, lParam);
            SetCapture(GetHandle());
            mTracking = true;
            return result;
        }
        case WM_MOUSEMOVE:
            if (mTracking)
                Track(static_cast<short>(LOWORD(static_cast<WPARAM>(lParam))));
            return 0;
        case WM_LBUTTONUP:
            if (mTracking) {
                mTracking = false;
                ReleaseCapture();
                SendMessage(GetParent(GetHandle()), WM_HSCROLL, TB_ENDTRACK, reinterpret_cast<LPARAM>(GetHandle()));
            }
            return 0;
        default:
            return DefaultProc(message, wParam, lParam);
        }
    }

private:
    // The thumb under the mouse, as the slider places it on a click.
    void Track(int x)
    {
        HWND self = GetHandle();
        Rect client;
        GetClientRect(self, &client);
        const Rect track = client.Inflate(-6, 0);
        const int low = static_cast<int>(SendMessage(self, TBM_GETRANGEMIN, 0, 0));
        const int high = static_cast<int>(SendMessage(self, TBM_GETRANGEMAX, 0, 0));
        const int position
            = std::clamp(track.Width() > 0 ? low + MulDiv(x - track.left, high - low, track.Width()) : low, low,
                std::max(low, high));
        if (position == SendMessage(self, TBM_GETPOS, 0, 0))
            return;
        SendMessage(self, TBM_SETPOS, 1, position);
        SliderTrack notify { self, static_cast<std::uintptr_t>(mId), kTrackCode, position };
        SendMessage(mTarget, WM_NOTIFY, static_cast<WPARAM>(mId), reinterpret_cast<LPARAM>(&notify));
    }

    int mId;
    HWND mTarget;
    bool mTracking = false;
};

AdvancedSettingsDialog::AdvancedSettingsDialog(
    HWND parent, Settings& settings, std::wstring unit, Script script, IUnknown* host)
    : HRVDialogBase(parent, kDetectorDialogId, kDetectorHelp, L"HRV_Signal_Preprocessing", true)
    , mSettings(settings)
    , mUnit(std::move(unit))
    , mScript(std::move(script))
    , mHost(host)
{
    CreatePreview();
}

AdvancedSettingsDialog::~AdvancedSettingsDialog()
{
    // The preview's drawers read the detector's channels: they go first, then the channels.
    mPreview.reset();
    // The host's scales go with the preview that brought them: the host may close its document.
    if (mSetScales)
        VarnDraw::SetHostScaleFactory(nullptr);
    if (mDetector) {
        const DetectorSettings values = DetectorSettingsFrom(mSettings);
        mDetector->RemoveChannels(0xFF000000u, &values);
    }
}

void AdvancedSettingsDialog::CreatePreview()
{
    if (!mHost)
        return;
    vx::com::Ref<IUnknown> source;
    const auto channelSettings = vx::com::Query<IChannelSettingsService>(mHost);
    if (!channelSettings || FAILED(channelSettings->GetPreviewSource(mSettings.mSourceChannel, source.Put()))
        || !source)
        return;
    // The first record as the preview's document times it.
    RecordInfo info;
    if (!HostRecording(source.Get()).GetRecordInfo(0, info) || info.mLength <= 0)
        return;
    mPreviewSource = std::move(source);
    // The preview detector's own channel manager works on the named channels of the document the
    // preview shows.
    const auto names = vx::com::Query<IChannelNames>(mPreviewSource.Get());
    if (!names)
        return;
    // The selection when it is a stretch of the first record; else the data's first seconds.
    Position start, end;
    if (SelectedStretch(mHost, start, end) && start.mRecord == 0 && end.mRecord == 0 && end.mOffset > start.mOffset
        && start.mOffset >= 0) {
        mPreviewFirst = start.mOffset;
        mPreviewLast = std::min<std::int64_t>(end.mOffset, info.mLength);
    } else {
        const double interval = info.mInterval > 0 ? info.mInterval : 1.0;
        mPreviewFirst = 0;
        mPreviewLast
            = std::min<std::int64_t>(info.mLength, static_cast<std::int64_t>(kDefaultPreviewSeconds / interval));
    }
    mPreviewLast = std::max(mPreviewLast, mPreviewFirst + 1);
    mDetector = std::make_unique<PreviewDetector>();
    mDetector->SetChannelSource(names.Get());
    mPreview = std::make_unique<HRVPreviewPane>(*mDetector, mSettings.mSourceChannel);
}

void AdvancedSettingsDialog::UpdateDetector(const Settings& values)
{
    if (!mDetector || !mPreview)
        return;
    DetectorSettings detector = DetectorSettingsFrom(values);
    // The preview's beats over its stretch of the document only; its channels are not linked to
    // the source channel, so the host's chart does not mark them as the analysis' beats. While the
    // preview samples, each start (the first, and each after a pause) samples into a record of its
    // own from that record's start: the beats are detected over every record sampled (the range
    // of all four limits 0).
    const bool sampling = mPreview->Window() && mPreview->Window()->SamplingDocument();
    detector.mRangeStart
        = sampling ? RecordPosition { 0, 0 } : RecordPosition { 0, static_cast<std::int32_t>(mPreviewFirst) };
    detector.mRangeEnd
        = sampling ? RecordPosition { 0, 0 } : RecordPosition { 0, static_cast<std::int32_t>(mPreviewLast) };
    detector.mShowEventMarkers = false;
    mDetector->Update(0xFF000000u, &detector);
    mPreview->Rebuild();
}

INT_PTR AdvancedSettingsDialog::Run()
{
    return Execute();
}

int AdvancedSettingsDialog::Steps(double value, double step)
{
    return static_cast<int>(std::floor(value / step + 1e-9));
}

void AdvancedSettingsDialog::SetupWindow()
{
    HWND dialog = GetHandle();
    // The preview of the detector's beats over the selection belongs over its placeholder item; until the
    // preview pane is built the item shows its caption.
    mFields = AttachFields(dialog, kDetectorFields);
    SendMessage(GetDlgItem(dialog, kWindowSlider), TBM_SETRANGE, 0, MAKELPARAM(1, 200));
    SendMessage(GetDlgItem(dialog, kWindowSlider), TBM_SETPOS, 1, 1);
    SendMessage(GetDlgItem(dialog, kPeakSlider), TBM_SETRANGE, 0, MAKELPARAM(1, 180));
    SendMessage(GetDlgItem(dialog, kPeakSlider), TBM_SETPOS, 1, 1);
    mWindowSlider = std::make_unique<TJSlider>(dialog, kWindowSlider, dialog);
    mPeakSlider = std::make_unique<TJSlider>(dialog, kPeakSlider, dialog);
    // The up-down steps the peak height; the dialog takes each step over (UDN_DELTAPOS), so the
    // up-down itself never moves and can always step both ways.
    SendMessage(GetDlgItem(dialog, kPeakSpin), UDM_SETRANGE32, 0, 9);
    // The noise level is in the source channel's values.
    SetWindowText(GetDlgItem(dialog, kNoiseUnit), mUnit);
    if (mPreview) {
        // The host's scales for the preview's strip, unless this library has them already.
        if (!vx::com::Ref<IScaleFactory>::Adopt(VarnDraw::GetHostScaleFactory())) {
            if (const auto scales = vx::com::Ref<IScaleFactory>::Adopt(CreateHostScaleFactory())) {
                VarnDraw::SetHostScaleFactory(scales.Get());
                mSetScales = true;
            }
        }
        const auto previewHost = vx::com::Query<IPreviewHostObject>(mPreviewSource.Get());
        if (SUCCEEDED(mPreview->CreatePreviewWindow(previewHost.Get(), mPreviewSource.Get(), dialog))) {
            mPreview->PlaceOverDialogItem(0);
            ShowWindow(GetDlgItem(dialog, ExtLib::kPreviewPlaceholderId), SW_HIDE);
            // A start that fails is shown through the host's message box, with the code of a
            // cancelled start and the failure's code.
            // Sampling starts and ends change where the preview detects.
            if (VarnDraw::PreviewDataWinWButtons* pane = mPreview->Window())
                pane->samplingDocumentCallback = [this](IPaneDocument*) { UpdatePreview(false); };
            if (VarnDraw::PreviewDataWinWButtons* pane = mPreview->Window())
                pane->messageBox = [](const std::wstring& text, const std::wstring& caption, UINT style, HRESULT hr) {
                    HostMessageBox(nullptr, text.c_str(), caption.c_str(), style, 0,
                        static_cast<std::uint32_t>(kSamplingCancelled), static_cast<std::uint32_t>(hr), 0, 0);
                };
        }
    }
    TransferToControls();
    mSetUp = true;
    if (mPreview && mPreview->Window()) {
        UpdatePreview(false);
        mPreview->Setup(mPreviewFirst, mPreviewLast);
    }
}

void AdvancedSettingsDialog::TransferToControls()
{
    HWND dialog = GetHandle();
    mCoupling = true;
    for (std::size_t n = 0; n < mFields.size(); ++n)
        mFields[n].Write(Stored(mSettings, kDetectorFields[n]));
    SendMessage(GetDlgItem(dialog, kWindowSlider), TBM_SETPOS, 1, Steps(mSettings.mLevellingWindow, kWindowStep));
    SendMessage(GetDlgItem(dialog, kPeakSlider), TBM_SETPOS, 1, Steps(mSettings.mMinPeakHeight, kPeakStep));
    mCoupling = false;
}

bool AdvancedSettingsDialog::UpdatePreview(bool commit)
{
    if (!mSetUp)
        return false;
    double values[std::size(kDetectorFields)] = {};
    for (std::size_t n = 0; n < mFields.size(); ++n)
        if (!mFields[n].Read(&values[n]))
            return false; // the preview keeps the last valid detection
    // The dialog's settings when committing, else a copy of them.
    Settings trial;
    trial.CopyFields(mSettings);
    Settings& target = commit ? mSettings : trial;
    for (std::size_t n = 0; n < mFields.size(); ++n)
        Store(target, kDetectorFields[n], values[n]);
    if (!commit)
        UpdateDetector(target);
    return true;
}

bool AdvancedSettingsDialog::CanClose()
{
    if (UpdatePreview(true))
        return true;
    WarnInvalid();
    return false;
}

void AdvancedSettingsDialog::SliderFromField(int field, int slider, double step)
{
    const DialogField* it = FindField(mFields, field);
    double value = 0;
    if (it && it->Read(&value))
        SendMessage(GetDlgItem(GetHandle(), slider), TBM_SETPOS, 1, Steps(value, step));
}

void AdvancedSettingsDialog::FieldFromSlider(int slider, int field, double step)
{
    const auto position = SendMessage(GetDlgItem(GetHandle(), slider), TBM_GETPOS, 0, 0);
    DialogField* it = FindField(mFields, field);
    if (!it)
        return;
    mCoupling = true;
    it->Write(Tidy(static_cast<double>(position) * step));
    mCoupling = false;
}

void AdvancedSettingsDialog::OnSliderTrack(const SliderTrack& track)
{
    if (track.code != kTrackCode || (track.id != kWindowSlider && track.id != kPeakSlider))
        return;
    // The field follows the thumb; its change then updates the preview.
    const bool window = track.id == kWindowSlider;
    DialogField* it = FindField(mFields, window ? kWindow : kPeakHeight);
    if (!it)
        return;
    mCoupling = true;
    it->Write(Tidy(track.position * (window ? kWindowStep : kPeakStep)));
    mCoupling = false;
}

bool AdvancedSettingsDialog::OnCommand(int id, UINT code)
{
    if (code != EN_CHANGE || !mSetUp)
        return true;
    if (id == kWindow && !mCoupling)
        SliderFromField(kWindow, kWindowSlider, kWindowStep);
    else if (id == kPeakHeight && !mCoupling)
        SliderFromField(kPeakHeight, kPeakSlider, kPeakStep);
    if (id == kWindow || id == kPeakHeight || id == kQRSWidth || id == kMinPeriod || id == kNoise || id == kLowPass)
        UpdatePreview(false);
    return true;
}

void AdvancedSettingsDialog::OnScroll(HWND control, WPARAM request)
{
    HWND dialog = GetHandle();
    const int code = LOWORD(request);
    if (control == GetDlgItem(dialog, kWindowSlider) || control == GetDlgItem(dialog, kPeakSlider)) {
        const bool window = control == GetDlgItem(dialog, kWindowSlider);
        if (code == TB_ENDTRACK || code == TB_THUMBPOSITION) {
            FieldFromSlider(
                window ? kWindowSlider : kPeakSlider, window ? kWindow : kPeakHeight, window ? kWindowStep : kPeakStep);
            if (code == TB_ENDTRACK)
                UpdatePreview(false);
        }
        return;
    }
}

void AdvancedSettingsDialog::OnPeakSpin(const NMUPDOWN& change)
{
    DialogField* it = FindField(mFields, kPeakHeight);
    if (change.iDelta == 0 || !it)
        return;
    const double current = KELControls::ParseDoublePrefix(it->edit->GetText(), KELControls::DecimalSeparator());
    it->Write(Tidy(std::clamp(current + change.iDelta * kPeakStep, 0.05, 9.0)));
}

void AdvancedSettingsDialog::Drive()
{
    if (mScript.empty())
        return;
    for (const auto& entry : mScript) {
        const std::wstring& name = entry.first;
        const std::wstring& text = entry.second;
        auto fieldSpec = std::find_if(
            std::begin(kDetectorFields), std::end(kDetectorFields), [&](const FieldSpec& s) { return name == s.name; });
        if (fieldSpec == std::end(kDetectorFields))
            continue;
        Settings trial;
        trial.CopyFields(mSettings);
        std::wstring reason;
        if (!trial.SetField(name, text, &reason))
            continue;
        mFields[static_cast<std::size_t>(fieldSpec - std::begin(kDetectorFields))].Write(Stored(trial, *fieldSpec));
    }
    Press(IDOK);
}

INT_PTR AdvancedSettingsDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_HSCROLL:
    case WM_VSCROLL:
        OnScroll(reinterpret_cast<HWND>(lParam), wParam);
        return 1;
    case WM_NOTIFY: {
        if (!lParam)
            return 1;
        const auto& header = *reinterpret_cast<const NMHDR*>(lParam);
        if (header.code == UDN_DELTAPOS && header.idFrom == kPeakSpin)
            OnPeakSpin(*reinterpret_cast<const NMUPDOWN*>(lParam)); // answered as handled
        else
            OnSliderTrack(*reinterpret_cast<const SliderTrack*>(lParam));
        return 1;
    }
    default:
        return 0;
    }
}

} // namespace HRV
