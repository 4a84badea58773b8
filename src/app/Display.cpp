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

// A function of a client library, or nullptr.
template <class Function>
Function* Symbol(void* library, const char* name) {
  return library ? reinterpret_cast<Function*>(dlsym(library, name)) : nullptr;
}

bool XDisplayOpens() {
  if (qEnvironmentVariableIsEmpty("DISPLAY")) return false;
  void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  auto* connect = Symbol<void*(const char*, int*)>(xcb, "xcb_connect");
  auto* hasError = Symbol<int(void*)>(xcb, "xcb_connection_has_error");
  auto* disconnect = Symbol<void(void*)>(xcb, "xcb_disconnect");
  bool opens = false;
  if (connect && hasError && disconnect) {
    void* connection = connect(nullptr, nullptr);
    opens = connection && hasError(connection) == 0;
    if (connection) disconnect(connection);
  }
  if (xcb) dlclose(xcb);
  return opens;
}

bool WaylandDisplayOpens() {
  if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return false;
  void* wayland = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
  auto* connect = Symbol<void*(const char*)>(wayland, "wl_display_connect");
  auto* disconnect = Symbol<void(void*)>(wayland, "wl_display_disconnect");
  bool opens = false;
  if (connect && disconnect) {
    if (void* display = connect(nullptr)) {
      opens = true;
      disconnect(display);
    }
  }
  if (wayland) dlclose(wayland);
  return opens;
}

QString Shown(const char* variable) {
  return QString::fromLatin1(variable) + u"=\""_qs + qEnvironmentVariable(variable) + u'"';
}

}  // namespace

QString DisplayUnavailable() {
  const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(u':', 0, 0);
  if (!platform.isEmpty() && platform != u"xcb"_qs && platform != u"wayland"_qs)
    return QString();  // offscreen, eglfs, vnc ...: nothing to try
  if (platform == u"xcb"_qs)
    return XDisplayOpens() ? QString() : u"the display %1 cannot be opened"_qs.arg(Shown("DISPLAY"));
  if (platform == u"wayland"_qs)
    return WaylandDisplayOpens()
               ? QString()
               : u"the display %1 cannot be opened"_qs.arg(Shown("WAYLAND_DISPLAY"));
  const bool x = !qEnvironmentVariableIsEmpty("DISPLAY");
  const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
  if (!x && !wayland) return u"there is no display (DISPLAY and WAYLAND_DISPLAY are not set)"_qs;
  const bool xOpens = x && XDisplayOpens();
  const bool waylandOpens = wayland && WaylandDisplayOpens();
  if (xOpens != waylandOpens) qputenv("QT_QPA_PLATFORM", xOpens ? "xcb" : "wayland");
  if (xOpens || waylandOpens) return QString();
  QStringList tried;
  if (x) tried << Shown("DISPLAY");
  if (wayland) tried << Shown("WAYLAND_DISPLAY");
  return u"the display %1 cannot be opened"_qs.arg(tried.join(u" or "_qs));
}

#else

QString DisplayUnavailable() { return QString(); }

#endif

}  // namespace app
