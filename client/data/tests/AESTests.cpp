// AES-CBC with PKCS #7: forms, the openssl tool, bad keys, lengths and padding.
#include "client/data/AES.h"
#include "client/data/tests/TestUtil.h"
#include "settings/BuildSettings.h"

namespace hearth {
namespace {
using testing::ReadFile;
using testing::Shell;
using testing::WriteFile;

std::string Hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  // Iterating as unsigned char keeps both indexes within 0 to 15; a negative char would index
  // before the digits. The byte 0xBD gives "bd".
  for (unsigned char c : s) (out += d[c >> 4]) += d[c & 15];
  return out;
}

const char* CipherName(size_t keyLength) {
  // Lengths other than 16 and 24 are treated as 256-bit, so this is meant for valid key lengths
  // only.
  return keyLength == 16 ? "aes-128-cbc" : keyLength == 24 ? "aes-192-cbc" : "aes-256-cbc";
}

class AESTest : public testing::DataTest {};

TEST_F(AESTest, RoundTripsWithDefaultAndGivenKeys) {
  const std::string text = "player=Ann&gold=10 \xE4\xBD\xA0\xE5\xA5\xBD";
  EXPECT_EQ(AES::Decrypt(AES::Encrypt(text)), text);
  for (std::string key : {std::string(16, 'k'), std::string(24, 'k'), std::string(32, 'k')}) {
    // The three valid AES key lengths are covered. Encrypting with "salt" and decrypting with
    // "other salt" must still match, which pins down that the salt argument does not affect the
    // result.
    std::string iv(16, 'v');
    EXPECT_EQ(AES::Decrypt(AES::Encrypt(text, key, "salt", iv), key, "other salt", iv), text) << key.size();
    EXPECT_EQ(AES::DecryptToByte(AES::EncryptToBytes(text, key, {}, iv), key, {}, iv), text);
  }
  EXPECT_NE(AES::Encrypt(text, std::string(32, 'a')), AES::Encrypt(text, std::string(32, 'b')));
}

TEST_F(AESTest, EmptyPlaintextIsOnePaddingBlock) {
  // PKCS #7 always adds padding, so empty text becomes a full block of 16 bytes. Base64 writes 4
  // characters for every 3 bytes begun, hence 24.
  EXPECT_EQ(AES::EncryptToBytes("").size(), 16u);
  EXPECT_EQ(AES::Encrypt("").size(), 24u);
  EXPECT_EQ(AES::Decrypt(AES::Encrypt("")), "");
}

TEST_F(AESTest, DecryptRestoresPlusSignsAndDropsTrailingNuls) {
  std::string cipher;
  std::string text = "a";
  // Not every ciphertext contains a plus sign in Base64, so texts x0, x1 and so on are tried until
  // one does. The assignment inside the call keeps the matching plaintext for the comparison
  // below.
  for (int i = 0; cipher.find('+') == std::string::npos; ++i) cipher = AES::Encrypt(text = "x" + std::to_string(i));
  std::string spaced = cipher;
  for (auto& c : spaced)
    if (c == '+') c = ' ';
  EXPECT_EQ(AES::Decrypt(spaced), text);
  // The explicit length is needed because a string built from the literal alone would end at the
  // first NUL. The next check shows that trailing spaces and line feeds are kept.
  EXPECT_EQ(AES::Decrypt(AES::Encrypt(std::string("tail\0\0", 6))), "tail");
  EXPECT_EQ(AES::Decrypt(AES::Encrypt("tail \n")), "tail \n");
}

TEST_F(AESTest, InteroperatesWithOpenssl) {
  const std::string key = settings::String("aes_default_key"), iv = settings::String("aes_default_iv");
  const std::string plain = "saved data, encrypted by us";
  WriteFile(Path("ours.bin"), AES::EncryptToBytes(plain));
  // With -K and -iv the tool takes the key and IV directly as hex instead of deriving them from a
  // password. ASSERT stops the test here on failure, before it reads an output file that was not
  // produced.
  ASSERT_EQ(Shell(std::string("openssl enc -d -") + CipherName(key.size()) + " -K " + Hex(key) + " -iv " + Hex(iv) +
                " -in " + Path("ours.bin") + " -out " + Path("plain.txt")),
            0);
  EXPECT_EQ(ReadFile(Path("plain.txt")), plain);

  const std::string key32(32, 'Q'), iv16 = "0123456789abcdef";
  WriteFile(Path("theirs.txt"), "encrypted by the openssl tool");
  ASSERT_EQ(Shell("openssl enc -aes-256-cbc -K " + Hex(key32) + " -iv " + Hex(iv16) + " -in " + Path("theirs.txt") +
                " -out " + Path("theirs.bin")),
            0);
  EXPECT_EQ(AES::DecryptToByte(ReadFile(Path("theirs.bin")), key32, {}, iv16), "encrypted by the openssl tool");
  // -a with -A makes the tool write Base64 on a single line, the form given to Decrypt below.
  ASSERT_EQ(Shell("openssl enc -a -A -" + std::string(CipherName(key.size())) + " -K " + Hex(key) + " -iv " + Hex(iv) +
                " -in " + Path("theirs.txt") + " -out " + Path("theirs.b64")),
            0);
  EXPECT_EQ(AES::Decrypt(ReadFile(Path("theirs.b64"))), "encrypted by the openssl tool");
  WriteFile(Path("file.bin"), AES::EncryptToBytes("from a file"));
  EXPECT_EQ(AES::DecryptToByteByFile(Path("file.bin")), "from a file");
}

TEST_F(AESTest, BadInputThrows) {
  const std::string c = AES::EncryptToBytes("some text");
  EXPECT_THROW(AES::Encrypt("x", std::string(20, 'p')), std::runtime_error);
  EXPECT_THROW(AES::Decrypt(AES::Encrypt("x"), std::string(20, 'p')), std::runtime_error);
  EXPECT_THROW(AES::Encrypt("x", {}, {}, std::string(15, 'v')), std::runtime_error);
  EXPECT_THROW(AES::DecryptToByte(c.substr(0, 15)), std::runtime_error);   // not a multiple of 16
  EXPECT_THROW(AES::DecryptToByte(c + "x"), std::runtime_error);
  // A wrongly decrypted block can still end in valid padding, by chance about once in 256 cases.
  // Inputs are fixed, so the outcome repeats, but another text, key or default setting may change
  // it.
  EXPECT_THROW(AES::DecryptToByte(c, std::string(32, 'w')), std::runtime_error);  // wrong key: bad padding
  EXPECT_THROW(AES::Decrypt("not base64!"), std::runtime_error);
  EXPECT_THROW(AES::DecryptToByteByString("abc"), std::runtime_error);
  EXPECT_THROW(AES::DecryptToByteByFile(Path("missing")), std::runtime_error);
  // Runs the failing call again to look at its message, which must not reveal the default key. The
  // catch block is skipped if nothing is thrown; the EXPECT_THROW for the same call covers that
  // case.
  try {
    AES::DecryptToByte(c, std::string(32, 'w'));
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).find(settings::String("aes_default_key")), std::string::npos);
  }
}

}  // namespace
}  // namespace hearth
