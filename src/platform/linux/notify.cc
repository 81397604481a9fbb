#include "platform/notify.h"

#include <gio/gio.h>

#include <cstdlib>
#include <set>

namespace platform {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr int kCallTimeoutMs = 5000;

// The bus the session names; autolaunching one would find no service on it.
std::string SessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address != nullptr && *address != '\0') return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && *runtime != '\0') {
    std::string socket = std::string(runtime) + "/bus";
    if (g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) {
      gchar* escaped = g_dbus_address_escape_value(socket.c_str());
      std::string result = std::string("unix:path=") + escaped;
      g_free(escaped);
      return result;
    }
  }
  return "";
}

std::string ValidUtf8(const std::string& text) {
  gchar* valid = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
  std::string result = valid;
  g_free(valid);
  return result;
}

// Services that show body markup would read "<b>" as bold; the page's text
// is shown as written.
std::string EscapeMarkup(const std::string& text) {
  gchar* escaped = g_markup_escape_text(text.c_str(), -1);
  std::string result = escaped;
  g_free(escaped);
  return result;
}

}  // namespace

struct DesktopNotifier::State {
  std::string appId;
  std::function<void()> onClick;
  GDBusConnection* connection = nullptr;
  guint subscription = 0;
  GCancellable* cancellable = nullptr;
  std::set<guint32> shown;  // ids the service gave this notifier's notifications
  bool alive = true;
};

namespace {

struct PendingCall {
  std::weak_ptr<DesktopNotifier::State> state;
  DesktopNotifier::Answer answer;
};

void OnActionInvoked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                     GVariant* parameters, gpointer data) {
  auto* state = static_cast<DesktopNotifier::State*>(data);
  guint32 id = 0;
  const gchar* action = nullptr;
  g_variant_get(parameters, "(u&s)", &id, &action);
  if (!state->alive || state->shown.count(id) == 0) return;
  (void)action;  // "default" or "default"'s button: both bring the launcher forward
  if (state->onClick) state->onClick();
}

void OnNotifyDone(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  std::shared_ptr<DesktopNotifier::State> state = call->state.lock();
  if (reply == nullptr) {
    bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    std::string detail = error->message;
    g_error_free(error);
    if (!cancelled && state && state->alive) {
      call->answer(DesktopNotifier::Result::kNoService, detail);
    }
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  if (!state || !state->alive) return;
  state->shown.insert(id);
  call->answer(DesktopNotifier::Result::kShown, std::to_string(id));
}

}  // namespace

DesktopNotifier::DesktopNotifier(std::string appId, std::function<void()> onClick)
    : m_state(std::make_shared<State>()) {
  m_state->appId = std::move(appId);
  m_state->onClick = std::move(onClick);
}

DesktopNotifier::~DesktopNotifier() {
  m_state->alive = false;
  if (m_state->cancellable != nullptr) {
    g_cancellable_cancel(m_state->cancellable);
    g_object_unref(m_state->cancellable);
  }
  if (m_state->connection != nullptr) {
    if (m_state->subscription != 0) {
      g_dbus_connection_signal_unsubscribe(m_state->connection, m_state->subscription);
    }
    g_object_unref(m_state->connection);
  }
}

void DesktopNotifier::Show(const std::string& title, const std::string& text, Answer answer) {
  if (m_state->connection == nullptr) {
    std::string address = SessionBusAddress();
    GError* error = nullptr;
    if (!address.empty()) {
      m_state->connection = g_dbus_connection_new_for_address_sync(
          address.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &error);
    }
    if (m_state->connection == nullptr) {
      std::string detail = error != nullptr ? error->message : "no address";
      if (error != nullptr) g_error_free(error);
      answer(Result::kNoBus, detail);
      return;
    }
    g_dbus_connection_set_exit_on_close(m_state->connection, FALSE);
    m_state->cancellable = g_cancellable_new();
    // The state outlives the subscription: the destructor ends it first.
    m_state->subscription = g_dbus_connection_signal_subscribe(
        m_state->connection, nullptr, kService, "ActionInvoked", kPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, OnActionInvoked, m_state.get(), nullptr);
  }
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(m_state->appId.c_str()));
  std::string summary = ValidUtf8(title);
  std::string body = EscapeMarkup(ValidUtf8(text));
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", "Vantexor", 0u, m_state->appId.c_str(),
                                       summary.c_str(), body.c_str(), &actions, &hints, -1);
  auto* call = new PendingCall{m_state, std::move(answer)};
  g_dbus_connection_call(m_state->connection, kService, kPath, kService, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
                         m_state->cancellable, OnNotifyDone, call);
}

}  // namespace platform
