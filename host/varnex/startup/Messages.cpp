/*
 * Writes messages on the error stream as printable lines behind a prefix.
 */
#include "host/varnex/startup/Messages.h"

#include <string>

#include "host/import/Wfdb.h"

namespace varnex {

void WriteMessage(std::ostream& err, std::string_view message, std::string_view prefix)
{
    const std::string lineStart = "\n" + std::string(prefix);
    std::string text;
    for (std::size_t start = 0;;) {
        // With the default prefix, "a\nvarnex: b" becomes "varnex: a" and "varnex: b", and an
        // empty message gives one line holding just the prefix.
        const std::size_t end = message.find(lineStart, start);
        text.append(prefix);
        text += vx::import::Printable(message.substr(start, end == std::string_view::npos ? end : end - start));
        text += '\n';
        if (end == std::string_view::npos)
            break;
        start = end + lineStart.size();
    }
    err << text << std::flush;
}

} // namespace varnex
