#pragma once
// The clock the plot views pace their markup by: the performance counter in seconds, or the tick
// count when there is no counter. Both are the platform's, so a test that puts its own clock in
// place moves the views' time too.
namespace HRV {

double PlotClockSeconds();

} // namespace HRV
