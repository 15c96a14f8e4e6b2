// RTSP Digest authentication (RFC 2617, with or without qop=auth) of the device's server.
#pragma once
#include <map>
#include <string>

class DigestAuth {
 public:
  DigestAuth(std::string user, std::string password, std::string realm)
      : user_(std::move(user)), password_(std::move(password)), realm_(std::move(realm)) {}
  bool Enabled() const { return !user_.empty(); }
  static std::string NewNonce();
  // The WWW-Authenticate value for a nonce.
  std::string Challenge(const std::string& nonce) const;
  // True when the Authorization value answers the nonce for this method with the right password.
  bool Check(const std::string& authorization, const std::string& method,
             const std::string& nonce) const;
  // The Authorization value without its secret parts ("Digest username=...").
  static std::string Redacted(const std::string& authorization);

 private:
  std::string user_, password_, realm_;
};

// Parses the name=value list after the scheme; quotes removed.
std::map<std::string, std::string> ParseAuthParams(const std::string& authorization);
std::string Md5Hex(const std::string& text);
