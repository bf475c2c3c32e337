/*
 * Turns bytes and JSON text into DevTools protocol messages and back, and builds the scripts and
 * pages that go with them, without doing any input or output itself. A WebSocket link goes through
 * ParseActivePort, BuildUpgradeRequest, HeadLength and CheckUpgradeResponse, and its traffic then
 * through EncodeFrame and FrameReader. PipeReader does the same job for a link whose messages end
 * in a NUL. Either reader yields whole texts for ParseMessage, and what PipeReader keeps of an
 * oversized message is meant for RecoverOversized. The two readers hold state between calls; the
 * free functions work from their arguments alone.
 */
#include "outside/webview/devtools_wire.h"

#include <json/reader.h>
#include <json/writer.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <memory>

namespace devtools {
namespace {

// The order is the encoding: Base64Encode indexes this string and Base64Decode builds its reverse
// table from it.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Fixed by the WebSocket standard. Both ends append it to the key, so a changed character makes
// every handshake fail.
constexpr char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Needs n from 1 to 31, because a shift by the full 32 bits is undefined; SHA-1 uses 1, 5 and 30.
uint32_t Rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Returns a copy, so the result may outlive the view. Text made only of blanks gives an empty
// string, since the second loop stops at b.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for the negative values that a signed char gives
    // for bytes above 0x7F.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

Json::CharReaderBuilder StrictReader() {
  Json::CharReaderBuilder builder;
  builder["collectComments"] = false;
  // Text after the first JSON value is an error, so two messages run together are refused instead
  // of the second being lost silently.
  builder["failIfExtra"] = true;
  builder["rejectDupKeys"] = false;
  builder["stackLimit"] = 200;
  return builder;
}

// Returns false for malformed text and for nesting deeper than the reader's limit, the latter by
// catching the exception. The error pointer may be null. The settings are built once and shared,
// while each call gets its own reader.
bool ParseJson(std::string_view text, Json::Value* value, std::string* error) {
  static const Json::CharReaderBuilder builder = StrictReader();
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), value, &errors)) {
      if (error) *error = errors.empty() ? "malformed JSON" : Trim(errors);
      return false;
    }
  } catch (const std::exception& e) {  // jsoncpp throws past its nesting limit
    if (error) *error = e.what();
    return false;
  }
  return true;
}

// Writes one code point as one to four bytes: U+20AC takes the third branch and gives E2 82 AC.
// The caller must keep cp at or below 0x10FFFF and deal with surrogates first, as Utf16UnitToUtf8
// does, because nothing is checked here.
void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  // Rounds up to whole groups of three: 4 bytes make 2 groups and so 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (static_cast<uint8_t>(bytes[i]) << 16) | (static_cast<uint8_t>(bytes[i + 1]) << 8) |
                       static_cast<uint8_t>(bytes[i + 2]);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  // One or two bytes are left over. One gives two characters and "==", two give three characters
  // and "=": the single byte "M" becomes "TQ==".
  if (i < bytes.size()) {
    uint32_t v = static_cast<uint8_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<uint8_t>(bytes[i + 1]) << 8;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// Strict decoding: line breaks, blanks and missing padding are all refused. Empty text succeeds
// with no bytes. On failure the output may already hold the groups decoded so far, so use it only
// when this returns true.
bool Base64Decode(std::string_view text, std::string* bytes) {
  static const auto table = [] {
    // -1 marks characters outside the alphabet, which the sign test in the loop below turns into a
    // failure.
    std::vector<int8_t> t(256, -1);
    for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(kAlphabet[i])] = static_cast<int8_t>(i);
    return t;
  }();
  if (text.size() % 4 != 0) return false;
  bytes->clear();
  bytes->reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding counts only in the last two places of the last group. Elsewhere '=' is looked up
      // like any character and fails, so "A===" is refused.
      if (c == '=' && i + 4 == text.size() && k >= 2) {
        v[k] = 0;
        ++pad;
        continue;
      }
      if (pad) return false;  // data after padding
      v[k] = table[static_cast<uint8_t>(c)];
      if (v[k] < 0) return false;
    }
    // For "TQ==" the values 19, 16, 0, 0 make 0x4D0000. With two pads only the top byte, 0x4D or
    // "M", is written.
    const uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    bytes->push_back(static_cast<char>(n >> 16));
    if (pad < 2) bytes->push_back(static_cast<char>((n >> 8) & 0xFF));
    if (pad < 1) bytes->push_back(static_cast<char>(n & 0xFF));
  }
  return true;
}

// Returns the digest as 20 raw bytes, not as hex, which is the form AcceptKeyFor has to encode.
std::string Sha1(std::string_view bytes) {
  uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::string msg(bytes);
  // Taken from the input before padding starts, since the trailer must hold the original length in
  // bits.
  const uint64_t bits = static_cast<uint64_t>(bytes.size()) * 8;
  // Pads with 0x80, zeros up to 56 modulo 64, then eight length bytes, so the total is a multiple
  // of 64. A 60-byte input has no room left in its first block: it is padded to 120 and ends at
  // 128, two blocks.
  msg.push_back(static_cast<char>(0x80));
  while (msg.size() % 64 != 56) msg.push_back(0);
  for (int i = 7; i >= 0; --i) msg.push_back(static_cast<char>(bits >> (i * 8)));
  for (size_t chunk = 0; chunk < msg.size(); chunk += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
      const auto* p = reinterpret_cast<const uint8_t*>(msg.data() + chunk + i * 4);
      // Words are big-endian in SHA-1, so they are put together byte by byte, whatever the byte
      // order of the machine.
      w[i] = (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    }
    for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      const uint32_t t = Rotl(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = Rotl(b, 30);
      b = a;
      a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
  }
  std::string out;
  for (uint32_t v : h) {
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>(v >> (i * 8)));
  }
  return out;
}

// Reads the port from the first line and the browser's path from the second, ignoring further
// lines. Text without a line break is refused, which covers a file with only its port written so
// far. The outputs are set only on success.
bool ParseActivePort(std::string_view text, int* port, std::string* path) {
  const size_t nl = text.find('\n');
  if (nl == std::string_view::npos) return false;
  const std::string first = Trim(text.substr(0, nl));
  std::string second = Trim(text.substr(nl + 1));
  const size_t nl2 = second.find('\n');
  if (nl2 != std::string::npos) second = Trim(second.substr(0, nl2));
  // At most five digits also keeps the sum below from overflowing: the largest value it can reach
  // is 99999, which the range check then refuses.
  if (first.empty() || first.size() > 5 || second.empty() || second[0] != '/') return false;
  int value = 0;
  for (char c : first) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value <= 0 || value > 65535) return false;
  // The path goes into the request line unescaped, where a blank or a control character would
  // break the line apart.
  for (char c : second) {
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F) return false;
  }
  *port = value;
  *path = second;
  return true;
}

// Path and key are inserted as they are, so they must already be free of blanks and line breaks;
// ParseActivePort ensures that for the path. No extension is offered, which is why FrameReader can
// refuse reserved bits.
std::string BuildUpgradeRequest(int port, std::string_view path, std::string_view key) {
  std::string host = "127.0.0.1:" + std::to_string(port);
  return "GET " + std::string(path) + " HTTP/1.1\r\nHost: " + host +
         "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + std::string(key) +
         "\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

// The digest is encoded as raw bytes, so the result is 28 characters long, the last one "=".
std::string AcceptKeyFor(std::string_view key) {
  return Base64Encode(Sha1(std::string(key) + kWebSocketGuid));
}

// Counts the blank line that ends the head, and returns 0 while it has not arrived. Bytes past
// this length already belong to the first frames and must be handed to the frame reader.
size_t HeadLength(std::string_view data) {
  const size_t end = data.find("\r\n\r\n");
  return end == std::string_view::npos ? 0 : end + 4;
}

// Accepts the upgrade only with status 101 and the accept value computed from our own key. The
// first Sec-WebSocket-Accept line decides, and a missing one is a failure. The error pointer must
// not be null.
bool CheckUpgradeResponse(std::string_view head, std::string_view key, std::string* error) {
  const size_t line_end = head.find("\r\n");
  const std::string_view status = head.substr(0, line_end);
  // Twelve characters is the length of "HTTP/1.1 101", the shortest status line that can pass.
  if (status.size() < 12 || status.substr(0, 5) != "HTTP/" || status.find(" 101") == std::string_view::npos) {
    *error = "upgrade refused: " + std::string(status.substr(0, 80));
    return false;
  }
  const std::string expected = AcceptKeyFor(key);
  size_t pos = line_end == std::string_view::npos ? head.size() : line_end + 2;
  while (pos < head.size()) {
    size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(pos, end - pos);
    const size_t colon = line.find(':');
    // Header names are compared without regard to case, but the value below must match exactly,
    // because case carries data in Base64.
    if (colon != std::string_view::npos && EqualsNoCase(Trim(line.substr(0, colon)), "Sec-WebSocket-Accept")) {
      if (Trim(line.substr(colon + 1)) == expected) return true;
      *error = "wrong Sec-WebSocket-Accept";
      return false;
    }
    pos = end + 2;
  }
  *error = "no Sec-WebSocket-Accept";
  return false;
}

// Puts the whole payload into one final frame; it does not fragment. The protocol requires a
// client to mask its frames, so the mask bit is set in every length form and the four mask bytes
// come just before the payload.
std::string EncodeFrame(Opcode opcode, std::string_view payload, const uint8_t mask[4]) {
  std::string out;
  // The largest header is 14 bytes: 2 fixed, 8 of extended length and 4 of mask.
  out.reserve(payload.size() + 14);
  out.push_back(static_cast<char>(0x80 | static_cast<uint8_t>(opcode)));
  const uint64_t n = payload.size();
  // The shortest length form has to be used. A payload of 125 fits the second byte, while 300 is
  // written as the marker 126 and then 0x01 0x2C.
  if (n < 126) {
    out.push_back(static_cast<char>(0x80 | n));
  } else if (n <= 0xFFFF) {
    out.push_back(static_cast<char>(0x80 | 126));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n & 0xFF));
  } else {
    out.push_back(static_cast<char>(0x80 | 127));
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>(n >> (i * 8)));
  }
  out.append(reinterpret_cast<const char*>(mask), 4);
  for (size_t i = 0; i < payload.size(); ++i) out.push_back(static_cast<char>(payload[i] ^ mask[i & 3]));
  return out;
}

// Makes the failure permanent: after a framing error the start of the next frame is unknown, so
// every later Next returns kError.
FrameReader::Result FrameReader::Fail(const char* why) {
  failed_ = true;
  error_ = why;
  return Result::kError;
}

// Takes frames from the buffer until one gives the caller something to act on. Call it again until
// it returns kNeedMore, as one read can hold several frames. An incomplete frame is not consumed,
// so its header is simply parsed again once more bytes are there. Fragments gather in partial_
// across calls.
FrameReader::Result FrameReader::Next(std::string* payload) {
  payload->clear();
  if (failed_) return Result::kError;
  for (;;) {
    // Drop what earlier frames used once it is a good part of the buffer.
    if (consumed_ > 0 && consumed_ * 2 >= buffer_.size()) {
      // At this point no more bytes are moved down than are dropped, which keeps the total cost in
      // line with the data received.
      buffer_.erase(0, consumed_);
      consumed_ = 0;
    }
    // Taken anew in each round, because the erase above moves the bytes.
    const auto* p = reinterpret_cast<const uint8_t*>(buffer_.data()) + consumed_;
    const size_t avail = buffer_.size() - consumed_;
    if (avail < 2) return Result::kNeedMore;
    const bool fin = (p[0] & 0x80) != 0;
    if (p[0] & 0x70) return Fail("reserved frame bits set");
    const auto opcode = static_cast<Opcode>(p[0] & 0x0F);
    if (p[1] & 0x80) return Fail("masked server frame");
    uint64_t length = p[1] & 0x7F;
    size_t header = 2;
    if (length == 126) {
      if (avail < 4) return Result::kNeedMore;
      length = (uint64_t{p[2]} << 8) | p[3];
      header = 4;
    } else if (length == 127) {
      if (avail < 10) return Result::kNeedMore;
      length = 0;
      for (int i = 0; i < 8; ++i) length = (length << 8) | p[2 + i];
      header = 10;
    }
    const bool control = (static_cast<uint8_t>(opcode) & 0x08) != 0;
    // The standard allows control frames no fragments and at most 125 bytes, so they can be
    // handled whole, even between the fragments of a message.
    if (control && (!fin || length > 125)) return Fail("bad control frame");
    // Checked from the header, before the payload is waited for. The length is compared alone
    // first: a 64-bit length near the maximum would wrap around in the sum and pass the second
    // test.
    if (length > max_message_ || partial_.size() + length > max_message_) return Fail("message too large");
    // The subtraction cannot go below zero, since each length form has already checked that its
    // header is there.
    if (avail - header < length) return Result::kNeedMore;
    // A view into the buffer, valid until the next erase, so every branch that keeps the data
    // copies it.
    const std::string_view data(reinterpret_cast<const char*>(p + header), static_cast<size_t>(length));
    consumed_ += header + static_cast<size_t>(length);
    switch (opcode) {
      case Opcode::kPing:
        payload->assign(data);
        return Result::kPing;
      case Opcode::kPong:
        continue;
      case Opcode::kClose:
        // The close is reported once as kClose; calls after it return kError.
        failed_ = true;
        error_ = "closed by the peer";
        return Result::kClose;
      case Opcode::kText:
      case Opcode::kBinary:
        if (in_message_) return Fail("new message inside a fragmented one");
        if (fin) {
          payload->assign(data);
          return Result::kMessage;
        }
        partial_.assign(data);
        in_message_ = true;
        continue;
      case Opcode::kContinuation:
        if (!in_message_) return Fail("continuation without a message");
        partial_.append(data);
        if (!fin) continue;
        in_message_ = false;
        // Hands over the joined fragments without copying. The payload was cleared on entry, so
        // partial_ gets an empty string back.
        payload->swap(partial_);
        partial_.clear();
        return Result::kMessage;
      default:
        return Fail("unknown opcode");
    }
  }
}

// Splits the input at NUL bytes and joins messages that arrive in pieces. One that grows past
// max_message_ is not stored: only its first and last kKeep bytes and its size are kept, and
// kOversized comes back once its NUL is found. Reading then goes on with the next message, unlike
// FrameReader, which stops for good.
PipeReader::Result PipeReader::Next(std::string* payload) {
  payload->clear();
  for (;;) {
    if (pos_ >= input_.size()) {
      input_.clear();
      pos_ = 0;
      return Result::kNeedMore;
    }
    const size_t nul = input_.find('\0', pos_);
    const size_t end = nul == std::string::npos ? input_.size() : nul;
    const std::string_view chunk(input_.data() + pos_, end - pos_);
    // The switch happens once per message, as soon as the next chunk would pass the limit. What
    // was gathered seeds the head and tail, and the same chunk is then added by the skipping
    // branch below.
    if (!skipping_ && current_.size() + chunk.size() > max_message_) {
      skipping_ = true;
      skipped_ = current_.size();
      head_ = current_.substr(0, kKeep);
      tail_ = current_.size() > kKeep ? current_.substr(current_.size() - kKeep) : current_;
      // Swapping with a temporary releases the memory; clear() would usually keep the large
      // allocation.
      std::string().swap(current_);
    }
    if (skipping_) {
      if (head_.size() < kKeep) head_.append(chunk.substr(0, kKeep - head_.size()));
      skipped_ += chunk.size();
      // Keeps the tail at the last kKeep bytes seen, across chunks of any size. If kKeep were 4,
      // "abcd" followed by "ef" would leave "cdef".
      if (chunk.size() >= kKeep) {
        tail_.assign(chunk.substr(chunk.size() - kKeep));
      } else {
        tail_.append(chunk);
        if (tail_.size() > kKeep) tail_.erase(0, tail_.size() - kKeep);
      }
    } else {
      current_.append(chunk);
    }
    pos_ = nul == std::string::npos ? end : end + 1;
    // What was read is dropped once it is a good part of the input.
    if (pos_ > (1u << 16) && pos_ * 2 >= input_.size()) {
      input_.erase(0, pos_);
      pos_ = 0;
    }
    // The message is still open, and all input is used up, so the next round returns kNeedMore
    // with the parts kept.
    if (nul == std::string::npos) continue;
    if (skipping_) {
      skipping_ = false;
      dropped_size_ = skipped_;
      // The caller gets the head as the payload. The tail stays in tail_ until the next oversized
      // message replaces it.
      payload->swap(head_);
      head_.clear();
      return Result::kOversized;
    }
    // Two NULs in a row arrive here as a message with an empty payload.
    payload->swap(current_);
    current_.clear();
    return Result::kMessage;
  }
}

namespace {

// The string value of the first "|key|":"..." in |text|, when it is a plain
// token (protocol ids and method names are).
std::string FindStringMember(std::string_view text, std::string_view key) {
  // Matches compact JSON only, with no blank around the colon. This is a text search, not a parse,
  // so it works on a head or tail cut off anywhere.
  const std::string pattern = "\"" + std::string(key) + "\":\"";
  const size_t at = text.find(pattern);
  if (at == std::string_view::npos) return std::string();
  const size_t begin = at + pattern.size();
  const size_t end = text.find('"', begin);
  // Without a closing quote the value was cut off, and a partial id would be worse than none.
  if (end == std::string_view::npos || end - begin > 200) return std::string();
  const std::string_view value = text.substr(begin, end - begin);
  for (char c : value) {
    // Escapes contain a backslash and so fail here, which means the value returned needs no
    // unescaping.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_') return std::string();
  }
  return std::string(value);
}

}  // namespace

// Rebuilds just enough of an event to route it: method, session and, if found, the request id;
// other params are lost. The session id is looked for in the tail first and then in the head.
// Returns false when the head shows no method, as with the answer to a command, but the message is
// still reset and marked oversized.
bool RecoverOversized(std::string_view head, std::string_view tail, Message* message) {
  *message = Message();
  message->oversized = true;
  message->method = FindStringMember(head, "method");
  if (message->method.empty()) return false;
  message->session_id = FindStringMember(tail, "sessionId");
  if (message->session_id.empty()) message->session_id = FindStringMember(head, "sessionId");
  message->params = Json::Value(Json::objectValue);
  const std::string request = FindStringMember(head, "requestId");
  if (!request.empty()) message->params["requestId"] = request;
  return true;
}

// The id decides the kind: with one the text is the answer to a command, without one it must be an
// event with a method. The error pointer must not be null, and the message may be partly filled
// when this returns false.
bool ParseMessage(std::string_view text, Message* message, std::string* error) {
  Json::Value root;
  if (!ParseJson(text, &root, error)) return false;
  if (!root.isObject()) {
    *error = "message is not an object";
    return false;
  }
  *message = Message();
  // Indexing a missing member yields null, so an absent sessionId and an explicit null are treated
  // alike.
  const Json::Value& session = root["sessionId"];
  if (!session.isNull()) {
    if (!session.isString()) {
      *error = "sessionId is not a string";
      return false;
    }
    message->session_id = session.asString();
  }
  const Json::Value& id = root["id"];
  if (!id.isNull()) {
    // Zero and negative ids are refused; ids sent with BuildCommand have to be positive for their
    // answers to be accepted.
    if (!id.isIntegral() || !id.isInt64() || id.asInt64() <= 0) {
      *error = "bad id";
      return false;
    }
    message->id = id.asInt64();
    // An error wins over a result. The parse itself still succeeds then, with the failure recorded
    // in the message.
    const Json::Value& err = root["error"];
    if (!err.isNull()) {
      message->failed = true;
      // The conditional yields a temporary copy, which lives as long as the const reference bound
      // to it.
      const Json::Value& text_value = err.isObject() ? err["message"] : Json::Value();
      message->error = text_value.isString() ? text_value.asString() : "protocol error";
      return true;
    }
    const Json::Value& result = root["result"];
    if (!result.isNull() && !result.isObject()) {
      *error = "result is not an object";
      return false;
    }
    // A missing result becomes an empty object, so users can look up members without testing for
    // null; params below get the same treatment.
    message->result = result.isNull() ? Json::Value(Json::objectValue) : result;
    return true;
  }
  const Json::Value& method = root["method"];
  if (!method.isString() || method.asString().empty()) {
    *error = "neither a response nor an event";
    return false;
  }
  message->method = method.asString();
  const Json::Value& params = root["params"];
  if (!params.isNull() && !params.isObject()) {
    *error = "params is not an object";
    return false;
  }
  message->params = params.isNull() ? Json::Value(Json::objectValue) : params;
  return true;
}

// Writes compact JSON on one line and leaves non-ASCII text as UTF-8. The script builders below
// also use it to quote strings as JavaScript literals.
std::string ToJson(const Json::Value& value) {
  static const Json::StreamWriterBuilder builder = [] {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return b;
  }();
  return Json::writeString(builder, value);
}

std::string BuildCommand(int64_t id, std::string_view method, const Json::Value& params,
                         std::string_view session_id) {
  Json::Value root(Json::objectValue);
  root["id"] = Json::Int64(id);
  root["method"] = std::string(method);
  root["params"] = params.isNull() ? Json::Value(Json::objectValue) : params;
  // Left out when empty, which addresses the command to the browser itself instead of a page's
  // session.
  if (!session_id.empty()) root["sessionId"] = std::string(session_id);
  return ToJson(root);
}

// Splits at semicolons and keeps order and duplicates. "a=1; b=x=y; c" gives a with "1" and b with
// "x=y", as only the first '=' separates; c has no '=' and is dropped. An empty value is kept, an
// empty name is not.
std::vector<std::pair<std::string, std::string>> SplitCookieText(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find(';', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view part = text.substr(pos, end - pos);
    const size_t eq = part.find('=');
    std::string name = Trim(part.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : Trim(part.substr(eq + 1));
    if (!name.empty() && eq != std::string_view::npos) out.emplace_back(std::move(name), std::move(value));
    // After the last part this is one past the end of the text, which ends the loop.
    pos = end + 1;
  }
  return out;
}

// Picks out the known switches and ignores all other tokens. When a switch is repeated the last
// one wins. A quote left open runs to the end of the text.
StartArguments ParseStartArguments(std::string_view text) {
  // Tokens separated by blanks; double quotes group and are removed.
  std::vector<std::string> tokens;
  std::string current;
  // Tells an empty quoted token from no token at all: "" sets it, while a run of blanks leaves it
  // false and adds nothing.
  bool quoted = false, any = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (any) tokens.push_back(current);
      current.clear();
      any = false;
    } else {
      current.push_back(c);
      any = true;
    }
  }
  if (any) tokens.push_back(current);
  StartArguments args;
  for (const std::string& token : tokens) {
    // Matches by prefix, after the quotes are gone, so --log_file="a b.txt" gives the value a
    // b.txt.
    auto value_of = [&token](std::string_view prefix, std::string* out) {
      if (token.compare(0, prefix.size(), prefix) != 0) return false;
      *out = token.substr(prefix.size());
      return true;
    };
    if (value_of("--user-agent=", &args.user_agent) || value_of("--cache_path=", &args.cache_path) ||
        value_of("--log_file=", &args.log_file)) {
      continue;
    }
    if (token == "--allow-universal-access-from-files") args.allow_file_access = true;
  }
  return args;
}

// Builds a script that defines window[name] in the top frame only. A call turns its arguments into
// strings and posts them as {n, a}, the body ParseCallBody reads, with a synchronous request, so
// the function can return the answer directly. Status 200 returns the response text, 204 returns
// undefined, and anything else throws. With an empty token the caller header is not sent.
std::string FunctionScript(std::string_view name, std::string_view caller_token) {
  // Names and tokens are inserted as JSON literals, so quotes or backslashes in them cannot end
  // the string early.
  const std::string quoted = ToJson(Json::Value(std::string(name)));
  const std::string path = ToJson(Json::Value(kCallPath));
  const std::string token = ToJson(Json::Value(std::string(caller_token)));
  const std::string header = ToJson(Json::Value(kCallerHeader));
  // Everything the call uses is taken before the page's own scripts run.
  return "(function(){if(window.top!==window)return;var n=" + quoted + ",t=" + token +
         ",R=Reflect.apply,X=XMLHttpRequest,P=X.prototype,O=P.open,H=P.setRequestHeader,S=P.send," +
         "D=Object.getOwnPropertyDescriptor,G=D(P,'status').get,T=D(P,'responseText').get,J=JSON.stringify;" +
         "window[n]=function(){" +
         "var a=[],l=0;for(var i=0;i<arguments.length;i++){a[i]=String(arguments[i]);l+=a[i].length;}" +
         // UTF-8 has at least a byte per UTF-16 unit: over the limit in
         // units is over it in bytes, known without encoding anything.
         "if(l>" + std::to_string(kMaxCallBody) + ")throw new Error('arguments too large');" +
         "var x=new X();R(O,x,['POST'," + path + ",false]);" +
         "R(H,x,['Content-Type','text/plain;charset=UTF-8']);if(t)R(H,x,[" + header + ",t]);" +
         "R(S,x,[J({n:n,a:a})]);var s=R(G,x,[]);" +
         "if(s===200)return R(T,x,[]);if(s===204)return undefined;" +
         "throw new Error('native function '+n+' failed');};})();";
}

std::string RemoveFunctionScript(std::string_view name) {
  return "delete window[" + ToJson(Json::Value(std::string(name))) + "];";
}

// Builds an expression that calls a page function with string arguments and yields a string.
// Undefined and null both become an empty string, and a name that is not a function throws.
std::string CallExpression(std::string_view name, const std::vector<std::string>& args) {
  Json::Value list(Json::arrayValue);
  for (const std::string& arg : args) list.append(arg);
  return "(function(){var f=window[" + ToJson(Json::Value(std::string(name))) +
         "];if(typeof f!=='function')throw new Error('no such function');var r=f.apply(window," + ToJson(list) +
         ");return r===undefined||r===null?'':String(r);})()";
}

// Returns the host with its port, or an empty string when there is no "://". After the scheme,
// "user@host:81/x" gives "host:81".
std::string HostOf(std::string_view url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string();
  std::string_view rest = url.substr(scheme + 3);
  // The path is cut off before the search for '@', so an '@' in a path or query is not mistaken
  // for the end of the user name.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = rest.rfind('@');
  if (at != std::string_view::npos) rest = rest.substr(at + 1);
  return std::string(rest);
}

// The page reloads itself after retry_seconds, or at once from its button. The host is escaped
// because it goes into the markup as text. Visible Chinese text is written as UTF-8 byte escapes,
// matching the charset the page declares.
std::string ErrorPage(std::string_view host, int retry_seconds) {
  std::string escaped;
  for (char c : host) {
    switch (c) {
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '&': escaped += "&amp;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped.push_back(c);
    }
  }
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>\xe7\xbd\x91\xe7\xbb\x9c\xe8\xbf\x9e\xe6\x8e\xa5"
         "\xe5\xa4\xb1\xe8\xb4\xa5</title><style>"
         "body{margin:0;height:100vh;display:flex;align-items:center;justify-content:center;background:#f4f5f7;"
         "font:15px 'Microsoft YaHei',sans-serif;color:#333}div{text-align:center}h1{font-size:20px;margin:0 0 8px}"
         "p{color:#888;margin:0 0 18px}button{font:inherit;padding:6px 28px;border:0;border-radius:4px;"
         "background:#2d8cf0;color:#fff;cursor:pointer}</style></head><body><div>"
         // "网络连接失败" / "重试"
         "<h1 id=\"nq-error\">\xe7\xbd\x91\xe7\xbb\x9c\xe8\xbf\x9e\xe6\x8e\xa5\xe5\xa4\xb1\xe8\xb4\xa5</h1>"
         "<p id=\"nq-host\">" + escaped + "</p>"
         "<button id=\"nq-retry\" onclick=\"location.reload()\">\xe9\x87\x8d\xe8\xaf\x95</button></div>"
         "<script>setTimeout(function(){location.reload();}," + std::to_string(retry_seconds * 1000) +
         ");</script></body></html>";
}

int RetryDelaySeconds(int attempt) {
  if (attempt < 0) attempt = 0;
  // Gives 1, 2, 4, 8 and 16 seconds for attempts 0 to 4, then 30. Testing for 5 first also keeps a
  // large attempt count away from the shift.
  return attempt >= 5 ? 30 : std::min(30, 1 << attempt);
}

// Reads the body that FunctionScript's function posts, such as {"n":"f","a":["1"]}. Every argument
// has to be a string already. The name is set only on success, but args may hold the items before
// a bad one.
bool ParseCallBody(std::string_view body, std::string* name, std::vector<std::string>* args) {
  Json::Value root;
  std::string error;
  if (!ParseJson(body, &root, &error) || !root.isObject()) return false;
  const Json::Value& n = root["n"];
  const Json::Value& a = root["a"];
  if (!n.isString() || n.asString().empty() || !a.isArray()) return false;
  args->clear();
  for (const Json::Value& item : a) {
    if (!item.isString()) return false;
    args->push_back(item.asString());
  }
  *name = n.asString();
  return true;
}

// Maps a Windows virtual key to the DevTools key, code and text. The text is empty for every key
// but Enter, so printable characters have to be sent from elsewhere. Shift changes only letters
// and the top-row digits.
KeyInfo KeyForVirtualKey(unsigned vk, bool shift) {
  struct Named {
    unsigned vk;
    const char* key;
    const char* code;
    const char* text;
  };
  static const Named kNamed[] = {
      {0x08, "Backspace", "Backspace", ""}, {0x09, "Tab", "Tab", ""},
      {0x0D, "Enter", "Enter", "\r"},       {0x10, "Shift", "ShiftLeft", ""},
      {0x11, "Control", "ControlLeft", ""}, {0x12, "Alt", "AltLeft", ""},
      {0x13, "Pause", "Pause", ""},         {0x14, "CapsLock", "CapsLock", ""},
      {0x1B, "Escape", "Escape", ""},       {0x20, " ", "Space", ""},
      {0x21, "PageUp", "PageUp", ""},       {0x22, "PageDown", "PageDown", ""},
      {0x23, "End", "End", ""},             {0x24, "Home", "Home", ""},
      {0x25, "ArrowLeft", "ArrowLeft", ""}, {0x26, "ArrowUp", "ArrowUp", ""},
      {0x27, "ArrowRight", "ArrowRight", ""}, {0x28, "ArrowDown", "ArrowDown", ""},
      {0x2D, "Insert", "Insert", ""},       {0x2E, "Delete", "Delete", ""},
  };
  for (const Named& n : kNamed) {
    if (n.vk == vk) return {n.key, n.code, n.text};
  }
  // Virtual-key codes of letters and digits equal their ASCII characters, letters in upper case.
  // 0x41 gives "a", or "A" with shift, and the code "KeyA" either way.
  if (vk >= 'A' && vk <= 'Z') {
    const char lower = static_cast<char>(vk - 'A' + 'a');
    return {std::string(1, shift ? static_cast<char>(vk) : lower), std::string("Key") + static_cast<char>(vk), ""};
  }
  if (vk >= '0' && vk <= '9') {
    // Indexed by the digit, in US layout: 0 gives ")" and 2 gives "@".
    static const char kShifted[] = ")!@#$%^&*(";
    return {std::string(1, shift ? kShifted[vk - '0'] : static_cast<char>(vk)),
            std::string("Digit") + static_cast<char>(vk), ""};
  }
  if (vk >= 0x70 && vk <= 0x7B) {  // F1..F12
    // 0x70 less 0x6F is 1, so the range starts at "F1".
    const std::string name = "F" + std::to_string(vk - 0x6F);
    return {name, name, ""};
  }
  if (vk >= 0x60 && vk <= 0x69) {  // numeric keypad digits
    const char digit = static_cast<char>('0' + vk - 0x60);
    return {std::string(1, digit), std::string("Numpad") + digit, ""};
  }
  return {"Unidentified", "", ""};
}

// These are the protocol's modifier bits, where 4 stands for Meta and is not produced here. Ctrl
// with Shift gives 10.
int Modifiers(bool alt, bool ctrl, bool shift) { return (alt ? 1 : 0) | (ctrl ? 2 : 0) | (shift ? 8 : 0); }

// Converts UTF-16 one unit at a time, with pending carrying a high surrogate from one call to the
// next; start it at 0 and keep one per stream. A high surrogate alone returns an empty string
// until its partner comes.
std::string Utf16UnitToUtf8(uint16_t unit, uint16_t* pending) {
  std::string out;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    // Two high surrogates in a row: the first has lost its partner and becomes U+FFFD, and the new
    // one is held instead.
    if (*pending) AppendUtf8(0xFFFD, &out);
    *pending = unit;
    return out;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    if (*pending) {
      // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as four bytes.
      AppendUtf8(0x10000 + ((*pending - 0xD800) << 10) + (unit - 0xDC00), &out);
      *pending = 0;
    } else {
      AppendUtf8(0xFFFD, &out);
    }
    return out;
  }
  // An ordinary unit after a held surrogate produces both: U+FFFD for the broken half, then the
  // unit itself.
  if (*pending) {
    AppendUtf8(0xFFFD, &out);
    *pending = 0;
  }
  AppendUtf8(unit, &out);
  return out;
}

}  // namespace devtools
