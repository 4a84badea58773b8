// Whether the window can be shown. Qt ends the program when the display it is
// given cannot be opened, so the display is tried first; without one the
// program runs headless instead.
#pragma once

#include <QString>

namespace app {

// Empty when a display can be opened (and, when only one of X11 and Wayland
// answers, QT_QPA_PLATFORM is set to it); otherwise the reason, for the log.
QString DisplayUnavailable();

}  // namespace app
