#!/usr/bin/env bash
# scripts/check-includes on a small tree with planted includes: it must report exactly the ones
# that break a layer rule (however the include is written and whatever the file's type) and none
# of the allowed ones. The tree's README gives its layer order as the project's README does.
#   check-includes-planted.sh CHECKER
set -euo pipefail
checker="$1"
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

plant() { mkdir -p "$tree/$(dirname "$1")"; printf '%s\n' "${@:2}" >"$tree/$1"; }

plant README.md '# Planted' '' '## Layout' '' 'Bottom-up:' '' '| folder | what |' '|---|---|' \
  '| `platform/` | the platform |' \
  '| `platform/com/`, `platform/time/` | two folders of one layer |' \
  '| `platform/ui/` | windows |' \
  '| `foundation/base/` | bases |' \
  '| `foundation/` | strings |' \
  '| `foundation/units/` | units |' \
  '| `hostframework/` | the framework glue |' \
  '| `hostframework/base/` | its object root |' \
  '| `hostframework/interfaces/` | the contract |' \
  '| `hostframework/events/` | events |' \
  '| `hostframework/docview/` | documents and views |' \
  '| `controls/` | controls |' \
  '| `tracedraw/` | traces |' \
  '| `hrv/stats/` | statistics |' \
  '| `hrv/core/` | settings |' \
  '| `hrv/document/` | the document |' \
  '| `hrv_ui/` | the user interface |' \
  '| `selftest/` | self-tests |' \
  '| `host/` | the host |' \
  '| `host/caf/` | its framework |' \
  '| `host/calc/` | its engine, which uses the framework |' \
  '| `host/extcalc/` | the bridge |' \
  '| `host/varnex/desktop/` | the desktop |' \
  '' '## Next' '' '| `tools/` | not a layer: after the table |'

# Headers the includes reach.
plant hrv/core/Settings.h '#pragma once'
plant hrv_ui/Report.h '#pragma once'
plant selftest/TestBase.h '#pragma once'
plant host/calc/Engine.h '#pragma once'
plant host/caf/CafHost.h '#pragma once'
plant hostframework/interfaces/IDocument.h '#pragma once'
plant foundation/base/RefCount.h '#pragma once'
plant hostframework/events/Events.h '#pragma once'
plant foundation/String.h '#pragma once'
plant platform/com/Com.h '#pragma once'
plant hostframework/base/ComObjectRoot.h '#pragma once'
plant controls/Edit.h '#pragma once'
plant tracedraw/Pane.h '#pragma once'
plant hrv/stats/Spectrum.h '#pragma once'
plant platform/time/Clock.h '#pragma once'
plant platform/ui/Window.h '#pragma once'
plant tools/Tool.h '#pragma once'

# The planted files; "bad" in a line marks the includes that must be reported.
plant host/extcalc/Bridge.cpp \
  '#include "hostframework/interfaces/IDocument.h"' \
  '#include "../../hrv/core/Settings.h" // bad: relative path into the extension' \
  '#include <vector>'
plant host/varnex/desktop/Open.cpp \
  '  #  include <hrv_ui/Report.h> // bad: angle brackets, spaced' \
  '#include "host/caf/CafHost.h"' \
  '#include "caf/CafHost.h" // bad: a host header by the path the host include folder completes'
plant host/calc/Engine.cpp \
  '#include "Engine.h"' \
  '#include "../caf/CafHost.h"' \
  '#include "host/caf/CafHost.h"' \
  '#include "calc/Engine.h" // bad: root-less, even its own header' \
  '#include "host/extcalc/Bridge.h" // bad: the engine under the bridge'
plant host/extcalc/Bridge.h '#pragma once'
plant host/tests/HostTests.cpp '#include "selftest/TestBase.h" // bad: host tests too'
plant hrv/document/Document.cpp \
  '#include "../core/Settings.h"' \
  '#include "host/calc/Engine.h" // bad: the extension reaching the host' \
  '#include "caf/CafHost.h" // bad: found through the host include folder'
plant hrv_ui/Views.inl '#include "host/calc/Engine.h" // bad: another file type'
plant selftest/Runner.ipp '#include "../host/caf/CafHost.h" // bad'
plant selftest/tests/RunnerTests.cpp '#include "host/caf/CafHost.h"'
plant hostframework/docview/View.cpp \
  '#include "hostframework/events/Events.h"' \
  '#include "hrv/core/Settings.h" // bad: the framework reaching the extension' \
  '#include "../../host/calc/Engine.h" // bad: and the host'
plant hostframework/docview/tests/ViewTests.cpp '#include "host/calc/Engine.h"'
plant platform/ui/Window.cpp \
  '#include "com/Com.h"' \
  '#include "foundation/String.h" // bad'
plant foundation/units/Units.cpp \
  '#include "foundation/base/RefCount.h"' \
  '#include "platform/com/Com.h"' \
  '#include "hostframework/events/Events.h" // bad: foundation never includes the framework' \
  '#include "../../hostframework/base/ComObjectRoot.h" // bad: its bases neither'
# The order of the rows, in the layers between.
plant tracedraw/Pane.cpp \
  '#include "controls/Edit.h"' \
  '#include "hostframework/interfaces/IDocument.h"' \
  '#include "hrv/core/Settings.h" // bad: trace drawing reaching the extension above it'
plant controls/Edit.cpp \
  '#include "foundation/String.h"' \
  '#include "host/calc/Engine.h" // bad: a control reaching the host' \
  '#include "tracedraw/Pane.h" // bad: and the row above it' \
  '#include "tools/Tool.h"'
plant controls/tests/EditTests.cpp '#include "host/calc/Engine.h" // bad: the controls are not tested on the host'
plant hrv/core/Settings.cpp '#include "hrv/stats/Spectrum.h"' '#include "Settings.h"'
plant hrv/stats/Spectrum.cpp '#include "Spectrum.h"' '#include "../core/Settings.h" // bad: the statistics lie below the settings'
plant hrv_ui/Report.cpp '#include "hrv/core/Settings.h"' '#include "hrv/stats/Spectrum.h"' '#include "controls/Edit.h"'
plant platform/com/Com.cpp '#include "time/Clock.h"' '#include "ui/Window.h" // bad: a row above'
plant platform/time/Clock.cpp '#include "com/Com.h"'
plant platform/tests/PlatformTests.cpp \
  '#include "com/Com.h"' \
  '#include "ui/Window.h"' \
  '#include "foundation/String.h" // bad: the tests of a folder reach what is under it, no higher'
plant hostframework/base/ComObjectRoot.cpp '#include "hostframework/events/Events.h" // bad'
plant hrv/document/Dialogs.cpp \
  '#include "hrv/core/Settings.h"' \
  '#include "controls/Edit.h" // bad: the document draws no controls' \
  '#include "../../tracedraw/Pane.h" // bad: nor traces'

expected=$(grep -rn 'bad' "$tree" | sed -E "s|^$tree/||; s|^([^:]+:[0-9]+):.*|\1|" | sort)
set +e
out=$(bash "$checker" "$tree")
status=$?
set -e
# A line may break two rules (a root-less host header in the extension); it counts once.
reported=$(printf '%s\n' "$out" | sed -nE 's/^check-includes: [^:]+: ([^:]+:[0-9]+): .*/\1/p' | sort -u)

failed=0
[ "$status" -eq 1 ] || { echo "expected exit status 1, got $status"; failed=1; }
if [ "$reported" != "$expected" ]; then
  echo "reported includes differ from the planted ones"
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$reported") | sed 's/^</missed:/; s/^>/wrongly reported:/'
  failed=1
fi
# Without the bad lines the tree passes.
grep -rl 'bad' "$tree" | xargs sed -i '/bad/d'
bash "$checker" "$tree" >/dev/null || { echo "the clean tree was reported"; bash "$checker" "$tree"; failed=1; }
# Without the Layout table there is no order to check against: that is an error, not a pass.
rm "$tree/README.md"
set +e
bash "$checker" "$tree" >/dev/null 2>&1
status=$?
set -e
[ "$status" -eq 2 ] || { echo "without a Layout table: expected exit status 2, got $status"; failed=1; }
[ "$failed" -eq 0 ] && echo "all $(printf '%s\n' "$expected" | wc -l) planted violations reported"
exit "$failed"
