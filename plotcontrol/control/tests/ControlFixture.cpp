/*
 * Builds the shared pieces of the control tests. A global environment registers the host
 * framework's class object for the whole run. A Recorder observer copies each notification's
 * payload into a Notice, and FloatSource is a float series over a vector. HostObject hands out the
 * process-wide settings registrar. ControlTest's SetUp makes a visible parent window, builds a
 * control over the fixture's host object and attaches a Recorder. Create then creates the
 * control's window with a plot id unique in the process, Call drives a binding through the fake
 * web view and unwraps the reply, and TearDown detaches the recorder before destroying the
 * control.
 */
#include "plotcontrol/control/tests/ControlFixture.h"

#include <atomic>

#include "com/ClassObjects.h"
#include "host/caf/CafHost.h"
#include "hostframework/interfaces/FrameworkIds.h"
#include "hostframework/services/CafFrameWork.h"
#include "ui/Window.h"

namespace plottest {

using namespace KEL;

namespace {

// The framework registered under its class id for the whole run, as the host does at start, so the
// control finds the subject registry, the type ids and the settings registrar as in the product.
class RegisteredFramework final : public ::testing::Environment {
public:
    void SetUp() override
    {
        void* framework = nullptr;
        // The framework's class object comes straight from its DLL entry point and is then
        // registered so later lookups by class id find it.
        ASSERT_EQ(DllGetClassObject(CLSID_CAFFrameWork, IUnknown::kIid, &framework), S_OK);
        mFramework = static_cast<IUnknown*>(framework);
        CoRegisterClassObject(CLSID_CAFFrameWork, mFramework, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &mCookie);
    }
    void TearDown() override
    {
        // Registrations held by the framework are released before the class object is revoked and
        // the last reference dropped.
        caf::ReleaseRegistrations();
        CoRevokeClassObject(mCookie);
        mFramework->Release();
    }

private:
    DWORD mCookie = 0;
    IUnknown* mFramework = nullptr;
};

// The environment is added during static initialisation, before any test runs; gtest takes
// ownership of it.
[[maybe_unused]] ::testing::Environment* const kFramework
    = ::testing::AddGlobalTestEnvironment(new RegisteredFramework);

} // namespace

HRESULT Recorder::OnNotify(ISubject*, DWORD eventId, ULONGLONG, ULONGLONG value)
{
    Notice notice;
    // The low 16 bits are the kind and the high 16 the type half; value is a pointer to the kind's
    // payload, read according to the kind.
    notice.kind = eventId & 0xFFFF;
    notice.typeHalf = eventId >> 16;
    const auto values = [&](const double* v, std::int64_t n) { notice.values.assign(v, v + n); };
    switch (notice.kind) {
    case kVLinesDragged:
    case kBoxResized:
    case kZoomLevelChanged: {
        const auto& p = *reinterpret_cast<const EtchValuesNotice*>(value);
        notice.texts = { p.id.ToWString() };
        values(p.values, p.count);
        notice.count = p.count;
        break;
    }
    case kCompileMarkup:
        notice.flag = reinterpret_cast<const EtchCompileNotice*>(value)->success;
        break;
    case kBadPlotterProperty: {
        const auto& p = *reinterpret_cast<const EtchBadPropertyNotice*>(value);
        notice.texts
            = { p.plotter.ToWString(), p.property.ToWString(), p.expectedType.ToWString(), p.defaultValue.ToWString() };
        break;
    }
    case kSetSVG: {
        const auto& p = *reinterpret_cast<const EtchSvgNotice*>(value);
        notice.texts = { p.plotId.ToWString(), p.kind.ToWString(), p.svg.ToWString() };
        break;
    }
    case kXScalingChanged:
    case kYScalingChanged: {
        const auto& p = *reinterpret_cast<const EtchScalingNotice*>(value);
        notice.texts = { p.id.ToWString() };
        // Scaling payloads hold count + 1 values, so a count of 2 copies three values.
        values(p.values, p.count + 1);
        notice.count = p.count;
        notice.flag = p.autoScale;
        break;
    }
    case kMouseClick: {
        const auto& p = *reinterpret_cast<const EtchMouseClickNotice*>(value);
        notice.texts = { p.dataId.ToWString(), p.pointText.ToWString() };
        notice.flag = p.select;
        break;
    }
    case kRegionPosChanged: {
        const auto& p = *reinterpret_cast<const EtchRegionPosNotice*>(value);
        notice.texts = { p.regionId.ToWString() };
        notice.values = { p.xPercent, p.yPercent };
        break;
    }
    case kRegionTextChanged: {
        const auto& p = *reinterpret_cast<const EtchRegionTextNotice*>(value);
        notice.texts = { p.regionId.ToWString(), p.text.ToWString() };
        break;
    }
    // Kinds without a case are recorded with only their kind and type half.
    default:
        break;
    }
    // Every notification is recorded, including kinds not handled above.
    notices.push_back(std::move(notice));
    return S_OK;
}

HRESULT FloatSource::QueryInterface(REFIID iid, void** out)
{
    // A source made without labels refuses IEtchEnum, so the control sees only a plain float
    // enumerator.
    if (!mLabels && iid == IEtchEnum::kIid) {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    return SimpleUnknownImp2::QueryInterface(iid, out);
}

HRESULT FloatSource::Clone(IEnumFloatEx** out)
{
    *out = nullptr;
    return E_NOTIMPL;
}

HRESULT FloatSource::Skip(LONG count, LONG* skipped)
{
    const std::int64_t size = static_cast<std::int64_t>(mValues.size());
    // The target is clamped to [0, size]. For example, at position 1 of 3 values, Skip(5) stops at
    // 3, reports 2 skipped and returns S_FALSE. A negative count moves back, stopping at 0.
    const std::int64_t target = std::clamp<std::int64_t>(std::int64_t(mPosition) + count, 0, size);
    *skipped = static_cast<LONG>(target - mPosition);
    mPosition = static_cast<LONG>(target);
    return *skipped == count ? S_OK : S_FALSE;
}

HRESULT FloatSource::GetPosition(LONG* position)
{
    *position = mPosition;
    return S_OK;
}

HRESULT FloatSource::GetSampledFlag(WORD* flag)
{
    *flag = 0;
    return S_FALSE;
}

HRESULT FloatSource::Next(ULONG count, float* values, ULONG* fetched)
{
    ++nextCalls;
    // Every request's size is kept, so tests can check how the control reads in chunks.
    asked.push_back(count);
    ULONG n = 0;
    // Copies only what remains after the position and still answers S_OK when fewer values than
    // asked were fetched.
    while (n < count && std::size_t(mPosition) < mValues.size())
        values[n++] = mValues[mPosition++];
    *fetched = n;
    return S_OK;
}

HRESULT FloatSource::GetElementText(LONG index, String* text)
{
    *text = String(L"#" + std::to_wstring(index));
    return S_OK;
}

vx::com::Ref<IUnknown> HostRegistrar()
{
    vx::com::Ref<IUnknown> registrar;
    ISharedHostObject* shared = CAFFrameWork::GetSharedHostObject();
    // The message id puts the registrar's type index in the high half and kPlotYRange in the low
    // half. It is used only to name a receiver for the registrar's messages.
    const DWORD anyMessage = (DWORD(TypeIndexOf<&GUID_SettingsRegistrar>::Get()) << 16) | vx::hf::kPlotYRange;
    // Without a shared host object, or when it names no receiver, the returned Ref stays empty.
    if (shared)
        shared->GetMessageReceiver(anyMessage, L"", GUID_SettingsRegistrar, registrar.Put());
    return registrar;
}

HRESULT HostObject::QueryInterface(REFIID iid, void** out)
{
    *out = nullptr;
    // Message-handler queries go to the registrar, so the host object's message chain is the
    // registrar's.
    if (iid == IMessageHandler::kIid) {
        const auto registrar = HostRegistrar();
        return registrar ? registrar->QueryInterface(iid, out) : E_NOINTERFACE;
    }
    if (iid == IUnknown::kIid || iid == IRecordingDocument::kIid) {
        *out = static_cast<IRecordingDocument*>(this);
        // refs only counts; the object lives in the fixture and is never freed by Release.
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT HostObject::GetSettingsObject(IUnknown** out)
{
    *out = HostRegistrar().Detach();
    return *out ? S_OK : E_FAIL;
}

std::wstring UniquePlotId(const char* stem)
{
    // The counter is process-wide, so the stem "X" gives "X_1", then "X_2", and so on. Each byte
    // is widened as it is.
    static std::atomic<int> next { 1 };
    const std::string id = std::string(stem) + "_" + std::to_string(next++);
    return std::wstring(id.begin(), id.end());
}

void ControlTest::SetUp()
{
    // The static initialiser registers the window class only once per process, whichever test runs
    // first.
    static const bool registered = vx::ui::RegisterClass({ L"PlotControlTestParent", 0, &vx::ui::DefWindowProc });
    (void)registered;
    parent = vx::ui::CreateWindowEx(0, L"PlotControlTestParent", L"view",
        vx::ui::WS_OVERLAPPED | vx::ui::WS_CAPTION | vx::ui::WS_VISIBLE, 100, 100, 400, 300, nullptr, 0, nullptr);
    ASSERT_NE(parent, nullptr);
    // The control holds a reference on the host object while it lives, which takes its refs from 1
    // to 2.
    control = std::make_unique<EtchWvControl>(&host);
    recorder = new Recorder;
    ASSERT_EQ(control->Attach(recorder), S_OK);
}

void ControlTest::TearDown()
{
    // A test may already have reset the control, so detaching is skipped then.
    if (control)
        control->Detach(recorder);
    control.reset();
    recorder->Release();
    vx::ui::DestroyWindow(parent);
}

void ControlTest::Create(bool withPlotId)
{
    ASSERT_TRUE(control->Create(parent));
    if (withPlotId) {
        // The plot id is built from the current test's name plus the counter, so state the
        // registrar kept from earlier tests is never reused.
        plotId = UniquePlotId(::testing::UnitTest::GetInstance()->current_test_info()->name());
        control->SetPlotId(String(plotId));
    }
}

std::optional<nlohmann::json> ControlTest::Call(const std::string& name, const nlohmann::json& args)
{
    const std::string id = View().Call(name, args.dump());
    lastReply = View().ReplyTo(id);
    // A missing reply or a non-zero status (a rejected promise) gives nullopt; lastReply still
    // holds whatever came.
    if (!lastReply || lastReply->status != 0)
        return std::nullopt;
    const nlohmann::json reply = nlohmann::json::parse(lastReply->result);
    // A resolved reply must be an object with the single member "result".
    EXPECT_EQ(reply.size(), 1u) << lastReply->result;
    return reply.at("result");
}

const std::vector<std::string>& ControlTest::Evaluated() const
{
    // Only the most recently made view's scripts are returned, so a test with a second control
    // must look at that control's view itself.
    return engine.Last()->evaluated;
}

} // namespace plottest
