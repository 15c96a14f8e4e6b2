#include "player/core/link_test.h"

#include <memory>

#include "player/core/core_log.h"
#include "player/core/core_state.h"
#include "player/core/rtsp_module.h"
#include "player/core/rtsp_session.h"

namespace {
constexpr int kSessionNotFound = 454;

struct LinkTestState {
  zvrtsp::BasicTaskScheduler* env = nullptr;
  ourRTSPClient* client = nullptr;
  std::weak_ptr<bool> clientAlive;
  int32_t periodMs = 0;
  int64_t lastSendUs = 0;
  zvrtsp::BasicTaskScheduler::TaskToken timer = 0;
};
LinkTestState g_link;  // the RTSP thread's only

void ScheduleNext();

void LinkTestTask() {
  g_link.timer = 0;
  ourRTSPClient* client = g_link.client;
  if (client == nullptr || g_link.clientAlive.expired() || !client->scs.session) return;
  client->SendCustom("LINKTEST", client->scs.session.get(), nullptr, std::string(),
                     [client](int code, const std::string& text) { OnLinkTestAnswer(client, code, text); });
  // The answer may have closed the client already (a request that cannot be sent is answered
  // from the scheduler, never from inside the call), so the time is taken after sending.
  g_link.lastSendUs = zvrtsp::BasicTaskScheduler::NowUs();
  ScheduleNext();
}

void ScheduleNext() {
  if (g_link.env == nullptr) return;
  const int64_t delay = link_test_delay_us(g_link.lastSendUs, g_link.periodMs, zvrtsp::BasicTaskScheduler::NowUs());
  g_link.timer = g_link.env->ScheduleDelayedTask(delay, LinkTestTask);
}
}  // namespace

int64_t link_test_delay_us(int64_t lastSendUs, int32_t periodMs, int64_t nowUs) {
  const int64_t period = periodMs > 1 ? periodMs : 1;
  return lastSendUs + period * 1000 - nowUs;
}

void link_test_init(zvrtsp::BasicTaskScheduler* env) {
  g_link = LinkTestState{};
  g_link.env = env;
  core_log("link-measurement: initialized.\n");
}

int link_test_start(ourRTSPClient* client) {
  zv_context* context = core_current_context();
  const int liveCheckTimer = context != nullptr ? context->live_check_timer : 0;
  if (liveCheckTimer <= 0 || client == nullptr || g_link.env == nullptr) return -1;
  g_link.env->UnscheduleDelayedTask(g_link.timer);
  g_link.client = client;
  g_link.clientAlive = client->AliveToken();
  g_link.periodMs = liveCheckTimer * 1000;
  g_link.lastSendUs = zvrtsp::BasicTaskScheduler::NowUs();
  ScheduleNext();
  return 0;
}

void link_test_stop() {
  if (g_link.env != nullptr) g_link.env->UnscheduleDelayedTask(g_link.timer);
  g_link = LinkTestState{};
  core_log("link-measurement: deinitialized.\n");
}

void OnLinkTestAnswer(ourRTSPClient* client, int resultCode, const std::string& resultText) {
  if (resultCode == 0) return;
  if (resultCode < 0 || resultCode == kSessionNotFound) {
    core_log("link-measurement: the session is lost (%s)\n", resultText.c_str());
    CloseStream(client);
    return;
  }
  core_log("link-measurement: the device refused the link test (%s)\n", resultText.c_str());
  static int endForGood = 1;
  rtsp_module_ioctl(ZV_IOCTL_RTSP_SHUTDOWN, &endForGood, 0);
}
