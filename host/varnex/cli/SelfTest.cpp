/*
 * Runs the unit tests an HRV extension registers, or lists their cases. It loads the extension,
 * has it register with the host framework, and gathers class objects and unit tests from the
 * registrations. It then builds one flat list of cases (test, index, name), narrows it to the
 * names given, and runs each case in turn. Setup failures return 2, any failed case returns 1, and
 * otherwise it returns 0.
 */
#include "host/varnex/cli/SelfTest.h"

#include <charconv>
#include <ctime>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>

#include "com/Ref.h"
#include "foundation/String.h"
#include "host/caf/CafHost.h"
#include "host/synthetic/SyntheticRecordings.h"
#include "host/varnex/startup/ExtensionLoader.h"
#include "host/varnex/startup/Messages.h"
#include "hostframework/interfaces/SelfTestInterfaces.h"

namespace varnex {
namespace {

std::string Text(IKELString* rep)
{
    KEL::String s;
    s.AssignRep(rep);
    return s.Utf8();
}

// Resolves the running executable through /proc/self/exe; for /opt/varnex/bin/varnex this gives
// /opt/varnex/bin/libhrv.so, and on error the bare name is handed to the loader.
std::string ExtensionBesideHost()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("libhrv.so") : (self.parent_path() / "libhrv.so").string();
}

// The test pointer is borrowed from the tests vector in SelfTest, which outlives every Case.
struct Case {
    IUnitTest* test;
    ULONG index;
    std::string name;
};

} // namespace

namespace {

const Option<SelfTestOptions> kSelfTestOptions[] = {
    { "--list", "", "name the cases instead of running them",
        [](SelfTestOptions& o, const std::string&, std::string&) {
            o.list = true;
            return true;
        } },
    { "--seed", "N", "repeat the random choices of an earlier run",
        [](SelfTestOptions& o, const std::string& value, std::string& error) {
            // from_chars must consume the whole word: "12x" stops early and is refused, "0" and
            // negatives fail the range test, and values past 2147483647 fail with an out-of-range
            // error.
            std::int32_t seed = 0;
            const auto r = std::from_chars(value.data(), value.data() + value.size(), seed);
            if (value.empty() || r.ec != std::errc() || r.ptr != value.data() + value.size() || seed <= 0) {
                error = "--seed takes a whole number from 1 to 2147483647, not '" + value + "'";
                return false;
            }
            o.seed = seed;
            return true;
        } },
    { "--extension", "FILE", "the HRV extension (default: libhrv.so beside varnex)",
        [](SelfTestOptions& o, const std::string& value, std::string&) {
            o.extension = value;
            return true;
        } },
    { "--verbose", "", "the libraries' diagnostic lines on the error stream\n(default: ~/.cache/varnex/varnex.log)",
        [](SelfTestOptions& o, const std::string&, std::string&) {
            o.verbose = true;
            return true;
        } },
};

// A case's or a test's name.
bool TakeName(SelfTestOptions& o, const std::string& word, std::string& error)
{
    // Any word starting with "--" that the table did not take arrives here and is refused; every
    // other word is kept as a case or test name.
    if (word.rfind("--", 0) == 0) {
        error = "unknown option " + word;
        return false;
    }
    o.names.push_back(word);
    return true;
}

} // namespace

OptionTable<SelfTestOptions> SelfTestOptionTable()
{
    return kSelfTestOptions;
}

bool ParseSelfTestArguments(const std::vector<std::string>& args, SelfTestOptions& options, std::string& error)
{
    return ParseOptions<SelfTestOptions>(args, kSelfTestOptions, TakeName, options, error);
}

int SelfTest(const SelfTestOptions& options, std::ostream& out, std::ostream& err)
{
    HostFramework framework(FrameworkSource::Host);
    if (FAILED(framework.Result())) {
        err << "varnex: the framework is not available\n";
        return 2;
    }
    std::string error;
    std::unique_ptr<Extension> loaded
        = Extension::Load(options.extension.empty() ? ExtensionBesideHost() : options.extension, error);
    if (!loaded) {
        WriteMessage(err, error);
        return 2;
    }
    // The host's shut-down runs backwards from here: its own classes first, then what the
    // extension registered, then the library.
    const RegisteredExtension extension(std::move(loaded));
    // Declared after the extension, so it is destroyed before the extension is.
    std::unique_ptr<vx::host::SyntheticRecordingHost> recordings;
    caf::ReleaseRegistrations();
    if (FAILED(extension->RegisterClassObjects(framework.Object()))) {
        err << "varnex: the extension refused to register\n";
        return 2;
    }
    std::vector<IUnknown*> classObjects;
    // The tests are let go of before the host shuts down.
    std::vector<vx::com::Ref<IUnitTest>> tests;
    for (const caf::Registration& r : caf::Registrations()) {
        if (r.kind == caf::Registration::Kind::ClassObject)
            classObjects.push_back(r.object);
        if (r.kind == caf::Registration::Kind::UnitTest)
            if (auto test = vx::com::Query<IUnitTest>(r.object))
                tests.push_back(std::move(test));
    }
    try {
        recordings = std::make_unique<vx::host::SyntheticRecordingHost>(
            vx::com::Query<ITypeIdRegistry>(framework.Object()).Get(), classObjects);
    } catch (const std::exception& e) {
        WriteMessage(err, std::string("the extension's enumerators cannot be used: ") + e.what());
        return 2;
    }

    // Without --seed, the clock is cut to 31 bits and raised to at least 1, the same range --seed
    // accepts, so the printed seed can be given back. For example, a clock of 0x80000000 masks to
    // 0 and becomes 1.
    const std::int32_t seed = options.seed
        ? *options.seed
        : std::max<std::int32_t>(
            1, static_cast<std::int32_t>(static_cast<std::uint32_t>(std::time(nullptr)) & 0x7FFFFFFF));
    std::vector<Case> cases;
    for (const vx::com::Ref<IUnitTest>& ref : tests) {
        IUnitTest* t = ref.Get();
        // Every test gets the same seed before its cases are counted; a test whose count fails is
        // skipped whole, and a case whose name fails is skipped alone.
        t->Initialise(static_cast<DWORD>(seed), 0, 0);
        ULONG count = 0;
        if (FAILED(t->GetTestCount(&count)))
            continue;
        for (ULONG i = 0; i < count; ++i) {
            IKELString* name = nullptr;
            if (FAILED(t->GetTestName(i, &name)))
                continue;
            cases.push_back({ t, i, Text(name) });
        }
    }
    // Names pick cases: a case's own name, or a test's name for every case of it.
    if (!options.names.empty()) {
        std::vector<Case> chosen;
        std::set<std::string> matched;
        for (const Case& c : cases) {
            // The test name is the part before the first "::"; "Spectrum::flat" gives "Spectrum",
            // and a name without "::" is its own test name.
            const std::string test = c.name.substr(0, c.name.find("::"));
            for (const std::string& n : options.names)
                if (n == c.name || n == test) {
                    // Each case is added once, in the extension's order and not in the order of
                    // the names.
                    chosen.push_back(c);
                    matched.insert(n);
                    break;
                }
        }
        // Any name that chose nothing stops the run with 2 before a case is listed or run.
        for (const std::string& n : options.names)
            if (!matched.count(n)) {
                WriteMessage(err, "no self-test named " + n + " (varnex selftest --list shows them)");
                return 2;
            }
        cases = std::move(chosen);
    }
    if (options.list) {
        for (const Case& c : cases)
            out << c.name << "\n";
        return 0;
    }
    // The seed is flushed first, so it is on the stream even if a case never returns.
    out << "seed " << seed << "\n" << std::flush;
    int passed = 0, failed = 0;
    for (const Case& c : cases) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        IKELString* message = nullptr;
        const HRESULT hr = c.test->RunTest(c.index);
        // The result is read even when RunTest fails; the failure then overrides it with a fixed
        // message.
        c.test->GetTestResult(&ok, &message);
        std::string text = Text(message);
        if (FAILED(hr)) {
            ok = VARIANT_FALSE;
            text = "the test refused to run this case";
        }
        if (ok != VARIANT_FALSE) {
            ++passed;
            out << c.name << ": passed\n";
        } else {
            ++failed;
            out << c.name << ": failed: " << text << "\n";
        }
        out << std::flush;
    }
    out << passed << " passed, " << failed << " failed\n";
    // An empty case list returns 0.
    return failed > 0 ? 1 : 0;
}

} // namespace varnex
