// The display check. See Display.h. The X11 and Wayland client libraries are
// loaded only to try a connection, so the program needs neither to start.
#include "app/Display.h"

#include <QStringList>
#include <QtGlobal>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <dlfcn.h>
#endif

namespace app {

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)

namespace {

using Connection = DisplayProbe::Connection;

// A function of a client library, or nullptr.
template <class Function>
Function* Symbol(void* library, const char* name) {
  return library ? reinterpret_cast<Function*>(dlsym(library, name)) : nullptr;
}

void Close(Connection& c) {
  if (c.handle) c.disconnect(c.handle);
  if (c.library) dlclose(c.library);
  c = Connection();
}

// An open connection to the X display, or none (no handle).
Connection OpenX() {
  Connection c;
  if (qEnvironmentVariableIsEmpty("DISPLAY")) return c;
  c.library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  auto* connect = Symbol<void*(const char*, int*)>(c.library, "xcb_connect");
  auto* hasError = Symbol<int(void*)>(c.library, "xcb_connection_has_error");
  c.disconnect = Symbol<void(void*)>(c.library, "xcb_disconnect");
  if (connect && hasError && c.disconnect) {
    c.handle = connect(nullptr, nullptr);
    // xcb hands back a connection object even when it failed.
    if (c.handle && hasError(c.handle) != 0) {
      c.disconnect(c.handle);
      c.handle = nullptr;
    }
  }
  if (!c.handle) Close(c);
  return c;
}

// An open connection to the Wayland display, or none (no handle).
Connection OpenWayland() {
  Connection c;
  if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return c;
  c.library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
  auto* connect = Symbol<void*(const char*)>(c.library, "wl_display_connect");
  c.disconnect = Symbol<void(void*)>(c.library, "wl_display_disconnect");
  if (connect && c.disconnect) c.handle = connect(nullptr);
  if (!c.handle) Close(c);
  return c;
}

QString Shown(const char* variable) {
  return QString::fromLatin1(variable) + u"=\""_qs + qEnvironmentVariable(variable) + u'"';
}

}  // namespace

DisplayProbe::DisplayProbe() {
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(u':', 0, 0);
  if (!platform.isEmpty() && platform != u"xcb"_qs && platform != u"wayland"_qs)
    return;  // offscreen, eglfs, vnc ...: nothing to try
  const bool x = platform != u"wayland"_qs && !qEnvironmentVariableIsEmpty("DISPLAY");
  const bool wayland = platform != u"xcb"_qs && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (platform.isEmpty() && !x && !wayland) {
    unavailable_ = u"there is no display (DISPLAY and WAYLAND_DISPLAY are not set)"_qs;
    return;
  }
  const Connection xConnection = x ? OpenX() : Connection();
  const Connection waylandConnection = wayland ? OpenWayland() : Connection();
  for (const Connection& c : {xConnection, waylandConnection})
    if (c.handle) open_.push_back(c);
  const bool xOpens = xConnection.handle, waylandOpens = waylandConnection.handle;
  if (platform.isEmpty() && xOpens != waylandOpens)
    qputenv("QT_QPA_PLATFORM", xOpens ? "xcb" : "wayland");
  if (xOpens || waylandOpens) return;
  QStringList tried;
  if (platform != u"wayland"_qs && (x || platform == u"xcb"_qs)) tried << Shown("DISPLAY");
  if (platform != u"xcb"_qs && (wayland || platform == u"wayland"_qs))
    tried << Shown("WAYLAND_DISPLAY");
  unavailable_ = u"the display %1 cannot be opened"_qs.arg(tried.join(u" or "_qs));
}

void DisplayProbe::close() {
  for (Connection& c : open_) Close(c);
  open_.clear();
}

#else

DisplayProbe::DisplayProbe() = default;
void DisplayProbe::close() {}

#endif

}  // namespace app
