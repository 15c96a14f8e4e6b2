// The device's small HTTP interfaces: clipboard (also reachable on the RTSP port), screenshot
// and menu actions. Every request is recorded.
#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "peers/device/options.h"
#include "peers/device/record_log.h"
#include "peers/device/request.h"
#include "peers/device/tcp_server.h"

struct HttpAnswer {
  int status = 200;
  std::string contentType = "text/plain";
  std::string body;
};

class DeviceHttp {
 public:
  DeviceHttp(const PeerOptions& options, RecordLog* record) : options_(options), record_(record) {}
  // Records the request (with the name of the port it came on) and gives the answer.
  HttpAnswer Answer(const TextRequest& request, const char* portName);
  // Reads one request from a connection whose first bytes are already in *buffer, answers it.
  void Serve(SOCKET s, std::string buffer, const char* portName, const std::atomic<bool>& stop);

 private:
  const PeerOptions& options_;
  RecordLog* record_;
};

std::string FormatHttpResponse(const HttpAnswer& answer);
// Reads one request from a connection whose first bytes are already in buffer (within a few
// seconds) and sends answerFor's answer; a text that is no request gets 400.
void ServeOneRequest(SOCKET s, std::string buffer, const std::atomic<bool>& stop,
                     const std::function<HttpAnswer(const TextRequest&)>& answerFor);

class HttpServer {
 public:
  bool Start(const std::string& addr, int port, DeviceHttp* http, std::string* error);
  int Port() const { return server_.Port(); }
  void Stop() { server_.Stop(); }

 private:
  TcpServer server_;
};
