// Asynchronous TCP sockets that report to the thread that owns them, in the role of the Winsock
// control: Connect, SendData, GetData, Close, and the events connected, data arrived (with the
// count of bytes waiting), error (a Winsock error number and its text) and closed by the peer.
//
//   AsyncSocket s;                       // owned by this thread, which runs a message loop
//   s.events.onConnect = [&] { s.SendData("GET / HTTP/1.1\r\n\r\n"); };
//   s.events.onDataArrival = [&](long n) { std::string b; s.GetData(b, n); ... };
//   s.events.onError = [&](int number, const std::string& text) { ... };
//   s.events.onClose = [&] { ... };      // the peer ended the connection
//   if (int err = s.Connect("127.0.0.1", 80)) ...;   // a Winsock error number at once
//
// Threading: a socket is created, used and destroyed on one thread; its events are delivered by
// that thread's message loop (GetMessage/PumpMessages), one at a time, never from inside a call
// of the socket itself. One process-wide watcher thread waits on every socket and posts to the
// owner's hidden message window; after a data event the socket is watched again only once the
// owner's handler has returned. Closing (or destroying) a socket drops its events still queued.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// The Winsock error numbers the sockets report.
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAHOST_NOT_FOUND = 11001;

// The Winsock number of an errno value (WSAENOTCONN for what has no closer match... see the .cpp).
int WinsockErrorFromErrno(int err);
// The description the events carry with a number.
std::string WinsockErrorText(int number);

class AsyncSocket {
 public:
  enum class State { Closed, Connecting, Connected, Error };
  struct Events {
    std::function<void()> onConnect;
    std::function<void(long bytesTotal)> onDataArrival;
    std::function<void(int number, const std::string& description)> onError;
    std::function<void()> onClose;
  };

  AsyncSocket();
  ~AsyncSocket();
  AsyncSocket(const AsyncSocket&) = delete;
  AsyncSocket& operator=(const AsyncSocket&) = delete;

  Events events;

  // Starts connecting to host:port (a dotted address or a name, looked up at once). 0 when the
  // attempt is under way; otherwise the Winsock error number and no event follows. A socket that
  // is not closed is closed first. An attempt that does not finish within the connect time-out
  // ends with WSAETIMEDOUT.
  int Connect(const std::string& host, int port);
  // Sends every byte (the request texts are small); 0 or a Winsock error number (WSAENOTCONN
  // when not connected).
  int SendData(const std::string& bytes);
  // Bytes received and waiting to be read.
  long BytesReceived() const;
  // Appends up to maxBytes waiting bytes to `out`; the count, or -1 with the error number in
  // *error (may be null).
  long GetData(std::string& out, long maxBytes, int* error = nullptr);
  void Close();

  State GetState() const { return state_; }
  const std::string& RemoteHost() const { return remoteHost_; }
  int RemotePort() const { return remotePort_; }

  // How long a connect attempt may take.
  static void SetConnectTimeoutMs(uint32_t ms);

 private:
  friend struct AsyncSocketDispatch;
  void HandleEvent(uint32_t generation, int kind, int value);

  int fd_ = -1;
  uint32_t id_ = 0;
  uint32_t generation_ = 0;
  State state_ = State::Closed;
  std::string remoteHost_;
  int remotePort_ = 0;
};
