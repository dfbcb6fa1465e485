#pragma once

#include "ui/AppNavigation.h"

#include <QFuture>

#include <functional>

namespace quarnvel {

// Who saw an Escape: the delegate's key monitor sees every one first; the window's exit
// command sees the rest and has a case of its own (a running removal).
enum class EscapeSource { keyMonitor, exitCommand };

// What the shell asks of one page's controller. The feature sets these when the root
// model builds its controller; the defaults are those of a feature with nothing running,
// nothing pending and nothing open.
struct ShellFeature {
    // A reviewed plan awaits the user's confirmation; navigation stands still meanwhile.
    std::function<bool()> hasPendingPlan = [] { return false; };
    // An issues list, a details sheet or an authorisation review is up; Escape leaves it alone.
    std::function<bool()> showsModal = [] { return false; };
    // The feature's own Escape cases on the current page; true when one applied.
    std::function<bool(const AppNavigation &, EscapeSource)> escape
        = [](const AppNavigation &, EscapeSource) { return false; };
    // Winds the feature down at quit; the future ends when it has.
    std::function<QFuture<void>()> stopAndWait = [] { return QtFuture::makeReadyFuture(); };
};

} // namespace quarnvel
