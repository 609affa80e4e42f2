// FileHelper: answers, error lines, folder operations, bad paths.
#include "client/data/FileHelper.h"
#include "client/data/tests/TestUtil.h"

namespace hearth {
namespace {
namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// Adds no members to the shared fixture. The tests build their paths with Path and m_dir and read
// error lines from m_logs, which they clear before a call whose exact number of lines they check.
class FileHelperTest : public testing::DataTest {};

TEST(FileHelperUrl, FileNameFromUrl) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"a/b.txt", "/b"},
      {"https://cdn.example.com/img/avatar.png", "/avatar"},
      {"https://cdn.example.com/avatar", std::nullopt},  // the last dot lies before the last slash
      {"file.tar.gz", std::nullopt},
      {"http://h/p/file.tar.gz", "/file.tar"},
      {"noslashnodot", std::nullopt},
      {"/.hidden", "/"},
      {"", std::nullopt},
  };
  for (auto& [url, want] : cases) EXPECT_EQ(FileHelper::GetFileNameFromUrl(url), want) << url;
}

TEST_F(FileHelperTest, WritesCreateTheFolderAndReadsHonourTheText) {
  const std::string p = Path("deep/er/f.txt");
  ASSERT_TRUE(FileHelper::SafeWriteAllText(p, "h\xC3\xA9llo"));
  EXPECT_EQ(ReadFile(p), "h\xC3\xA9llo");  // UTF-8, no byte-order mark
  // A line feed follows every line, the last one included, and an empty line is kept.
  ASSERT_TRUE(FileHelper::SafeWriteAllLines(p, {"a", "", "b"}));
  EXPECT_EQ(ReadFile(p), "a\n\nb\n");
  // Mixes the three line endings; CR LF must count as one break, or an empty line would appear
  // after "one".
  WriteFile(p, "one\r\ntwo\rthree\nfour");
  EXPECT_EQ(FileHelper::SafeReadAllLines(p), (std::vector<std::string>{"one", "two", "three", "four"}));
  ASSERT_TRUE(FileHelper::SafeWriteAllBytes(p, std::string("\0\1\xff", 3)));
  EXPECT_EQ(FileHelper::SafeReadAllBytes(p), std::string("\0\1\xff", 3));
  // The bytes 00 01 FF split into the six-bit groups 0, 0, 7 and 63, which are A, A, H and / in
  // Base64.
  EXPECT_EQ(FileHelper::SafeReadAllBase64(p), "AAH/");
  // A leading UTF-8 byte-order mark is not part of the text that is returned.
  WriteFile(p, "\xEF\xBB\xBFtext");
  EXPECT_EQ(FileHelper::SafeReadAllText(p), "text");
  EXPECT_TRUE(FileHelper::FileExists(p));
  EXPECT_FALSE(FileHelper::FileExists(Path("deep")));
  EXPECT_TRUE(FileHelper::DirExists(Path("deep")));
}

TEST_F(FileHelperTest, EmptyMissingAndFolderPaths) {
  EXPECT_FALSE(FileHelper::SafeWriteAllText("", "x"));
  EXPECT_FALSE(FileHelper::SafeWriteAllBytes("", "x"));
  EXPECT_FALSE(FileHelper::CheckFileDir(""));
  EXPECT_EQ(FileHelper::SafeReadAllText(""), std::nullopt);
  EXPECT_EQ(FileHelper::SafeReadAllBytes(Path("missing")), std::nullopt);
  EXPECT_EQ(FileHelper::SafeReadAllBase64(Path("missing")), std::nullopt);
  EXPECT_TRUE(m_logs.empty());  // missing files are no error
  EXPECT_FALSE(FileHelper::SafeDeleteFile(""));
  // Deleting a file that is not there counts as success, since the wanted state already holds,
  // while an empty path is refused.
  EXPECT_TRUE(FileHelper::SafeDeleteFile(Path("missing")));

  m_logs.clear();
  EXPECT_EQ(FileHelper::SafeReadAllText(m_dir.string()), std::nullopt);
  ASSERT_EQ(m_logs.size(), 1u);
  EXPECT_EQ(m_logs[0], "SafeReadAllText failed! path = " + m_dir.string() + " with err = the path is a folder");
  m_logs.clear();
  EXPECT_FALSE(FileHelper::SafeWriteAllText(m_dir.string(), "x"));
  ASSERT_EQ(m_logs.size(), 1u);
  // rfind with position 0 tests for a prefix. The rest of the line is the reason for the failure,
  // whose wording the test leaves open.
  EXPECT_EQ(m_logs[0].rfind("SafeWriteAllText failed! path = " + m_dir.string() + " with err = ", 0), 0u);
  // The failed write must not have replaced or removed the folder.
  EXPECT_TRUE(fs::is_directory(m_dir));
  m_logs.clear();
  EXPECT_FALSE(FileHelper::SafeDeleteFile(m_dir.string()));
  ASSERT_EQ(m_logs.size(), 1u);
  EXPECT_EQ(m_logs[0].rfind("SafeDeleteFile failed! path = " + m_dir.string() + " with err: ", 0), 0u);
}

TEST_F(FileHelperTest, RenameCopyAndDelete) {
  // Renaming a missing file succeeds without creating the target, unlike SafeCopyFile below, which
  // reports a missing source as failure.
  EXPECT_TRUE(FileHelper::SafeRenameFile(Path("missing"), Path("x")));  // nothing to do
  EXPECT_FALSE(fs::exists(Path("x")));
  EXPECT_FALSE(FileHelper::SafeRenameFile("", Path("x")));
  WriteFile(Path("a"), "A");
  WriteFile(Path("b"), "B");
  // The target already exists and is replaced, so "b" ends up with the content of "a".
  EXPECT_TRUE(FileHelper::SafeRenameFile(Path("a"), Path("b")));
  EXPECT_EQ(ReadFile(Path("b")), "A");
  EXPECT_FALSE(fs::exists(Path("a")));

  EXPECT_FALSE(FileHelper::SafeCopyFile(Path("missing"), Path("c")));
  // The folder "sub" does not exist yet; the copy has to create it.
  EXPECT_TRUE(FileHelper::SafeCopyFile(Path("b"), Path("sub/c")));
  EXPECT_EQ(ReadFile(Path("sub/c")), "A");
  m_logs.clear();
  EXPECT_FALSE(FileHelper::SafeCopyFile(Path("b"), m_dir.string()));
  ASSERT_EQ(m_logs.size(), 1u);
  EXPECT_EQ(m_logs[0].rfind("SafeCopyFile failed! formFile = " + Path("b") + ", toFile = " + m_dir.string() +
                                ", with err = ",
                            0),
            0u);
}

TEST_F(FileHelperTest, FolderOperations) {
  // Each file holds its own relative path as content, so a copy can be traced back to its source.
  for (auto f : {"src/a.txt", "src/a.txt.meta", "src/x/b.txt", "src/x/b.png", "src/x/y/c.txt.meta"}) {
    fs::create_directories(fs::path(Path(f)).parent_path());
    WriteFile(Path(f), f);
  }
  EXPECT_EQ(FileHelper::GetFilesCount(Path("src")), 5);
  EXPECT_EQ(FileHelper::GetFilesCount(Path("missing")), 0);
  // The last argument lists name endings to skip: five files less the two ending in .meta leaves
  // three.
  EXPECT_TRUE(FileHelper::SafeCopyDir(Path("src"), Path("dst"), "*", std::vector<std::string>{".meta"}));
  EXPECT_EQ(FileHelper::GetFilesCount(Path("dst")), 3);
  EXPECT_EQ(ReadFile(Path("dst/x/b.txt")), "src/x/b.txt");
  EXPECT_FALSE(FileHelper::SafeCopyDir(Path("missing"), Path("dst2"), "*"));
  // The pattern must match the whole name, so "a.txt.meta" is not taken by "*.txt" and two files
  // remain.
  EXPECT_TRUE(FileHelper::SafeCopyDir(Path("src"), Path("txt"), "*.txt"));
  EXPECT_EQ(FileHelper::GetFilesCount(Path("txt")), 2);

  // Works through subfolders too: the .meta file under x/y goes as well as the one at the top,
  // leaving three of five.
  EXPECT_TRUE(FileHelper::SafeDeleteFiles(Path("src"), "*.meta"));
  EXPECT_EQ(FileHelper::GetFilesCount(Path("src")), 3);
  EXPECT_FALSE(FileHelper::SafeDeleteFiles(Path("missing"), "*"));
  EXPECT_TRUE(FileHelper::SafeDeleteFiles(Path("src"), "?.png"));
  EXPECT_EQ(FileHelper::GetFilesCount(Path("src")), 2);

  // Clearing empties the folder but keeps the folder itself, where SafeDeleteDir removes both.
  EXPECT_TRUE(FileHelper::SafeClearDir(Path("src")));
  EXPECT_TRUE(fs::is_directory(Path("src")));
  EXPECT_EQ(FileHelper::GetFilesCount(Path("src")), 0);
  EXPECT_TRUE(FileHelper::SafeDeleteDir(Path("dst")));
  EXPECT_FALSE(fs::exists(Path("dst")));
  // Deleting the folder a second time still succeeds, as with a missing file.
  EXPECT_TRUE(FileHelper::SafeDeleteDir(Path("dst")));
  EXPECT_FALSE(FileHelper::SafeClearDir(""));
  EXPECT_FALSE(FileHelper::SafeDeleteDir(""));
}

TEST(Base64, RoundTripsAndRefusesGarbage) {
  // Lengths 0 to 6 go through each remainder of division by three twice or more, and so through
  // every amount of padding.
  for (std::string s : {"", "f", "fo", "foo", "foob", "fooba", "foobar"}) EXPECT_EQ(Base64Decode(Base64Encode(s)), s);
  EXPECT_EQ(Base64Encode("foobar"), "Zm9vYmFy");
  EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy"), "foobar");
  // In turn: an incomplete group of four, a character outside the alphabet, too much padding, and
  // padding before the end of a group.
  for (std::string bad : {"Zm9", "Zm9v!", "Z===", "Zm=v"}) EXPECT_EQ(Base64Decode(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace hearth
