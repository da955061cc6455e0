// The HRV document's settings command and its dialogs: what each settings change rebuilds
// (detector stages, beat marks, engine work), cancelling, values outside their ranges, and the
// dialogs driven as a user would (OK and Cancel, the presets, invalid fields, the detector
// settings' fields and sliders).
#include "hrv/document/tests/DocumentFixture.h"

#include <cmath>
#include <cwchar>
#include <functional>
#include <map>
#include <tuple>

#include "hrv_ui/Dialogs.h"
#include "log/Log.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "ui/Dialog.h"
#include "ui/Input.h"
#include "ui/MessageQueue.h"
#include "ui/Window.h"

using namespace DocumentFixture;

namespace {

// One row of the settings-change table: what the dialog changes, the mask it gives, the detector
// stages removed and rebuilt, whether the user's beat marks are cleared, and whether the engine
// reads the beats again (else it only recomputes from the intervals it holds).
struct ChangeCase {
    const char* name;
    // Edits the open dialog, given the document's settings.
    std::function<void(ISettingsEditor&, const Settings&)> change;
    uint32_t mask;
    std::vector<int> stages;
    bool marksCleared;
    bool beatsReread;
};

std::vector<std::wstring> StageRequests(const std::vector<int>& stages, const HRVDetector& detector)
{
    std::vector<std::wstring> out;
    for (int s : stages)
        out.push_back(L"-" + detector.StageName(s));
    for (int s : stages)
        out.push_back(L"+" + detector.StageName(s));
    return out;
}

} // namespace

TEST_F(DocumentTest, SettingsChangesRebuildWhatTheirMaskSays)
{
    const auto set = [](const wchar_t* name, const wchar_t* value) {
        return
            [=](ISettingsEditor& editor, const Settings&) { EXPECT_EQ(editor.SetValue(name, value, nullptr), S_OK); };
    };
    const std::vector<ChangeCase> cases = {
        { "nothing", [](ISettingsEditor&, const Settings&) {}, 0, {}, false, false },
        { "QRS width", set(L"QRSWidth", L"0.1"), 0x4FFFFFF, { 7 }, true, true },
        { "exclude ectopics",
            [](ISettingsEditor& editor, const Settings& s) {
                EXPECT_EQ(editor.SetValue(L"ExcludeEctopics", s.mExcludeEctopics ? L"0" : L"1", nullptr), S_OK);
            },
            0x4FFFFFF, { 7 }, true, true },
        { "peak height", set(L"MinPeakHeight", L"2.5"), 0x6FFFFFF, { 5, 6, 7 }, true, true },
        { "low-pass cutoff", set(L"LowPassCutoff", L"25"), 0xFFFFFFFF, { 1, 2, 3, 4, 5, 6, 7 }, true, true },
        { "max frequency", set(L"MaxFrequency", L"0.6"), 3, {}, false, false },
        { "LF band", set(L"LFHigh", L"0.16"), 2, {}, false, false },
        { "pRR threshold", set(L"PRRThreshold", L"0.02"), 0x40000, {}, false, false },
        { "histogram bins", set(L"HistogramBinWidth", L"0.02"), 0x20000, {}, false, false },
        { "SDARR length", set(L"SDARRAveraging", L"60"), 0x100, {}, false, false },
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        vx::host::ChildHostOptions options;
        HostAndDocument* current = nullptr;
        bool armed = false;
        options.settingsDialog = [&](ISettingsEditor& editor) {
            DWORD channels = 0;
            EXPECT_EQ(editor.GetChannelCount(&channels), S_OK);
            EXPECT_EQ(channels, 2u);
            if (armed)
                c.change(editor, current->doc->GetSettings());
            return 1;
        };
        HostAndDocument hd(Mitdb100(120), options);
        current = &hd;
        hd.Command(kCmdAnalyse);
        const std::size_t beats = hd.doc->Engine().mBeats.size();
        ASSERT_GT(beats, 0u);
        const Position start = hd.doc->GetSettings().mRangeStart, end = hd.doc->GetSettings().mRangeEnd;
        // A beat mark of the user, a sentinel beat in the engine, clean flags.
        const Position mark { 1000, 0 };
        hd.doc->GetData().GetUserEvents()->Add(&mark, 0);
        hd.doc->Engine().mBeats.push_back({ 9.0, 1.0, -1, 1, 0 });
        hd.doc->GetSettings().mDirty = false;
        hd.doc->GetData().mDirty = 0;
        const double spacing = hd.doc->Engine().mSpectrum.mFrequencyStep;
        hd.TakeUpdates();
        hd.host.channelRequests.clear();

        Settings* before = nullptr;
        ASSERT_EQ(hd.doc->GetSettings().Clone(&before), S_OK);
        armed = true;
        EXPECT_EQ(hd.Command(kCmdSettings), S_OK);
        EXPECT_EQ(hd.doc->GetSettings().Compare(before), c.mask);
        before->Release();
        // The detector settings' preview makes channels of its own and removes them on closing.
        std::vector<std::wstring> analysis;
        PreviewDetector preview;
        for (const std::wstring& request : hd.host.channelRequests)
            if (request.compare(1, 5, preview.StageName(1), 0, 5) != 0) // "HRV_p..."
                analysis.push_back(request);
        EXPECT_EQ(analysis, StageRequests(c.stages, hd.doc->Detector()));
        EXPECT_FALSE(hd.host.Engine().HasChannel(preview.StageName(7)));
        WORD empty = 0;
        hd.doc->GetData().GetUserEvents()->IsEmpty(&empty);
        EXPECT_EQ(empty != 0, c.marksCleared);
        // Cleared marks are marked changed, so what is stored matches what is shown.
        EXPECT_EQ(hd.doc->GetData().mDirty != 0, c.marksCleared);
        const bool sentinel = hd.doc->Engine().mBeats.back().mRR == 9.0;
        EXPECT_EQ(!sentinel, c.beatsReread);
        EXPECT_EQ(hd.doc->Engine().mBeats.size(), c.beatsReread ? hd.doc->Engine().mBeats.size() : beats + 1);
        // The range stays; the settings are dirty exactly when something changed.
        EXPECT_EQ(hd.doc->GetSettings().mRangeStart, start);
        EXPECT_EQ(hd.doc->GetSettings().mRangeEnd, end);
        EXPECT_EQ(hd.doc->GetSettings().mDirty, c.mask != 0);
        if (c.mask == 3) {
            EXPECT_NE(hd.doc->Engine().mSpectrum.mFrequencyStep, spacing);
        }
        // The views hear: Changing(5) from the clear (no Changed: it is followed at once by the
        // re-analysis), then the re-analysis pair; nothing when nothing changed.
        std::vector<std::pair<DWORD, DWORD>> expected;
        if (c.mask > 0xFFFFFF)
            expected.push_back(Changing(5));
        if (c.mask)
            expected.insert(expected.end(), { Changing(4), Changed(4) });
        EXPECT_EQ(hd.TakeUpdates(), expected);
        if (c.beatsReread) {
            EXPECT_GT(hd.doc->Engine().mBeats.size(), 0u);
        }
    }
}

TEST_F(DocumentTest, CancelledDialogChangesNothing)
{
    HostAndDocument hd(Mitdb100(30)); // no dialog answer: cancelled
    hd.Command(kCmdAnalyse);
    hd.doc->GetSettings().mDirty = false;
    hd.TakeUpdates();
    hd.Command(kCmdSettings);
    EXPECT_TRUE(hd.recorded.updates.empty());
    EXPECT_FALSE(hd.doc->GetSettings().mDirty);
}

TEST_F(DocumentTest, WithoutASettingsDialogTheCommandChangesNothingAndSaysSo)
{
    // As before the module has given the document its dialog: the host's answer is never asked.
    bool asked = false;
    vx::host::ChildHostOptions options;
    options.settingsDialog = [&](ISettingsEditor& editor) {
        asked = true;
        editor.SetValue(L"RRMin", L"0.5", nullptr);
        return 1;
    };
    HostAndDocument hd(Mitdb100(30), options);
    HRV::SetSettingsDialog(nullptr);
    const double rrMin = hd.doc->GetSettings().mRRMin;
    hd.TakeUpdates();
    vx::log::Capture capture;
    EXPECT_EQ(hd.Command(kCmdSettings), S_OK);
    HRV::InstallSettingsDialog();
    EXPECT_FALSE(asked);
    EXPECT_EQ(hd.doc->GetSettings().mRRMin, rrMin);
    EXPECT_TRUE(hd.recorded.updates.empty());
    EXPECT_EQ(
        capture.Lines(), std::vector<std::string> { "HRV Settings: no settings dialog was given to the document" });
}

TEST_F(DocumentTest, HeadlessDialogsAnswerFromTheHostsOptions)
{
    // The settings dialog: a species chosen in it applies its preset to the settings it edits only.
    vx::host::ChildHostOptions options;
    options.settingsDialog = [](ISettingsEditor& editor) {
        EXPECT_EQ(editor.SelectSpecies(7), S_OK); // "Rat"
        return 1;
    };
    HostAndDocument hd(Mitdb100(30), options);
    Settings* working = nullptr;
    ASSERT_EQ(hd.doc->GetSettings().Clone(&working), S_OK);
    {
        SettingsDialog settings(nullptr, { L"ECG" }, *working, &hd.host);
        EXPECT_EQ(settings.Execute(), 1);
    }
    EXPECT_EQ(working->mSpecies, 7u);
    EXPECT_NE(working->mQRSWidth, hd.doc->GetSettings().mQRSWidth);
    EXPECT_EQ(hd.doc->GetSettings().mSpecies, 0u);

    // Without an answer the dialog is cancelled and changes nothing; without a service too.
    vx::host::ChildHostOptions silent;
    HostAndDocument quiet(Mitdb100(30), silent);
    for (IDialogService* service :
        { static_cast<IDialogService*>(&quiet.host), static_cast<IDialogService*>(nullptr) }) {
        working->mSpecies = 3;
        SettingsDialog settings(nullptr, { L"ECG" }, *working, service);
        EXPECT_EQ(settings.Execute(), 2);
        EXPECT_EQ(working->mSpecies, 3u);
    }
    working->Release();
}

TEST_F(DocumentTest, SettingsDialogTakesOnlyValuesWithinTheirRanges)
{
    const auto text = [](BSTR b) {
        std::wstring t = b ? b : L"";
        SysFreeString(b);
        return t;
    };
    // Through the settings command: refused values are named, swapped entries stored in order.
    vx::host::ChildHostOptions options;
    std::vector<std::wstring> refusals;
    options.settingsDialog = [&](ISettingsEditor& editor) {
        for (const auto& [name, value] : std::vector<std::pair<const wchar_t*, const wchar_t*>> {
                 { L"NumFrequencies", L"20000000" }, { L"SourceChannel", L"2" }, { L"NoiseLevel", L"-1" } }) {
            BSTR reason = nullptr;
            EXPECT_EQ(editor.SetValue(name, value, &reason), E_INVALIDARG);
            refusals.push_back(text(reason));
        }
        BSTR value = nullptr;
        EXPECT_EQ(editor.GetValue(L"NumFrequencies", &value), S_OK);
        EXPECT_EQ(text(value), L"500");
        EXPECT_EQ(editor.SetValue(L"RRMin", L"1.2", nullptr), S_OK);
        EXPECT_EQ(editor.SetValue(L"RRMax", L"0.3", nullptr), S_OK);
        EXPECT_EQ(editor.SelectSpecies(9), E_INVALIDARG);
        return 1;
    };
    HostAndDocument hd(Mitdb100(30), options);
    EXPECT_EQ(hd.Command(kCmdSettings), S_OK);
    ASSERT_EQ(refusals.size(), 3u);
    EXPECT_EQ(refusals[0], L"NumFrequencies must be from 10 to 10000, not 20000000");
    EXPECT_EQ(refusals[1], L"SourceChannel must be from 0 to 1, not 2");
    EXPECT_EQ(refusals[2], L"NoiseLevel must be from 0 to 10, not -1");
    EXPECT_EQ(hd.doc->GetSettings().mNumFrequencies, 500);
    EXPECT_EQ(hd.doc->GetSettings().mRRMin, 0.3);
    EXPECT_EQ(hd.doc->GetSettings().mRRMax, 1.2);

    // A stored channel that the list does not offer is kept on OK.
    Settings* working = nullptr;
    ASSERT_EQ(hd.doc->GetSettings().Clone(&working), S_OK);
    working->mSourceChannel = 1;
    hd.host.options.settingsDialog = [](ISettingsEditor&) { return 1; };
    {
        SettingsDialog dialog(nullptr, { L"ECG" }, *working, &hd.host, static_cast<IRecordingDocument*>(hd.parent));
        EXPECT_EQ(dialog.Execute(), 1);
    }
    EXPECT_EQ(working->mSourceChannel, 1u);
    working->Release();
}

// ---- The dialogs, run through the settings command and driven as a user would ----------------------

namespace {

namespace Item = HRV::ControlId;

// Types a text into an edit as a user would: the old text selected away, then key by key.
void Type(HWND dialog, int id, const std::wstring& text)
{
    HWND edit = vx::ui::GetDlgItem(dialog, id);
    vx::ui::SetWindowText(edit, L"");
    for (wchar_t c : text)
        vx::ui::SendMessage(edit, vx::ui::WM_CHAR, static_cast<vx::ui::WPARAM>(c), 0);
}

std::wstring TextOf(HWND dialog, int id)
{
    return vx::ui::GetWindowText(vx::ui::GetDlgItem(dialog, id));
}

void Click(HWND dialog, int id)
{
    vx::ui::SendMessage(dialog, vx::ui::WM_COMMAND, vx::ui::MAKEWPARAM(static_cast<unsigned>(id), vx::ui::BN_CLICKED),
        reinterpret_cast<vx::ui::LPARAM>(vx::ui::GetDlgItem(dialog, id)));
}

bool Shown(HWND dialog, int id)
{
    return vx::ui::IsWindowVisible(vx::ui::GetDlgItem(dialog, id));
}

constexpr int kMarkers[] = { Item::kBinWidthMarker, Item::kPRRThresholdMarker, Item::kSDARRAveragingMarker,
    Item::kMaxFrequencyMarker, Item::kNumFrequenciesMarker, Item::kVLFLowMarker, Item::kVLFHighMarker,
    Item::kLFLowMarker, Item::kLFHighMarker, Item::kHFLowMarker, Item::kHFHighMarker, Item::kRRMinMarker,
    Item::kRRMaxMarker, Item::kComplexityMinMarker, Item::kComplexityMaxMarker };

// Calls `run` for every modal dialog that comes up (with its caption) while it lives.
struct DialogWatch {
    explicit DialogWatch(std::function<void(HWND, const std::wstring&)> run)
    {
        previous = vx::ui::SetDialogScript([run](HWND dialog) { run(dialog, vx::ui::GetWindowText(dialog)); });
    }
    ~DialogWatch() { vx::ui::SetDialogScript(previous); }
    vx::ui::DialogScript previous;
};

// Every settings field as text, but the analysed range (which the document sets itself).
std::map<std::wstring, std::wstring> FieldsOf(const Settings& s)
{
    std::map<std::wstring, std::wstring> out;
    for (const SettingsField& f : SettingsFields())
        if (f.kind != SettingsField::Kind::Position)
            out[f.name] = s.FieldText(f.name);
    return out;
}

} // namespace

TEST_F(DocumentTest, SettingsDialogOkHandsBackExactlyTheEditedSettingsAndCancelNothing)
{
    const std::vector<std::pair<const wchar_t*, const wchar_t*>> edits = {
        { L"RRMin", L"1.2" },
        { L"RRMax", L"0.3" }, // swapped: stored in order
        { L"SDARRAveraging", L"60" },
        { L"NumFrequencies", L"256" },
        { L"HFHigh", L"0.42" },
        { L"HistogramBinWidth", L"0.012" },
        { L"PRRThreshold", L"0.03" },
        { L"ComplexityMax", L"4" },
        { L"SourceChannel", L"1" },
        { L"AutoBinWidth", L"1" },
        { L"ExcludeEctopics", L"0" },
        { L"UseSelection", L"1" },
    };
    for (const int answer : { 1, 2 }) {
        SCOPED_TRACE(answer);
        vx::host::ChildHostOptions options;
        options.settingsDialog = [&](ISettingsEditor& editor) {
            for (const auto& [name, value] : edits)
                EXPECT_EQ(editor.SetValue(name, value, nullptr), S_OK) << name;
            return answer;
        };
        HostAndDocument hd(Mitdb100(30), options);
        Settings expected;
        expected.CopyFields(hd.doc->GetSettings());
        ASSERT_FALSE(expected.mAutoBinWidth);
        ASSERT_TRUE(expected.mExcludeEctopics);
        if (answer == 1) {
            for (const auto& [name, value] : edits)
                ASSERT_TRUE(expected.SetField(name, value, nullptr));
            expected.OrderPairs();
        }
        EXPECT_EQ(hd.Command(kCmdSettings), S_OK);
        EXPECT_EQ(FieldsOf(hd.doc->GetSettings()), FieldsOf(expected));
    }
}

TEST_F(DocumentTest, SettingsDialogPresetsRewriteTheFieldsAndOnlyCustomOpensAdvanced)
{
    HWND settings = nullptr;
    DialogWatch watch([&](HWND dialog, const std::wstring& caption) {
        if (caption == L"HRV Settings")
            settings = dialog;
    });
    vx::host::ChildHostOptions options;
    options.settingsDialog = [&](ISettingsEditor& editor) {
        const auto shownValue = [&](int id) { return std::wcstod(TextOf(settings, id).c_str(), nullptr); };
        for (LONG preset = 0; preset < 8; ++preset) {
            SCOPED_TRACE(preset);
            EXPECT_EQ(editor.SelectSpecies(preset), S_OK);
            Settings expected;
            EXPECT_TRUE(expected.ApplySpeciesPreset(preset));
            EXPECT_NEAR(shownValue(Item::kRRMin), expected.mRRMin * 1000, 1e-6);
            EXPECT_NEAR(shownValue(Item::kRRMax), expected.mRRMax * 1000, 1e-6);
            EXPECT_NEAR(shownValue(Item::kMaxFrequency), expected.mMaxFrequency, 1e-9);
            EXPECT_NEAR(shownValue(Item::kVLFLow), expected.mVLFLow, 1e-9);
            EXPECT_NEAR(shownValue(Item::kHFHigh), expected.mHFHigh, 1e-9);
            // Every preset's values lie within the fields' bounds, the bands' too.
            for (int marker : kMarkers)
                EXPECT_FALSE(Shown(settings, marker)) << marker;
            EXPECT_FALSE(vx::ui::IsWindowEnabled(vx::ui::GetDlgItem(settings, Item::kAdvanced)));
        }
        const std::wstring rr = TextOf(settings, Item::kRRMin);
        EXPECT_EQ(editor.SelectSpecies(8), S_OK); // "Custom" keeps the values
        EXPECT_TRUE(vx::ui::IsWindowEnabled(vx::ui::GetDlgItem(settings, Item::kAdvanced)));
        EXPECT_EQ(TextOf(settings, Item::kRRMin), rr);
        EXPECT_EQ(editor.SelectSpecies(9), E_INVALIDARG);
        return 2;
    };
    HostAndDocument hd(Mitdb100(30), options);
    EXPECT_EQ(hd.Command(kCmdSettings), S_OK);
    ASSERT_NE(settings, nullptr);
    EXPECT_EQ(hd.doc->GetSettings().mSpecies, 0u);
}

TEST_F(DocumentTest, SettingsDialogKeepsInvalidFieldsOpenWithMarkersAndTheWarning)
{
    struct Case {
        const char* what;
        int field;
        const wchar_t* text;
        int marker;
        bool keepsOpen;
    };
    const Case cases[] = {
        // The averaging period alone does not hold the dialog: it is left as it was, the rest is taken.
        { "averaging period below 1 s", Item::kSDARRAveraging, L"0", Item::kSDARRAveragingMarker, false },
        { "too few frequencies", Item::kNumFrequencies, L"5", Item::kNumFrequenciesMarker, true },
        { "RR interval above a minute", Item::kRRMin, L"70000", Item::kRRMinMarker, true },
        { "HF band beyond the maximum frequency", Item::kMaxFrequency, L"0.3", Item::kHFHighMarker, true },
        { "empty pRR threshold", Item::kPRRThreshold, L"", Item::kPRRThresholdMarker, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND settings = nullptr;
        bool warned = false, markedWhenWarned = false;
        DialogWatch watch([&](HWND dialog, const std::wstring& caption) {
            if (caption == L"HRV Settings")
                settings = dialog;
            else if (caption == L"Varnex") { // the invalid-settings warning
                warned = true;
                markedWhenWarned = Shown(settings, c.marker);
            }
        });
        vx::host::ChildHostOptions options;
        options.settingsDialog = [&](ISettingsEditor& editor) {
            EXPECT_EQ(editor.SetValue(L"RRMax", L"1.4", nullptr), S_OK); // a valid edit beside it
            Type(settings, c.field, c.text);
            return 1;
        };
        HostAndDocument hd(Mitdb100(30), options);
        Settings before;
        before.CopyFields(hd.doc->GetSettings());
        vx::log::Capture capture;
        EXPECT_EQ(hd.Command(kCmdSettings), S_OK);
        const std::vector<std::string> lines = capture.Lines();
        const bool refused = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.rfind("HRV Settings: OK refused: ", 0) == 0;
        }) != lines.end();
        EXPECT_EQ(refused, c.keepsOpen);
        EXPECT_EQ(warned, c.keepsOpen);
        if (c.keepsOpen) {
            EXPECT_TRUE(markedWhenWarned);
            // The dialog stayed open until it was closed without OK: nothing was taken.
            EXPECT_EQ(FieldsOf(hd.doc->GetSettings()), FieldsOf(before));
            continue;
        }
        Settings expected;
        expected.CopyFields(before);
        expected.mRRMax = 1.4;
        EXPECT_EQ(FieldsOf(hd.doc->GetSettings()), FieldsOf(expected));
    }
}

TEST_F(DocumentTest, DetectorSettingsCoupleFieldsAndSlidersInWholeSteps)
{
    HWND settings = nullptr;
    int runs = 0;
    bool warned = false;
    DialogWatch watch([&](HWND dialog, const std::wstring& caption) {
        using namespace vx::ui;
        if (caption == L"HRV Settings") {
            settings = dialog;
            return;
        }
        if (caption == L"Varnex") {
            warned = true;
            return;
        }
        if (caption != L"HRV Detector Settings")
            return;
        ++runs;
        const auto slider = [&](int id) { return SendMessage(GetDlgItem(dialog, id), TBM_GETPOS, 0, 0); };
        if (runs == 1) {
            EXPECT_EQ(TextOf(dialog, Item::kNoiseUnit), L"mV"); // the noise level is in the source channel's unit
            // Fields move their sliders by whole steps (0.1 s and 0.05 S.D.), never one short.
            const std::tuple<int, const wchar_t*, int, LRESULT> typed[] = {
                { Item::kWindow, L"2.35", Item::kWindowSlider, 23 },
                { Item::kWindow, L"0.3", Item::kWindowSlider, 3 },
                { Item::kWindow, L"20", Item::kWindowSlider, 200 },
                { Item::kPeakHeight, L"0.15", Item::kPeakSlider, 3 },
                { Item::kPeakHeight, L"2.35", Item::kPeakSlider, 47 },
            };
            for (const auto& [field, text, id, position] : typed) {
                Type(dialog, field, text);
                EXPECT_EQ(slider(id), position) << text;
            }
            // Sliders write their fields.
            SendMessage(GetDlgItem(dialog, Item::kWindowSlider), WM_KEYDOWN, VK_HOME, 0);
            EXPECT_EQ(TextOf(dialog, Item::kWindow), L"0.1");
            SendMessage(GetDlgItem(dialog, Item::kWindowSlider), WM_KEYDOWN, VK_END, 0);
            EXPECT_EQ(TextOf(dialog, Item::kWindow), L"20");
            SendMessage(GetDlgItem(dialog, Item::kPeakSlider), WM_KEYDOWN, VK_RIGHT, 0);
            EXPECT_EQ(TextOf(dialog, Item::kPeakHeight), L"2.4");
            // Dragging the thumb writes the field as it goes: position 150 is 15 s.
            HWND window = GetDlgItem(dialog, Item::kWindowSlider);
            Rect track;
            GetClientRect(window, &track);
            SendMessage(window, WM_LBUTTONDOWN, 0, MAKELPARAM(6, 4));
            EXPECT_EQ(TextOf(dialog, Item::kWindow), L"0.1");
            for (int x = 6; x < track.right && slider(Item::kWindowSlider) != 150; ++x)
                SendMessage(window, WM_MOUSEMOVE, 0, MAKELPARAM(static_cast<unsigned>(x), 4));
            EXPECT_EQ(slider(Item::kWindowSlider), 150);
            EXPECT_EQ(TextOf(dialog, Item::kWindow), L"15");
            SendMessage(window, WM_LBUTTONUP, 0, 0);
            EXPECT_EQ(TextOf(dialog, Item::kWindow), L"15");
            SendMessage(window, WM_KEYDOWN, VK_END, 0);
            // The arrows step the peak height by 0.05 and stop at 0.05 and 9.
            HWND spin = GetDlgItem(dialog, Item::kPeakSpin);
            const LRESULT rest = SendMessage(spin, UDM_GETPOS32, 0, 0);
            const LPARAM up = MAKELPARAM(2, 1), down = MAKELPARAM(2, 100);
            Type(dialog, Item::kPeakHeight, L"8.98");
            SendMessage(spin, WM_LBUTTONDOWN, 0, up);
            SendMessage(spin, WM_LBUTTONDOWN, 0, up);
            EXPECT_EQ(TextOf(dialog, Item::kPeakHeight), L"9");
            Type(dialog, Item::kPeakHeight, L"0.07");
            SendMessage(spin, WM_LBUTTONDOWN, 0, down);
            EXPECT_EQ(TextOf(dialog, Item::kPeakHeight), L"0.05");
            // The dialog takes each step over: the up-down itself stays where it was.
            EXPECT_EQ(SendMessage(spin, UDM_GETPOS32, 0, 0), rest);
            Type(dialog, Item::kQRSWidth, L"120");
            Click(dialog, IDOK);
        } else if (runs == 2) {
            // An invalid window keeps the dialog open with the warning; Cancel then takes nothing.
            EXPECT_EQ(TextOf(dialog, Item::kQRSWidth), L"120");
            Type(dialog, Item::kQRSWidth, L"300");
            Type(dialog, Item::kWindow, L"50");
            Click(dialog, IDOK);
            EXPECT_TRUE(warned);
            EXPECT_TRUE(Shown(dialog, Item::kWindowMarker));
            EXPECT_TRUE(IsWindowVisible(dialog));
            Click(dialog, IDCANCEL);
        }
    });
    vx::host::ChildHostOptions options;
    options.settingsDialog = [&](ISettingsEditor& editor) {
        EXPECT_EQ(editor.SelectSpecies(8), S_OK);
        Click(settings, Item::kAdvanced);
        Click(settings, Item::kAdvanced);
        return 1;
    };
    HostAndDocument hd(Mitdb100(30), options);
    EXPECT_EQ(hd.Command(kCmdSettings), S_OK);
    EXPECT_EQ(runs, 2);
    const Settings& s = hd.doc->GetSettings();
    EXPECT_EQ(s.mSpecies, 8u);
    EXPECT_DOUBLE_EQ(s.mLevellingWindow, 20);
    EXPECT_DOUBLE_EQ(s.mMinPeakHeight, 0.05);
    EXPECT_DOUBLE_EQ(s.mQRSWidth, 0.12);
}

// Settings that detect the beats again ask before the user's beat edits go, naming how many: Cancel
// keeps the edits and the settings as they were, OK lets the edits go with the new settings.
// Without edits, or with a change that keeps the beats, nothing is asked.
TEST_F(DocumentTest, SettingsThatDetectTheBeatsAgainAskBeforeTheBeatEditsGo)
{
    struct Case {
        const char* name;
        int edits; // beats the user added, then one removed
        const wchar_t* setting;
        const wchar_t* value;
        int answer; // of the question
        const wchar_t* asked; // what the question counts; null: none comes
        bool applied; // the new value is the document's
        std::size_t editsAfter;
    };
    const Case cases[] = {
        { "two edits, Cancel", 2, L"RRMin", L"0.7", 2, L"2 beat edits", false, 2 },
        { "two edits, OK", 2, L"RRMin", L"0.7", 1, L"2 beat edits", true, 0 },
        { "one edit, a new QRS width, OK", 1, L"QRSWidth", L"0.1", 1, L"1 beat edit", true, 0 },
        { "no edits", 0, L"RRMin", L"0.7", 2, nullptr, true, 0 },
        { "a spectrum change keeps the beats", 2, L"MaxFrequency", L"0.6", 2, nullptr, true, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::wstring> shown;
        bool armed = false;
        vx::host::ChildHostOptions options;
        options.messageBoxAnswer = c.answer;
        options.messageShown = [&](const std::wstring& text) { shown.push_back(text); };
        options.settingsDialog = [&](ISettingsEditor& editor) {
            if (armed) {
                EXPECT_EQ(editor.SetValue(c.setting, c.value, nullptr), S_OK);
            }
            return 1;
        };
        HostAndDocument hd(Mitdb100(120), options);
        hd.Command(kCmdAnalyse);
        UserEventData& marks = *hd.doc->GetData().GetUserEvents();
        for (int i = 0; i < c.edits; ++i) {
            const Position at { 1000 + 500 * i, 0 };
            marks.Add(&at, i == 1 ? 1 : 0);
        }
        Settings* before = nullptr;
        ASSERT_EQ(hd.doc->GetSettings().Clone(&before), S_OK);
        armed = true;
        EXPECT_EQ(hd.Command(kCmdSettings), S_OK);
        const std::size_t editsAfter = marks.Set(0).size() + marks.Set(1).size();
        EXPECT_EQ(editsAfter, c.editsAfter);
        EXPECT_EQ(hd.doc->GetSettings().Compare(before) != 0, c.applied);
        before->Release();
        if (!c.asked) {
            EXPECT_TRUE(shown.empty());
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown.front().rfind(L"The changed settings detect the beats again: ", 0), 0u);
        EXPECT_NE(shown.front().find(std::wstring(c.asked) + L" made by hand"), std::wstring::npos);
        EXPECT_NE(shown.front().find(L"Cancel to keep the edits"), std::wstring::npos);
    }
}

namespace {

// The names of the settings fields (but the analysed range) whose values differ in the least bit.
std::vector<std::wstring> Differing(const Settings& a, const Settings& b)
{
    std::vector<std::wstring> names;
    for (const SettingsField& f : SettingsFields()) {
        const bool same = f.kind == SettingsField::Kind::F64 ? a.*(f.f64) == b.*(f.f64)
            : f.kind == SettingsField::Kind::Position        ? true
                                                             : a.FieldText(f.name) == b.FieldText(f.name);
        if (!same)
            names.push_back(f.name);
    }
    return names;
}

} // namespace

// The dialog's fields show a value to a few digits. Confirmed without an edit, the dialog hands
// back the settings it was given, bit for bit: a box widened by Classify all Beats as Normal or
// values read from a session do not count as a change, so the user's beat edits stay and nothing
// is asked or analysed again. A value set by name changes that value alone (the detector's
// dialog reads all of its fields on OK).
TEST_F(DocumentTest, ASettingsDialogConfirmedWithoutAnEditKeepsEveryValueAndTheBeatEdits)
{
    // Every real value of the settings moved off the digits the dialog shows (the range of each
    // allows it; equal values stay equal, so pairs and bands keep their order).
    const auto offTheDigits = [](Settings& s) {
        s.mSpecies = 8; // Custom: the detector values are the user's own
        for (const SettingsField& f : SettingsFields())
            if (f.kind == SettingsField::Kind::F64)
                s.*(f.f64) = s.*(f.f64) * (1 + 3e-11) + 7e-13;
    };
    struct Case {
        const char* name;
        std::function<void(HostAndDocument&)> prepare;
        const wchar_t* setting; // set by name in the dialog; null: nothing is edited
        const wchar_t* value;
        uint32_t mask;
    };
    const Case cases[] = {
        { "the box of Classify all Beats as Normal", [](HostAndDocument& hd) { hd.Command(kCmdAllBeatsNormal); },
            nullptr, nullptr, 0 },
        { "values no field shows in full", [&](HostAndDocument& hd) { offTheDigits(hd.doc->GetSettings()); }, nullptr,
            nullptr, 0 },
        { "a spectrum value set by name", [&](HostAndDocument& hd) { offTheDigits(hd.doc->GetSettings()); },
            L"MaxFrequency", L"0.6", 3 },
        { "a detector value set by name", [&](HostAndDocument& hd) { offTheDigits(hd.doc->GetSettings()); },
            L"MinPeriod", L"0.35", 0x6FFFFFF },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::wstring> shown;
        bool armed = false;
        vx::host::ChildHostOptions options;
        options.messageBoxAnswer = 1; // the beat edits may go when the beats are detected again
        options.messageShown = [&](const std::wstring& text) { shown.push_back(text); };
        options.settingsDialog = [&](ISettingsEditor& editor) {
            if (armed && c.setting) {
                EXPECT_EQ(editor.SetValue(c.setting, c.value, nullptr), S_OK);
            }
            return 1;
        };
        HostAndDocument hd(Mitdb100(120), options);
        hd.Command(kCmdAnalyse);
        c.prepare(hd);
        const Position mark { 1000, 0 };
        hd.doc->GetData().GetUserEvents()->Add(&mark, 0);
        Settings* raw = nullptr;
        ASSERT_EQ(hd.doc->GetSettings().Clone(&raw), S_OK);
        const auto before = vx::com::Ref<Settings>::Adopt(raw);
        Settings expected;
        expected.CopyFields(*before.Get());
        if (c.setting) {
            ASSERT_TRUE(expected.SetField(c.setting, c.value, nullptr));
        }
        hd.doc->GetSettings().mDirty = false;
        hd.TakeUpdates();
        armed = true;
        EXPECT_EQ(hd.Command(kCmdSettings), S_OK);
        const Settings& after = hd.doc->GetSettings();
        EXPECT_EQ(after.Compare(before.Get()), c.mask);
        EXPECT_EQ(Differing(after, expected), std::vector<std::wstring>());
        EXPECT_EQ(after.mDirty, c.mask != 0);
        // Only a change that detects the beats again asks before the beat edits go.
        const bool redetected = c.mask > 0xFFFFFFu;
        EXPECT_EQ(shown.size(), redetected ? 1u : 0u);
        const UserEventData& marks = *hd.doc->GetData().GetUserEvents();
        EXPECT_EQ(marks.Set(0).size(), redetected ? 0u : 1u) << "the added beat stays unless asked";
        if (c.mask == 0) {
            EXPECT_TRUE(hd.TakeUpdates().empty()) << "nothing is analysed again";
        }
    }
}
