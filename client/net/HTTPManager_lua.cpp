// Script binding: CS.HTTPManager.
#include "client/net/NetLuaValues_private.h"
#include "client/net/WebRequestExtensions.h"
#include "client/script/LuaValues.h"
#include "lib/luabind/Class.h"

namespace hearth {
namespace netlua {

// Nil and an empty table give different results: nil yields no header map, an empty table yields a
// map with no entries. Other types throw a script error, so the request is not started with
// half-read headers.
std::optional<HTTPManager::Headers> ToHeaders(const luabind::Value& v) {
  if (v.IsNil()) return std::nullopt;
  if (v.GetType() != luabind::Value::Type::Table) throw luabind::Error("headers must be a table of names to values");
  HTTPManager::Headers out;
  v.AsTable().ForEach([&](const luabind::Value& k, const luabind::Value& value) {
    // Entries whose key is not a string are skipped without an error, so a plain list such as
    // {"a", "b"} with keys 1 and 2 yields an empty map.
    if (k.GetType() != luabind::Value::Type::String) return;
    auto j = LuaToJson(value);
    // A JSON string is taken as its raw text because dump() would put quotes around it. Other
    // values use their JSON text, so a boolean becomes true and a nested table becomes serialized
    // JSON.
    out[k.AsString()] = j.is_string() ? j.get<std::string>() : j.dump();
  });
  return out;
}

// Goes through LuaToJson and then insists on a JSON object, so callers that get a value can rely
// on named fields.
std::optional<HTTPManager::Form> ToForm(const luabind::Value& v) {
  if (v.IsNil()) return std::nullopt;
  if (v.GetType() != luabind::Value::Type::Table) throw luabind::Error("form must be a table");
  auto j = LuaToJson(v);
  // An empty Lua table looks the same as a list or a map, so an empty JSON array is turned into an
  // empty object here. Without this step, {} would fail the object check below.
  if (j.is_array() && j.empty()) j = HTTPManager::Form::object();
  if (!j.is_object()) throw luabind::Error("form must be a table of names to values");
  return j;
}

// Unlike ToForm, this also accepts a string and passes it on as text, so a script can supply a
// body it has serialized itself.
HTTPManager::Body ToBody(const luabind::Value& v) {
  if (v.IsNil()) return {};
  if (v.GetType() == luabind::Value::Type::String) return v.AsString();
  // Nil was handled above, and ToForm gives none for nil only, so the dereference has a value. A
  // number, boolean or other type makes ToForm throw instead.
  return *ToForm(v);
}

}  // namespace netlua

namespace {
using namespace netlua;
using Request = HTTPManager::Request;

HTTPManager& Instance() { return HTTPManager::Instance(); }

// Turns a script function into a native callback. Whatever is not a function, nil included,
// becomes a null callback, with no error raised.
HTTPManager::HTTPResult ToResult(const luabind::Value& cb) {
  if (cb.GetType() != luabind::Value::Type::Function) return nullptr;
  luabind::FunctionRef fn = cb.AsFunction();
  // The lambda holds its own copy of the function reference, since the call may come long after
  // the binding has returned. A null request reaches the script as nil.
  return [fn](Request r) { fn.Call(r ? luabind::Value::Object(r) : luabind::Value()); };
}

// Keeps "no text" apart from "empty text": none becomes nil, while an empty string stays a string.
luabind::Value OptText(const std::optional<std::string>& s) { return s ? luabind::Value(*s) : luabind::Value(); }
}  // namespace

// Methods that take tables, callbacks or optional arguments go through lambdas that convert them
// and fill in defaults; the rest are bound directly. The defaults are not uniform: an omitted
// timeout is 0 for the send methods but 1 for DownloadFile, and an omitted maxRetries is -1. For a
// nil table, BuildQueryParams gets a default-constructed Form, EncodeParams an empty object.
LUABIND_REGISTER(HTTPManager) {
  luabind::Class<HTTPManager>("HTTPManager")
      .ByReference()
      .StaticProperty<&Instance>("Instance")
      .Method("Server_SendHttpRequestAsync",
              +[](HTTPManager& m, const std::string& url, const std::string& method, luabind::Value headers,
                  luabind::Value form, std::optional<std::string> bytes, std::optional<int> timeout,
                  std::optional<int> maxRetries) {
                // The bytes are copied from one named string so that begin and end belong to the
                // same object. Nil gives an empty byte list.
                std::string b = bytes.value_or("");
                return m.Server_SendHttpRequestAsync(url, method, ToHeaders(headers), ToBody(form),
                                                     HTTPManager::Bytes(b.begin(), b.end()), timeout.value_or(0),
                                                     maxRetries.value_or(-1));
              })
      .Method("Lua_SendHttpRequestAsync",
              +[](HTTPManager& m, const std::string& url, const std::string& method, luabind::Value headers,
                  luabind::Value form, std::optional<int> timeout) {
                // This method takes ToForm, not ToBody, so a string form throws here although
                // Server_SendHttpRequestAsync accepts one.
                return m.Lua_SendHttpRequestAsync(url, method, ToHeaders(headers), ToForm(form), timeout.value_or(0));
              })
      .Method("Lua_SendHttpRequest",
              +[](HTTPManager& m, const std::string& url, const std::string& method, luabind::Value headers,
                  luabind::Value form, std::optional<int> timeout) {
                return OptText(m.Lua_SendHttpRequest(url, method, ToHeaders(headers), ToForm(form),
                                                     timeout.value_or(0)));
              })
      .Method<&HTTPManager::Lua_GetHttpHeadTime>("Lua_GetHttpHeadTime")
      .Method("DownloadFile",
              +[](HTTPManager& m, const std::string& url, const std::string& fullName, luabind::Value cb,
                  std::optional<int> timeout) { m.DownloadFile(url, fullName, ToResult(cb), timeout.value_or(1)); })
      .Method<&HTTPManager::UploadLocalRecord>("UploadLocalRecord")
      .Method<&HTTPManager::DownloadLocalRecord>("DownloadLocalRecord")
      .Method("SendHttpRequestAsync",
              +[](HTTPManager& m, const std::string& url, const std::string& method, luabind::Value headers,
                  luabind::Value form, luabind::Value cb, std::optional<int> timeout, std::optional<int> maxRetries) {
                // Started on the routine host; the callback gets the final request.
                MonoUtils* host = MonoUtils::Instance();
                // Checked before the coroutine is created, so without a host the script gets an
                // error at once and its callback is not called.
                if (!host) throw luabind::Error("SendHttpRequestAsync: the application is not running");
                // The binding returns nothing to the script; the outcome arrives through the
                // callback alone. Headers and form are converted during this call, so a bad table
                // throws here and not inside the routine.
                host->StartCoroutine(m.SendHttpRequestAsync(url, method, ToHeaders(headers), ToBody(form),
                                                            ToResult(cb), timeout.value_or(0),
                                                            maxRetries.value_or(-1)));
              })
      .Method("SendHttpRequest",
              +[](HTTPManager& m, const std::string& url, const std::string& method, luabind::Value headers,
                  luabind::Value form, std::optional<int> timeout) {
                // As in the Lua_ variants, the form must be nil or a table; SendGet and SendPost
                // below also take a string.
                return m.SendHttpRequest(url, method, ToHeaders(headers), ToForm(form), timeout.value_or(0));
              })
      .Method("SendGet", +[](HTTPManager& m, const std::string& url, luabind::Value headers, luabind::Value form) {
        return m.SendGet(url, ToHeaders(headers), ToBody(form));
      })
      .Method("SendPost", +[](HTTPManager& m, const std::string& url, luabind::Value headers, luabind::Value form) {
        return m.SendPost(url, ToHeaders(headers), ToBody(form));
      })
      .Method<&HTTPManager::SendHead>("SendHead")
      .StaticMethod("BuildQueryParams",
                    +[](luabind::Value t) { return HTTPManager::BuildQueryParams(ToForm(t).value_or(HTTPManager::Form())); })
      .StaticMethod("EncodeParams",
                    +[](luabind::Value t) { return HTTPManager::EncodeParams(ToForm(t).value_or(HTTPManager::Form::object())); })
      .StaticMethod("DecodeResult",
                    +[](Request r) {
                      // The decoded JSON is turned into script values, and a result of none
                      // becomes nil, which the script must test before indexing.
                      auto v = HTTPManager::DecodeResult(r);
                      return v ? JsonToLua(*v) : luabind::Value();
                    })
      .Method("NewConnetSSE",
              +[](HTTPManager& m, const std::string& key, const std::string& url, luabind::Value headers,
                  const std::string& bodyJson) { return m.NewConnetSSE(key, url, ToHeaders(headers), bodyJson); })
      .Method<&HTTPManager::CloseSSE>("CloseSSE");

  // These are static functions that take the request as first argument. GetQavoText, GetLuaData
  // and Cleanup release that request and clear its key and vector, so a script must call
  // GetAesKey, GetAesIv or read other response details before them.
  luabind::Class<WebRequestExtensions>("WebRequestExtensions")
      .StaticMethod("SetQavoAesKeyAndIv",
                    +[](Request r, std::optional<std::string> k, std::optional<std::string> iv) {
                      WebRequestExtensions::SetQavoAesKeyAndIv(r, k, iv);
                    })
      .StaticMethod("GetAesKey", +[](Request r) { return OptText(WebRequestExtensions::GetAesKey(r)); })
      .StaticMethod("GetAesIv", +[](Request r) { return OptText(WebRequestExtensions::GetAesIv(r)); })
      .StaticMethod("Cleanup", +[](Request r) { WebRequestExtensions::Cleanup(r); })
      .StaticMethod("GetQavoText", +[](Request r) { return OptText(WebRequestExtensions::GetQavoText(r)); })
      .StaticMethod("GetLuaData", +[](Request r) {
        // The status code is passed on in both cases, while text and bytes are nil unless the
        // status was 200. An empty body with status 200 gives empty strings, not nil.
        auto [code, text, bytes] = WebRequestExtensions::GetLuaData(r);
        return std::make_tuple(code, OptText(text), OptText(bytes));
      });
}

}  // namespace hearth
