/*
 * Reads the engine's flat JSON requests into a Control and builds the JSON answers. ParseControl
 * walks the text once, left to right, with a Reader whose position all the parsing steps share,
 * and hands the params object to Params. The first mismatch ends the parse with false, and nothing
 * backtracks. The answer builders are plain string concatenation, with escaping only for error
 * messages.
 */
#include "control.h"

#include <cctype>
#include <cstdio>

namespace watchdog {
namespace {

class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  bool Eat(char c) {
    Space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool Peek(char c) {
    Space();
    return at_ < text_.size() && text_[at_] == c;
  }
  bool End() {
    Space();
    return at_ == text_.size();
  }

  bool String(std::string* out) {
    if (!Eat('"')) return false;
    out->clear();
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      // Compared as unsigned, so UTF-8 bytes from 0x80 up pass through while raw control bytes are
      // refused.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case '"': case '\\': case '/': out->push_back(e); break;
        case 'n': out->push_back('\n'); break;
        case 't': out->push_back('\t'); break;
        default: return false;  // nothing we are sent needs more
      }
    }
    return false;
  }

  bool Integer(int64_t* out) {
    Space();
    const size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
    const std::string digits = text_.substr(start, at_ - start);
    // The limit counts the sign too. Eighteen digits stay below the int64_t maximum of about
    // 9.2e18, so stoll cannot throw out of range.
    if (digits.empty() || digits == "-" || digits.size() > 18) return false;
    *out = std::stoll(digits);
    return true;
  }

  bool Word(const char* word) {
    Space();
    const std::string w(word);
    if (text_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }

 private:
  void Space() {
    while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_]))) ++at_;
  }

  // Held by reference: the text must outlive the reader.
  const std::string& text_;
  size_t at_ = 0;
};

// The type of a value is told by its first characters: a quote, then true or false, else an
// integer, so null, nested objects and arrays fail. A repeated key keeps its last value.
bool Params(Reader* in, Control* control) {
  if (!in->Eat('{')) return false;
  if (in->Eat('}')) return true;
  do {
    std::string key;
    if (!in->String(&key) || !in->Eat(':')) return false;
    if (in->Peek('"')) {
      std::string value;
      if (!in->String(&value)) return false;
      control->strings[key] = value;
    } else if (in->Word("true")) {
      control->numbers[key] = 1;
    } else if (in->Word("false")) {
      control->numbers[key] = 0;
    } else {
      int64_t value = 0;
      if (!in->Integer(&value)) return false;
      control->numbers[key] = value;
    }
  } while (in->Eat(','));
  return in->Eat('}');
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char code[8];
      std::snprintf(code, sizeof(code), "\\u%04x", static_cast<unsigned char>(c));
      out += code;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

// Members may come in any order. On false, |control| may hold what was read before the failure.
bool ParseControl(const std::string& text, Control* control) {
  *control = Control();
  Reader in(text);
  if (!in.Eat('{')) return false;
  bool has_id = false;
  do {
    std::string key;
    if (!in.String(&key) || !in.Eat(':')) return false;
    if (key == "id") {
      if (!in.Integer(&control->id)) return false;
      has_id = true;
    } else if (key == "method") {
      if (!in.String(&control->method)) return false;
    } else if (key == "params") {
      if (!Params(&in, control)) return false;
    } else {
      return false;
    }
  } while (in.Eat(','));
  // An absent method is empty and fails the prefix test; End refuses text after the closing brace.
  return in.Eat('}') && in.End() && has_id && control->method.compare(0, 3, "Nq.") == 0;
}

// |result_members| goes in unescaped, so it must already be valid JSON members: 7 and "window":42
// give {"id":7,"result":{"window":42}}.
std::string ControlResult(int64_t id, const std::string& result_members) {
  return "{\"id\":" + std::to_string(id) + ",\"result\":{" + result_members + "}}";
}

std::string ControlError(int64_t id, const std::string& message) {
  return "{\"id\":" + std::to_string(id) + ",\"error\":{\"code\":-32000,\"message\":\"" + Escaped(message) + "\"}}";
}

}  // namespace watchdog
