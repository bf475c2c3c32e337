/*
 * Parses a small XML dialect into flat tables. Load decodes the bytes into one wide-character
 * buffer, and Parse records nodes and attributes as offsets into it, linking nodes by index. Node
 * handles pair the owning document with an index, and the strings they return point straight into
 * the buffer, so both hold good just until the next Load or Release. Terminators are written into
 * the buffer after parsing succeeds, which is why the parser itself compares names by length.
 */
#include "skinui/skin_markup.h"

#include <cstring>

#ifdef _WIN32
#include <windows.h>
#endif

namespace SkinUI {

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// Where wchar_t is 16 bits, code points above FFFF become a surrogate pair. U+1F600 less 10000 hex
// is F600, whose upper bits give D83D and lower ten bits DE00.
void PutCodePoint(uint32_t cp, std::vector<wchar_t>* out) {
  if (sizeof(wchar_t) == 2 && cp >= 0x10000) {
    cp -= 0x10000;
    out->push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out->push_back(static_cast<wchar_t>(cp));
  }
}

// Format notes (RFC 3629): lead bytes C2..F4, continuation bytes 80..BF, no
// overlong forms, no surrogates, nothing above U+10FFFF. Every malformed
// sequence becomes one U+FFFD and decoding resumes at the next byte.
void DecodeUtf8(const uint8_t* p, size_t size, std::vector<wchar_t>* out) {
  // Each pass consumes either one whole valid sequence or a single bad byte. E2 82 AC starts with
  // cp 2, grows to 82 and then to 20AC hex.
  size_t i = 0;
  while (i < size) {
    uint8_t b = p[i];
    if (b < 0x80) {
      out->push_back(b);
      ++i;
      continue;
    }
    int extra = 0;
    uint32_t cp = 0;
    // Smallest code point that needs this sequence length; a lower result means an overlong form.
    uint32_t min = 0;
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      out->push_back(kReplacement);
      ++i;
      continue;
    }
    // The lead byte plus its continuation bytes must fit in what is left. E2 with two bytes
    // remaining fails, as it needs three, and this keeps the loop below inside the buffer.
    if (size - i <= static_cast<size_t>(extra)) {
      out->push_back(kReplacement);
      ++i;
      continue;
    }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      uint8_t c = p[i + k];
      if ((c & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (c & 0x3F);
    }
    // Rejects E0 80 80 as overlong, ED A0 80 as a surrogate and F4 90 80 80 as above the Unicode
    // range. Since just the lead byte is skipped, E0 80 80 yields three replacement characters.
    if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out->push_back(kReplacement);
      ++i;
      continue;
    }
    PutCodePoint(cp, out);
    i += extra + 1;
  }
}

bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// ASCII letters, digits, underscore and colon. A hyphen or dot ends a name, so an attribute
// written tab-group fails at the hyphen, where an equals sign is expected.
bool IsNameChar(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         c == L'_' || c == L':';
}

}  // namespace

// ---- CSkinMarkupNode ----

CSkinMarkupNode CSkinMarkupNode::GetParent() const {
  if (!owner_) return {};
  uint32_t i = owner_->nodes_[index_].parent;
  return i == CSkinMarkup::kNone ? CSkinMarkupNode() : CSkinMarkupNode(owner_, i);
}

CSkinMarkupNode CSkinMarkupNode::GetSibling() const {
  if (!owner_) return {};
  uint32_t i = owner_->nodes_[index_].next;
  return i == CSkinMarkup::kNone ? CSkinMarkupNode() : CSkinMarkupNode(owner_, i);
}

CSkinMarkupNode CSkinMarkupNode::GetChild() const {
  if (!owner_) return {};
  uint32_t i = owner_->nodes_[index_].child;
  return i == CSkinMarkup::kNone ? CSkinMarkupNode() : CSkinMarkupNode(owner_, i);
}

// Searches direct children, not deeper descendants, and returns the first match or an invalid
// node.
CSkinMarkupNode CSkinMarkupNode::GetChild(const wchar_t* name) const {
  for (CSkinMarkupNode n = GetChild(); n.IsValid(); n = n.GetSibling()) {
    if (std::wcscmp(n.GetName(), name) == 0) return n;
  }
  return {};
}

bool CSkinMarkupNode::HasChildren() const {
  return owner_ && owner_->nodes_[index_].child != CSkinMarkup::kNone;
}

// An invalid node gives an empty string here, whereas the attribute getters give null.
const wchar_t* CSkinMarkupNode::GetName() const {
  return owner_ ? owner_->text_.data() + owner_->nodes_[index_].name : L"";
}

const wchar_t* CSkinMarkupNode::GetValue() const {
  return owner_ ? owner_->text_.data() + owner_->nodes_[index_].value_start : L"";
}

int CSkinMarkupNode::GetAttributeCount() const {
  return owner_ ? static_cast<int>(owner_->nodes_[index_].attribute_count) : 0;
}

const wchar_t* CSkinMarkupNode::GetAttributeName(int index) const {
  if (index < 0 || index >= GetAttributeCount()) return nullptr;
  const auto& a = owner_->attributes_[owner_->nodes_[index_].first_attribute + index];
  return owner_->text_.data() + a.name;
}

const wchar_t* CSkinMarkupNode::GetAttributeValue(int index) const {
  if (index < 0 || index >= GetAttributeCount()) return nullptr;
  const auto& a = owner_->attributes_[owner_->nodes_[index_].first_attribute + index];
  return owner_->text_.data() + a.value;
}

// With duplicate names the first one wins. Null means the attribute is absent; one written with
// empty quotes returns an empty string.
const wchar_t* CSkinMarkupNode::GetAttributeValue(const wchar_t* name) const {
  int count = GetAttributeCount();
  for (int i = 0; i < count; ++i) {
    if (std::wcscmp(GetAttributeName(i), name) == 0) return GetAttributeValue(i);
  }
  return nullptr;
}

// ---- CSkinMarkup ----

void CSkinMarkup::Release() {
  text_.clear();
  nodes_.clear();
  last_top_ = kNone;
  attributes_.clear();
}

CSkinMarkupNode CSkinMarkup::GetRoot() const {
  return nodes_.empty() ? CSkinMarkupNode() : CSkinMarkupNode(this, 0);
}

void CSkinMarkup::SetError(const wchar_t* message, const wchar_t* location) {
  error_message_ = message;
  error_location_ = location;
}

// An empty input is refused before data is read, so data may then be null. After any failure the
// document has no nodes and the error fields describe the cause.
bool CSkinMarkup::Load(const void* data, size_t size, SkinEncoding encoding) {
  Release();
  error_message_.clear();
  error_location_.clear();
  if (size == 0) {
    SetError(L"File is empty");
    return false;
  }
  if (size > kMaxFileSize) {
    SetError(L"File too large");
    return false;
  }
  if (!Decode(static_cast<const uint8_t*>(data), size, encoding)) {
    SetError(L"Could not read file");
    return false;
  }
  if (!Parse()) {
    Release();
    return false;
  }
  return true;
}

bool CSkinMarkup::Decode(const uint8_t* p, size_t size, SkinEncoding encoding) {
  // UTF-8 yields at most one unit per byte, and the extra place is for the terminator that Parse
  // appends.
  text_.reserve(size + 1);
  switch (encoding) {
    case SkinEncoding::kUtf8:
      // A byte order mark left in would decode to a character that is not white space, and Parse
      // would reject it ahead of the first tag.
      if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3, size -= 3;
      DecodeUtf8(p, size, &text_);
      break;
    case SkinEncoding::kUtf16: {
      if (size < 2) return false;
      bool big = p[0] == 0xFE && p[1] == 0xFF;
      // The byte order mark is mandatory, as nothing else tells the byte order.
      if (!big && !(p[0] == 0xFF && p[1] == 0xFE)) return false;
      // An odd byte at the end is ignored.
      for (size_t i = 2; i + 1 < size; i += 2) {
        uint32_t unit = big ? (p[i] << 8 | p[i + 1]) : (p[i + 1] << 8 | p[i]);
        if (sizeof(wchar_t) == 2) {
          text_.push_back(static_cast<wchar_t>(unit));
          continue;
        }
        // Natively wchar_t holds code points: join surrogate pairs.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < size) {
          // D83D followed by DE00 gives 10000 + F400 + 200 hex, which is 1F600.
          uint32_t low = big ? (p[i + 2] << 8 | p[i + 3]) : (p[i + 3] << 8 | p[i + 2]);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            text_.push_back(static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00)));
            // Steps over the low half; the loop's own step covers the high half.
            i += 2;
            continue;
          }
        }
        text_.push_back(unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : static_cast<wchar_t>(unit));
      }
      break;
    }
    case SkinEncoding::kAnsi: {
#ifdef _WIN32
      // The first call measures, the second fills. With an explicit byte count the result carries
      // no terminator, so Parse can add its own.
      int n = ::MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(p),
                                    static_cast<int>(size), nullptr, 0);
      if (n <= 0) return false;
      text_.resize(n);
      ::MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(p), static_cast<int>(size),
                            text_.data(), n);
#else
      for (size_t i = 0; i < size; ++i) text_.push_back(p[i]);
#endif
      break;
    }
  }
  return true;
}

// Returns false so that callers can return its result directly. The excerpt is copied because Load
// clears the buffer afterwards; it stops before the final terminator, so a failure at the end of
// input leaves it empty.
bool CSkinMarkup::Fail(const wchar_t* message, size_t position) {
  error_message_ = message;
  error_location_.clear();
  for (size_t i = position; i + 1 < text_.size() && error_location_.size() < kErrorLocationLength;
       ++i) {
    if (text_[i] == 0) break;
    error_location_.push_back(text_[i]);
  }
  return false;
}

uint32_t CSkinMarkup::AddNode(uint32_t parent) {
  // The table grows by half its capacity plus 500 entries, so a skin of a
  // few hundred elements needs one allocation.
  if (nodes_.size() == nodes_.capacity()) nodes_.reserve(nodes_.capacity() * 3 / 2 + 500);
  uint32_t index = static_cast<uint32_t>(nodes_.size());
  nodes_.emplace_back();
  Node& node = nodes_.back();
  node.parent = parent;
  if (parent != kNone) {
    Node& p = nodes_[parent];
    // Remembering the last child makes appending constant time and keeps siblings in document
    // order.
    if (p.last_child == kNone) {
      p.child = index;
    } else {
      nodes_[p.last_child].next = index;
    }
    p.last_child = index;
  } else if (index > 0) {
    // Top-level elements after the first are kept as its siblings.
    nodes_[last_top_].next = index;
  }
  if (parent == kNone) last_top_ = index;
  return index;
}

// Format notes (XML 1.0, 4.6): the five predefined entities; any other "&"
// is kept as written. Decoding only shrinks the text, so it works in place.
size_t CSkinMarkup::DecodeEntities(size_t start, size_t end) {
  static const struct {
    const wchar_t* name;
    size_t length;
    wchar_t value;
  } kEntities[] = {{L"&amp;", 5, L'&'},
                   {L"&lt;", 4, L'<'},
                   {L"&gt;", 4, L'>'},
                   {L"&quot;", 6, L'"'},
                   {L"&apos;", 6, L'\''}};
  size_t out = start;
  for (size_t in = start; in < end;) {
    wchar_t c = text_[in];
    if (c == L'&') {
      bool replaced = false;
      for (const auto& e : kEntities) {
        if (end - in >= e.length && std::wmemcmp(&text_[in], e.name, e.length) == 0) {
          text_[out++] = e.value;
          in += e.length;
          replaced = true;
          break;
        }
      }
      if (replaced) continue;
    }
    text_[out++] = c;
    ++in;
  }
  return out;
}

// Works in one forward pass with a stack of open elements. On failure it leaves partial tables
// behind, which Load releases.
bool CSkinMarkup::Parse() {
  const size_t size = text_.size();
  text_.push_back(0);  // the terminator every empty text points at
  const uint32_t empty = static_cast<uint32_t>(size);
  // Taken after the push above, which may move the buffer. Nothing in the loop resizes the text,
  // so the pointer stays good while DecodeEntities rewrites characters behind it.
  const wchar_t* t = text_.data();
  std::vector<uint32_t> open;  // elements whose end tag is still to come
  size_t pos = 0;
  auto skip_space = [&] {
    while (pos < size && IsSpace(t[pos])) ++pos;
  };
  auto starts = [&](const wchar_t* s) {
    size_t n = std::wcslen(s);
    return size - pos >= n && std::wmemcmp(t + pos, s, n) == 0;
  };
  auto skip_past = [&](const wchar_t* s) {
    size_t n = std::wcslen(s);
    while (pos < size && !(size - pos >= n && std::wmemcmp(t + pos, s, n) == 0)) ++pos;
    // If the closing mark is missing, everything left is skipped and the end-of-input checks
    // decide the outcome.
    pos = pos < size ? pos + n : size;
  };
  auto read_name = [&](uint32_t* begin, uint32_t* end) {
    *begin = static_cast<uint32_t>(pos);
    while (pos < size && IsNameChar(t[pos])) ++pos;
    *end = static_cast<uint32_t>(pos);
    return *end > *begin;
  };

  for (;;) {
    // Text up to the next tag: content inside an element, white space only
    // outside.
    size_t text_start = pos;
    while (pos < size && t[pos] != L'<') ++pos;
    if (open.empty()) {
      for (size_t i = text_start; i < pos; ++i) {
        if (!IsSpace(t[i])) return Fail(L"Expected start tag", i);
      }
    } else {
      Node& parent = nodes_[open.back()];
      // Keeps just the first run of text ahead of any child element. Text x, a child, then text y
      // gives the value x. White space counts as a run too.
      if (parent.value_start == empty && parent.child == kNone && pos > text_start) {
        parent.value_start = static_cast<uint32_t>(text_start);
        parent.value_end = static_cast<uint32_t>(DecodeEntities(text_start, pos));
      }
    }
    if (pos >= size) {
      // The input ended with elements still open.
      if (!open.empty()) return Fail(L"Expected end-tag start", pos);
      if (nodes_.empty()) return Fail(L"Expected start tag", text_start);
      break;
    }
    if (starts(L"<!")) {
      skip_past(L"->");
      continue;
    }
    // An XML declaration is skipped as well, so an encoding named in it has no effect; the
    // argument to Load has already decided that.
    if (starts(L"<?")) {
      skip_past(L"?>");
      continue;
    }
    if (starts(L"</")) {
      size_t tag = pos;
      pos += 2;
      uint32_t begin, end;
      if (open.empty() || !read_name(&begin, &end)) return Fail(L"Unmatched closing tag", tag);
      const Node& node = nodes_[open.back()];
      // Names have no terminators yet, so the lengths are compared before the characters.
      size_t len = node.name_end - node.name;
      if (end - begin != len || std::wmemcmp(t + begin, t + node.name, len) != 0) {
        return Fail(L"Unmatched closing tag", tag);
      }
      skip_space();
      if (pos >= size || t[pos] != L'>') return Fail(L"Unmatched closing tag", tag);
      ++pos;
      open.pop_back();
      continue;
    }
    // A start tag.
    ++pos;
    uint32_t index = AddNode(open.empty() ? kNone : open.back());
    {
      Node& node = nodes_[index];
      // Points at the shared terminator, so an element without text reads as an empty string and
      // the final pass just writes a zero over a zero.
      node.value_start = node.value_end = empty;
      // All attributes of an element are read before any child starts, so they lie next to each
      // other and a start index plus a count is enough.
      node.first_attribute = static_cast<uint32_t>(attributes_.size());
      if (!read_name(&node.name, &node.name_end)) return Fail(L"Error parsing element name", pos);
    }
    for (;;) {
      skip_space();
      // Anything but a name ends the attributes; the tag must close there.
      if (pos >= size || !IsNameChar(t[pos])) break;
      Attribute a;
      size_t at = pos;
      read_name(&a.name, &a.name_end);
      skip_space();
      // An attribute without a value is an error, reported from the start of its name.
      if (pos >= size || t[pos] != L'=') return Fail(L"Error while parsing attributes", at);
      ++pos;
      skip_space();
      // Single quotes are not accepted around values.
      if (pos >= size || t[pos] != L'"') return Fail(L"Expected attribute value", pos);
      size_t value = ++pos;
      while (pos < size && t[pos] != L'"') ++pos;
      if (pos >= size) return Fail(L"Error while parsing attribute string", value);
      a.value = static_cast<uint32_t>(value);
      a.value_end = static_cast<uint32_t>(DecodeEntities(value, pos));
      ++pos;
      Node& node = nodes_[index];
      // Attributes past the limit are still checked for syntax but are not stored.
      if (node.attribute_count < static_cast<uint32_t>(kMaxAttributes)) {
        attributes_.push_back(a);
        ++node.attribute_count;
      }
    }
    if (starts(L"/>")) {
      // A self-closing element is not pushed on the stack, so it expects no end tag and what
      // follows becomes its sibling.
      pos += 2;
    } else if (pos < size && t[pos] == L'>') {
      ++pos;
      open.push_back(index);
    } else {
      return Fail(L"Expected start-tag closing", pos);
    }
  }

  // Every position is read; now the names, values and texts get their
  // terminators (each lies on a delimiter that is no longer needed).
  wchar_t* w = text_.data();
  // Doing this during parsing would destroy characters still to be read: the name in a start tag
  // without attributes can end right on the closing bracket.
  for (const Node& n : nodes_) {
    w[n.name_end] = 0;
    w[n.value_end] = 0;
  }
  for (const Attribute& a : attributes_) {
    w[a.name_end] = 0;
    w[a.value_end] = 0;
  }
  return true;
}

}  // namespace SkinUI
