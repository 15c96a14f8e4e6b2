// The link test of the RTSP session: a "LINKTEST" request for the playing session every
// live_check_timer seconds, each timed from the previous one's sending. A device that refuses it
// ends the RTSP module for good. Runs in the RTSP thread's scheduler while a session plays.
#pragma once
#include <stdint.h>

#include <string>

#include "rtsp/task_scheduler.h"

class ourRTSPClient;

// Stores the session's scheduler.
void link_test_init(zvrtsp::BasicTaskScheduler* env);
// Starts the requests on the client's session every live_check_timer seconds; -1 (nothing
// started) when live_check_timer is 0 or below, the client is NULL or the link test is not
// initialised.
int link_test_start(ourRTSPClient* client);
// Cancels the pending request task.
void link_test_stop();

// Microseconds from now until the next request: last send + max(period, 1) ms - now.
int64_t link_test_delay_us(int64_t lastSendUs, int32_t periodMs, int64_t nowUs);

// The answer to a LINKTEST: 0 changes nothing; no answer because the connection is gone (a
// negative code) or "454 Session Not Found" (the device lost the session with its connection) end
// the session as a closure does; any other code is the device's refusal and ends the RTSP module
// for good.
void OnLinkTestAnswer(ourRTSPClient* client, int resultCode, const std::string& resultText);
