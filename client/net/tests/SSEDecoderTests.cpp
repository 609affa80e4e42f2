/*
 * Tests the two readers of server-sent event streams on plain strings, without client or server.
 * SSEDecoder calls back with an event when a blank line ends a block, and Finish handles what is
 * left at the end. SSEDownloadHandler collects finished messages until they are fetched. They
 * differ on repeated data lines: the decoder keeps the last one, the handler joins them with a
 * newline.
 */
#include <gtest/gtest.h>

#include <random>

#include "client/net/SSEDecoder.h"
#include "client/net/SSEDownloadHandler.h"

namespace hearth::testing {
namespace {

std::vector<SSEEvent> Decode(const std::vector<std::string>& chunks, bool finish = true) {
  std::vector<SSEEvent> out;
  SSEDecoder d([&](const SSEEventView& e) { out.push_back(SSEEvent::From(e)); });
  for (const auto& c : chunks) d.Feed(c);
  if (finish) d.Finish();
  return out;
}

// Six blocks but four events: the block without a data line raises none, and neither does data:
// with no space after the colon. Line ends are mixed on purpose.
const std::string kStream =
    "event: chat\nid: 7\nmessage: hi\ndata: {\"a\":1}\n\n"
    ": a comment\r\ndata: first\r\ndata: second\r\n\r\n"
    "event: nodata\n\n"
    "data:no-space\n\n"
    "  data: trimmed  \n\n"
    "data: 你好🙂\n\n";

TEST(SSEDecoder, FieldsAndRulesOfTheStream) {
  auto events = Decode({kStream});
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].event, "chat");
  EXPECT_EQ(events[0].id, "7");
  EXPECT_EQ(events[0].message, "hi");
  EXPECT_EQ(events[0].data, "{\"a\":1}");
  EXPECT_EQ(events[1].data, "second");  // a later data line replaces the earlier
  EXPECT_EQ(events[1].event, "");       // fields cleared by the blank line before
  EXPECT_EQ(events[2].data, "trimmed");
  EXPECT_EQ(events[3].data, "你好🙂");
}

TEST(SSEDecoder, EveryChunkingGivesTheSameEvents) {
  auto whole = Decode({kStream});
  std::mt19937 rng(42);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> chunks;
    for (size_t i = 0; i < kStream.size();) {
      // Pieces are 1 or 2 bytes long in every third round and 1 to 9 otherwise, so line ends and
      // multi-byte characters get cut. The fixed seed makes a failure repeatable.
      size_t n = 1 + rng() % (round % 3 == 0 ? 2 : 9);
      chunks.push_back(kStream.substr(i, n));
      i += n;
    }
    auto got = Decode(chunks);
    // Has to be an ASSERT, since the loop below indexes both lists by the size of one.
    ASSERT_EQ(got.size(), whole.size()) << round;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].data, whole[i].data);
      EXPECT_EQ(got[i].event, whole[i].event);
      EXPECT_EQ(got[i].id, whole[i].id);
    }
  }
}

TEST(SSEDecoder, FieldsLiveAcrossFeedsAndTheTailIsProcessedAtTheEnd) {
  std::vector<SSEEvent> out;
  SSEDecoder d([&](const SSEEventView& e) { out.push_back(SSEEvent::From(e)); });
  d.Feed("event: late\nid: 3\n");
  d.Feed("data: x\n");
  EXPECT_TRUE(out.empty());
  d.Feed("\n");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].event, "late");  // the event line of an earlier feed still counts
  d.Feed("data: tail\n");
  d.Feed("\r");  // a blank line whose LF never comes: completed at the end
  d.Finish();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].data, "tail");
}

TEST(SSEDecoder, InvalidUtf8BecomesReplacementCharacters) {
  // The literals are split because \xffb would be read as one hex escape. The cut-off sequence e4
  // bd yields two replacement characters, one per byte.
  auto events = Decode({"data: a\xff" "b\xe4\xbd\n\n", "data: \xc0\xaf\n\n"});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].data, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_TRUE(IsValidUtf8(events[1].data));
  EXPECT_FALSE(IsValidUtf8("\xed\xa0\x80"));  // a surrogate
}

TEST(SSEDownloadHandler, BlankLinesCompleteMessagesAcrossChunks) {
  SSEDownloadHandler h;
  EXPECT_FALSE(h.ReceiveData(nullptr, 0));
  EXPECT_FALSE(h.ReceiveData(std::string("x"), 0));
  // The length 18 covers the whole string and stops in the middle of a line, so no message is
  // complete yet.
  EXPECT_TRUE(h.ReceiveData(std::string("data: one\ndata: tw"), 18));
  EXPECT_FALSE(h.HasNewData());
  EXPECT_TRUE(h.ReceiveData(std::string("o\r\n\r\nevent: e\ndata: three\n   \nignored\n"), 40));
  EXPECT_TRUE(h.HasNewData());
  auto msgs = h.GetNewMessages();
  ASSERT_EQ(msgs.size(), 2u);
  // The second data line was finished by the next chunk. A line of spaces ends a message just like
  // an empty one.
  EXPECT_EQ(msgs[0], "one\ntwo");
  EXPECT_EQ(msgs[1], "three");
  // Fetching removes the messages, so each is handed out once.
  EXPECT_TRUE(h.GetNewMessages().empty());
  // Nine bytes are exactly "data: cut"; the two line feeds that follow complete it.
  EXPECT_TRUE(h.ReceiveData(std::string("data: cut\ndata: more"), 9));  // only the first 9 bytes
  EXPECT_TRUE(h.ReceiveData(std::string("\n\n"), 2));
  EXPECT_EQ(h.GetNewMessages(), std::vector<std::string>{"cut"});
}

}  // namespace
}  // namespace hearth::testing
