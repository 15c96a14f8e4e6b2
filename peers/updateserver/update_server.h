// The update server peer: plain HTTP over a folder of files and the binary version service, on
// loopback ports, with faults on request; every request is recorded.
#pragma once
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "peers/device/record_log.h"
#include "peers/device/tcp_server.h"

struct UpdateServerOptions {
  std::string addr = "127.0.0.1";
  int httpPort = 0;
  int binaryPort = 0;
  std::string root;                          // files served by their path below it
  std::string record;                        // record file
  std::string serverHeader = "zv-updateserver/1.0";
  std::map<std::string, long> cutAfter;      // path -> body bytes sent before the first answer is cut
  std::map<std::string, long> trickle;       // path -> body bytes a second of its first answer
  std::map<std::string, std::string> redirect;  // path -> Location of a 302
  std::map<std::string, int> status;         // path -> status of the answer (499: the antivirus text)
  std::set<std::string> stall;               // paths never answered
  bool ignoreRange = false;                  // a Range request gets the whole file with 200
  long rangeShift = 0;                       // a 206 names a start this far from the asked one
  // Binary service: "version" (command-1 reply without the per-version file), "embed" (with it),
  // "fail" (result 0), "zero" (length field 0), "short" (a 41-byte frame), "split" (the reply in
  // two writes 300 ms apart), "close" (closed without a reply).
  std::string binaryMode = "version";
};

class UpdateServer {
 public:
  explicit UpdateServer(const UpdateServerOptions& o) : o_(o) {}
  bool Start(std::string* error);
  void Stop();
  int HttpPort() const { return http_.Port(); }
  int BinaryPort() const { return binary_.Port(); }

 private:
  void ServeHttp(SOCKET s, const std::atomic<bool>& stop);
  bool AnswerRequest(SOCKET s, long conn, const std::string& request, const std::atomic<bool>& stop);
  void ServeBinary(SOCKET s, const std::atomic<bool>& stop);
  // The value of the path's fault when its first answer has not taken it yet.
  bool TakeFirst(const std::map<std::string, long>& faults, std::set<std::string>& done, const std::string& path,
                 long* value);

  UpdateServerOptions o_;
  RecordLog record_;
  TcpServer http_, binary_;
  std::mutex mutex_;
  std::set<std::string> cutDone_, trickleDone_;
  std::atomic<long> nextConn_{1};
};
