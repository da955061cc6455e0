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
    static const std::set<std::pair<std::string, int>> open = {
        // Objects handed out as plain IUnknown and called at slots of the interfaces they stand for.
        { "IUnknown", 11 },
        { "IUnknown", 34 },
        { "IUnknown", 35 },
        // The child-document lookup of the host view object.
        { "{CD8A64F4-48D2-11D1-8D03-00C0D1570D74}", 21 },
        // The end-of-record position resolved by the record data, where the contract puts the
        // source's data object of a kind, record and channel.
        { "{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", 46 },
        // The channel's group name.
        { "{920CDDCC-3748-4EC1-83F8-59EFEE7ED007}", 13 },
    };
    return open;
}

} // namespace vx::contract
