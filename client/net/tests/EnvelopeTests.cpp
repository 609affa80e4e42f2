/*
 * Checks the encrypted request envelope from its helpers up to whole requests. The early tests
 * call the AES, key and form helpers directly and need no client; PublicKeyTextForms also runs
 * openssl on the key pair that Keys() makes. The EnvelopeTest cases run on the NetTest fixture:
 * GetQavoText is fed prepared answers, then HTTPManager sends real forms to the local server,
 * first blocking and then through script events. Key pair and server are shared by the whole
 * binary, so the tests build their own forms and headers.
 */
#include "NetTestFixture.h"
#include "client/net/Crypto_private.h"
#include "client/net/QavoApiAesUtils.h"
#include "client/net/WebRequestExtensions.h"

namespace hearth::testing {
namespace {

using Form = HTTPManager::Form;

TEST(QavoApiAesUtils, RandomStringsUseTheAlphabet) {
  std::string s = QavoApiAesUtils::GenerateRandomString(4000);
  ASSERT_EQ(s.size(), 4000u);
  // The cast matters: isalnum is undefined for a negative char, which a byte above 127 would be
  // where char is signed.
  for (char c : s) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
  EXPECT_EQ(QavoApiAesUtils::GetAesKey().size(), 32u);
  EXPECT_EQ(QavoApiAesUtils::GetIv().size(), 16u);
  // Two calls must differ, so the key is made anew per call and a caller has to keep the one it
  // encrypted with.
  EXPECT_NE(QavoApiAesUtils::GetAesKey(), QavoApiAesUtils::GetAesKey());
  EXPECT_EQ(QavoApiAesUtils::GenerateRandomString(0), "");
}

TEST(QavoApiAesUtils, AesRoundTripAndWrappedErrors) {
  std::string key(32, 'k'), iv(16, 'v');
  std::string c = QavoApiAesUtils::GetQavoAesData("{\"a\":\"你好\"}", key, iv);
  EXPECT_EQ(QavoApiAesUtils::GetQavoDecryptData(c, key, iv), "{\"a\":\"你好\"}");
  EXPECT_THROW(QavoApiAesUtils::GetQavoDecryptData("not base64!", key, iv), std::runtime_error);
  try {
    // A key of the right length but the wrong value has to surface as a runtime_error. FAIL()
    // reports and returns, so a decrypt that succeeds cannot slip past the catch.
    QavoApiAesUtils::GetQavoDecryptData(c, std::string(32, 'x'), iv);
    FAIL();
  } catch (const std::runtime_error& e) {
    // rfind with start position 0 can match only at index 0, which makes this a starts-with test;
    // the text after the prefix is left open.
    EXPECT_EQ(std::string(e.what()).rfind("解密失败", 0), 0u);
  }
  try {
    QavoApiAesUtils::GetQavoAesData("x", "short", iv);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("生成请求体失败", 0), 0u);
  }
}

TEST(QavoApiAesUtils, EnvelopeOnlyWhenAskedFor) {
  HTTPManager::Headers h{{"A", "1"}};
  Form f{{"x", 1}};
  EXPECT_EQ(QavoApiAesUtils::CheckQavoAesRequest(&h, &f).first, std::nullopt);
  f["qavoPublicKey"] = "";
  EXPECT_EQ(QavoApiAesUtils::CheckQavoAesRequest(&h, &f).first, std::nullopt);
  // The form still holds x and qavoPublicKey and the headers still hold only A: when no key pair
  // comes back, neither map has been altered.
  EXPECT_EQ(f.size(), 2u);
  EXPECT_EQ(h.size(), 1u);
  EXPECT_EQ(QavoApiAesUtils::CheckQavoAesRequest(nullptr, &f).first, std::nullopt);

  // With the public key as the sole field, nothing is left to encrypt once it is taken out. The
  // plaintext is therefore {} and encrypted_data is the one remaining field.
  Form only{{"qavoPublicKey", Keys().publicPemBase64}};
  auto [key, iv] = QavoApiAesUtils::CheckQavoAesRequest(&h, &only);
  ASSERT_TRUE(key && iv);
  ASSERT_EQ(only.size(), 1u);
  EXPECT_EQ(QavoApiAesUtils::GetQavoDecryptData(only["encrypted_data"], *key, *iv), "{}");
  std::string auth = h["X-QAVO-AUTH"];
  // The header value has two parts joined by a double underscore, and +2 skips that separator. The
  // second part is the IV in Base64, the same IV that is returned for decrypting the answer.
  EXPECT_EQ(auth.substr(auth.find("__") + 2), netcrypto::Base64Encode(*iv));

  // The two bad keys fail at different stages. The first is valid Base64 around a PEM whose body
  // is just three zero bytes; the second holds % signs, which Base64 does not allow.
  Form bad{{"qavoPublicKey", netcrypto::Base64Encode("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n")}};
  EXPECT_THROW(QavoApiAesUtils::CheckQavoAesRequest(&h, &bad), std::runtime_error);
  Form notB64{{"qavoPublicKey", "%%%"}};
  EXPECT_THROW(QavoApiAesUtils::CheckQavoAesRequest(&h, &notB64), std::runtime_error);
}

TEST(QavoApiAesUtils, PublicKeyTextForms) {
  std::string dir = ::testing::TempDir() + "net_keys/";
  // Keys() must run before the shell command below, since it creates the net_keys directory as
  // well as the private key. privatePem is a path, so it can be pasted into the command line.
  std::string priv = Keys().privatePem;
  // Exports the same key in two more encodings, PKCS#1 PEM and SubjectPublicKeyInfo DER. The &&
  // makes the exit code non-zero if either export fails.
  ASSERT_EQ(std::system(("openssl rsa -in " + priv + " -RSAPublicKey_out -out " + dir + "pkcs1.pem 2>/dev/null && "
                         "openssl rsa -in " + priv + " -pubout -outform DER -out " + dir + "spki.der 2>/dev/null").c_str()),
            0);
  auto read = [](const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_NO_THROW(netcrypto::CheckRsaPublicKey(read(dir + "pkcs1.pem")));
  // DER has no PEM header lines, so it is passed as bare Base64 text and must be recognised in
  // that form too.
  EXPECT_NO_THROW(netcrypto::CheckRsaPublicKey(netcrypto::Base64Encode(read(dir + "spki.der"))));
  // RSA output is as long as the modulus: 2048 bits / 8 = 256 bytes, even for a one-byte input.
  EXPECT_EQ(netcrypto::RsaEncryptPkcs1(read(dir + "pkcs1.pem"), "k").size(), 256u);
  EXPECT_THROW(netcrypto::CheckRsaPublicKey("-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n"),
               std::runtime_error);
}

using EnvelopeTest = NetTest;

TEST_F(EnvelopeTest, GetQavoTextAnswers) {
  auto fetch = [&](const std::string& path) {
    auto r = engine::WebRequest::Get(Url(path));
    r->Send(5);
    return r;
  };
  struct Case {
    std::string path;
    std::optional<std::string> want;
  };
  // Text comes back only if the HTTP status and the status field in the JSON are both good. The
  // field may be the number 200 or the string "200"; a missing field counts as failure. The 404
  // row carries a good body, so it is the HTTP status that rejects it.
  std::vector<Case> cases = {
      {"/status/404?body=%7B%22status%22%3A200%7D", std::nullopt},
      {"/status/200?body=", std::nullopt},
      {"/status/200?body=%7B%22status%22%3A200%2C%22data%22%3A%7B%7D%7D", R"({"status":200,"data":{}})"},
      {"/status/200?body=%7B%22status%22%3A%22200%22%7D", R"({"status":"200"})"},
      {"/status/200?body=%7B%22status%22%3A500%7D", std::nullopt},
      {"/status/200?body=%7B%7D", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = fetch(c.path);
    EXPECT_EQ(WebRequestExtensions::GetQavoText(r), c.want) << c.path;
    EXPECT_TRUE(r->data().empty());  // released
  }
  EXPECT_EQ(Logs("珂沃API:{\"status\":500}", engine::LogType::Error), 1);
  auto notJson = fetch("/status/200?body=%3Chtml%3E");
  EXPECT_THROW(WebRequestExtensions::GetQavoText(notJson), std::runtime_error);
  // The body is released on the throwing path as well, not just when GetQavoText returns.
  EXPECT_TRUE(notJson->data().empty());
  // Attaching a key and IV makes GetQavoText expect encrypted data. This body has a good status
  // but no data field, so it throws instead of returning the text.
  auto envelopeWithoutData = fetch("/status/200?body=%7B%22status%22%3A200%7D");
  WebRequestExtensions::SetQavoAesKeyAndIv(envelopeWithoutData, std::string(32, 'k'), std::string(16, 'v'));
  EXPECT_THROW(WebRequestExtensions::GetQavoText(envelopeWithoutData), std::runtime_error);
  EXPECT_EQ(WebRequestExtensions::GetAesKey(envelopeWithoutData), std::nullopt);  // cleaned up
}

TEST_F(EnvelopeTest, EndToEndAgainstTheTestService) {
  auto& http = HTTPManager::Instance();
  const HTTPManager::Headers json{{"Content-Type", "application/json"}};
  const HTTPManager::Headers plainForm{{"Accept", "*/*"}};
  const HTTPManager::Headers preset{{"Content-Type", "application/json"}, {"X-QAVO-AUTH", "stale"}};
  const Form form{{"qavoPublicKey", Keys().publicPemBase64}, {"uid", 7}, {"name", "小明 x"}};
  struct Case {
    std::string method;
    HTTPManager::Headers headers;
  };
  // The last case arrives with X-QAVO-AUTH already set and must still be answered like the others.
  for (const auto& c : std::vector<Case>{{"GET", plainForm}, {"POST", json}, {"POST", plainForm}, {"POST", preset}}) {
    // Copies are sent so that the originals remain for the comparison at the end of the loop.
    Form sent = form;
    HTTPManager::Headers headers = c.headers;
    auto text = http.Lua_SendHttpRequest(Url("/api"), c.method, headers, sent);
    ASSERT_TRUE(text) << c.method;
    auto doc = nlohmann::json::parse(*text);
    EXPECT_EQ(doc["status"], 200);
    EXPECT_EQ(doc["data"]["key_len"], 32);
    EXPECT_EQ(doc["data"]["method"], c.method);
    auto seen = doc["data"]["seen"];
    EXPECT_FALSE(seen.contains("qavoPublicKey"));
    // With a JSON content type the decrypted form must match whole, which also proves that the
    // public key was removed. The other cases check uid alone; it is still the number 7, not text.
    if (c.headers.count("Content-Type"))
      EXPECT_EQ(seen, nlohmann::json({{"uid", 7}, {"name", "小明 x"}}));
    else
      EXPECT_EQ(seen["uid"], 7);
    EXPECT_EQ(sent, form);  // the caller's maps are left as they were
    EXPECT_EQ(headers, c.headers);
  }
  // Without the key the form goes out in the clear and comes back unchanged.
  auto clear = http.Lua_SendHttpRequest(Url("/api?x=1"), "GET", plainForm, Form{{"uid", 8}});
  ASSERT_TRUE(clear);
  // An unencrypted GET carries its form as query text, so the number 8 comes back as the string
  // "8".
  EXPECT_EQ(nlohmann::json::parse(*clear)["data"]["plain"]["uid"], "8");
  EXPECT_EQ(clear->find('\n'), std::string::npos);  // not re-serialized
}

TEST_F(EnvelopeTest, AsyncEnvelopeAndABrokenBodyBothEndInOneEvent) {
  auto& http = HTTPManager::Instance();
  const Form form{{"qavoPublicKey", Keys().publicPemBase64}, {"uid", 9}};
  std::string ok = http.Lua_SendHttpRequestAsync(Url("/api"), "POST", HTTPManager::Headers{{"Content-Type", "application/json"}}, form);
  std::string broken = http.Lua_SendHttpRequestAsync(Url("/api?broken=1"), "GET", HTTPManager::Headers{{"A", "1"}}, form);
  ASSERT_TRUE(WaitEvents(2));
  // Three more frames give a surplus event the chance to show up before the exact count is
  // checked.
  m_env.Step(0.016f, 3);
  EXPECT_EQ(Events(), 2);
  // The two answers may arrive in either order, so each event is matched by its id. Lua arrays
  // start at 1.
  for (int i = 1; i <= 2; ++i) {
    std::string key = Eval("events[" + std::to_string(i) + "].key");
    std::string value = Eval("events[" + std::to_string(i) + "][1]");
    if (key == ok)
      EXPECT_EQ(nlohmann::json::parse(value)["data"]["seen"]["uid"], 9);
    else
      EXPECT_EQ(value, "nil");
  }
  EXPECT_EQ(Logs("reading the response failed"), 1);
  // The result of the wait is ignored on purpose: the comparison below fails with the actual count
  // if a request is still alive.
  StepUntil([&] { return engine::WebRequest::LiveCount() == m_live; }, 2);
  EXPECT_EQ(engine::WebRequest::LiveCount(), m_live);
}

}  // namespace
}  // namespace hearth::testing
