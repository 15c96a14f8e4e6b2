/*
 * Asks the desktop's file manager to reveal a file. The path becomes a file URI, a private
 * session-bus connection is opened, ShowItems is called with that one URI, and the connection is
 * closed again. The result is true only when a reply arrived. One GError is reused, since each
 * failed step skips the later ones that could set it.
 */
#include "platform/sys/file_manager.h"

#include <gio/gio.h>

#include "platform/sys/session_bus.h"

bool ShowItemInFileManager(const std::string& path) {
  if (!HaveSessionBus() || path.empty() || path[0] != '/') return false;
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);  // percent-encodes any byte
  if (!uri) {
    g_error_free(error);
    return false;
  }
  // A connection of its own, closed after the call: the process keeps nothing open on the bus.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  // MESSAGE_BUS_CONNECTION registers with the bus, which is needed before calling a well-known
  // name; a failed address lookup leaves bus null and the error set.
  GDBusConnection* bus =
      address ? g_dbus_connection_new_for_address_sync(
                    address,
                    static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                    nullptr, nullptr, &error)
              : nullptr;
  g_free(address);
  bool shown = false;
  if (bus) {
    const gchar* uris[] = {uri, nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerWaitMs, nullptr,
        &error);
    shown = reply != nullptr;
    if (reply) g_variant_unref(reply);
    // The connection is closed before the last reference is dropped, so no connection is left open
    // once the call returns.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
  }
  if (error) g_error_free(error);
  g_free(uri);
  return shown;
}
