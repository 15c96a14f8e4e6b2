// Credentials for RTSP requests: Basic and Digest (RFC 2617, without qop, as RTSP servers use it).
#pragma once
#include <string>

namespace zvrtsp {

class Authenticator {
 public:
  void SetUsernameAndPassword(const std::string& user, const std::string& pass) {
    user_ = user;
    pass_ = pass;
  }
  bool HasCredentials() const { return !user_.empty(); }
  const std::string& Username() const { return user_; }

  // Takes the challenge of a WWW-Authenticate header. False when it is neither a Basic nor a
  // Digest challenge with a realm and a nonce.
  bool TakeChallenge(const std::string& wwwAuthenticate);
  bool HasChallenge() const { return scheme_ != kNone; }

  // The "Authorization: ...\r\n" line for a request, or "" when there is nothing to send.
  std::string AuthorizationHeader(const std::string& method, const std::string& uri) const;

 private:
  enum Scheme { kNone, kBasic, kDigest };
  std::string user_, pass_, realm_, nonce_, opaque_;
  Scheme scheme_ = kNone;
};

std::string Md5Hex(const std::string& data);
std::string Base64Encode(const std::string& data);

}  // namespace zvrtsp
