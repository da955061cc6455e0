#include "plotcontrol/control/ScaleProxy.h"

#include <cfloat>

namespace KEL {

double ScaleProxy::GetLowestAllowed() const
{
    return -DBL_MAX;
}

double ScaleProxy::GetHighestAllowed() const
{
    return DBL_MAX;
}

double ScaleProxy::GetLower() const
{
    if (mAxis == 0)
        return mTask->XRange().second;
    if (mAxis == 1)
        return mTask->YRange().second;
    return -DBL_MAX;
}

double ScaleProxy::GetUpper() const
{
    if (mAxis == 0)
        return mTask->XRange().first;
    if (mAxis == 1)
        return mTask->YRange().first;
    return DBL_MAX;
}

void ScaleProxy::SetRange(double upper, double lower)
{
    ScaleRangePair x = mTask->XRange(), y = mTask->YRange();
    if (mAxis == 0)
        x = { upper, lower };
    else if (mAxis == 1)
        y = { upper, lower };
    // Only the axis the user set counts as chosen; the other is sent as it stands, still fitted
    // (following the data) unless it was chosen before.
    const bool xFitted = mAxis != 0 && !mTask->XRangeByHand();
    const bool yFitted = mAxis != 1 && !mTask->YRangeByHand();
    if (!IsScaleRangeEmpty(x))
        mTask->SendXRange(x, xFitted);
    if (!IsScaleRangeEmpty(y))
        mTask->SendYRange(y, yFitted);
}

void ScaleProxy::Swap()
{
    if (mAxis == 0 && !IsScaleRangeEmpty(mTask->XRange()))
        mTask->StoreXRange({ mTask->XRange().second, mTask->XRange().first }, true);
    else if (mAxis == 1 && !IsScaleRangeEmpty(mTask->YRange()))
        mTask->StoreYRange({ mTask->YRange().second, mTask->YRange().first }, true);
}

} // namespace KEL
