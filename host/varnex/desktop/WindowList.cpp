// The list of the process's main windows over the extension loaded once: opening, raising, closing them.
#include "host/varnex/desktop/MainWindow.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "foundation/Utf.h"
#include "foundation/base/MakeRef.h"
#include "host/caf/Documents.h"
#include "host/caf/PlotStateRegistrar.h"
#include "host/childdoc/ChildDataPadHost.h"
#include "host/recording/Import.h"
#include "host/varnex/desktop/Help.h"
#include "host/varnex/desktop/MessageBoxes.h"
#include "host/varnex/desktop/OpenCommand.h"
#include "host/varnex/session/SessionFile.h"
#include "host/varnex/startup/ExtensionLoader.h"
#include "host/varnex/startup/Messages.h"
#include "hostframework/interfaces/DocViewInterfaces.h"
#include "hostframework/interfaces/FrameworkIds.h"
#include "ui/EventLoop.h"
#include "ui/Menu.h"
#include "ui/MessageQueue.h"
#include "ui/Timer.h"
#include "ui/Window.h"
#include "ui/gtk/GtkBackend.h"

namespace varnex::desktop {

namespace {

std::string DefaultExtensionPath()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("libhrv.so") : (self.parent_path() / "libhrv.so").string();
}

} // namespace

// The framework and the extension, loaded once for every window of the process, with the class
// objects it registered. They go in the order the extension needs: its event-draw classes let go
// of its objects, the registrations are released, the library is unloaded, and the framework goes
// last. Every host document (holding its data children) has gone before.
class LoadedExtension {
public:
    LoadedExtension() = default;
    ~LoadedExtension()
    {
        eventDraw.reset();
        exportTypes.clear();
        if (extension) {
            caf::ReleaseRegistrations();
            extension.reset();
        }
    }
    LoadedExtension(const LoadedExtension&) = delete;
    LoadedExtension& operator=(const LoadedExtension&) = delete;

    std::unique_ptr<HostFramework> framework;
    std::unique_ptr<Extension> extension;
    std::vector<IUnknown*> classObjects; // registered by the extension; not held
    // The extension's event-draw classes, which draw the beats on the charts.
    std::unique_ptr<vx::eventdraw::EventDrawClasses> eventDraw;
    // The host's menu commands the extension's document classes registered.
    std::vector<caf::RegisteredCommand> commands;
    // The file types it registered with the save-as machinery: File > Export.
    std::vector<SaveAsType> exportTypes;
};

namespace {

// The recording and the host document over it: its dialogs and message boxes are the user's.
// False with the reason on `err`.
bool OpenRecording(
    Session& session, std::unique_ptr<vx::host::ChildHostDocument>& host, const std::string& record, std::ostream& err)
{
    try {
        session.recording = std::make_shared<vx::host::Recording>(vx::host::ImportFile(record));
    } catch (const std::exception& e) {
        return Fail(err, e.what()) == 0;
    }
    if (session.recording->RecordCount() == 0 || session.recording->ChannelCount() == 0)
        return Fail(err, record + " holds no signal") == 0;
    vx::host::ChildHostOptions hostOptions = DesktopHostOptions();
    vx::host::InstallDesktopHelp();
    host = std::make_unique<vx::host::ChildHostDocument>(session.recording, hostOptions);
    session.host = host.get();
    return true;
}

// Loads the extension and lets it register: its message boxes become real ones, and its document
// classes insert their menu commands. False with the reason on `err`.
bool LoadExtension(LoadedExtension& loaded, const std::string& path, std::ostream& err)
{
    loaded.framework = std::make_unique<HostFramework>(FrameworkSource::Host);
    if (FAILED(loaded.framework->Result()))
        return Fail(err, "the framework is not available (" + Hex(loaded.framework->Result()) + ")") == 0;
    std::string error;
    loaded.extension = Extension::Load(path.empty() ? DefaultExtensionPath() : path, error);
    if (!loaded.extension)
        return Fail(err, error) == 0;
    const HRESULT registered = loaded.extension->RegisterClassObjects(loaded.framework->Object());
    if (FAILED(registered))
        return Fail(err, "the extension refused to register (" + Hex(registered) + ")") == 0;
    caf::SetMessageBoxHandler(DesktopMessageBoxes([] { return ui::GetApplication().mainWindow; }));

    for (const caf::Registration& r : caf::Registrations())
        if (r.kind == caf::Registration::Kind::ClassObject)
            loaded.classObjects.push_back(r.object);
    loaded.eventDraw = std::make_unique<vx::eventdraw::EventDrawClasses>();
    loaded.eventDraw->AddAll(loaded.classObjects);
    loaded.exportTypes = SaveAsTypes(loaded.classObjects);
    // Document classes insert their menu commands when the host builds its menus.
    for (IUnknown* c : loaded.classObjects)
        if (const auto documentClass = Query<ICustomDocClass>(c)) {
            const HRESULT inserted = documentClass->RegisterCommands(Query<ICAFCommandHandler>(c).Get(), 0);
            if (FAILED(inserted))
                err << "varnex open: a document class gave no menu commands (" << Hex(inserted) << ")\n";
        }
    loaded.commands = caf::RegisteredCommands();
    return true;
}

// The extension's enumerators and calculation classes become those of a window's host document.
// False with the reason on `err`.
bool ServeExtension(Session& session, const LoadedExtension& loaded, std::ostream& err)
{
    session.eventDraw = loaded.eventDraw.get();
    try {
        session.host->RegisterEnumerators(loaded.classObjects);
        session.host->RegisterCalculationClasses(
            loaded.classObjects, Query<ITypeIdRegistry>(loaded.framework->Object()).Get());
    } catch (const std::exception& e) {
        return Fail(err, std::string("the extension's enumerators cannot be used: ") + e.what()) == 0;
    }
    return true;
}

// The type index the framework gives a class id; 0 when it has none.
WORD TypeIndex(IUnknown* framework, const GUID& id)
{
    WORD index = 0;
    if (const auto types = Query<ITypeIdRegistry>(framework))
        types->GetTypeIndex(id, &index);
    return index;
}

// The extension's HRV document of the recording, opened by a host document of the recording
// through the document class that put an "HRV" menu on the bar, and attached to the host
// document. The document is let go of when this goes: detached from the host, then released
// with the host documents that hold it.
class OpenedDocument {
public:
    OpenedDocument() = default;
    ~OpenedDocument()
    {
        if (mHost)
            mHost->Detach();
        if (mObject)
            mObject->DetachChildren();
        mCommands.Reset();
        mRecording.Reset();
        mHostObject.Reset();
    }
    OpenedDocument(const OpenedDocument&) = delete;
    OpenedDocument& operator=(const OpenedDocument&) = delete;

    // False with the reason on `err`.
    bool Open(Session& session, const LoadedExtension& loaded, std::ostream& err)
    {
        const auto hrvItem = std::find_if(loaded.commands.begin(), loaded.commands.end(),
            [](const caf::RegisteredCommand& c) { return c.path.rfind(L"HRV|", 0) == 0; });
        if (hrvItem == loaded.commands.end())
            return Fail(err, "the extension offers no HRV menu") == 0;
        const auto hostObject = vx::com::MakeRef<vx::host::ChildHostDocumentObject>(*session.host);
        mHostObject = vx::com::Ref<IUnknown>(static_cast<IDataPadSource*>(hostObject.Get()));
        mRecording = vx::com::MakeRef<caf::HostDocument>(session.title, mHostObject.Get());
        session.hostDocument = mHostObject.Get();
        HRESULT hr = E_FAIL;
        mDocument = mRecording->OpenDocument(hrvItem->classGuid, 0, &hr);
        mCommands = Query<ICAFCommandHandler>(mDocument);
        session.commands = mCommands.Get();
        const WORD typeIndex = TypeIndex(loaded.framework->Object(), hrvItem->classGuid);
        if (!mDocument || !mCommands)
            return Fail(err, "the extension cannot open an HRV document (" + Hex(hr) + ")") == 0;
        hostObject->AttachChild(DWORD(typeIndex) << 16, mDocument);
        session.host->Attach(mDocument);
        mHost = session.host;
        mObject = hostObject.Get(); // kept alive by mHostObject
        return true;
    }

    ICustomDocument2* Document() const noexcept { return mDocument; }
    caf::HostDocument* Recording() const noexcept { return mRecording.Get(); }

private:
    vx::com::Ref<IUnknown> mHostObject;
    Ref<caf::HostDocument> mRecording;
    ICustomDocument2* mDocument = nullptr; // held by the host document
    vx::com::Ref<ICAFCommandHandler> mCommands;
    vx::host::ChildHostDocument* mHost = nullptr; // set once the document is attached
    vx::host::ChildHostDocumentObject* mObject = nullptr;
};

// The analysis kept with the recording (its session file), or a new one; the keeper of the
// session file for File > Save and the question on closing.
void OpenAnalysis(Session& session, const OpenedDocument& opened, const std::string& record, std::ostream& err)
{
    std::optional<vx::host::SessionContent> content;
    std::optional<KeptSession> kept;
    const std::string sessionPath = vx::host::SessionPathFor(record);
    try {
        content = ReadSessionFile(sessionPath, vx::host::SessionSizeLimit(*session.recording));
    } catch (const vx::host::SessionError& e) {
        kept = KeptSession { KeptSession::Why::Unreadable, e.what() };
        WriteMessage(err,
            "the session file " + sessionPath + " cannot be read (" + e.what()
                + "); it is left as it is and the recording opens with the default settings",
            "varnex open: ");
    }
    std::string unusable;
    if (OpenWithSession(*session.host, opened.Document(), static_cast<ISubject*>(opened.Recording()),
            content ? &*content : nullptr, sessionPath, err, &unusable))
        WriteMessage(err, "using the session file " + sessionPath, "varnex open: ");
    else if (!unusable.empty())
        kept = KeptSession { KeptSession::Why::Unusable, unusable };
    session.keeper = std::make_unique<SessionKeeper>(*session.host, sessionPath, kept, err);
}

// The views the document asks for, each in a frame of its own, hooked to the host document
// while they are open; unhooked before they close.
class DocumentViews {
public:
    DocumentViews(Session& session, const LoadedExtension& loaded, const OpenedDocument& opened)
        : mSession(session)
        , mFrames(loaded.classObjects, opened.Document(), static_cast<IHostDocumentData*>(opened.Recording()))
    {
        session.host->options.openView = [this](DWORD classId) {
            // A view that opens is what Print and Copy act on.
            mSession.chartChosen = false;
            return mFrames.Open(classId);
        };
        session.views = &mFrames;
        // A view's frame the user activates is what Print and Copy act on.
        mFrames.SetChoiceListener([this] { mSession.chartChosen = false; });
        // Views open beside their main window, each class at the size its frame closed with last.
        mFrames.SetMainWindow([this] { return mSession.frame; });
        if (const auto sizes = ViewSizes::UserFile(); !sizes.empty())
            mFrames.KeepSizesIn(sizes);
        mFrames.SetPlotCopyCommand(
            DWORD(TypeIndex(loaded.framework->Object(), vx::com::MakeGuid("{62B62191-A1AD-4304-A362-A926FFAF0819}")))
            << 16);
    }
    ~DocumentViews()
    {
        mSession.host->options.openView = nullptr;
        mSession.host->options.updated = nullptr;
        mSession.views = nullptr;
    }
    DocumentViews(const DocumentViews&) = delete;
    DocumentViews& operator=(const DocumentViews&) = delete;

    ViewFrames& Frames() noexcept { return mFrames; }

private:
    Session& mSession;
    ViewFrames mFrames;
};

} // namespace

// A window of the process: its record with the host document over it, the HRV document, its
// views and its frame. They go in that order backwards: the frame (with the chart), the views,
// the HRV document, the host document (holding the document's data children), the session.
struct MainWindow {
    Session session;
    std::unique_ptr<vx::host::ChildHostDocument> host;
    // Where the window's plots keep their state (scale ranges, legend places): the window's
    // session file holds those of its own plots alone.
    Ref<caf::PlotStateRegistrar> plotStates = vx::com::MakeRef<caf::PlotStateRegistrar>();
    std::unique_ptr<OpenedDocument> opened;
    std::unique_ptr<DocumentViews> views;
    std::unique_ptr<MainFrame> frame;

    MainWindow() = default;
    ~MainWindow()
    {
        frame.reset();
        views.reset();
        opened.reset();
        if (host)
            ForgetPlotStates(*host);
        host.reset();
        plotStates.Reset();
    }
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
};

MainWindows::MainWindows(std::string extension)
    : mExtension(std::move(extension))
    , mLoaded(std::make_unique<LoadedExtension>())
{
    mIdle = ui::AddIdleHandler([this] { Reap(); });
    // A print ends for the window that started it.
    ui::SetPrintOutcomeListener([this](const ui::PrintOutcome& outcome) {
        for (Session* s : Open())
            PrintEnded(*s, outcome);
    });
}

MainWindows::~MainWindows()
{
    if (mListenTimer)
        ui::KillTimer(nullptr, mListenTimer);
    ui::SetPrintOutcomeListener({});
    ui::RemoveIdleHandler(mIdle);
    mEnding = true;
    CloseAll();
    mWindows.clear();
    mLoaded.reset();
}

std::vector<Session*> MainWindows::Open() const
{
    std::vector<Session*> open;
    for (const auto& w : mWindows)
        if (!w->session.closed && w->session.frame)
            open.push_back(&w->session);
    return open;
}

ui::Point MainWindows::NextPlace() const
{
    const std::vector<Session*> open = Open();
    if (open.empty())
        return { kFirstFrameAt, kFirstFrameAt };
    ui::Rect last;
    ui::GetWindowRect(open.back()->frame, &last);
    ui::Point place { last.left + kFrameStep, last.top + kFrameStep };
    // Back to the first place when the window would leave the screen.
    ui::Monitor monitor;
    if (ui::GetMonitorInfo(ui::MonitorFromWindow(open.back()->frame, ui::MONITOR_DEFAULTTONEAREST), &monitor)
        && (place.x + kFrameWidth > monitor.workArea.right || place.y + kFrameHeight > monitor.workArea.bottom))
        place = { monitor.workArea.left + kFirstFrameAt, monitor.workArea.top + kFirstFrameAt };
    return place;
}

Session* MainWindows::OpenWindow(const std::string& record, std::ostream& err)
{
    const Busy busy(this);
    auto window = std::make_unique<MainWindow>();
    Session& session = window->session;
    session.windows = this;
    session.title = std::filesystem::path(KEL::Utf8ToWide(record)).stem().wstring();
    session.extension = mExtension;
    session.extensionLibrary = mExtension.empty() ? DefaultExtensionPath() : mExtension;
    session.record = record;
    // A long recording (a day of data) with a kept analysis takes a while: the user sees each step.
    const bool loaded = mLoaded->extension != nullptr;
    auto progress = std::make_unique<LoadProgress>(session.title, loaded ? 3 : 4);
    progress->Step(L"reading the recording");
    if (!OpenRecording(session, window->host, record, err))
        return nullptr;
    KeepPlotStatesIn(*window->host, window->plotStates.Get());
    if (!loaded) {
        progress->Step(L"loading the HRV extension");
        if (!LoadExtension(*mLoaded, mExtension, err))
            return nullptr;
    }
    if (!ServeExtension(session, *mLoaded, err))
        return nullptr;
    session.exportTypes = &mLoaded->exportTypes;
    window->opened = std::make_unique<OpenedDocument>();
    if (!window->opened->Open(session, *mLoaded, err))
        return nullptr;
    progress->Step(L"opening the analysis kept with the recording");
    OpenAnalysis(session, *window->opened, record, err);
    progress->Step(L"drawing the recording");
    window->views = std::make_unique<DocumentViews>(session, *mLoaded, *window->opened);
    window->frame = std::make_unique<MainFrame>(session);
    if (!window->frame->Build(mLoaded->commands, NextPlace(), err))
        return nullptr;
    progress.reset();
    MainFrame& frame = *window->frame;
    mWindows.push_back(std::move(window));
    ListWindows();
    frame.Show();
    return &session;
}

void MainWindows::OpenAnother(Session& from)
{
    const std::optional<std::string> chosen = ChooseRecording(from.frame, from.record);
    if (!chosen)
        return;
    // A record open already comes forward: two windows of one record would save over each
    // other's session file.
    const std::vector<Session*> open = Open();
    for (std::size_t i = 0; i < open.size(); ++i) {
        std::error_code ec;
        if (std::filesystem::equivalent(open[i]->record, *chosen, ec) && !ec) {
            Raise(i);
            return;
        }
    }
    std::ostringstream said;
    const Session* opened = OpenWindow(*chosen, said);
    // What the opening said (the session file it used or left alone) goes where the first
    // window's goes; what kept it from opening goes to the user too.
    std::cerr << said.str();
    if (opened || !from.frame)
        return;
    std::string reason = said.str();
    while (!reason.empty() && reason.back() == '\n')
        reason.pop_back();
    reason = reason.substr(reason.rfind('\n') == std::string::npos ? 0 : reason.rfind('\n') + 1);
    const std::string prefix = "varnex open: ";
    if (reason.rfind(prefix, 0) == 0)
        reason.erase(0, prefix.size());
    ui::MessageBox(from.frame, L"Varnex cannot open " + KEL::Utf8ToWide(*chosen) + L": " + KEL::Utf8ToWide(reason),
        L"Open Recording", ui::MB_OK | ui::MB_ICONERROR);
}

void MainWindows::Quit()
{
    const Busy busy(this);
    // Each window with unsaved changes comes forward and asks; the question may take a while, in
    // which the user may close a window.
    for (Session* s : Open()) {
        if (s->closed || !s->frame || !s->keeper || !s->keeper->NeedsSave())
            continue;
        ui::SetForegroundWindow(s->frame);
        if (!s->keeper->MayClose(s->frame, s->title))
            return;
    }
    CloseAll();
}

void MainWindows::CloseAll()
{
    const Busy busy(this);
    for (Session* s : Open())
        if (s->frame)
            ui::DestroyWindow(s->frame);
}

void MainWindows::Raise(std::size_t index)
{
    const std::vector<Session*> open = Open();
    if (index >= open.size())
        return;
    // Print acts on the chart of the window chosen.
    open[index]->chartChosen = true;
    ui::SetForegroundWindow(open[index]->frame);
}

void MainWindows::Closed(Session& s)
{
    s.closed = true;
    if (ui::GetApplication().mainWindow == s.frame) {
        const std::vector<Session*> open = Open();
        ui::GetApplication().mainWindow = open.empty() ? nullptr : open.back()->frame;
    }
    s.frame = nullptr;
    s.status = nullptr;
    ListWindows();
    if (Open().empty() && !mEnding)
        ui::PostQuitMessage(0);
}

void MainWindows::ListWindows()
{
    const std::vector<Session*> open = Open();
    for (Session* s : open) {
        if (!s->windowMenu)
            continue;
        while (ui::GetMenuItemCount(s->windowMenu) > 0)
            ui::DeleteMenu(s->windowMenu, 0, ui::MF_BYPOSITION);
        for (std::size_t i = 0; i < open.size() && kFirstWindow + i <= kLastWindow; ++i)
            ui::AppendMenu(s->windowMenu, ui::MF_STRING | (open[i] == s ? ui::MF_CHECKED : 0u),
                kFirstWindow + static_cast<UINT>(i), L"&" + std::to_wstring(i + 1) + L" " + open[i]->title);
        ui::DrawMenuBar(s->frame);
    }
}

void MainWindows::Reap()
{
    if (mBusy > 0)
        return;
    std::vector<std::unique_ptr<MainWindow>> closed;
    for (auto& w : mWindows)
        if (w->session.closed)
            closed.push_back(std::move(w));
    std::erase(mWindows, nullptr);
    closed.clear();
}

void MainWindows::Listen()
{
    mListenTimer = ui::SetTimer(nullptr, 0, kListenPeriod, [this](HWND, UINT, ui::UINT_PTR, DWORD) {
        const Busy busy(this);
        if (!mListenTimer || AnswerRequests(mPending, *this))
            return;
        ui::KillTimer(nullptr, mListenTimer);
        mListenTimer = 0;
        CloseAll();
    });
}

} // namespace varnex::desktop
