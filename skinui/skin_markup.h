// The skin document parser: one UTF-16 copy of the document, parsed in place
// into a flat node table. Names, attribute values and texts are pointers into
// that copy, terminated once the parse has finished, so a node costs no
// allocation of its own. Nothing here calls Windows, so the parser builds and
// fuzzes natively (there wchar_t holds code points instead of UTF-16 units).
//
// The subset understood is what the skins need: elements with double-quoted
// attributes, text, comments and declarations ("<!" ... "->"), processing
// instructions ("<?" ... "?>"), and the five predefined entities.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace SkinUI {

enum class SkinEncoding { kUtf8, kUtf16, kAnsi };

class CSkinMarkup;

// A light reference to one element of a parsed document; invalid when it
// refers to nothing. Valid as long as the document is neither reloaded nor
// destroyed.
class CSkinMarkupNode {
 public:
  CSkinMarkupNode() = default;

  bool IsValid() const { return owner_ != nullptr; }
  CSkinMarkupNode GetParent() const;
  CSkinMarkupNode GetSibling() const;
  CSkinMarkupNode GetChild() const;
  // The first child element named |name| (case-sensitive).
  CSkinMarkupNode GetChild(const wchar_t* name) const;
  bool HasChildren() const;

  const wchar_t* GetName() const;
  // The text directly inside the element (before its first child), decoded.
  const wchar_t* GetValue() const;

  int GetAttributeCount() const;
  const wchar_t* GetAttributeName(int index) const;
  const wchar_t* GetAttributeValue(int index) const;
  // The value of the first attribute named |name|, or null.
  const wchar_t* GetAttributeValue(const wchar_t* name) const;
  bool HasAttribute(const wchar_t* name) const { return GetAttributeValue(name) != nullptr; }

 private:
  friend class CSkinMarkup;
  CSkinMarkupNode(const CSkinMarkup* owner, uint32_t index) : owner_(owner), index_(index) {}

  const CSkinMarkup* owner_ = nullptr;
  uint32_t index_ = 0;
};

class CSkinMarkup {
 public:
  // Larger documents are refused before anything is decoded: no skin comes
  // near it, and it bounds what a damaged archive entry can cost.
  static constexpr size_t kMaxFileSize = 4u * 1024 * 1024;
  // Attributes after the 64th of one element are ignored.
  static constexpr int kMaxAttributes = 64;
  // The error location is this many characters of the text at the fault.
  static constexpr size_t kErrorLocationLength = 49;

  CSkinMarkup() = default;
  CSkinMarkup(const CSkinMarkup&) = delete;
  CSkinMarkup& operator=(const CSkinMarkup&) = delete;

  // Decodes and parses a whole document. UTF-8 skips a leading byte-order
  // mark; UTF-16 needs one (either byte order); ANSI uses the system code
  // page on Windows and Latin-1 elsewhere. False with the error set.
  bool Load(const void* data, size_t size, SkinEncoding encoding = SkinEncoding::kUtf8);
  void Release();
  bool IsValid() const { return !nodes_.empty(); }

  // The first top-level element; invalid when nothing was parsed.
  CSkinMarkupNode GetRoot() const;

  // Records a failure that happened before parsing (reading the file).
  void SetError(const wchar_t* message, const wchar_t* location = L"");
  const std::wstring& GetLastErrorMessage() const { return error_message_; }
  const std::wstring& GetLastErrorLocation() const { return error_location_; }

  size_t node_count() const { return nodes_.size(); }

 private:
  friend class CSkinMarkupNode;
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  struct Node {
    uint32_t name = 0;         // offset of the name in text_
    uint32_t name_end = 0;     // where its terminator goes
    uint32_t value_start = 0;  // decoded text inside the element
    uint32_t value_end = 0;
    uint32_t parent = kNone;
    uint32_t child = kNone;
    uint32_t next = kNone;
    uint32_t last_child = kNone;  // only while parsing
    uint32_t first_attribute = 0;
    uint32_t attribute_count = 0;
  };
  struct Attribute {
    uint32_t name = 0;
    uint32_t name_end = 0;
    uint32_t value = 0;
    uint32_t value_end = 0;
  };

  bool Decode(const uint8_t* data, size_t size, SkinEncoding encoding);
  bool Parse();
  bool Fail(const wchar_t* message, size_t position);
  uint32_t AddNode(uint32_t parent);
  size_t DecodeEntities(size_t start, size_t end);  // returns the new end

  std::vector<wchar_t> text_;  // the document, then one terminator
  std::vector<Node> nodes_;
  std::vector<Attribute> attributes_;
  uint32_t last_top_ = kNone;
  std::wstring error_message_;
  std::wstring error_location_;
};

}  // namespace SkinUI
