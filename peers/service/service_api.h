// The service's HTTP answers: the start page, the sign-in "/and_api/tlogin.php?", the
// verification code "/and_api/get_phone_vcode.php?" and the usage statistics "/UserStat.php?",
// whose signatures are checked. Every request goes to the record as one JSON line.
#pragma once
#include <mutex>
#include <string>

#include "peers/device/http_server.h"
#include "peers/device/request.h"
#include "peers/service/service_options.h"

class ServiceApi {
 public:
  explicit ServiceApi(const ServiceOptions& options) : options_(options) {}
  bool OpenRecord();
  HttpAnswer Answer(const TextRequest& request);

 private:
  HttpAnswer Login(const std::string& url, std::string* sign);
  HttpAnswer VerifyCode(const std::string& url, std::string* sign);
  HttpAnswer UserStat(const std::string& url, std::string* sign);
  void Record(const TextRequest& request, const std::string& sign, int status);

  const ServiceOptions& options_;
  std::mutex mutex_;
  FILE* record_ = nullptr;
  std::string lastVerifyKey_;
};
