// Notifications against a test notification service on the bus: one that records the
// Notify calls, and one that never answers.
#include "host/gtk/notifications.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "support.h"

namespace tolvenar::host::gtk {
namespace {

using testing::new_bus_connection;
using testing::spin_until;

constexpr const char* kNotificationsXml = R"XML(
<node><interface name="org.freedesktop.Notifications">
  <method name="Notify">
    <arg name="app_name" type="s" direction="in"/>
    <arg name="replaces_id" type="u" direction="in"/>
    <arg name="app_icon" type="s" direction="in"/>
    <arg name="summary" type="s" direction="in"/>
    <arg name="body" type="s" direction="in"/>
    <arg name="actions" type="as" direction="in"/>
    <arg name="hints" type="a{sv}" direction="in"/>
    <arg name="expire_timeout" type="i" direction="in"/>
    <arg name="id" type="u" direction="out"/>
  </method>
</interface></node>)XML";

struct Received {
  std::string app_name, app_icon, summary, body;
  std::size_t actions = 0;
  std::map<std::string, std::string> hints;  // each value as GVariant text
};

// Owns org.freedesktop.Notifications on a connection and a thread of its own, like the
// desktop's service in another process, and records the Notify calls. A silent service never
// answers; on each call it instead checks that the program's main loop still runs while the
// call is pending, by posting a task to it and waiting for that task (well below the
// sender's call time-out).
class FakeNotifications {
 public:
  explicit FakeNotifications(bool answers) : answers_(answers) {
    thread_ = std::thread([this] { serve(); });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, test_support::WAIT_BOUND, [this] { return owned_; });
  }
  ~FakeNotifications() {
    g_main_context_invoke(
        context_,
        [](gpointer loop) -> gboolean {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
  }

  bool owned() {
    std::lock_guard lock(mutex_);
    return owned_;
  }
  std::vector<Received> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // For a silent service: how many pending calls saw the main loop run, and how many did not.
  std::pair<int, int> loop_checks() {
    std::lock_guard lock(mutex_);
    return {loop_ran_, loop_stalled_};
  }

 private:
  void serve() {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
    loop_ = g_main_loop_new(context_, FALSE);
    GDBusConnection* connection = new_bus_connection();
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kNotificationsXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const char*, const char*, const char*, const char*,
           GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
          static_cast<FakeNotifications*>(data)->on_notify(parameters, invocation);
        },
        nullptr,
        nullptr,
        {}};
    const guint registration =
        g_dbus_connection_register_object(connection, "/org/freedesktop/Notifications",
                                          info->interfaces[0], &vtable, this, nullptr, nullptr);
    const guint owner = g_bus_own_name_on_connection(
        connection, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer data) {
          auto* self = static_cast<FakeNotifications*>(data);
          std::lock_guard lock(self->mutex_);
          self->owned_ = true;
          self->changed_.notify_all();
        },
        nullptr, this, nullptr);
    g_main_loop_run(loop_);
    for (auto* invocation : unanswered_) g_object_unref(invocation);
    g_bus_unown_name(owner);
    g_dbus_connection_unregister_object(connection, registration);
    g_dbus_connection_close_sync(connection, nullptr, nullptr);
    g_object_unref(connection);
    g_dbus_node_info_unref(info);
    g_main_context_pop_thread_default(context_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }

  void on_notify(GVariant* parameters, GDBusMethodInvocation* invocation) {
    const char *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    g_autoptr(GVariant) actions = nullptr;
    g_autoptr(GVariant) hints = nullptr;
    g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app, nullptr, &icon, &summary, &body,
                  &actions, &hints, nullptr);
    Received r{app, icon, summary, body, g_variant_n_children(actions), {}};
    GVariantIter iter;
    g_variant_iter_init(&iter, hints);
    const char* key = nullptr;
    GVariant* value = nullptr;
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
      g_autofree char* text = g_variant_print(value, TRUE);
      r.hints[key] = text;
      g_variant_unref(value);
    }
    {
      std::lock_guard lock(mutex_);
      received_.push_back(std::move(r));
    }
    if (answers_) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
      return;
    }
    unanswered_.push_back(G_DBUS_METHOD_INVOCATION(g_object_ref(invocation)));
    // The task reaches the main loop through GLib's own locking, which ThreadSanitizer does
    // not see; the release and acquire on `handoff` order the task's data for it.
    static std::atomic<unsigned> handoff{0};
    auto ran = std::make_shared<std::atomic<bool>>(false);
    auto* task_data = new std::shared_ptr<std::atomic<bool>>(ran);
    handoff.fetch_add(1, std::memory_order_release);
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (void)handoff.load(std::memory_order_acquire);
          static_cast<std::shared_ptr<std::atomic<bool>>*>(data)->get()->store(true);
          return G_SOURCE_REMOVE;
        },
        task_data,
        [](gpointer data) { delete static_cast<std::shared_ptr<std::atomic<bool>>*>(data); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!*ran && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::lock_guard lock(mutex_);
    ++(*ran ? loop_ran_ : loop_stalled_);
  }

  const bool answers_;
  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::vector<GDBusMethodInvocation*> unanswered_;  // service thread only
  std::mutex mutex_;
  std::condition_variable changed_;
  bool owned_ = false;
  std::vector<Received> received_;
  int loop_ran_ = 0, loop_stalled_ = 0;
};

// The program's texts, the name that shows the program (its icon, and its desktop entry for
// services that read the entry), and nothing else.
TEST(Notifications, ReachTheServiceWithTitleBodyAndTheProgramsIdentityFromAnyThread) {
  FakeNotifications service(true);
  ASSERT_TRUE(service.owned());
  send_notification("Tolvenar is still running", "It's in the tray.");
  std::thread([] { send_notification("New patch", "14.3 is live"); }).join();
  ASSERT_TRUE(spin_until([&] { return service.received().size() == 2; }));
  auto received = service.received();
  std::sort(received.begin(), received.end(),
            [](const Received& a, const Received& b) { return a.summary < b.summary; });
  EXPECT_EQ(received[0].summary, "New patch");
  EXPECT_EQ(received[0].body, "14.3 is live");
  EXPECT_EQ(received[1].summary, "Tolvenar is still running");
  EXPECT_EQ(received[1].body, "It's in the tray.");
  for (const auto& r : received) {
    EXPECT_EQ(r.app_name, "Tolvenar");
    EXPECT_EQ(r.app_icon, "com.tolvenar.app");
    EXPECT_EQ(r.actions, 0u);
    EXPECT_EQ(r.hints,
              (std::map<std::string, std::string>{{"desktop-entry", "'com.tolvenar.app'"}}));
  }
}

// Notices sent one after another, as the patch watch sends a new patch and a new test build,
// are shown in that order.
TEST(Notifications, ArriveInTheOrderTheyWereSent) {
  FakeNotifications service(true);
  ASSERT_TRUE(service.owned());
  std::vector<std::string> sent;
  for (int i = 0; i < 8; ++i) sent.push_back("Notice " + std::to_string(i));
  std::thread([&] {
    for (const std::string& title : sent) send_notification(title, "body");
  }).join();
  ASSERT_TRUE(spin_until([&] { return service.received().size() == sent.size(); }));
  std::vector<std::string> shown;
  for (const Received& r : service.received()) shown.push_back(r.summary);
  EXPECT_EQ(shown, sent);
}

// The text a markup-reading service shows for `markup`; "<invalid>" when it is not markup.
std::string shown_text(const std::string& markup) {
  std::string text;
  GMarkupParser parser{};
  parser.text = [](GMarkupParseContext*, const char* chunk, gsize size, gpointer data, GError**) {
    static_cast<std::string*>(data)->append(chunk, size);
  };
  GMarkupParseContext* context = g_markup_parse_context_new(&parser, {}, &text, nullptr);
  const std::string document = "<markup>" + markup + "</markup>";
  const bool ok = g_markup_parse_context_parse(context, document.data(),
                                               static_cast<gssize>(document.size()), nullptr) &&
                  g_markup_parse_context_end_parse(context, nullptr);
  g_markup_parse_context_free(context);
  return ok ? text : "<invalid>";
}

// Services read markup in what they show; the program's texts reach the user as written,
// whatever characters they hold. Apostrophes and quotes stay as they are: they need no escape
// in text, and some services do not read the numeric form.
TEST(Notifications, TextsAreSentAsTextNotMarkup) {
  FakeNotifications service(true);
  ASSERT_TRUE(service.owned());
  const std::string title = "Patch <b>25.1</b> & <a href=\"x\">";
  const std::string body = "It's <i>live</i> &amp; \"new\" <br/>";
  send_notification(title, body);
  ASSERT_TRUE(spin_until([&] { return service.received().size() == 1; }));
  const auto r = service.received()[0];
  EXPECT_EQ(shown_text(r.summary), title) << r.summary;
  EXPECT_EQ(shown_text(r.body), body) << r.body;
  EXPECT_NE(r.body.find("It's"), std::string::npos) << r.body;
  EXPECT_NE(r.summary.find("\"x\""), std::string::npos) << r.summary;
}

TEST(Notifications, ASilentServiceDoesNotHoldUpTheMainLoop) {
  FakeNotifications service(false);
  ASSERT_TRUE(service.owned());
  send_notification("Couldn't check for updates", "Try again later.");
  send_notification("Second", "while the first is pending");
  // Each pending call looked for the main loop turning while it went unanswered.
  ASSERT_TRUE(spin_until([&] {
    const auto [ran, stalled] = service.loop_checks();
    return ran + stalled == 2;
  }));
  EXPECT_EQ(service.loop_checks(), std::make_pair(2, 0));
  EXPECT_EQ(service.received().size(), 2u);
}

}  // namespace
}  // namespace tolvenar::host::gtk
