#pragma once
// The detector settings of the "Custom" species preset (template 500): window, noise, minimum
// peak height, typical QRS width, minimum period and low-pass cut-off, with a live preview of the
// beats the detector finds with them.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "com/Ref.h"
#include "hrv/core/HRVInterfaces.h"
#include "hrv/core/Settings.h"
#include "hrv_ui/DialogFields.h"
#include "hrv_ui/HRVDialogBase.h"

namespace HRV {

// A slider that also tells a target window while its thumb is dragged: WM_NOTIFY with the
// slider's id and the code kTrackCode, the header followed by the track position. Releasing the
// thumb ends the track (TB_ENDTRACK). Without a target it is the plain slider.
struct SliderTrack {
    HWND from;
    std::uintptr_t id;
    UINT code;
    int position;
};
class TJSlider;
class PreviewDetector;
class HRVPreviewPane;

// The detector settings, edited on the settings it is given. Over the placeholder item a preview
// shows the beats that the detector finds with the values in the fields over the user's
// selection, updated with every valid change.
class AdvancedSettingsDialog final : public HRVDialogBase {
public:
    // Entries (a settings name and its text in the stored unit) the dialog fills in once it is up
    // before pressing OK itself; without entries the user answers it.
    using Script = std::vector<std::pair<std::wstring, std::wstring>>;
    // The stretch the preview shows when the user has selected none: the data's first seconds.
    static constexpr double kDefaultPreviewSeconds = 10.0;

    // `unit`: the source channel's unit, in which the noise level is shown. Without a host (or
    // one that offers no previews) the dialog has no preview.
    AdvancedSettingsDialog(
        HWND parent, Settings& settings, std::wstring unit = {}, Script script = {}, IUnknown* host = nullptr);
    ~AdvancedSettingsDialog() override;
    // IDOK when the values were taken into the settings, IDCANCEL otherwise.
    vx::ui::INT_PTR Run();

    // Slider and field steps: a value v is floor(v / step + 1e-9) steps, so 0.3 s stays 3 steps of
    // 0.1 and 2.35 stays 23.
    static int Steps(double value, double step);

    // The preview (null without one).
    HRVPreviewPane* Preview() const { return mPreview.get(); }

private:
    void SetupWindow() override;
    bool CanClose() override;
    void Drive() override;
    bool OnCommand(int id, UINT code) override;
    vx::ui::INT_PTR OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    void TransferToControls();
    // Reads the six fields in order, stopping at the first invalid one; when all are valid and
    // `commit` is set the settings take them. Whether all six were valid.
    bool UpdatePreview(bool commit);
    void OnScroll(HWND control, WPARAM request);
    void FieldFromSlider(int slider, int field, double step);
    void OnSliderTrack(const SliderTrack& track);
    // The up-down's step of the peak height: 0.05 S.D. per step, kept within 0.05 .. 9.
    void OnPeakSpin(const vx::ui::NMUPDOWN& change);
    void SliderFromField(int field, int slider, double step);
    void CreatePreview();
    // The detector with these values over the preview's stretch, and the preview drawn again.
    void UpdateDetector(const Settings& values);

    Settings& mSettings;
    std::wstring mUnit;
    Script mScript;
    IUnknown* mHost;
    std::unique_ptr<PreviewDetector> mDetector;
    std::unique_ptr<HRVPreviewPane> mPreview;
    vx::com::Ref<IUnknown> mPreviewSource;
    bool mSetScales = false; // the preview's strips take the host's scales from this dialog's source
    std::int64_t mPreviewFirst = 0, mPreviewLast = 0;
    std::vector<DialogField> mFields; // window, noise, peak, QRS width, minimum period, low pass
    std::unique_ptr<TJSlider> mWindowSlider, mPeakSlider;
    bool mSetUp = false;
    bool mCoupling = false;
};

} // namespace HRV
