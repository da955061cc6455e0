#pragma once
// The desktop host's view frames: when a document asks for a view, the host finds the view class
// with that class id among the extension's class objects and opens a view of it in a frame
// window of its own, captioned with the view's title.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "com/Ref.h"
#include "host/caf/Documents.h"
#include "host/varnex/views/ViewSizes.h"
#include "ui/Geometry.h"

namespace varnex {

class ViewFrames {
public:
    // `classObjects`: the extension's registered class objects (not held; they outlive this).
    // `document` (may be null; held by the frames' sites) is the extension's document the views
    // show: what a site does not answer itself is asked of it. `hostDocument` (may be null; not
    // held) is the host document handed to the view classes as the views are made.
    explicit ViewFrames(
        std::vector<IUnknown*> classObjects, IUnknown* document = nullptr, IUnknown* hostDocument = nullptr);
    ~ViewFrames(); // closes every view and its frame
    ViewFrames(const ViewFrames&) = delete;
    ViewFrames& operator=(const ViewFrames&) = delete;

    // Opens a view of the class in a new frame and shows it; a view of the class already open
    // comes forward instead. E_INVALIDARG when no registered view class has the id; the class's
    // failure when it makes no view.
    HRESULT Open(DWORD classId);
    void CloseAll();
    // An update of the document (analysis changing or changed, with its change kind) for every
    // open view; then each view's refresh latch is reset, so the next change refreshes again.
    void DeliverUpdate(DWORD messageId, DWORD code);
    // A command for one view (Copy, Print); S_FALSE when the view has no handler for it.
    static HRESULT SendCommand(IDocView2* view, DWORD command);
    // The plot's picture as the view's Copy command (`copyCommand`) puts it on the clipboard: its
    // page gives it once it has drawn its data. Empty when none came within `waitMs`; `taken`
    // (when given) says whether the view took the command (a view that shows no plot does not).
    static std::string CopySvg(IDocView2* view, DWORD copyCommand, int waitMs = 2000, bool* taken = nullptr);
    // Waits until the page of every open plot view has drawn its data (at most `timeoutMs`): what
    // a script does next acts on what the plots show. The clipboard then holds the last plot's
    // picture. False when a plot gave none in time.
    bool AwaitPlotsDrawn(int timeoutMs);
    // The view whose frame the user made the active window last (or which opened or came forward
    // last), or null: the one Copy and Print act on.
    IDocView2* LastView() const;
    // Called when the user makes a view's frame the active window (none by default).
    void SetChoiceListener(std::function<void()> listener) { mChosen = std::move(listener); }
    // The main window the views belong to: a new frame opens beside it, or cascaded from it, on
    // its screen. Without one a frame opens where the window system puts it.
    void SetMainWindow(std::function<vx::ui::HWND()> mainWindow) { mMainWindow = std::move(mainWindow); }
    // Where each view class's frame size is kept when its frame closes, and read when one opens.
    // Without it sizes are neither kept nor read.
    void KeepSizesIn(std::filesystem::path file) { mSizes.emplace(std::move(file)); }
    // The place of a new frame of `size` (fitted to the work area): beside the main window on its
    // right, else on its left, else cascaded from its top-left corner; `opened` frames already
    // open step it down (beside) or down and right (cascaded), and it stays within the work area.
    static vx::ui::Rect PlaceFrame(
        const vx::ui::Rect& main, vx::ui::Size size, const vx::ui::Rect& workArea, int opened);
    // The host's Copy and Print for that view, as that view's family takes them: the
    // plot views copy with their own command (SetPlotCopyCommand) and print with 0x80010008, the
    // report view copies with 0x80010008 and prints with 0x8001000B. S_FALSE without a view.
    enum class MenuCommand { Copy, Print };
    HRESULT RunMenuCommand(MenuCommand command);
    void SetPlotCopyCommand(DWORD id) noexcept { mPlotCopy = id; }
    // The view's class name ("HRV Tachogram View"); empty when it has none.
    static std::wstring ClassNameOf(IDocView2* view);
    const std::vector<vx::com::Ref<caf::HostViewSite>>& Sites() const noexcept { return mSites; }
    // A screenshot of each view's frame in `folder`, named after the view's class; empty on
    // success, else what failed.
    std::string Screenshots(const std::string& folder) const;
    // One line per open view: its title and its window's size.
    std::wstring Describe() const;

    // Tells every open view of an event of the document (an analysis that changed).
    void Notify(DWORD eventId, ULONGLONG value);
    // The frame window of that view; null when none.
    vx::ui::HWND ActiveFrame() const;
    // Sends a message to the active view; S_FALSE when no view took it, E_FAIL without a view.
    HRESULT SendToActiveView(DWORD messageId);
    // Asks the active view for the state and text of a command; false without a view or when the
    // view has no say on it.
    bool EnableOnActiveView(DWORD commandId, bool& enabled, std::wstring& text);

private:
    // The open views, held.
    std::vector<vx::com::Ref<IDocView2>> HeldViews() const;
    // A message to a view's handler: its answer, or E_FAIL when the view handles no messages.
    static HRESULT SendMessageTo(IDocView2* view, DWORD messageId, DWORD code);
    // The site becomes the last of the list: the one Copy and Print act on.
    void BringToEnd(const caf::HostViewSite* site);
    // Sizes and places a new frame before it shows.
    void PlaceNewFrame(vx::ui::HWND frame, const std::wstring& viewClass) const;
    // Keeps the size of a site's frame for its view class.
    void KeepSizeOf(const caf::HostViewSite* site) const;

    std::vector<IUnknown*> mClassObjects;
    IUnknown* mDocument; // not held
    IUnknown* mHostDocument; // not held
    DWORD mPlotCopy = 0;
    std::function<void()> mChosen;
    std::function<vx::ui::HWND()> mMainWindow;
    std::optional<ViewSizes> mSizes;
    std::map<const caf::HostViewSite*, std::wstring> mClassNames; // the view class each frame shows
    std::vector<vx::com::Ref<caf::HostViewSite>> mSites;
    std::map<const caf::HostViewSite*, DWORD> mClassIds; // the view class each site was opened with
};

} // namespace varnex
