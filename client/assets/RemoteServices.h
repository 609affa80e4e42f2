#pragma once
// Where package files come from: "<host>/<file name>" on the main CDN address,
// and the same on the fallback address.
#include <string>

#include "lib/assetpkg/Services.h"

namespace hearth {

class RemoteServices : public assetpkg::IRemoteServices {
 public:
  RemoteServices(std::string defaultHostServer, std::string fallbackHostServer)
      : _defaultHostServer(std::move(defaultHostServer)), _fallbackHostServer(std::move(fallbackHostServer)) {}

  void ResetRemoteServices(std::string defaultHostServer, std::string fallbackHostServer) {
    _defaultHostServer = std::move(defaultHostServer);
    _fallbackHostServer = std::move(fallbackHostServer);
  }
  std::string GetRemoteMainURL(const std::string& fileName) override { return _defaultHostServer + "/" + fileName; }
  std::string GetRemoteFallbackURL(const std::string& fileName) override {
    return _fallbackHostServer + "/" + fileName;
  }

 private:
  std::string _defaultHostServer;
  std::string _fallbackHostServer;
};

}  // namespace hearth
