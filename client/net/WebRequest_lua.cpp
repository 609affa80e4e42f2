// Script binding: CS.WebRequest, the engine's HTTP request object, and
// CS.SSEDownloadHandler, CS.QavoApiAesUtils.
#include "client/net/QavoApiAesUtils.h"
#include "client/net/SSEDownloadHandler.h"
#include "engine/web/WebRequest.h"
#include "lib/luabind/Class.h"

namespace hearth {
namespace {
using engine::WebRequest;
using Ptr = std::shared_ptr<WebRequest>;
}  // namespace

// Most request members are wrapped in small lambdas that read or call through to the object. Of
// the properties only timeout has a setter, so scripts see the others as read-only.
LUABIND_REGISTER(WebRequest) {
  // Lets scripts compare the result property with named values instead of bare numbers.
  luabind::Enum<engine::WebResult>("WebRequest.Result")
      .Value("InProgress", engine::WebResult::InProgress)
      .Value("Success", engine::WebResult::Success)
      .Value("ConnectionError", engine::WebResult::ConnectionError)
      .Value("ProtocolError", engine::WebResult::ProtocolError)
      .Value("DataProcessingError", engine::WebResult::DataProcessingError);
  luabind::Class<WebRequest>("WebRequest")
      .StaticMethod("Get", +[](const std::string& url) { return WebRequest::Get(url); })
      .StaticMethod("Head", +[](const std::string& url) { return WebRequest::Head(url); })
      .StaticMethod("Post", +[](const std::string& url, std::optional<std::string> body) {
        // Nil is sent as an empty body. The text is copied byte by byte into the vector, so
        // embedded zero bytes are kept.
        std::string b = body.value_or("");
        return WebRequest::Post(url, std::vector<uint8_t>(b.begin(), b.end()));
      })
      .Property("url", +[](const WebRequest& r) { return r.url(); })
      .Property("method", +[](const WebRequest& r) { return r.method(); })
      .Property("timeout", +[](const WebRequest& r) { return r.timeout; }, +[](WebRequest& r, int t) { r.timeout = t; })
      .Property("isDone", +[](const WebRequest& r) { return r.isDone(); })
      .Property("result", +[](const WebRequest& r) { return r.result(); })
      .Property("responseCode", +[](const WebRequest& r) { return r.responseCode(); })
      .Property("error", +[](const WebRequest& r) { return r.error(); })
      .Property("text", +[](const WebRequest& r) { return r.text(); })
      .Property("data", +[](const WebRequest& r) { return r.data(); })
      .Property("downloadProgress", +[](const WebRequest& r) { return r.downloadProgress(); })
      .Property("uploadProgress", +[](const WebRequest& r) { return r.uploadProgress(); })
      .Property("downloadedBytes", +[](const WebRequest& r) { return static_cast<int64_t>(r.downloadedBytes()); })
      .Method("SetRequestHeader", +[](WebRequest& r, const std::string& k, const std::string& v) { r.SetRequestHeader(k, v); })
      .Method("GetRequestHeader", +[](const WebRequest& r, const std::string& k) { return r.GetRequestHeader(k); })
      .Method("GetResponseHeader", +[](const WebRequest& r, const std::string& k) { return r.GetResponseHeader(k); })
      .Method("SendWebRequest", +[](WebRequest& r) { r.SendWebRequest(); })
      .Method("Abort", +[](WebRequest& r) { r.Abort(); })
      .Method("Dispose", +[](WebRequest& r) { r.Dispose(); })
      // Body bytes go to the handler as they arrive.
      .Method("SetDownloadHandler", +[](WebRequest& r, std::shared_ptr<SSEDownloadHandler> h) {
        // Nil is ignored, so it does not detach a handler set earlier.
        if (!h) return;
        // The lambda holds a shared pointer, so the handler stays alive for as long as the request
        // keeps the callback, even if the script drops its own reference. The result of
        // ReceiveData is returned to the request, and it is false when a call brings no bytes.
        r.SetStreamHandler([h](const uint8_t* p, size_t n) { return h->ReceiveData(p, n); });
      });

  // Created as a shared object because both the script and a request may own it. A script attaches
  // it with SetDownloadHandler before sending, then polls HasNewData and collects with
  // GetNewMessages, which empties the list. An empty list is possible, since an event or id line
  // alone also counts as new data.
  luabind::Class<SSEDownloadHandler>("SSEDownloadHandler")
      .Constructor(+[] { return std::make_shared<SSEDownloadHandler>(); })
      .Method("ReceiveData", +[](SSEDownloadHandler& h, std::optional<std::string> data, std::optional<int64_t> n) {
        if (!data) return false;
        // Without a length the whole string is used. For "abc", a length of 2 feeds "ab", 10 feeds
        // all three bytes, and 0 or less feeds nothing and returns false.
        return h.ReceiveData(*data, n.value_or(static_cast<int64_t>(data->size())));
      })
      .Method<&SSEDownloadHandler::HasNewData>("HasNewData")
      .Method<&SSEDownloadHandler::GetNewMessages>("GetNewMessages");

  // Exposes the separate steps, but not CheckQavoAesRequest, which changes its header map and form
  // in place. A script that builds an envelope itself must pass the same key and vector to
  // GetAuthParam and GetQavoAesData, and keep them for GetQavoDecryptData. GetAuthParam takes the
  // public key still in Base64, RsaEncrypt the decoded key text.
  luabind::Class<QavoApiAesUtils>("QavoApiAesUtils")
      .StaticMethod<&QavoApiAesUtils::GenerateRandomString>("GenerateRandomString")
      .StaticMethod<&QavoApiAesUtils::GetAesKey>("GetAesKey")
      .StaticMethod<&QavoApiAesUtils::GetIv>("GetIv")
      .StaticMethod<&QavoApiAesUtils::GetAuthParam>("GetAuthParam")
      .StaticMethod<&QavoApiAesUtils::RsaEncrypt>("RsaEncrypt")
      .StaticMethod<&QavoApiAesUtils::GetQavoAesData>("GetQavoAesData")
      .StaticMethod<&QavoApiAesUtils::AesCbcEncrypt>("AesCbcEncrypt")
      .StaticMethod<&QavoApiAesUtils::GetQavoDecryptData>("GetQavoDecryptData")
      .StaticMethod<&QavoApiAesUtils::AesCbcDecrypt>("AesCbcDecrypt");
}

}  // namespace hearth
