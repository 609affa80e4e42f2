/*
 * Stores the envelope key and vector as tags on a request and later uses them to turn its response
 * into text for scripts. SetQavoAesKeyAndIv has to run before GetQavoText, which without both tags
 * returns a successful body as it came. GetQavoText and GetLuaData each consume the request: a
 * guard clears its tags and disposes it on return, so a second read of the same request is not
 * possible.
 */
#include "client/net/WebRequestExtensions.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "client/net/QavoApiAesUtils.h"
#include "engine/core/Log.h"

namespace hearth {
namespace {

constexpr const char* kKeyTag = "qavo.aes.key";
constexpr const char* kIvTag = "qavo.aes.iv";

// Runs Cleanup when the scope ends, by return or by exception. It holds a reference, so the
// request pointer must outlive it.
struct ReleaseAtExit {
  const WebRequestExtensions::Request& r;
  ~ReleaseAtExit() { WebRequestExtensions::Cleanup(r); }
};

// Accepts the status as an integer, a fraction or numeric text, so 200, 200.0 and "200" all give
// 200. A missing or unreadable status gives 0, which the caller treats as a failure.
int64_t StatusOf(const nlohmann::ordered_json& doc) {
  auto it = doc.find("status");
  if (it == doc.end()) return 0;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number()) return static_cast<int64_t>(it->get<double>());
  if (it->is_string()) {
    try {
      return std::stoll(it->get<std::string>());
    } catch (...) {
      return 0;
    }
  }
  return 0;
}

}  // namespace

void WebRequestExtensions::SetQavoAesKeyAndIv(const Request& request, const std::optional<std::string>& key,
                                              const std::optional<std::string>& iv) {
  if (!request) return;
  // A missing or empty value leaves an earlier tag in place; it does not erase it.
  if (key && !key->empty()) request->SetTag(kKeyTag, *key);
  if (iv && !iv->empty()) request->SetTag(kIvTag, *iv);
}

std::optional<std::string> WebRequestExtensions::GetAesKey(const Request& request) {
  const std::string* v = request ? request->Tag(kKeyTag) : nullptr;
  return v ? std::optional<std::string>(*v) : std::nullopt;
}

std::optional<std::string> WebRequestExtensions::GetAesIv(const Request& request) {
  const std::string* v = request ? request->Tag(kIvTag) : nullptr;
  return v ? std::optional<std::string>(*v) : std::nullopt;
}

void WebRequestExtensions::Cleanup(const Request& request) {
  if (!request) return;
  request->ClearTags();
  request->Dispose();
}

std::optional<std::string> WebRequestExtensions::GetQavoText(const Request& uwr) {
  if (!uwr) return std::nullopt;
  ReleaseAtExit release{uwr};
  std::string body = uwr->text();
  engine::Log::Info("responseCode:" + std::to_string(uwr->responseCode()));
  if (uwr->responseCode() != 200 || body.empty()) return std::nullopt;
  nlohmann::ordered_json doc;
  try {
    doc = nlohmann::ordered_json::parse(body);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("珂沃API: response is not JSON: ") + e.what());
  }
  if (!doc.is_object()) throw std::runtime_error("珂沃API: response is not a JSON object");
  if (!doc.empty() && StatusOf(doc) == 200) {
    auto key = GetAesKey(uwr), iv = GetAesIv(uwr);
    // Both values are needed to decrypt. If either is absent, the reply counts as plain and its
    // original text is returned unformatted.
    if (!key || !iv) {
      engine::Log::Info("珂沃API:" + body);
      return body;
    }
    auto data = doc.find("data");
    if (data == doc.end() || !data->is_object() || !data->contains("encrypted_data") ||
        !(*data)["encrypted_data"].is_string())
      throw std::runtime_error("珂沃API: envelope response lacks data.encrypted_data");
    std::string plain = QavoApiAesUtils::GetQavoDecryptData((*data)["encrypted_data"].get<std::string>(), *key, *iv);
    nlohmann::ordered_json inner;
    try {
      inner = nlohmann::ordered_json::parse(plain);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string("解密失败: decrypted data is not JSON: ") + e.what());
    }
    // The decrypted object replaces the cipher wrapper under "data", so scripts see the same
    // layout as in a plain reply, with the other fields kept.
    doc["data"] = std::move(inner);
    std::string out = doc.dump(2);
    engine::Log::Info("珂沃API:" + out);
    return out;
  }
  engine::Log::Error("珂沃API:" + body);
  return std::nullopt;
}

std::tuple<int64_t, std::optional<std::string>, std::optional<std::string>> WebRequestExtensions::GetLuaData(
    const Request& uwr) {
  if (!uwr) return {0, std::nullopt, std::nullopt};
  ReleaseAtExit release{uwr};
  if (uwr->responseCode() == 200) {
    // Copied out before the guard disposes the request; the text and bytes results hold the same
    // content.
    std::string bytes = uwr->text();
    return {200, bytes, bytes};
  }
  return {uwr->responseCode(), std::nullopt, std::nullopt};
}

}  // namespace hearth
