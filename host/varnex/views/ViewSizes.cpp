/*
 * Keeps each view class's last frame size in a text file, one "width height name" line per class.
 * Read parses the whole file into a name-ordered map. Find and Keep both call Read each time, so
 * the object caches nothing but the path. Keep merges one entry into that map and writes it all to
 * a sibling ".new" file, then renames that file over the old one.
 */
#include "host/varnex/views/ViewSizes.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "foundation/Utf.h"

namespace varnex {

namespace {

// Sizes outside this range are no frame's: a damaged line, not a size to open a window at.
constexpr int kSmallest = 50, kLargest = 16384;

// Both sides must lie in [50, 16384], ends included. For example, 50x16384 passes and 49x600
// fails.
bool Plausible(vx::ui::Size size)
{
    return size.cx >= kSmallest && size.cy >= kSmallest && size.cx <= kLargest && size.cy <= kLargest;
}

} // namespace

ViewSizes::ViewSizes(std::filesystem::path file)
    : mFile(std::move(file))
{
}

std::filesystem::path ViewSizes::UserFile()
{
    std::filesystem::path folder;
    // A variable that is set but empty counts as unset, so an empty XDG_CONFIG_HOME falls through
    // to HOME.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        folder = config;
    else if (const char* home = std::getenv("HOME"); home && *home)
        folder = std::filesystem::path(home) / ".config";
    // The empty path goes back as it is, and Keep then refuses to write because mFile is empty.
    return folder.empty() ? folder : folder / "varnex" / "view-sizes";
}

std::map<std::wstring, vx::ui::Size> ViewSizes::Read() const
{
    std::map<std::wstring, vx::ui::Size> sizes;
    // A missing or unreadable file fails the first getline, so the result is an empty map.
    std::ifstream in(mFile);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        vx::ui::Size size;
        std::string name;
        // "800 600 My View" gives cx 800, cy 600 and the name "My View": leading blanks are
        // skipped and inner ones kept. A line holding only numbers has an empty name and is
        // skipped. When a name appears twice, the later line wins.
        if (!(fields >> size.cx >> size.cy) || !std::getline(fields >> std::ws, name) || name.empty()
            || !Plausible(size))
            continue;
        sizes[KEL::Utf8ToWide(name)] = size;
    }
    return sizes;
}

std::optional<vx::ui::Size> ViewSizes::Find(const std::wstring& viewClass) const
{
    // The file is read afresh on every lookup.
    const auto sizes = Read();
    const auto it = sizes.find(viewClass);
    return it == sizes.end() ? std::nullopt : std::optional(it->second);
}

bool ViewSizes::Keep(const std::wstring& viewClass, vx::ui::Size size) const
{
    // A name holding '\n' would split its entry across two lines that Read could not parse back.
    if (mFile.empty() || viewClass.empty() || viewClass.find(L'\n') != std::wstring::npos || !Plausible(size))
        return false;
    // Starting from the current file keeps the other classes' sizes. Lines that Read skipped are
    // dropped on rewrite.
    auto sizes = Read();
    sizes[viewClass] = size;
    std::error_code ec;
    // The error is ignored. If the folder cannot be made, the write below fails and Keep returns
    // false.
    std::filesystem::create_directories(mFile.parent_path(), ec);
    // Written beside and then put in place, so that a run that stops half-way leaves the old file.
    const std::filesystem::path written = mFile.string() + ".new";
    {
        // Entries come out in the map's wstring order, not in the order they were kept.
        std::ofstream out(written, std::ios::trunc);
        for (const auto& [name, kept] : sizes)
            out << kept.cx << ' ' << kept.cy << ' ' << KEL::Utf16ToUtf8(name.c_str(), name.size()) << '\n';
        // The inner scope closes the stream before the rename below.
        if (!out.flush())
            return false;
    }
    std::filesystem::rename(written, mFile, ec);
    return !ec;
}

} // namespace varnex
