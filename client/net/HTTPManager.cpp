/*
 * Turns a URL, method, headers and body into a web request, sends it, and hands the outcome to a
 * callback, a script event or the blocked caller. Asynchronous and blocking sends both go through
 * Build, which picks SendGet, SendPost or SendHead. Entry points that answer by id create the id
 * first, pass a routine to Start and return while the routine is still to finish. Downloads and
 * uploads skip Build and poll their own request once a frame. The only state kept here is the
 * override of the blocking limit and the cached download credential.
 */
#include "client/net/HTTPManager.h"

#include <cctype>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "client/boot/GameDefine.h"
#include "client/net/Crypto_private.h"
#include "client/net/QavoApiAesUtils.h"
#include "client/net/WebRequestExtensions.h"
#include "client/script/LuaManager.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "settings/BuildSettings.h"

namespace hearth {
namespace {

using engine::WebResult;

std::string Upper(std::string s) {
  // The cast matters: std::toupper is undefined for negative values, which a plain char can hold
  // for non-ASCII bytes.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Gates the request logging and the Authorization header of downloads.
bool DebugMode() { return GameDefine::VersionInfo::IsCheat(); }

// The text form of a form value as it goes into a query.
std::string ValueText(const nlohmann::ordered_json& v) {
  // Strings are taken as they are because dump() would put quotes around them. Numbers, arrays and
  // nested objects do use their JSON text.
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return {};
  if (v.is_boolean()) return v.get<bool>() ? "true" : "false";
  return v.dump();
}

// Form encoding, byte by byte: a space becomes '+', while control bytes, bytes above 126 and the
// reserved characters become '%' and two lower-case hex digits. For '/', 0x2f, the high half gives
// '2' and the low half 'f', so "a /" is written as "a+%2f". A two-byte UTF-8 character yields two
// such groups.
void Escape(std::string& out, std::string_view text) {
  static const char* hex = "0123456789abcdef";
  static const std::string_view reserved = "@&;:<>=?\"'/\\!#%+$,{}|^[]`";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == ' ') {
      out.push_back('+');
    } else if (c < 32 || c > 126 || reserved.find(static_cast<char>(c)) != std::string_view::npos) {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
}

// Header names are case-insensitive in HTTP, so the comparison is done in lower case.
bool IsSecretHeader(const std::string& name) {
  std::string n = Lower(name);
  return n == "authorization" || n == "x-qavo-auth";
}

// Unlike header names, field names must match the setting exactly, case included. Entries of the
// list that are not strings are passed over.
bool IsSecretField(const std::string& name) {
  const auto& list = settings::All().value("http_secret_form_fields", nlohmann::json::array());
  for (const auto& f : list)
    if (f.is_string() && f.get<std::string>() == name) return true;
  return false;
}

std::string FailureReport(const engine::WebRequest& r) {
  return "URL: " + r.url() + "\nError: " + r.error() + "\n" + "Result: " + engine::WebResultName(r.result()) +
         "\n" + "Response Code: " + std::to_string(r.responseCode()) + "\n" +
         "Response Headers: " + r.ResponseHeadersText() + "\nDownload Handler: " + r.text();
}

// Narrow on purpose of the three conditions together: a connection error, no response code at all,
// and this exact error text. A timeout or refusal reported with other text is not repeated, nor is
// any request that got a status from the server.
bool ShouldRetry(const engine::WebRequest& r) {
  return r.result() == WebResult::ConnectionError && r.responseCode() == 0 && r.error() == "Unknown Error";
}

// Fills {0}, {1} and so on in argument order, replacing the first occurrence of each. An argument
// without a matching token is ignored.
std::string Format(std::string text, std::initializer_list<std::string> args) {
  int i = 0;
  for (const auto& a : args) {
    std::string token = "{" + std::to_string(i++) + "}";
    if (auto pos = text.find(token); pos != std::string::npos) text.replace(pos, token.size(), a);
  }
  return text;
}

// "Content-Length" as a length: 0 when absent, none when not a number.
std::optional<uint64_t> ContentLength(const engine::WebRequest& r) {
  std::string v = r.GetResponseHeader("Content-Length");
  if (v.empty()) return 0;
  uint64_t n = 0;
  for (char c : v) {
    // Checked before the multiplication: with n at most (UINT64_MAX - 9) / 10, n * 10 + 9 still
    // fits, so the sum cannot wrap. A sign, a space or a letter also ends in none.
    if (c < '0' || c > '9' || n > (UINT64_MAX - 9) / 10) return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

}  // namespace

std::string MaskedHeadersJson(const HTTPManager::Headers& headers) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  for (const auto& [k, v] : headers) j[k] = IsSecretHeader(k) ? std::string("***") : v;
  return j.dump();
}

// Works on a copy because the caller still sends the real form. A value that is not an object has
// no field names to check and comes back unchanged.
HTTPManager::Form MaskedForm(const HTTPManager::Form& form) {
  if (!form.is_object()) return form;
  HTTPManager::Form out = form;
  for (auto& [k, v] : out.items())
    if (IsSecretField(k)) v = "***";
  return out;
}

namespace {
// Zero means that no override is set and the setting decides.
int g_syncLimitOverride = 0;
}
void HTTPManager::SetSyncDefaultTimeout(int seconds) { g_syncLimitOverride = seconds > 0 ? seconds : 0; }

int HTTPManager::SyncDefaultTimeout() {
  if (g_syncLimitOverride > 0) return g_syncLimitOverride;
  return static_cast<int>(settings::Int("http_sync_default_timeout", 10));
}

// Evaluated once, on first use, so a later change of the setting has no effect in the running
// process. An empty credential stays empty, which DownloadRoutine takes as a sign to send no
// Authorization header.
const std::string& HTTPManager::QUONVALE_PASS() {
  static const std::string pass = [] {
    std::string credential = settings::String("debug_download_credential");
    if (credential.empty() || credential.starts_with("Basic ")) return credential;  // already a header value
    return "Basic " + netcrypto::Base64Encode(credential);
  }();
  return pass;
}

// A connection error that still carries status 200 counts as success; with any other status it is
// a failure. Callers that need to tell the two apart compare result() with Success themselves, as
// the warnings below do.
bool HTTPManager::Succeeded(const engine::WebRequest& r) {
  return r.result() == WebResult::Success || (r.result() == WebResult::ConnectionError && r.responseCode() == 200);
}

// Without a host the routine is only logged as not started. The caller is not told, so the id it
// returns will get no event.
void HTTPManager::Start(engine::Routine routine) {
  MonoUtils* host = MonoUtils::Instance();
  if (!host) {
    engine::Log::Error("[HTTPManager] cannot start a request routine: the application is not running");
    return;
  }
  host->StartCoroutine(std::move(routine));
}

// ---- builders ----

std::string HTTPManager::BuildQueryParams(const Form& parameters) {
  // Pairs follow the insertion order of the form. Fields whose text is empty or "{}" are left out,
  // which covers nulls and empty objects but not false, 0 or an empty array. For example
  // {"a":1,"b":"","c":"x y"} gives "a=1&c=x+y".
  if (!parameters.is_object() || parameters.empty()) return {};
  std::string out;
  for (const auto& [key, value] : parameters.items()) {
    std::string text = ValueText(value);
    if (text.empty() || text == "{}") continue;
    // Tests the output rather than an index, so skipped fields at the front leave no stray '&'.
    if (!out.empty()) out.push_back('&');
    Escape(out, key);
    out.push_back('=');
    Escape(out, text);
  }
  return out;
}

std::string HTTPManager::EncodeParams(const Form& _params) {
  std::string cipher = QavoApiAesUtils::AesCbcEncrypt(_params.dump(), settings::String("aes_default_key"),
                                                      settings::String("aes_default_iv"));
  std::string out;
  for (char c : cipher) {
    // Form decoding reads a bare '+' as a space, which would corrupt the cipher text, so it is
    // written as %2B. The other characters pass through unchanged.
    if (c == '+')
      out += "%2B";
    else
      out.push_back(c);
  }
  return out;
}

// Stricter than Succeeded: a connection error with status 200 is refused here too. Decryption and
// JSON errors are caught and logged, so the caller sees none for them as well; a null request
// gives none without a log line.
std::optional<nlohmann::ordered_json> HTTPManager::DecodeResult(const Request& uwr) {
  if (!uwr) return std::nullopt;
  if (uwr->result() != WebResult::Success) {
    engine::Log::Error(uwr->error());
    return std::nullopt;
  }
  try {
    std::string plain = QavoApiAesUtils::AesCbcDecrypt(uwr->text(), settings::String("aes_default_key"),
                                                       settings::String("aes_default_iv"));
    engine::Log::Info("result->" + plain);
    return nlohmann::ordered_json::parse(plain);
  } catch (const std::exception& e) {
    engine::Log::Error(std::string("[HTTPManager] DecodeResult failed on ") + uwr->url() + ": " + e.what());
    return std::nullopt;
  }
}

HTTPManager::Request HTTPManager::SendGet(const std::string& _url, const std::optional<Headers>& _headers,
                                          const Body& _form) {
  // Missing or empty headers are refused just like an empty URL, so a GET needs at least one
  // header.
  if (_url.empty() || !_headers || _headers->empty()) {
    engine::Log::Error("SendGet: URL 不能为空！");
    return nullptr;
  }
  Headers headers = *_headers;  // each attempt builds its envelope from untouched copies
  std::string url = _url;
  std::pair<std::optional<std::string>, std::optional<std::string>> keys;
  // Only an object form contributes to a GET; text and byte bodies are ignored, and both keys then
  // stay unset.
  if (const Form* given = std::get_if<Form>(&_form); given && given->is_object()) {
    Form form = *given;
    // Gets pointers to both copies and may change them, so it has to run before the query is built
    // and before the headers are set on the request.
    keys = QavoApiAesUtils::CheckQavoAesRequest(&headers, &form);
    std::string query = form.empty() ? std::string() : BuildQueryParams(form);
    if (DebugMode())
      engine::Log::Info("Send Http Request Get headers->" + MaskedHeadersJson(headers) + " url->" + _url +
                        ", params->" + BuildQueryParams(MaskedForm(form)));
    // A URL that already has a query is extended: "/p?a=1" with "b=2" becomes "/p?a=1&b=2". An
    // empty query leaves the URL as it was.
    if (!query.empty()) url += (url.find('?') == std::string::npos ? "?" : "&") + query;
  }
  Request r = engine::WebRequest::Get(url);
  // Ties the key and vector to this particular request, since each attempt runs the envelope step
  // anew and may get its own pair.
  WebRequestExtensions::SetQavoAesKeyAndIv(r, keys.first, keys.second);
  for (const auto& [k, v] : headers) r->SetRequestHeader(k, v);
  return r;
}

// The body type and the Content-Type header together decide what is sent. A map form becomes JSON
// or a form-encoded string, a text goes out unchanged, bytes go out raw or as UTF-8 text, and no
// body gives an empty POST. The guard on URL and headers is the same as for SendGet.
HTTPManager::Request HTTPManager::SendPost(const std::string& _url, const std::optional<Headers>& _headers,
                                           const Body& _form) {
  if (_url.empty() || !_headers || _headers->empty()) {
    engine::Log::Error("SendPost: URL 不能为空！");
    return nullptr;
  }
  Headers headers = *_headers;
  bool json = false;
  // The header name must be spelled exactly "Content-Type", but its value is matched in any case
  // and with parameters, so "Application/JSON; charset=utf-8" selects JSON. This looks at the
  // caller's headers, before the envelope step can touch them.
  for (const auto& [k, v] : headers)
    if (k == "Content-Type" && Lower(v).find("application/json") != std::string::npos) json = true;
  Request r;
  if (std::holds_alternative<Form>(_form) || std::holds_alternative<std::string>(_form)) {
    std::string body, logged;
    std::pair<std::optional<std::string>, std::optional<std::string>> keys;
    if (const Form* given = std::get_if<Form>(&_form)) {
      Form form = *given;
      // Must come before the body is written out, because the body is made from the form as this
      // call leaves it. Text and byte bodies do not pass through this step.
      keys = QavoApiAesUtils::CheckQavoAesRequest(&headers, &form);
      body = json ? form.dump() : BuildQueryParams(form);
      if (DebugMode()) logged = json ? MaskedForm(form).dump() : BuildQueryParams(MaskedForm(form));
    } else {
      body = std::get<std::string>(_form);
      logged = body;
    }
    if (DebugMode())
      engine::Log::Info("Send Http Request Post headers->" + MaskedHeadersJson(headers) + " url->" + _url +
                        ", params->" + logged);
    r = engine::WebRequest::Post(_url, Bytes(body.begin(), body.end()));
    WebRequestExtensions::SetQavoAesKeyAndIv(r, keys.first, keys.second);
  } else if (const Bytes* bytes = std::get_if<Bytes>(&_form)) {
    if (json) {
      // Bytes declared as JSON are passed through ValidUtf8, and its result, not the original
      // buffer, is what gets sent and logged.
      std::string text = ValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
      if (DebugMode())
        engine::Log::Info("Send Http Request Post (byte[] as JSON) headers->" + MaskedHeadersJson(headers) +
                          " url->" + _url + ", params->" + text);
      r = engine::WebRequest::Post(_url, Bytes(text.begin(), text.end()));
    } else {
      // Binary data is logged by size only.
      if (DebugMode())
        engine::Log::Info(Format("Send Http Request Post (binary data) headers->{0} url->{1}, dataSize->{2}",
                                 {MaskedHeadersJson(headers), _url, std::to_string(bytes->size())}));
      r = engine::WebRequest::Post(_url, *bytes);
    }
  } else {
    r = engine::WebRequest::Post(_url, {});
  }
  // Set last, from the local copy, so that changes made by the envelope step reach the request.
  for (const auto& [k, v] : headers) r->SetRequestHeader(k, v);
  return r;
}

HTTPManager::Request HTTPManager::SendHead(const std::string& _url) {
  if (_url.empty()) {
    engine::Log::Error("SendHead: URL 不能为空！");
    return nullptr;
  }
  return engine::WebRequest::Head(_url);
}

// The method is matched in any case, so "get" works. HEAD drops both headers and form. An unknown
// method gives a null request, the same answer as a failed guard, so callers have one check to
// make.
HTTPManager::Request HTTPManager::Build(const std::string& url, const std::string& method,
                                        const std::optional<Headers>& headers, const Body& form) {
  std::string m = Upper(method);
  if (m == "GET") return SendGet(url, headers, form);
  if (m == "POST") return SendPost(url, headers, form);
  if (m == "HEAD") return SendHead(url);
  engine::Log::Error("[HTTPManager] unsupported method \"" + method + "\" for " + url + " (GET, POST or HEAD)");
  return nullptr;
}

// ---- asynchronous requests ----

engine::Routine HTTPManager::SendHttpRequestAsync(std::string url, std::string method, std::optional<Headers> headers,
                                                  Body form, HTTPResult cb, int timeout, int maxRetries) {
  if (maxRetries < 0) maxRetries = 1;
  int r = 0;
  bool finished = false;
  Request last;
  while (!finished && r <= maxRetries) {
    if (r > 0)
      engine::Log::Warning(Format("重试请求 #{0}/{1}: {2}", {std::to_string(r), std::to_string(maxRetries), url}));
    Request request;
    // An exception from building is logged and then handled like a null request, so the callback
    // still runs.
    try {
      request = Build(url, method, headers, form);
    } catch (const std::exception& e) {
      engine::Log::Error(std::string("[HTTPManager] building the request failed for ") + url + ": " + e.what());
    }
    if (!request) {
      // Waiting a frame keeps the callback from running inside the call that started the routine,
      // before that caller has returned the id to the script.
      co_await engine::NextFrame{};
      if (cb) cb(last);  // none on a first attempt: the caller still answers its id
      co_return;
    }
    request->timeout = timeout;
    co_await request->SendWebRequest();
    if (Succeeded(*request)) {
      if (request->result() != WebResult::Success)
        engine::Log::Warning("Orvane WebRequest误报ConnectionError，但服务器实际成功响应 (200): " + url);
      finished = true;
    } else {
      bool retry = ShouldRetry(*request);
      std::string report = FailureReport(*request);
      if (retry && r < maxRetries)
        engine::Log::Warning(Format("请求失败，将进行重试 ({0}/{1}):\n{2}",
                                    {std::to_string(r + 1), std::to_string(maxRetries), report}));
      else
        engine::Log::Error(report);
      // Only the final attempt reaches the callback, so the one it replaces has to be released
      // here.
      if (last) WebRequestExtensions::Cleanup(last);  // an earlier attempt nobody will see
      last = request;
      if (retry) {
        // At the limit r steps past maxRetries and control falls through to the end. With
        // maxRetries 1, the first failure makes r 1 and tries again; the second makes it 2 and
        // stops.
        ++r;
        if (r <= maxRetries) {
          engine::Log::Warning(Format("等待下一帧后重试 #{0}/{1}...", {std::to_string(r), std::to_string(maxRetries)}));
          co_await engine::NextFrame{};
          continue;
        }
      }
      finished = true;
      // Skips the lines below the branch. The failed request is already in last, and running them
      // would clean up the very request the callback is about to receive.
      continue;
    }
    // Reached only on success; releases a failed earlier attempt before the good one takes its
    // place.
    if (last) WebRequestExtensions::Cleanup(last);
    last = request;
  }
  if (cb) cb(last);
}

std::string HTTPManager::Server_SendHttpRequestAsync(const std::string& url, const std::string& method,
                                                     std::optional<Headers> headers, Body form, Bytes bytes,
                                                     int timeout, int maxRetries) {
  std::string id = netcrypto::NewGuidN();
  // The form wins when both are given; the bytes count only when there is no form, and an empty
  // buffer means no body.
  Body body = std::holds_alternative<std::monostate>(form) ? (bytes.empty() ? Body{} : Body{std::move(bytes)})
                                                           : std::move(form);
  // The callback runs after this method has returned, so it captures the id by value. The event
  // carries the status code, the text and the data, with a default script value for whichever of
  // the last two is absent.
  Start(SendHttpRequestAsync(url, method, std::move(headers), std::move(body),
                             [id](Request result) {
                               auto [code, text, data] = WebRequestExtensions::GetLuaData(result);
                               auto opt = [](const std::optional<std::string>& s) {
                                 return s ? luabind::Value(*s) : luabind::Value();
                               };
                               LuaManager::Instance()->DispathcLuaEvent(id, code, opt(text), opt(data));
                             },
                             timeout, maxRetries));
  return id;
}

std::string HTTPManager::Lua_SendHttpRequestAsync(const std::string& url, const std::string& method,
                                                  std::optional<Headers> headers, std::optional<Form> form,
                                                  int timeout) {
  std::string id = netcrypto::NewGuidN();
  Body body = form ? Body{std::move(*form)} : Body{};
  Start(SendHttpRequestAsync(url, method, std::move(headers), std::move(body),
                             [id](Request result) {
                               std::optional<std::string> text;
                               // An exception here must not swallow the event: the script waits on
                               // this id, so a failed read is logged and answered with a default
                               // value instead of text.
                               try {
                                 text = WebRequestExtensions::GetQavoText(result);
                               } catch (const std::exception& e) {
                                 engine::Log::Error(std::string("[HTTPManager] reading the response failed: ") +
                                                    e.what());
                                 WebRequestExtensions::Cleanup(result);
                               }
                               LuaManager::Instance()->DispathcLuaEvent(id, text ? luabind::Value(*text)
                                                                                : luabind::Value());
                             },
                             timeout, -1));
  return id;
}

// ---- synchronous requests ----

HTTPManager::Request HTTPManager::SendHttpRequest(const std::string& url, const std::string& method,
                                                  std::optional<Headers> headers, std::optional<Form> form,
                                                  int timeout) {
  // Nothing is caught here, so an exception from building reaches the caller, unlike on the
  // asynchronous path. There is no retry either.
  Request r = Build(url, method, headers, form ? Body{std::move(*form)} : Body{});
  if (!r) return nullptr;
  r->timeout = timeout;
  r->Send(SyncDefaultTimeout());
  if (!Succeeded(*r))
    engine::Log::Error(r->error() + " url:" + url);
  else if (r->result() != WebResult::Success)
    engine::Log::Warning("Orvane WebRequest误报ConnectionError，但服务器实际成功响应 (200): " + url);
  // A failed request is returned too, so null means only that none was built; check Succeeded to
  // learn the outcome.
  return r;
}

std::optional<std::string> HTTPManager::Lua_SendHttpRequest(const std::string& url, const std::string& method,
                                                            std::optional<Headers> headers, std::optional<Form> form,
                                                            int timeout) {
  Request r = SendHttpRequest(url, method, std::move(headers), std::move(form), timeout);
  // Only a request that could not be built throws. A failed transfer still goes on to GetQavoText.
  if (!r) throw std::runtime_error("Lua_SendHttpRequest: no request could be built for " + url);
  return WebRequestExtensions::GetQavoText(r);
}

// Asks for the headers alone and reads the server's clock from "Date", in milliseconds but with a
// resolution of one second. The status is not looked at; 0 stands for no request, no header or an
// unreadable date.
int64_t HTTPManager::Lua_GetHttpHeadTime(const std::string& url) {
  Request r = SendHead(url);
  if (!r) return 0;
  r->Send(SyncDefaultTimeout());
  // Read before Dispose, while the request still holds its response.
  std::string date = r->GetResponseHeader("Date");
  r->Dispose();
  if (date.empty()) return 0;
  int64_t ms = ParseHttpDate(date);
  if (ms != 0) engine::Log::Info(std::to_string(ms));
  return ms;
}

// Tries the three layouts in turn; each must match all its fields and use up the whole text, which
// comparing %n with the size ensures. The weekday must be a known name but is not compared with
// the date. "Sun, 06 Nov 1994 08:49:37 GMT" gives 784111777000.
int64_t HTTPManager::ParseHttpDate(const std::string& text) {
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  static const char* shortDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* longDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  auto month = [&](const char* m) {
    for (int i = 0; i < 12; ++i)
      if (std::string_view(m) == months[i]) return i;
    return -1;
  };
  auto dayIn = [](const char* d, const char* const* list) {
    for (int i = 0; i < 7; ++i)
      if (std::string_view(d) == list[i]) return i;
    return -1;
  };
  std::tm tm{};
  // Sizes follow the scan widths plus the terminating zero: up to 9 letters for a day
  // ("Wednesday") and 3 for a month. Widening a scan means widening its buffer.
  char day[16] = {}, mon[4] = {}, tail[8] = {};
  int d = 0, y = 0, H = 0, M = 0, S = 0, used = 0;
  bool ok = false;
  // RFC 1123: "Sun, 06 Nov 1994 08:49:37 GMT"
  if (std::sscanf(text.c_str(), "%3[A-Za-z], %2d %3[A-Za-z] %4d %2d:%2d:%2d %3s%n", day, &d, mon, &y, &H, &M, &S,
                  tail, &used) == 8 &&
      used == static_cast<int>(text.size()) && std::string_view(tail) == "GMT" && dayIn(day, shortDays) >= 0)
    ok = true;
  // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT"
  if (!ok && std::sscanf(text.c_str(), "%9[A-Za-z], %2d-%3[A-Za-z]-%2d %2d:%2d:%2d %3s%n", day, &d, mon, &y, &H, &M,
                         &S, tail, &used) == 8 &&
      used == static_cast<int>(text.size()) && std::string_view(tail) == "GMT" && dayIn(day, longDays) >= 0) {
    // Two-digit years below 30 belong to this century: 94 becomes 1994 and 29 becomes 2029.
    y += y < 30 ? 2000 : 1900;
    ok = true;
  }
  // asctime: "Sun Nov  6 08:49:37 1994"
  if (!ok && std::sscanf(text.c_str(), "%3[A-Za-z] %3[A-Za-z] %2d %2d:%2d:%2d %4d%n", day, mon, &d, &H, &M, &S, &y,
                         &used) == 7 &&
      used == static_cast<int>(text.size()) && dayIn(day, shortDays) >= 0)
    ok = true;
  int m = ok ? month(mon) : -1;
  // tm_year counts from 1900 and tm_mon from 0, so the ranges are checked on the plain values
  // before they are converted.
  if (!ok || m < 0 || d < 1 || d > 31 || H > 23 || M > 59 || S > 60 || y < 1970) return 0;
  tm.tm_year = y - 1900;
  tm.tm_mon = m;
  tm.tm_mday = d;
  tm.tm_hour = H;
  tm.tm_min = M;
  tm.tm_sec = S;
  time_t t = timegm(&tm);
  // timegm normalises its argument in place, so 31 Feb 2023 turns into 3 March and the changed day
  // reveals it.
  if (t < 0 || tm.tm_mday != d) return 0;  // 31 Feb and the like
  return static_cast<int64_t>(t) * 1000;
}

// ---- downloads and uploads ----

engine::Routine HTTPManager::DownloadRoutine(std::string url, std::string fullName, HTTPResult cb,
                                             HTTPProgress progress, int timeout) {
  Request r = engine::WebRequest::Get(url);
  if (DebugMode() && !QUONVALE_PASS().empty()) r->SetRequestHeader("Authorization", QUONVALE_PASS());
  // A timeout of 0 or less leaves the request's own value alone.
  if (timeout > 0) r->timeout = timeout;
  if (!fullName.empty()) r->SetDownloadFile(fullName);
  engine::Log::Info(Format("Start download file _url-->{0} to file-->{1}", {url, fullName}));
  // Deliberately not awaited: the loop below polls the transfer so that it can report progress
  // each frame.
  r->SendWebRequest();
  uint64_t length = 0;
  while (true) {
    // Checked before progress, so a finished transfer ends in the callback alone and a last report
    // of 1.0 is not guaranteed.
    if (r->isDone()) {
      if (r->result() != WebResult::Success) engine::Log::Error(r->error() + " url:" + url);
      if (cb) cb(r);
      co_return;
    }
    // Zero means the length is not known yet, so the header is read again each frame until it
    // gives a value. Until then progress is reported as 0.
    if (length == 0) {
      std::optional<uint64_t> n = ContentLength(*r);
      if (!n) {
        engine::Log::Error("[HTTPManager] download failed: Content-Length \"" + r->GetResponseHeader("Content-Length") +
                           "\" is not a number url:" + url);
        r->Abort();
        if (cb) cb(r);
        co_return;
      }
      length = *n;
    }
    // Divides as double to keep precision on large files: 512 of 2048 bytes gives 0.25.
    float p = length ? static_cast<float>(static_cast<double>(r->downloadedBytes()) / length) : 0.0f;
    engine::Log::Info(Format("Download progress->{0} downloadedBytes->{1} length->{2}",
                             {std::to_string(p), std::to_string(r->downloadedBytes()), std::to_string(length)}));
    if (progress) progress(p, r->downloadedBytes(), length);
    co_await engine::NextFrame{};
  }
}

void HTTPManager::DownloadFile(const std::string& _url, const std::string& _fullName, HTTPResult _cb, int timeout) {
  Start(DownloadRoutine(_url, _fullName, std::move(_cb), nullptr, timeout));
}

engine::Routine HTTPManager::UploadFile(std::string url, Bytes buffer, std::string fileName, HTTPResult cb,
                                        HTTPProgress progress) {
  // Taken before the buffer is moved into the request, since its size cannot be relied on
  // afterwards.
  uint64_t total = buffer.size();
  Request r = engine::WebRequest::PostMultipart(url, {{"file", fileName, "multipart/form-data", std::move(buffer)}});
  r->SetRequestHeader("User-Agent", "Qavo client");
  r->SetRequestHeader("Charset", "utf-8");
  r->SetRequestHeader("connection", "keep-alive");
  co_await engine::NextFrame{};
  r->SendWebRequest();
  while (true) {
    if (r->isDone()) {
      if (r->result() != WebResult::Success) engine::Log::Info(r->error());
      if (cb) cb(r);
      co_return;
    }
    if (progress) progress(r->uploadProgress(), r->uploadedBytes(), total);
    co_await engine::NextFrame{};
  }
}

// Reads the whole "Data" file into memory and uploads it under the given name. When the file
// cannot be opened it returns quietly and no cmd event is raised; otherwise cmd is the event name
// and the request object its value, for failed uploads too.
void HTTPManager::UploadLocalRecord(const std::string& _url, const std::string& _fileName, const std::string& cmd) {
  std::string path = engine::Application::persistentDataPath() + "/Data";
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  Bytes buffer((std::istreambuf_iterator<char>(in)), {});
  Start(UploadFile(_url, std::move(buffer), _fileName,
                   [cmd](Request r) { LuaManager::Instance()->DispathcLuaEvent(cmd, luabind::Value::Object(r)); },
                   nullptr));
}

// The file name is used as the target path as it stands, and the timeout is fixed at 5. The cmd
// event comes for failed downloads as well, so the script has to inspect the request object.
void HTTPManager::DownloadLocalRecord(const std::string& _url, const std::string& _fileName, const std::string& cmd) {
  Start(DownloadRoutine(
      _url, _fileName,
      [cmd](Request r) { LuaManager::Instance()->DispathcLuaEvent(cmd, luabind::Value::Object(r)); }, nullptr, 5));
}

}  // namespace hearth
