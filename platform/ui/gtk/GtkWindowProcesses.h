#pragma once
// The gtk backend's look at the other programs' windows on the display.
#include <vector>

namespace vx::ui {

// The processes whose top-level windows the display shows now, as each window names its process
// (_NET_WM_PID, which GTK, Qt and the browsers set); empty off X11.
std::vector<long> GtkShownWindowProcesses();

} // namespace vx::ui
