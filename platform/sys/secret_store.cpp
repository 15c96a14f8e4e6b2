/*
 * Keeps one password per account in the desktop's Secret Service through libsecret's blocking
 * calls. Each call first checks for a session bus. It then builds a Deadline whose cancellable
 * goes to libsecret, so a call that outlasts kSecretStoreWaitMs is cancelled and its error goes
 * through FromError. All entries share one schema keyed by the single "account" attribute, so
 * Store, Lookup and Clear with the same name reach the same entry.
 */
#include "platform/sys/secret_store.h"

#include <libsecret/secret.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/sys/session_bus.h"

namespace secret_store {
namespace {

const SecretSchema* Schema() {
  // Built once on first use. The value-initialised schema leaves the attributes after the first
  // zeroed, which ends the attribute list.
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "org.zorvane.Client.Account";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Cancels the operation when it takes longer than the bound, so no caller hangs on a prompt or
// a service that does not answer.
class Deadline {
 public:
  // The watcher waits on cv_ for done_ and cancels only when the wait times out. thread_ is
  // declared last so that it starts after the mutex, the condition and the flag exist.
  Deadline() : cancellable_(g_cancellable_new()), thread_([this] {
    std::unique_lock<std::mutex> lock(m_);
    if (!cv_.wait_for(lock, std::chrono::milliseconds(kSecretStoreWaitMs), [this] { return done_; }))
      g_cancellable_cancel(cancellable_);
  }) {}
  ~Deadline() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    // Joined before the unref, so the watcher cannot cancel a freed cancellable.
    thread_.join();
    g_object_unref(cancellable_);
  }
  GCancellable* Get() const { return cancellable_; }

 private:
  GCancellable* cancellable_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// An error that says no service runs (nothing answered the name, or no bus) is Unavailable;
// others are failures of a running store.
Result FromError(GError* error) {
  bool unavailable = error->domain == G_DBUS_ERROR &&
                     (error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
                      error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND || error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED ||
                      error->code == G_DBUS_ERROR_FILE_NOT_FOUND || error->code == G_DBUS_ERROR_NO_SERVER);
  // Any GIO error, such as a cancellation by the Deadline, also counts as Unavailable.
  unavailable = unavailable || error->domain == G_IO_ERROR;
  g_error_free(error);
  return unavailable ? Result::Unavailable : Result::Failed;
}

}  // namespace

Result Store(const std::string& account, const std::string& secret) {
  if (!HaveSessionBus()) return Result::Unavailable;
  Deadline deadline;
  GError* error = nullptr;
  std::string label = "Zorvane account " + account;
  gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                           deadline.Get(), &error, "account", account.c_str(), nullptr);
  if (error) return FromError(error);
  return ok ? Result::Ok : Result::Failed;
}

Result Lookup(const std::string& account, std::string* secret) {
  // Cleared first so that every result but Ok leaves the caller's string empty.
  if (secret) secret->clear();
  if (!HaveSessionBus()) return Result::Unavailable;
  Deadline deadline;
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(Schema(), deadline.Get(), &error, "account", account.c_str(), nullptr);
  if (error) return FromError(error);
  if (!found) return Result::NotFound;
  if (secret) secret->assign(found);
  secret_password_free(found);
  return Result::Ok;
}

Result Clear(const std::string& account) {
  if (!HaveSessionBus()) return Result::Unavailable;
  Deadline deadline;
  GError* error = nullptr;
  // The call's own return value is ignored; only an error turns the result away from Ok.
  secret_password_clear_sync(Schema(), deadline.Get(), &error, "account", account.c_str(), nullptr);
  if (error) return FromError(error);
  return Result::Ok;
}

}  // namespace secret_store
