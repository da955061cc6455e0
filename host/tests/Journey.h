#pragma once
// The user's journey on record 100 with the HRV extension loaded by the host: open the record
// (its HRV document made by the extension's document class), analyse it, read the data pad's
// parameters, click a beat of the Poincaré plot, open, copy and print each view, remove beats and
// add one, save the session and open the record again from it, work the settings dialog with the
// detector preview, and play the record online. Every host object the extension is handed passes a gate, which may hand
// it on changed (a host that answers fewer ids, one whose tables are built otherwise); none: the full host.
#include <functional>
#include <string>
#include <vector>

#include "com/Unknown.h"

struct IMessage;
struct IVarnComment;

namespace vx::host::test {

class Gate {
public:
    virtual ~Gate() = default;
    // `object` as the extension gets it, with a reference for the caller.
    virtual IUnknown* Offer(IUnknown* object) = 0;
    // `object` as the extension gets it when it is handed out as the interface `interface` (its
    // id, "{XXXXXXXX-...}"); a gate that does not tell interfaces apart offers it as any object.
    virtual IUnknown* OfferAs(IUnknown* object, const std::string& interface)
    {
        (void)interface;
        return Offer(object);
    }
    // A word for the run's files.
    virtual std::string Name() const = 0;
};

// What one run of the journey saw.
struct Journey {
    std::string failure; // empty: every step ran
    std::vector<std::string> analysed; // "id = value" of every data-pad parameter after the analysis
    std::vector<std::string> calculated; // a channel calculated by the extension's class, every 10 s of a minute
    std::vector<std::string> edited; // the parameters after removing beats and adding one
    std::vector<std::string> reloaded; // the same after saving, closing and opening again
    std::vector<std::string> recalculated; // the calculated channel as the session brought it back
    std::vector<std::string> online; // the same of the record played as if sampled
    std::vector<std::string> clicked; // the comments the host was shown for a click on a beat of a plot, then
                                      // the popup each opened
    std::vector<std::string> viewed; // each view of the analysis opened, copied and printed, one line a view
    std::vector<std::string> preview; // the detector preview's beats as opened and after a change
    std::string sampled; // the preview played into with its Start Sampling button, then paused
    std::vector<std::string> configured; // the parameters after the settings dialog's OK
};

// The framework's services the extension looks up by class (the application services, the test
// registry), offered through `gate` as the interfaces it fetches them for.
void OfferServices(Gate& gate);

// What a test does with each comment the host is shown for the click on a beat, while the
// extension that made it is loaded. A journey given one ends after the click.
using CommentProbe = std::function<void(IVarnComment* comment)>;
// The same for the message that asks the host to show the comment, given before the comment.
using CommentMessageProbe = std::function<void(IMessage* message)>;

Journey RunJourney(Gate* gate, const CommentProbe& probe = {}, const CommentMessageProbe& messageProbe = {});

} // namespace vx::host::test
