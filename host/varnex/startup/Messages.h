#pragma once
// The lines varnex writes for its user on the error stream: "varnex: " and a message. A message
// may hold texts from a file or an argument (a record's name, a channel's title, an option's
// value, a reason an extension gives); each line is written in the one printable form of names
// read from files (vx::import::Printable), so that no control byte and no byte that is not UTF-8
// reaches the user's terminal raw, wherever the text came from.
#include <ostream>
#include <string_view>

namespace varnex {

// Writes `message` on `err` as lines that begin with `prefix`. The message starts a line of its
// own only where it says so itself, with a line break and the prefix ("...\nvarnex: --set ...");
// every other byte, a line break in a name or a value included, is shown printable.
void WriteMessage(std::ostream& err, std::string_view message, std::string_view prefix = "varnex: ");

} // namespace varnex
