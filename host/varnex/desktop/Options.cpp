// The options of `varnex open` and their parsing.
#include "host/varnex/desktop/Open.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/Utf.h"
#include "host/varnex/desktop/DialogActions.h"

namespace varnex {

namespace {

// An option that keeps its value as it is.
template <std::string OpenOptions::*field> bool Keep(OpenOptions& o, const std::string& value, std::string&)
{
    // Assigns the argument unchanged; the template parameter picks which string member of
    // OpenOptions receives it, so each Keep instantiation serves exactly one option.
    o.*field = value;
    return true;
}

// Each entry gives the option's name, its argument's placeholder (empty for a flag), help text
// with embedded line breaks, and a handler that stores the value or sets `error` and returns
// false.
const Option<OpenOptions> kOpenOptions[] = {
    { "--extension", "FILE", "the HRV extension (default: libhrv.so beside varnex)", Keep<&OpenOptions::extension> },
    { "--run", "PATH",
        "choose a menu item once the window is up (\"HRV|Analyse\";\nthe host's own items by their texts, "
        "\"File|Print...\");\nrepeatable",
        [](OpenOptions& o, const std::string& v, std::string&) {
            // Menu paths are kept as wide strings, converted from the UTF-8 argument.
            o.run.push_back(KEL::Utf8ToWide(v));
            return true;
        } },
    { "--send", "MESSAGE",
        "send a named message from its text (\"HRV_Analyze\", or its name\nand one argument after a blank), "
        "after the --run items\ngiven before it; repeatable",
        [](OpenOptions& o, const std::string& v, std::string& error) {
            // A leading blank would leave the message without a name, since the name is the text
            // before the first blank.
            if (v.empty() || v.front() == ' ') {
                error = "--send needs a message name, not \"" + v + "\"";
                return false;
            }
            // Storing o.run.size() ties the message to the --run items given before it: after two
            // earlier --run options, afterRuns is 2.
            o.sends.push_back({ o.run.size(), v });
            return true;
        } },
    { "--drag", "FROM,TO",
        "drag over the chart's first strip between two x pixels,\nafter the --run items given before it",
        [](OpenOptions& o, const std::string& v, std::string& error) {
            OpenOptions::Drag drag;
            char rest = 0;
            // The trailing %c catches extra text: "10,200" converts two fields, while "10,200x"
            // converts three and is refused, as is a negative pixel.
            if (std::sscanf(v.c_str(), "%d,%d%c", &drag.from, &drag.to, &rest) != 2 || drag.from < 0 || drag.to < 0) {
                error = "--drag needs FROM,TO (the chart's x pixels), not " + v;
                return false;
            }
            drag.afterRuns = o.run.size();
            o.drags.push_back(drag);
            return true;
        } },
    { "--play", "SPEED",
        "play the record online into a new record at this multiple\nof real time while the chart follows it",
        [](OpenOptions& o, const std::string& v, std::string& error) {
            char* end = nullptr;
            o.play = std::strtod(v.c_str(), &end);
            // Refuses an empty or partly numeric argument, a speed of zero or below, and NaN or
            // infinity; "2" plays at twice real time.
            if (end == v.c_str() || *end || !(o.play > 0) || !std::isfinite(o.play)) {
                error = "--play needs a speed above 0 (a multiple of real time), not " + v;
                return false;
            }
            return true;
        } },
    { "--dialog", "ACTIONS",
        "answer the next dialog that comes up (shot=FILE.png,\nselect=ID:N, type=ID:TEXT, click=ID, "
        "mouse=X:Y (a click in the\nclient area), wait=MS; comma-separated)",
        [](OpenOptions& o, const std::string& v, std::string& error) {
            // Each --dialog appends one more answer in order, and CheckDialogActions checks the
            // whole list gathered so far again.
            o.dialogs.push_back(v);
            return CheckDialogActions(o.dialogs, error);
        } },
    { "--click-comment", "N", "click the marker of the N-th comment on the chart (from 0)",
        [](OpenOptions& o, const std::string& v, std::string& error) {
            // stoi throws on a non-number or an out-of-range value; both become -1, so the single
            // check below refuses them along with negative numbers.
            try {
                o.clickComment = std::stoi(v);
            } catch (const std::exception&) {
                o.clickComment = -1;
            }
            if (o.clickComment >= 0)
                return true;
            error = "--click-comment needs the number of a comment drawn on the chart (from 0)";
            return false;
        } },
    { "--screenshot", "FILE.png", "save the window", Keep<&OpenOptions::screenshot> },
    { "--view-screenshot", "FILE.png", "save the frame of the view opened last", Keep<&OpenOptions::viewScreenshot> },
    { "--view-shots", "DIR", "save each open view's frame in DIR (\"<view class name>.png\")",
        Keep<&OpenOptions::viewShots> },
    { "--print-to", "FILE.pdf", "print into this file instead of asking for a printer", Keep<&OpenOptions::printTo> },
    { "--exit", "", "close the window after the script and print what it showed",
        [](OpenOptions& o, const std::string&, std::string&) {
            o.exitAfter = true;
            return true;
        } },
    { "--verbose", "", "the libraries' diagnostic lines on the error stream\n(default: ~/.cache/varnex/varnex.log)",
        [](OpenOptions& o, const std::string&, std::string&) {
            o.verbose = true;
            return true;
        } },
    { "--listen", "",
        "leave the window to input from the display and answer state,\nrepaint and quit on standard input",
        [](OpenOptions& o, const std::string&, std::string&) {
            o.listen = true;
            return true;
        } },
};

// The record: the one word that is no option.
bool TakeRecord(OpenOptions& o, const std::string& word, std::string& error)
{
    // A word starting with "--" is refused rather than taken as a record name, as is any second
    // plain word once a record is set.
    if (word.rfind("--", 0) == 0 || !o.record.empty()) {
        error = "unknown argument " + word;
        return false;
    }
    o.record = word;
    return true;
}

} // namespace

OptionTable<OpenOptions> OpenOptionTable()
{
    return kOpenOptions;
}

bool ParseOpenArguments(const std::vector<std::string>& args, OpenOptions& o, std::string& error)
{
    if (!ParseOptions<OpenOptions>(args, kOpenOptions, TakeRecord, o, error))
        return false;
    // A missing record is only known once every argument has been handed out.
    if (o.record.empty()) {
        error = "open needs a record";
        return false;
    }
    return true;
}

} // namespace varnex
