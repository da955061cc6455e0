#pragma once
// The size each view class's frame had when it last closed, kept for the user between runs in a
// small text file of the user's configuration folder: one line per class, "width height name".
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "ui/Geometry.h"

namespace varnex {

class ViewSizes {
public:
    // Keeps the sizes in `file` (its folder is made when a size is first kept).
    explicit ViewSizes(std::filesystem::path file);
    // $XDG_CONFIG_HOME/varnex/view-sizes, else ~/.config/varnex/view-sizes; empty when neither
    // folder is known.
    static std::filesystem::path UserFile();

    // The size the class's frame closed with last; none when the file holds none for it (or no
    // readable one: a line that does not read as a size is passed over).
    std::optional<vx::ui::Size> Find(const std::wstring& viewClass) const;
    // Keeps the class's size, the other classes' as they were. False (with nothing written) when
    // the size is not one a frame can have or the file cannot be written.
    bool Keep(const std::wstring& viewClass, vx::ui::Size size) const;

private:
    std::map<std::wstring, vx::ui::Size> Read() const;

    std::filesystem::path mFile;
};

} // namespace varnex
