#pragma once
// What the contract table knows the code does not yet do. Each list is exact: a gap closed in the
// code fails its test until the line is taken out here, and a new gap fails it as well.
#include <set>
#include <string>
#include <utility>

namespace vx::contract {

// Interfaces whose header still orders its operations its own way.
inline const std::set<std::string>& OpenLayouts()
{
    static const std::set<std::string> open = {};
    return open;
}

// Slots the extension calls that the contract does not describe yet, by the name the table-built
// host gives the object's table: the host lets these calls through to the object's own operation.
inline const std::set<std::pair<std::string, int>>& OpenCalls()
{
    static const std::set<std::pair<std::string, int>> open = {};
    return open;
}

} // namespace vx::contract
