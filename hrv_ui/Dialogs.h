#pragma once
// The HRV dialogs, each a modal dialog over its template of this module (DialogIds.h): the
// settings dialog (template 100), the detector settings of the "Custom" species preset (500) and
// the channel calculation's dialog (101). Numeric fields are validating edits with an error
// marker, and OK with a marked field shows the invalid-settings warning and keeps the dialog open.
#include "hrv_ui/AdvancedSettingsDialog.h"
#include "hrv_ui/CalculationsDialog.h"
#include "hrv_ui/SettingsDialog.h"
