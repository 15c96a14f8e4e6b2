// The device's RTSP/1.0 server at "/desktop": OPTIONS, DESCRIBE, SETUP (UDP or interleaved
// TCP, with a body), PLAY, TEARDOWN, and the device's own LINKTEST and USERMSG, optionally
// behind Digest authentication. HTTP requests on the same port go to the clipboard interface.
#pragma once
#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "peers/device/digest_auth.h"
#include "peers/device/http_server.h"
#include "peers/device/options.h"
#include "peers/device/record_log.h"
#include "peers/device/tcp_server.h"

class MediaStreamer;

// What the SDP says about the encoders' output.
struct MediaDescription {
  std::string spropParameterSets;
  std::string profileLevelId;
  std::string aacConfigHex;
};

class RtspServer {
 public:
  RtspServer(const PeerOptions& options, const MediaDescription& media, RecordLog* record,
             DeviceHttp* http)
      : options_(options), media_(media), record_(record), http_(http),
        auth_(options.user, options.password, options.realm) {}
  ~RtspServer() { Stop(); }
  bool Start(const std::string& addr, int port, std::string* error);
  int Port() const { return server_.Port(); }
  void Stop() { server_.Stop(); }
  // Queues a payload on the command subsession of every playing session; the count reached.
  int BroadcastCommand(const std::vector<uint8_t>& payload);
  // Closes every open RTSP connection (their streams stop), as a lost network would.
  void DropConnections() { ++drops_; }

  // The session description that DESCRIBE answers.
  std::string Sdp() const;

 private:
  friend class RtspConnection;
  void Serve(SOCKET s, const sockaddr_in& peer, const std::atomic<bool>& stop);
  void AddPlaying(MediaStreamer* m);
  void RemovePlaying(MediaStreamer* m);

  const PeerOptions& options_;
  MediaDescription media_;
  RecordLog* record_;
  DeviceHttp* http_;
  DigestAuth auth_;
  TcpServer server_;
  std::atomic<int> nextConnection_{1};
  std::atomic<int> drops_{0};
  std::mutex playingMutex_;
  std::set<MediaStreamer*> playing_;
};
