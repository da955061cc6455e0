/*
 * Loads an extension library, lets it register its class objects with the framework, and lists
 * what it registered as text. HostFramework first gets the framework's class object and, for the
 * Host source, registers it in the class table. Extension::Load opens the library and runs its
 * attach entry. RegisteredExtension then owns the Extension, so that the registrations are
 * released before the library closes. ListClasses runs these steps in that order, then walks
 * caf::Registrations() and describes each kind by asking its object through the framework
 * interfaces.
 */
#include "host/varnex/startup/ExtensionLoader.h"

#include <dlfcn.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "com/ClassObjects.h"
#include "foundation/String.h"
#include "foundation/Utf.h"
#include "foundation/base/MakeRef.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "host/caf/CafHost.h"
#include "host/varnex/startup/Messages.h"
#include "hostframework/interfaces/FrameworkIds.h"
#include "hostframework/interfaces/MessageClassInterfaces.h"
#include "res/Resource.h"

namespace varnex {
namespace {

constexpr DWORD kProcessAttach = 1;
constexpr DWORD kProcessDetach = 0;

// Writes 0x and eight uppercase hex digits, so 0x1234 gives "0x00001234"; those ten characters and
// the terminator fit the buffer.
std::string Hex(DWORD value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// "class 0x00010001 {GUID}": the class id and the GUID its type index stands for.
std::string DescribeClassObject(IUnknown* object, IUnknown* framework)
{
    // Only an object that answers ICAFClassObject with a class id gets a number.
    const auto classObject = vx::com::Query<ICAFClassObject>(object);
    DWORD id = 0;
    if (!classObject || FAILED(classObject->GetClassId(&id)))
        return "class (no class id)";
    std::string line = "class " + Hex(id);
    if (const auto types = vx::com::Query<ITypeIdRegistry>(framework)) {
        GUID guid;
        // The type index is the id's upper 16 bits, so class 0x00010001 looks up index 1; without
        // a registry or a known index the line keeps only the hex id.
        if (SUCCEEDED(types->GetTypeGuid(WORD(id >> 16), &guid))) {
            line += ' ';
            line += vx::com::GuidToString(guid);
        }
    }
    return line;
}

std::string Utf8Of(const KEL::String& text)
{
    const std::wstring wide = text.ToWString();
    return KEL::Utf16ToUtf8(wide.c_str(), wide.size());
}

// Keeps the lines a message class writes to describe its message.
class DescriptionLines final : public SimpleUnknownImp1<IMessageLineSink, 1> {
public:
    HRESULT WriteLine(IKELString* line, std::uintptr_t) override
    {
        KEL::String text;
        // A null line is still kept, as an empty string, so each call adds exactly one line.
        if (line) {
            line->AddRef();
            text.AssignRep(line);
        }
        lines.push_back(Utf8Of(text));
        return S_OK;
    }
    std::vector<std::string> lines;
};

// A named message, asked of its class object: "message-class 0xID NAME group GROUP", then the
// lines the object describes the message with (name, description, parameters), indented. An
// object that does not answer as a named message's class is listed as "message-class".
std::string DescribeMessageClass(IUnknown* object)
{
    const auto messageClass = vx::com::Query<IMsgIdMessageClassObject>(object);
    if (!messageClass)
        return "message-class";
    DWORD id = 0;
    KEL::String name, group;
    std::string text = "message-class";
    if (SUCCEEDED(messageClass->GetMessageId(&id)))
        text += " " + Hex(id);
    if (SUCCEEDED(messageClass->GetName(&name)))
        text += " " + Utf8Of(name);
    if (SUCCEEDED(messageClass->GetGroup(&group)) && !group.ToWString().empty())
        text += " group " + Utf8Of(group);
    const auto lines = vx::com::MakeRef<DescriptionLines>();
    // The lines are added only when DescribeMessage succeeds, each one indented by two spaces
    // under the heading.
    if (SUCCEEDED(messageClass->DescribeMessage(lines.Get(), 0)))
        for (const std::string& line : lines->lines)
            text += "\n  " + line;
    return text;
}

} // namespace

Extension::Extension(void* library, DllMainFn entry, RegisterFn registerClassObjects)
    : mLibrary(library)
    , mEntry(entry)
    , mRegister(registerClassObjects)
{
}

std::unique_ptr<Extension> Extension::Load(const std::string& path, std::string& error)
{
    // RTLD_NOW binds every symbol while opening, so an unresolved dependency fails here with
    // dlerror's reason rather than at a later call; RTLD_LOCAL keeps the library's symbols out of
    // other libraries' lookups.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = dlerror();
        error = "cannot load " + path + ": " + (reason ? reason : "unknown reason");
        return nullptr;
    }
    // DllMain is optional and runs only when exported; DllRegisterClassObjects is required, and
    // without it the library is closed again before returning.
    auto entry = reinterpret_cast<DllMainFn>(dlsym(library, "DllMain"));
    auto registerFn = reinterpret_cast<RegisterFn>(dlsym(library, "DllRegisterClassObjects"));
    if (!registerFn) {
        error = path + " is not an extension: it has no DllRegisterClassObjects";
        dlclose(library);
        return nullptr;
    }
    std::unique_ptr<Extension> extension(new Extension(library, entry, registerFn));
    // The instance handle of a library is its module: the base its image is loaded at, by which
    // its resources are kept.
    if (entry)
        entry(vx::res::ModuleOf(reinterpret_cast<const void*>(registerFn)), kProcessAttach, nullptr);
    return extension;
}

Extension::~Extension()
{
    // Detach runs before dlclose, while the library's code is still loaded.
    if (mEntry)
        mEntry(mLibrary, kProcessDetach, nullptr);
    dlclose(mLibrary);
}

HRESULT Extension::RegisterClassObjects(IUnknown* framework)
{
    return mRegister(framework);
}

RegisteredExtension::~RegisteredExtension()
{
    // Releasing the registrations calls into objects the extension made, so it comes before the
    // Extension is destroyed and its library closed.
    caf::ReleaseRegistrations();
    mExtension.reset();
}

HostFramework::HostFramework(FrameworkSource source)
{
    void* out = nullptr;
    // On failure mObject stays null and Result() reports the error.
    mResult = DllGetClassObject(CLSID_CAFFrameWork, IUnknown::kIid, &out);
    if (FAILED(mResult))
        return;
    mObject = vx::com::Ref<IUnknown>::Adopt(static_cast<IUnknown*>(out));
    // Only the Host source registers the object, and mResult then becomes the registration's
    // outcome; mCookie stays 0 when nothing was registered, so the destructor revokes only a
    // registration that exists.
    if (source == FrameworkSource::Host)
        mResult = CoRegisterClassObject(
            CLSID_CAFFrameWork, mObject.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &mCookie);
}

HostFramework::~HostFramework()
{
    if (mCookie)
        CoRevokeClassObject(mCookie);
}

int ListClasses(const std::string& extensionPath, FrameworkSource source, std::ostream& out, std::ostream& err)
{
    // The framework is made first, so it is destroyed last: the extension is shut down and
    // unloaded before the framework's class-table registration is revoked.
    HostFramework framework(source);
    if (FAILED(framework.Result())) {
        err << "varnex: the framework is not available (" << Hex(DWORD(framework.Result())) << ")\n";
        return 1;
    }
    std::string error;
    std::unique_ptr<Extension> loaded = Extension::Load(extensionPath, error);
    if (!loaded) {
        WriteMessage(err, error);
        return 1;
    }
    // Shuts down as the host does: lets go of the class objects, then unloads the extension.
    const RegisteredExtension extension(std::move(loaded));
    const HRESULT hr = extension->RegisterClassObjects(framework.Object());
    // The result is written even when it failed, and whatever was registered before the failure is
    // still listed; only a failing result gives exit code 1.
    out << "DllRegisterClassObjects " << Hex(DWORD(hr)) << "\n";
    for (const caf::Registration& r : caf::Registrations()) {
        switch (r.kind) {
        case caf::Registration::Kind::ClassObject:
            out << DescribeClassObject(r.object, framework.Object()) << "\n";
            break;
        case caf::Registration::Kind::MessageClass:
            out << DescribeMessageClass(r.object) << "\n";
            break;
        case caf::Registration::Kind::UnitTest:
            out << "unit-test\n";
            break;
        }
    }
    return FAILED(hr) ? 1 : 0;
}

} // namespace varnex
