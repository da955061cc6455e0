// Our headers against the contract table: for each interface of the table, each operation the
// headers carry stands at the table's slot, and the header's interface answers the table's id.
// An operation the headers do not carry at all is listed, not failed: the host may serve it
// another way (the closing lines of each test name them).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Bindings.h"
#include "ContractTable.h"
#include "OpenGaps.h"

namespace {

using vx::contract::Binding;
using vx::contract::Row;

std::vector<std::string> Interfaces()
{
    std::vector<std::string> out;
    for (const Row& r : vx::contract::Rows())
        if (std::find(out.begin(), out.end(), r.interface) == out.end())
            out.push_back(r.interface);
    return out;
}

std::string TestName(const std::string& interface)
{
    std::string name = interface[0] == '{' ? "Id_" + interface.substr(1, 8) : "";
    if (name.empty())
        for (char c : interface)
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

class HeaderLayout : public ::testing::TestWithParam<std::string> { };

TEST_P(HeaderLayout, EveryOperationTheHeadersCarryStandsAtTheContractsSlotAndId)
{
    const std::string interface = GetParam();
    std::vector<std::string> wrong, notCarried;
    std::set<std::string> ids;
    for (const Row* row : vx::contract::RowsOf(interface)) {
        const Binding* b = vx::contract::BindingOf(interface, row->operation);
        if (!b) {
            notCarried.push_back("slot " + std::to_string(row->slot) + " '" + row->operation + "'");
            continue;
        }
        if (b->place != row->slot)
            wrong.push_back(interface + " slot " + std::to_string(row->slot) + ": expected '" + row->operation + "' "
                + row->arguments + "; the header has " + b->method + " at slot " + std::to_string(b->place));
        if (interface[0] == '{' && !b->headerId.empty() && b->headerId != interface && ids.insert(b->headerId).second)
            wrong.push_back(interface + ": the header's "
                + std::string(b->method).substr(0, std::string(b->method).find(':')) + " answers " + b->headerId
                + " instead");
    }
    std::string report;
    for (const std::string& line : wrong)
        report += "\n  " + line;
    if (vx::contract::OpenLayouts().count(interface))
        EXPECT_FALSE(wrong.empty()) << interface << " now stands at the contract's slots: take it out of OpenLayouts()";
    else
        EXPECT_TRUE(wrong.empty()) << report;
    if (!notCarried.empty()) {
        std::string list;
        for (const std::string& n : notCarried)
            list += (list.empty() ? "" : ", ") + n;
        RecordProperty("not_in_headers", list);
    }
}

INSTANTIATE_TEST_SUITE_P(Contract, HeaderLayout, ::testing::ValuesIn(Interfaces()),
    [](const ::testing::TestParamInfo<std::string>& info) { return TestName(info.param); });

// The table itself: one operation a slot, no slot among IUnknown's, out-arguments within the
// arguments, and each binding names an operation of the table.
TEST(ContractTable, EachSlotHoldsOneOperationAndEveryBindingNamesARow)
{
    std::map<std::pair<std::string, int>, std::string> seen;
    for (const Row& r : vx::contract::Rows()) {
        EXPECT_GE(r.slot, 3) << r.interface << " " << r.operation;
        const auto [it, added] = seen.emplace(std::make_pair(std::string(r.interface), r.slot), r.operation);
        EXPECT_TRUE(added) << r.interface << " slot " << r.slot << ": '" << it->second << "' and '" << r.operation
                           << "'";
        if (r.handsOutArgument >= 0) {
            EXPECT_NE(r.handsOutAs, nullptr) << r.interface << " " << r.operation;
        }
    }
    for (const Binding& b : vx::contract::Bindings())
        EXPECT_NE(vx::contract::Find(b.interface, b.operation), nullptr) << b.interface << " '" << b.operation << "'";
}

} // namespace
