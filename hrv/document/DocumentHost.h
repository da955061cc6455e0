#pragma once
// What the HRV document asks of the host document it belongs to (the recording document and the
// services asked of it) is part of the host's interfaces.
#include "hostframework/interfaces/AnalysisHostInterfaces.h"
#include "hrv/analysis/AnalysisEngine.h"
#include "hrv/analysis/Detector.h"
