// The service's start page: one button per device that hands the device's start request to
// app.startDevide, buttons for the other `app` functions, and the page functions the program
// calls (ZV_Version, ZV_DevOffline, ZV_DeviceFind, ZV_StartWebServer), which show what they got.
#pragma once
#include <string>

#include "peers/service/service_options.h"

// The start request of one device as the service sends it: {"code", "msg", "data": record}.
std::string DeviceStartRequest(const ServiceDevice& device);
std::string StartPageHtml(const ServiceOptions& options);

// Layout the tests click on: the first device button's centre in page coordinates, and the step
// to the next one.
constexpr int kFirstDeviceButtonX = 160, kFirstDeviceButtonY = 84, kDeviceButtonStep = 56;
