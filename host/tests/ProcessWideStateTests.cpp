// The foundation's process-wide objects exist once in the process that runs the host and the
// extension it loads: the host, its framework library and the extension all use the one instance
// of the foundation library's shared object, so the locale record is built once and the branding
// rows and the epochs are held once. The loaded images are searched for a definition of each
// object of their own: a module with a private copy of the foundation defines one.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "HrvExtensionTest.h"
#include "foundation/LocaleInfo.h"
#include "foundation/ResString.h"
#include "foundation/TimeOfDay.h"
#include "foundation/base/MakeRef.h"
#include "foundation/units/UnitEntry.h"
#include "host/caf/CafHost.h"
#include "host/varnex/startup/ExtensionLoader.h"

namespace {

// One loaded image: its file and the offset its symbols' values are moved by.
struct Image {
    std::string path;
    std::uintptr_t base = 0;
};

std::vector<Image> LoadedImages()
{
    std::vector<Image> images;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            std::string path = info->dlpi_name ? info->dlpi_name : "";
            if (path.empty())
                path = "/proc/self/exe"; // the program itself
            static_cast<std::vector<Image>*>(data)->push_back({ path, info->dlpi_addr });
            return 0;
        },
        &images);
    return images;
}

std::string Demangled(const char* name)
{
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string result = status == 0 && text ? text : name;
    std::free(text);
    return result;
}

// The file of an image, read a range at a time.
class ImageFile {
public:
    explicit ImageFile(const std::string& path)
        : mIn(path, std::ios::binary)
    {
    }

    // `count` objects at `offset`; empty when the file does not hold them whole.
    template <class T> std::vector<T> Read(std::uint64_t offset, std::uint64_t count = 1)
    {
        std::vector<T> out;
        if (!mIn || count > (std::uint64_t(1) << 32) / sizeof(T))
            return out;
        out.resize(static_cast<std::size_t>(count));
        mIn.clear();
        mIn.seekg(static_cast<std::streamoff>(offset));
        if (!mIn.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(count * sizeof(T))))
            out.clear();
        return out;
    }

private:
    std::ifstream mIn;
};

// Where each of `names` (demangled) is defined as a data object in the loaded images: run-time
// address -> the image that defines it there. Reads the full symbol table of each image file,
// which keeps the local and hidden symbols the dynamic one leaves out. `tablesRead` counts the
// images whose symbol table was read.
using Definitions = std::map<std::string, std::map<std::uintptr_t, std::string>>;

Definitions FindDefinitions(const std::set<std::string>& names, int& tablesRead)
{
    Definitions found;
    tablesRead = 0;
    for (const Image& image : LoadedImages()) {
        ImageFile file(image.path);
        const auto header = file.Read<Elf64_Ehdr>(0);
        if (header.empty() || std::memcmp(header[0].e_ident, ELFMAG, SELFMAG) != 0
            || header[0].e_ident[EI_CLASS] != ELFCLASS64)
            continue;
        const auto sections = file.Read<Elf64_Shdr>(header[0].e_shoff, header[0].e_shnum);
        for (const Elf64_Shdr& table : sections) {
            if (table.sh_type != SHT_SYMTAB || table.sh_link >= sections.size() || !table.sh_entsize)
                continue;
            const Elf64_Shdr& strings = sections[table.sh_link];
            const auto symbols = file.Read<Elf64_Sym>(table.sh_offset, table.sh_size / table.sh_entsize);
            const auto text = file.Read<char>(strings.sh_offset, strings.sh_size);
            if (symbols.empty() || text.empty() || text.back() != '\0')
                continue;
            ++tablesRead;
            for (const Elf64_Sym& symbol : symbols) {
                if (symbol.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(symbol.st_info) != STT_OBJECT
                    || symbol.st_name >= text.size())
                    continue;
                const char* name = text.data() + symbol.st_name;
                // Only the function-local statics of the foundation's namespace are demangled.
                if (std::strncmp(name, "_ZZN3KEL", 8) != 0)
                    continue;
                const std::string readable = Demangled(name);
                if (names.count(readable))
                    found[readable][image.base + symbol.st_value] = image.path;
            }
        }
    }
    return found;
}

std::string Describe(const std::map<std::uintptr_t, std::string>& definitions)
{
    std::string text;
    for (const auto& [address, path] : definitions)
        text += "\n  " + path;
    return text;
}

// The image that holds `address`.
std::string ImageOf(const void* address)
{
    Dl_info info {};
    return dladdr(address, &info) && info.dli_fname ? info.dli_fname : "";
}

using ProcessWideState = vx::host::test::HrvExtensionTest;

// With the extension loaded as `varnex` loads it, each object is defined once in the process, in
// the foundation library, at the address the host's code reaches it by.
TEST_F(ProcessWideState, EachObjectExistsOnceWithTheExtensionLoaded)
{
    struct Case {
        std::string name; // as the symbol table has it, demangled
        const void* hostView; // the instance the host's code uses
    };
    const Case cases[] = {
        { "KEL::LocaleInfo::Build()::info", &KEL::LocaleInfo::Build() },
        { "KEL::Epochs()::constants", &KEL::Epochs() },
        { "KEL::BrandingTable()::rows", &KEL::BrandingTable() },
    };
    std::set<std::string> names;
    for (const Case& c : cases)
        names.insert(c.name);

    int tablesRead = 0;
    const Definitions found = FindDefinitions(names, tablesRead);
    // The extension and the host's images have their symbol tables; without them this finds nothing.
    ASSERT_GT(tablesRead, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto it = found.find(c.name);
        ASSERT_NE(it, found.end()) << "defined nowhere";
        EXPECT_EQ(it->second.size(), 1u) << "defined in:" << Describe(it->second);
        EXPECT_EQ(it->second.begin()->first, reinterpret_cast<std::uintptr_t>(c.hostView));
        EXPECT_NE(ImageOf(c.hostView).find("libvxfoundation.so"), std::string::npos) << ImageOf(c.hostView);
    }
}

bool ExtensionIsMapped()
{
    for (const Image& image : LoadedImages())
        if (image.path.find("libhrv.so") != std::string::npos)
            return true;
    return false;
}

DWORD UnitClassId()
{
    const auto unit = vx::com::MakeRef<KEL::UnitEntry>(KEL::String(L"s"), 1);
    DWORD id = 0;
    EXPECT_EQ(unit->GetClassId(&id), S_OK);
    return id;
}

// The framework glue linked into the extension adds its lookups (the user-interface language, the
// host's type index of a class) to the foundation the host shares with it. Once the host has
// unloaded the extension, the foundation answers from what the host itself offers, as before the
// extension came, and never calls into the library that is gone.
TEST(ProcessWideStateOfAnUnloadedExtension, TheFoundationNoLongerAsksIt)
{
    const LANGID german = MAKELANGID(LANG_GERMAN, SUBLANG_NEUTRAL);
    caf::SetUILanguage(german);
    {
        const varnex::HostFramework framework(varnex::FrameworkSource::Host);
        ASSERT_EQ(framework.Result(), S_OK);
        const LANGID languageBefore = KEL::UiLanguage();
        const DWORD classIdBefore = UnitClassId();
        {
            std::string error;
            std::unique_ptr<varnex::Extension> loaded = varnex::Extension::Load(HRV_EXTENSION_PATH, error);
            ASSERT_TRUE(loaded) << error;
            const varnex::RegisteredExtension extension(std::move(loaded));
            ASSERT_EQ(extension->RegisterClassObjects(framework.Object()), S_OK);
            // The extension's glue answers now: the host reports German.
            EXPECT_EQ(KEL::UiLanguage(), german);
        }
        ASSERT_FALSE(ExtensionIsMapped())
            << "the extension stays loaded: nothing here shows what happens once it is gone";
        EXPECT_EQ(KEL::UiLanguage(), languageBefore);
        EXPECT_EQ(UnitClassId(), classIdBefore);
    }
    caf::SetUILanguage(0x0409);
}

} // namespace
