// varnex: the stand-in host application's command line.
#include <malloc.h>

#include <algorithm>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "host/varnex/cli/Analyse.h"
#include "host/varnex/cli/DiagnosticLog.h"
#include "host/varnex/cli/SelfTest.h"
#include "host/varnex/desktop/Open.h"
#include "host/varnex/startup/CommandLine.h"
#include "host/varnex/startup/ExtensionLoader.h"
#include "host/varnex/startup/LocaleWarnings.h"
#include "host/varnex/startup/Messages.h"

namespace {

// The usage: each command's options come from the table its parser reads.
void PrintUsage(std::ostream& out)
{
    out << "usage: varnex list-classes [--framework=host|extension] EXTENSION\n"
           "       varnex analyse RECORD [options]\n"
           "       varnex selftest [options] [NAME...]\n"
           "       varnex open RECORD [options]\n"
           "  list-classes  load the extension and list the class objects it registers\n"
           "  --framework   who makes the framework reachable: the host (default) or the\n"
           "                extension, which then loads libcaf.so from varnex's folder\n"
           "  analyse       HRV analysis of a recording (WFDB .hea, EDF/EDF+ .edf or delimited\n"
           "                text); prints every HRV parameter with its id, name, value and unit\n";
    varnex::WriteOptionsUsage(out, varnex::AnalyseOptionTable());
    out << "  selftest      run the extension's built-in self-tests case by case (NAME: a case,\n"
           "                or a test for all its cases)\n";
    varnex::WriteOptionsUsage(out, varnex::SelfTestOptionTable());
    out << "  open          the desktop window on a recording (needs a display); the HRV menu\n"
           "                runs the analysis\n";
    varnex::WriteOptionsUsage(out, varnex::OpenOptionTable());
    out << "  --help        this text\n";
}

int Usage()
{
    PrintUsage(std::cerr);
    return 2;
}

int Help()
{
    PrintUsage(std::cout);
    std::cout.flush();
    return std::cout.good() ? 0 : 1;
}

bool AsksForHelp(const std::vector<std::string>& args)
{
    return std::any_of(args.begin(), args.end(), [](const std::string& a) { return a == "--help" || a == "-h"; });
}

} // namespace

// Memory that runs out where no command catches it still ends in one line.
int main(int argc, char** argv)
try {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "help" || AsksForHelp(args)))
        return Help();
    // Warnings about the user's regional settings: the desktop shows them in message boxes once its
    // window system is up; the other commands write them as lines.
    if (args.empty() || args[0] != "open")
        varnex::WriteLocaleWarningsTo(std::cerr);
    if (!args.empty() && args[0] == "analyse") {
        // An analysis allocates and frees event and statistics buffers of a few megabytes many
        // times over; kept in the heap instead of being handed back to the system, they are
        // reused without fresh page faults (long recordings: a quarter of the CPU time).
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 256 << 20);
        varnex::AnalyseOptions options;
        std::string error;
        if (!varnex::ParseAnalyseArguments({ args.begin() + 1, args.end() }, options, error)) {
            varnex::WriteMessage(std::cerr, error + " (varnex with no arguments shows the usage)");
            return 2;
        }
        varnex::SendDiagnostics(options.verbose);
        return varnex::Analyse(options, std::cout, std::cerr);
    }
    if (!args.empty() && args[0] == "selftest") {
        varnex::SelfTestOptions options;
        std::string error;
        if (!varnex::ParseSelfTestArguments({ args.begin() + 1, args.end() }, options, error)) {
            varnex::WriteMessage(std::cerr, error + " (varnex with no arguments shows the usage)");
            return 2;
        }
        varnex::SendDiagnostics(options.verbose);
        return varnex::SelfTest(options, std::cout, std::cerr);
    }
    if (!args.empty() && args[0] == "open") {
        varnex::OpenOptions options;
        std::string error;
        if (!varnex::ParseOpenArguments({ args.begin() + 1, args.end() }, options, error)) {
            varnex::WriteMessage(std::cerr, error + " (varnex with no arguments shows the usage)");
            return 2;
        }
        // Nobody reads a desktop application's error stream: its diagnostic lines go to the log
        // file as a command-line run's do.
        varnex::SendDiagnostics(options.verbose);
        return varnex::Open(options, std::cerr);
    }
    if (args.empty() || args[0] != "list-classes")
        return Usage();
    varnex::FrameworkSource source = varnex::FrameworkSource::Host;
    std::string extension;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--framework=host")
            source = varnex::FrameworkSource::Host;
        else if (args[i] == "--framework=extension")
            source = varnex::FrameworkSource::Extension;
        else if (extension.empty() && args[i].rfind("--", 0) != 0)
            extension = args[i];
        else
            return Usage();
    }
    if (extension.empty())
        return Usage();
    return varnex::ListClasses(extension, source, std::cout, std::cerr);
} catch (const std::bad_alloc&) {
    varnex::WriteMessage(std::cerr, varnex::kOutOfMemory);
    return 1;
} catch (const std::exception& e) {
    varnex::WriteMessage(std::cerr, e.what());
    return 1;
}
