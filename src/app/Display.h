// Whether the window can be shown. Qt ends the program when the display it is
// given cannot be opened, so the display is tried first; without one the
// program runs headless instead.
#pragma once

#include <QString>
#include <vector>

namespace app {

// Tries the displays the window could use and keeps the connections it made
// until close(): a display server that resets once its last client leaves (a
// bare Xvfb does) would otherwise refuse Qt's own connection made just after.
class DisplayProbe {
 public:
  DisplayProbe();
  ~DisplayProbe() { close(); }
  DisplayProbe(const DisplayProbe&) = delete;
  DisplayProbe& operator=(const DisplayProbe&) = delete;

  // Empty when a display opens (and, when only one of X11 and Wayland answers,
  // QT_QPA_PLATFORM is set to it); otherwise the reason, for the log.
  const QString& unavailable() const { return unavailable_; }

  // Ends the probe's connections; call once Qt holds its own.
  void close();

  struct Connection {
    void* library = nullptr;  // the client library, loaded for the probe
    void* handle = nullptr;   // the open connection
    void (*disconnect)(void*) = nullptr;
  };

 private:
  std::vector<Connection> open_;
  QString unavailable_;
};

}  // namespace app
