// The engine's DevTools wire code: plain C++, built into the Windows test and
// natively (tests/web/fuzz/run_native.sh) with sanitizers.
#include "outside/webview/devtools_wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace devtools;

// A server frame (unmasked), as Chromium sends it.
std::string ServerFrame(uint8_t first_byte, const std::string& payload) {
  // The byte goes in as given, so the caller sets the final bit, the reserved bits and the opcode:
  // 0x81 is a complete text frame, 0x01 the start of a fragmented one.
  std::string out(1, static_cast<char>(first_byte));
  const size_t n = payload.size();
  // Lengths up to 125 fit in the second byte. There 126 announces a 16-bit length and 127 a 64-bit
  // one, both high byte first: 2000 is sent as 126, 0x07, 0xD0. The top bit of that byte stays
  // clear, which marks the frame as unmasked.
  if (n < 126) {
    out.push_back(static_cast<char>(n));
  } else if (n <= 0xFFFF) {
    out.push_back(126);
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xFF));
  } else {
    out.push_back(127);
    // The cast comes before the shift because size_t may have 32 bits, and shifting that by 56 is
    // undefined.
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>(static_cast<uint64_t>(n) >> (i * 8)));
  }
  return out + payload;
}

TEST(DevToolsWireTest, Base64RoundTripsAndRefusesGarbage) {
  static const struct {
    const char* plain;
    const char* encoded;
  } kCases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(Base64Encode(c.plain), c.encoded);
    std::string decoded;
    ASSERT_TRUE(Base64Decode(c.encoded, &decoded)) << c.encoded;
    EXPECT_EQ(decoded, c.plain);
  }
  // All 256 byte values go through, so a zero byte that ended the text early or a sign-extended
  // byte above 0x7F would show up here.
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  std::string back;
  ASSERT_TRUE(Base64Decode(Base64Encode(all), &back));
  EXPECT_EQ(back, all);
  // In order: a length that is not a multiple of four, a single character (6 bits, less than a
  // byte), a character outside the alphabet, padding before the end, and padding at the front.
  for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "Zg==Zg==", "=Zg="}) {
    EXPECT_FALSE(Base64Decode(bad, &back)) << bad;
  }
}

TEST(DevToolsWireTest, UpgradeHandshake) {
  // The example of the WebSocket standard.
  EXPECT_EQ(AcceptKeyFor("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  const std::string request = BuildUpgradeRequest(9222, "/devtools/browser/abc", "KEY");
  // Searching backwards from position 0 can match only at the start, so this is a "starts with"
  // test.
  EXPECT_EQ(request.rfind("GET /devtools/browser/abc HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(request.find("Host: 127.0.0.1:9222\r\n"), std::string::npos);
  EXPECT_NE(request.find("Sec-WebSocket-Key: KEY\r\n"), std::string::npos);
  EXPECT_EQ(request.substr(request.size() - 4), "\r\n\r\n");

  const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  // The accept header is in lower case here because HTTP header names are not case-sensitive.
  const std::string good =
      "HTTP/1.1 101 WebSocket Protocol Handshake\r\nUpgrade: WebSocket\r\nConnection: Upgrade\r\n"
      "sec-websocket-accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
  // The length runs through the blank line and leaves out "extra", since the first frames may
  // arrive in the same read as the response. A result of 0 means the head is not complete yet.
  EXPECT_EQ(HeadLength(good + "extra"), good.size());
  EXPECT_EQ(HeadLength("HTTP/1.1 101 x\r\n"), 0u);
  std::string error;
  EXPECT_TRUE(CheckUpgradeResponse(good, key, &error)) << error;
  EXPECT_FALSE(CheckUpgradeResponse("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", key, &error));
  EXPECT_FALSE(CheckUpgradeResponse("HTTP/1.1 101 OK\r\nSec-WebSocket-Accept: wrong\r\n\r\n", key, &error));
  EXPECT_FALSE(CheckUpgradeResponse("HTTP/1.1 101 OK\r\n\r\n", key, &error));
}

TEST(DevToolsWireTest, ActivePortFile) {
  int port = 0;
  std::string path;
  ASSERT_TRUE(ParseActivePort("41235\n/devtools/browser/5f1e\n", &port, &path));
  EXPECT_EQ(port, 41235);
  EXPECT_EQ(path, "/devtools/browser/5f1e");
  // The port must be all digits and within 1 to 65535, and a path must follow on the second line.
  // The path has to start with a slash and hold no space, as it is later placed in the request
  // line, where a space ends it.
  for (const char* bad : {"", "41235", "41235\n", "0\n/x", "70000\n/x", "12a\n/x", "123\nx", "123\n/a b"}) {
    EXPECT_FALSE(ParseActivePort(bad, &port, &path)) << bad;
  }
}

TEST(DevToolsWireTest, ClientFramesAreMaskedWithTheRightLength) {
  const uint8_t mask[4] = {0x11, 0x22, 0x33, 0x44};
  // The sizes sit on both sides of each change of length form: 125 and 126, then 65535 and 65536.
  for (size_t size : {size_t{0}, size_t{125}, size_t{126}, size_t{65535}, size_t{65536}}) {
    const std::string payload(size, 'x');
    const std::string frame = EncodeFrame(Opcode::kText, payload, mask);
    ASSERT_GE(frame.size(), 6u);
    EXPECT_EQ(static_cast<uint8_t>(frame[0]), 0x81);
    EXPECT_TRUE(static_cast<uint8_t>(frame[1]) & 0x80);
    // Two fixed bytes and the 4-byte mask make 6; the longer length forms add 2 or 8 bytes, giving
    // 8 or 14.
    const size_t header = size < 126 ? 6 : size <= 0xFFFF ? 8 : 14;
    ASSERT_EQ(frame.size(), header + size);
    for (size_t i = 0; i < size; ++i) {
      // Applying the same mask byte again undoes the XOR; i & 3 runs through the four mask bytes
      // in turn.
      ASSERT_EQ(static_cast<char>(frame[header + i] ^ mask[i & 3]), 'x');
    }
  }
}

TEST(DevToolsWireTest, FrameReaderReassemblesInAnyChunking) {
  const std::string big(70000, 'b');
  // The empty pong (0x8A) sits between the two halves of "fragment": control frames may interrupt
  // a fragmented message and must not disturb it. The pong is not reported, which is why only four
  // entries are expected below.
  const std::string stream = ServerFrame(0x81, "hello") + ServerFrame(0x89, "p") + ServerFrame(0x01, "frag") +
                             ServerFrame(0x8A, "") + ServerFrame(0x80, "ment") + ServerFrame(0x81, big) +
                             ServerFrame(0x88, "");
  // One byte at a time splits every longer header, while the full size delivers all frames in a
  // single Feed.
  for (size_t chunk : {size_t{1}, size_t{3}, size_t{1000}, stream.size()}) {
    SCOPED_TRACE(chunk);
    FrameReader reader;
    std::vector<std::string> seen;
    bool closed = false;
    for (size_t pos = 0; pos < stream.size() && !closed; pos += chunk) {
      reader.Feed(stream.data() + pos, std::min(chunk, stream.size() - pos));
      std::string payload;
      FrameReader::Result result;
      // One Feed can complete several frames, so Next is called until it asks for more. The break
      // on a close leaves only this loop; the closed flag ends the outer one.
      while ((result = reader.Next(&payload)) != FrameReader::Result::kNeedMore) {
        if (result == FrameReader::Result::kClose) {
          closed = true;
          break;
        }
        ASSERT_NE(result, FrameReader::Result::kError) << reader.error();
        seen.push_back((result == FrameReader::Result::kPing ? "ping:" : "") + payload);
      }
    }
    EXPECT_TRUE(closed);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0], "hello");
    EXPECT_EQ(seen[1], "ping:p");
    EXPECT_EQ(seen[2], "fragment");
    EXPECT_EQ(seen[3], big);
  }
}

TEST(DevToolsWireTest, FrameReaderRefusesProtocolViolations) {
  // The first byte selects most violations: 0xC1 sets a reserved bit, 0x09 is a ping without the
  // final bit, and 0x83 uses an opcode the standard leaves undefined. The masked frame needs its
  // explicit length of 7, because its zero bytes would otherwise end the string early.
  static const struct {
    const char* name;
    std::string bytes;
  } kCases[] = {
      {"masked server frame", std::string("\x81\x81\x00\x00\x00\x00x", 7)},
      {"reserved bits", ServerFrame(0xC1, "x")},
      {"fragmented ping", ServerFrame(0x09, "x")},
      {"long ping", ServerFrame(0x89, std::string(126, 'x'))},
      {"continuation first", ServerFrame(0x80, "x")},
      {"text inside a fragmented message", ServerFrame(0x01, "a") + ServerFrame(0x81, "b")},
      {"unknown opcode", ServerFrame(0x83, "x")},
      {"over the size limit", ServerFrame(0x81, std::string(2000, 'x'))},
      {"64-bit length beyond any limit", std::string("\x81\x7f\xff\xff\xff\xff\xff\xff\xff\xff", 10)},
  };
  for (const auto& c : kCases) {
    // A limit of 1024 refuses the 2000-byte text but leaves room for the 126-byte ping, which
    // therefore fails for being a long control frame and not for its size.
    FrameReader reader(1024);
    reader.Feed(c.bytes.data(), c.bytes.size());
    std::string payload;
    // One call is enough even for the case with two frames: the opening fragment yields no result
    // of its own, so Next goes on to the frame that breaks the rule.
    EXPECT_EQ(reader.Next(&payload), FrameReader::Result::kError) << c.name;
    EXPECT_FALSE(reader.error().empty()) << c.name;
    EXPECT_EQ(reader.Next(&payload), FrameReader::Result::kError) << c.name << " (stays failed)";
  }
}

// The browser pipe: NUL-terminated messages in any chunking; one over the
// limit is dropped as it streams (its ends kept, so that a paused request it
// carried can still be answered) and the stream goes on.
TEST(DevToolsWireTest, PipeReaderSplitsAndDropsOversizedMessages) {
  // The request id stands near the front and the session id at the very end, with 50000 bytes
  // between them, so recovery needs both kept ends.
  const std::string huge = R"({"method":"Fetch.requestPaused","params":{"requestId":"interception-job-7.0",)"
                           R"("request":{"postData":")" +
                           std::string(50000, 'x') + R"("}},"sessionId":"S1"})";
  // The last message has no NUL after it, so it stays incomplete and must not appear in the
  // results.
  const std::string stream = std::string("{\"id\":1}") + '\0' + huge + '\0' + "{\"id\":2}" + '\0' + "{\"id\":3";
  for (size_t chunk : {size_t{1}, size_t{7}, size_t{4096}, stream.size()}) {
    SCOPED_TRACE(chunk);
    PipeReader reader(10000);
    std::vector<std::string> seen;
    Message dropped;
    for (size_t pos = 0; pos < stream.size(); pos += chunk) {
      reader.Feed(stream.data() + pos, std::min(chunk, stream.size() - pos));
      std::string payload;
      PipeReader::Result result;
      while ((result = reader.Next(&payload)) != PipeReader::Result::kNeedMore) {
        if (result == PipeReader::Result::kOversized) {
          // The dropped size counts the whole message without its NUL. For an oversized result the
          // payload holds only the kept front, at most kKeep bytes, and tail() supplies the end.
          EXPECT_EQ(reader.dropped_size(), huge.size());
          EXPECT_LE(payload.size(), PipeReader::kKeep);
          EXPECT_TRUE(RecoverOversized(payload, reader.tail(), &dropped));
          seen.push_back("dropped");
        } else {
          seen.push_back(payload);
        }
      }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"{\"id\":1}", "dropped", "{\"id\":2}"}));
    EXPECT_TRUE(dropped.oversized);
    EXPECT_EQ(dropped.method, "Fetch.requestPaused");
    EXPECT_EQ(dropped.session_id, "S1");
    EXPECT_EQ(dropped.params["requestId"].asString(), "interception-job-7.0");
  }
  // Names hidden in escaped page data, or no method at all, recover nothing.
  Message m;
  // The only "method" here is escaped text inside a string value, not a key, so the call fails.
  EXPECT_FALSE(RecoverOversized(R"({"params":{"x":"\"method\":\"Evil\""})", "", &m));
  // A method alone is enough to succeed. The escaped request id and the session id containing a
  // backslash are left unset instead of being passed on half read.
  EXPECT_TRUE(RecoverOversized(R"({"method":"Fetch.requestPaused","params":{"x":"\"requestId\":\"9\""})",
                               R"("sessionId":"bad\"one"})", &m));
  EXPECT_TRUE(m.params["requestId"].isNull());
  EXPECT_TRUE(m.session_id.empty());
}

TEST(DevToolsWireTest, ErrorPageNamesTheHostAndRetriesAtGrowingIntervals) {
  // The port stays part of the host, while user name, password, path and fragment are cut off. An
  // address without a host gives an empty text.
  EXPECT_EQ(HostOf("http://127.0.0.1:8080/play?x=1"), "127.0.0.1:8080");
  EXPECT_EQ(HostOf("https://user:pw@game.example.com#top"), "game.example.com");
  EXPECT_EQ(HostOf("about:blank"), "");
  const std::string page = ErrorPage("a<b>&\"'", 4);
  EXPECT_NE(page.find("\xe7\xbd\x91\xe7\xbb\x9c\xe8\xbf\x9e\xe6\x8e\xa5\xe5\xa4\xb1\xe8\xb4\xa5"), std::string::npos);
  // The host is escaped for HTML, so markup characters in an address show as text and do not
  // become part of the page.
  EXPECT_NE(page.find("a&lt;b&gt;&amp;&quot;&#39;"), std::string::npos);
  EXPECT_EQ(page.find("a<b>"), std::string::npos);
  EXPECT_NE(page.find("4000"), std::string::npos);
  std::vector<int> delays;
  for (int attempt = 0; attempt < 8; ++attempt) delays.push_back(RetryDelaySeconds(attempt));
  // The delay doubles from 1 second, and attempt 5, which would give 32, is held at 30 from then
  // on.
  EXPECT_EQ(delays, (std::vector<int>{1, 2, 4, 8, 16, 30, 30, 30}));
}

TEST(DevToolsWireTest, MessagesParseAsResponsesOrEvents) {
  Message m;
  std::string error;
  ASSERT_TRUE(ParseMessage(R"({"id":7,"result":{"targetId":"T"},"sessionId":"S"})", &m, &error)) << error;
  EXPECT_EQ(m.id, 7);
  EXPECT_EQ(m.session_id, "S");
  EXPECT_EQ(m.result["targetId"].asString(), "T");
  EXPECT_FALSE(m.failed);

  // A response that reports an error still parses: the return value tells only whether the message
  // was readable, and the refusal itself is in failed and error.
  ASSERT_TRUE(ParseMessage(R"({"id":8,"error":{"code":-32000,"message":"No target"}})", &m, &error));
  EXPECT_TRUE(m.failed);
  EXPECT_EQ(m.error, "No target");

  ASSERT_TRUE(ParseMessage(R"({"method":"Page.loadEventFired","params":{"timestamp":1.5}})", &m, &error));
  // m still held id 8 from the previous response, so the 0 also shows that parsing clears old
  // fields. An id of 0 marks an event.
  EXPECT_EQ(m.id, 0);
  EXPECT_EQ(m.method, "Page.loadEventFired");
  EXPECT_DOUBLE_EQ(m.params["timestamp"].asDouble(), 1.5);

  ASSERT_TRUE(ParseMessage(R"({"method":"Page.frameStoppedLoading"})", &m, &error));
  // An event without params gets an empty object, so a handler can look up members without
  // checking for null first.
  EXPECT_TRUE(m.params.isObject());

  // An id must be a positive whole number, with 0 refused because it stands for "no id" in a
  // parsed message. A result or params that is present must be an object, a session id must be
  // text, and nothing may follow the closing brace.
  static const char* const kBad[] = {
      "",
      "[]",
      "{}",
      "{\"id\":1,\"result\":{}} trailing",
      "{\"id\":0,\"result\":{}}",
      "{\"id\":-4,\"result\":{}}",
      "{\"id\":1.5,\"result\":{}}",
      "{\"id\":\"1\",\"result\":{}}",
      "{\"id\":1,\"result\":[]}",
      "{\"method\":5}",
      "{\"method\":\"\"}",
      "{\"method\":\"A.b\",\"params\":[1]}",
      "{\"method\":\"A.b\",\"sessionId\":3}",
      "{\"method\":\"A.b\"",
  };
  for (const char* bad : kBad) EXPECT_FALSE(ParseMessage(bad, &m, &error)) << bad;
  // Deep nesting is refused, not a stack overflow.
  EXPECT_FALSE(ParseMessage(std::string(100000, '[') + std::string(100000, ']'), &m, &error));
}

TEST(DevToolsWireTest, CommandsCarryIdMethodParamsAndSession) {
  Json::Value params(Json::objectValue);
  params["url"] = "http://127.0.0.1/\xE4\xB8\xAD\"q\"";
  Message m;
  std::string error;
  const std::string text = BuildCommand(12, "Page.navigate", params, "SESSION");
  ASSERT_TRUE(ParseMessage(text, &m, &error)) << text;
  // Read back as a response-shaped object: id and session survive.
  EXPECT_EQ(m.id, 12);
  EXPECT_EQ(m.session_id, "SESSION");
  EXPECT_NE(text.find("\"method\":\"Page.navigate\""), std::string::npos);
  EXPECT_NE(text.find("\xE4\xB8\xAD"), std::string::npos);  // UTF-8 kept as is
  // An empty session leaves the key out altogether, and null params are accepted.
  EXPECT_EQ(BuildCommand(1, "Browser.close", Json::Value(), "").find("sessionId"), std::string::npos);
}

TEST(DevToolsWireTest, CookieTexts) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(SplitCookieText("a=1; b=2"), (Pairs{{"a", "1"}, {"b", "2"}}));
  // Each piece is split at its first equals sign, so "x=y" survives as a value, and blanks around
  // names and values are trimmed. An empty value is kept, but a piece with no name or no equals
  // sign is skipped.
  EXPECT_EQ(SplitCookieText(" a = x=y ;;b=; =7; novalue ; c=3;"), (Pairs{{"a", "x=y"}, {"b", ""}, {"c", "3"}}));
  EXPECT_TRUE(SplitCookieText("").empty());
}

TEST(DevToolsWireTest, StartArguments) {
  // The quoted value contains spaces and must come back whole, without its quotes. The cache path
  // is also the beginning of the log path, so each has to end at its own blank.
  const StartArguments args = ParseStartArguments(
      "--user-agent=\"Mozilla/5.0 (Windows NT 6.2; WOW64) Chrome/49\" --allow-universal-access-from-files  "
      "--cache_path=C:\\users\\root\\AppData\\Roaming\\Brevplay\\cef_cache "
      "--log_file=C:\\users\\root\\AppData\\Roaming\\Brevplay\\cef_cache\\cef.log");
  EXPECT_EQ(args.user_agent, "Mozilla/5.0 (Windows NT 6.2; WOW64) Chrome/49");
  EXPECT_EQ(args.cache_path, "C:\\users\\root\\AppData\\Roaming\\Brevplay\\cef_cache");
  EXPECT_EQ(args.log_file, "C:\\users\\root\\AppData\\Roaming\\Brevplay\\cef_cache\\cef.log");
  EXPECT_TRUE(args.allow_file_access);
  const StartArguments none = ParseStartArguments("");
  EXPECT_TRUE(none.user_agent.empty() && none.cache_path.empty() && !none.allow_file_access);
}

TEST(DevToolsWireTest, PageCallBodies) {
  std::string name;
  std::vector<std::string> args;
  ASSERT_TRUE(ParseCallBody(R"({"n":"InvokeCpp","a":["x","\u4e2d"]})", &name, &args));
  EXPECT_EQ(name, "InvokeCpp");
  EXPECT_EQ(args, (std::vector<std::string>{"x", "\xE4\xB8\xAD"}));
  ASSERT_TRUE(ParseCallBody(R"({"n":"F","a":[]})", &name, &args));
  // args held two entries from the call before, so an empty list also shows that old ones are
  // cleared.
  EXPECT_TRUE(args.empty());
  for (const char* bad : {"", "{}", R"({"n":"","a":[]})", R"({"n":"F","a":[1]})", R"({"n":"F"})",
                          R"({"n":"F","a":"x"})", R"({"n":"F","a":[]}x)"}) {
    EXPECT_FALSE(ParseCallBody(bad, &name, &args)) << bad;
  }
  // Names and arguments are quoted into scripts, never pasted.
  const std::string script = CallExpression("f\"];alert(1);//", {"a'b\"c</script>"});
  // The quote in the name would end the string literal early and let the rest run as script;
  // escaped, it stays inside the literal.
  EXPECT_NE(script.find(R"(window["f\"];alert(1);//"])"), std::string::npos) << script;
  EXPECT_NE(FunctionScript("Invoke\"Cpp").find(R"("Invoke\"Cpp")"), std::string::npos);
  // The caller token travels quoted, and only where a token is given.
  const std::string with_token = FunctionScript("f", "ab'c");
  EXPECT_NE(with_token.find(R"(t="ab'c")"), std::string::npos) << with_token;
  EXPECT_NE(with_token.find(std::string("\"") + kCallerHeader + "\""), std::string::npos) << with_token;
  EXPECT_NE(FunctionScript("f").find(R"(t="")"), std::string::npos);
}

TEST(DevToolsWireTest, KeysAndCharacters) {
  // Shift changes the key but not the code, which names the physical key: '1' with shift is "!" on
  // "Digit1". The number pad gives the same key "1" under a code of its own.
  static const struct {
    unsigned vk;
    bool shift;
    const char* key;
    const char* code;
  } kKeys[] = {
      {'A', false, "a", "KeyA"},       {'A', true, "A", "KeyA"},          {'1', true, "!", "Digit1"},
      {0x0D, false, "Enter", "Enter"}, {0x25, false, "ArrowLeft", "ArrowLeft"}, {0x08, false, "Backspace", "Backspace"},
      {0x70, false, "F1", "F1"},       {0x7B, false, "F12", "F12"},       {0x61, false, "1", "Numpad1"},
  };
  for (const auto& k : kKeys) {
    const KeyInfo info = KeyForVirtualKey(k.vk, k.shift);
    EXPECT_EQ(info.key, k.key) << k.vk;
    EXPECT_EQ(info.code, k.code) << k.vk;
  }
  EXPECT_EQ(KeyForVirtualKey(0xFF, false).key, "Unidentified");
  // DevTools gives each modifier a bit: Alt 1, Ctrl 2 and Shift 8 add up to 11, and 4 is the Meta
  // key.
  EXPECT_EQ(Modifiers(true, true, true), 11);

  // Carries a high surrogate from one call to the next. 0xD83D gives no output until 0xDE00
  // arrives, and together they make U+1F600, four bytes in UTF-8.
  uint16_t pending = 0;
  EXPECT_EQ(Utf16UnitToUtf8(0x4E2D, &pending), "\xE4\xB8\xAD");  // 中
  EXPECT_EQ(Utf16UnitToUtf8(0xD83D, &pending), "");              // waits for its partner
  EXPECT_EQ(Utf16UnitToUtf8(0xDE00, &pending), "\xF0\x9F\x98\x80");
  // The pair before used up the pending half, so the same low unit on its own now becomes the
  // replacement character U+FFFD.
  EXPECT_EQ(Utf16UnitToUtf8(0xDE00, &pending), "\xEF\xBF\xBD");  // lone low half
  EXPECT_EQ(Utf16UnitToUtf8(0xD83D, &pending), "");
  // The literal is split because "a" is a hex digit and would be read as part of the \xBD escape.
  // The waiting half turns into U+FFFD and the new character still follows.
  EXPECT_EQ(Utf16UnitToUtf8('a', &pending), "\xEF\xBF\xBD" "a");  // lone high half
}

}  // namespace
