#pragma once
// Per-request envelope key and vector, and the reading of responses for
// scripts. Key and vector ride on the request object itself, so they go away
// with it. "Release" disposes the request's transfer and body.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "engine/web/WebRequest.h"

namespace hearth {

class WebRequestExtensions {
 public:
  using Request = std::shared_ptr<engine::WebRequest>;

  static void SetQavoAesKeyAndIv(const Request& request, const std::optional<std::string>& key,
                                 const std::optional<std::string>& iv);
  static std::optional<std::string> GetAesKey(const Request& request);
  static std::optional<std::string> GetAesIv(const Request& request);
  static void Cleanup(const Request& request);
  // The response as plain JSON text, decrypted when it came under envelope;
  // none for a failure status, an empty body or a "status" other than 200.
  // Throws for a body that is not a JSON object or a broken envelope. The
  // request is released in every outcome.
  static std::optional<std::string> GetQavoText(const Request& uwr);
  // (200, text, bytes) for status 200, otherwise (status, none, none).
  static std::tuple<int64_t, std::optional<std::string>, std::optional<std::string>> GetLuaData(const Request& uwr);
};

}  // namespace hearth
