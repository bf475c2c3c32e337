// The skin document parser: structure, encodings, entities, limits and one
// malformed document per error message.
#include <gtest/gtest.h>

#include <string>

#include "skinui/skin_markup.h"
#include "tests/skinui/skin_test_util.h"

namespace SkinUI {
namespace {

// Feeds documents to CSkinMarkup and checks the node tree, the decoded text or the error report
// that comes back. The documents are fixture files or strings built in place, and LoadText hands
// over their raw bytes and length, as UTF-8 unless a test names another encoding. After a
// successful load the tests walk from GetRoot through children and siblings; after a failed one
// they compare the message and sometimes the location. Several tests load more than once into one
// object, so a new Load has to replace the earlier outcome.
bool LoadText(CSkinMarkup* markup, const std::string& text,
              SkinEncoding encoding = SkinEncoding::kUtf8) {
  return markup->Load(text.data(), text.size(), encoding);
}

TEST(SkinMarkupTest, BuildsTheTreeOfAGameSkin) {
  std::string text = skin_test::ReadSkinFile("main.xml");
  ASSERT_FALSE(text.empty());
  CSkinMarkup markup;
  ASSERT_TRUE(LoadText(&markup, text)) << markup.GetLastErrorMessage().c_str();
  CSkinMarkupNode root = markup.GetRoot();
  EXPECT_STREQ(root.GetName(), L"Window");
  EXPECT_STREQ(root.GetAttributeValue(L"size"), L"1400,800");
  EXPECT_STREQ(root.GetAttributeValue(L"bktrans"), L"true");
  CSkinMarkupNode font = root.GetChild();
  EXPECT_STREQ(font.GetName(), L"Font");
  EXPECT_STREQ(font.GetSibling().GetName(), L"Font");
  // The lookup by name has to pass over at least two Font nodes, the first children of the root.
  CSkinMarkupNode out = root.GetChild(L"HorizontalLayout");
  ASSERT_TRUE(out.IsValid());
  EXPECT_STREQ(out.GetAttributeValue(L"name"), L"out_window");
  // The std::wstring makes this compare characters; two plain pointers would be compared by
  // address.
  EXPECT_EQ(out.GetParent().GetName(), std::wstring(L"Window"));
  CSkinMarkupNode main = out.GetChild();
  EXPECT_STREQ(main.GetAttributeValue(L"name"), L"main_wnd");
  CSkinMarkupNode close = main.GetChild().GetSibling().GetSibling();
  EXPECT_STREQ(close.GetAttributeValue(L"tooltip"), L"关闭");
  EXPECT_FALSE(close.HasChildren());
  // The end of a sibling chain is a node whose IsValid is false, which is what loops over children
  // stop on.
  EXPECT_FALSE(close.GetSibling().IsValid());
}

TEST(SkinMarkupTest, DecodesEntitiesAndSkipsDeclarationsAndComments) {
  CSkinMarkup markup;
  std::string text = skin_test::ReadTestData("entities.xml");
  ASSERT_TRUE(LoadText(&markup, text)) << markup.GetLastErrorMessage().c_str();
  CSkinMarkupNode root = markup.GetRoot();
  EXPECT_STREQ(root.GetName(), L"Window");
  // An unknown entity is not an error: &bogus; stays in the value as written.
  EXPECT_STREQ(root.GetAttributeValue(L"a"), L"x & <y> \"q\" 's' &bogus;");
  EXPECT_STREQ(root.GetValue(), L"text & more");
  EXPECT_STREQ(root.GetChild().GetAttributeValue(L"name"), L"A");
}

TEST(SkinMarkupTest, KeepsWhiteSpaceInValuesAndAcceptsSpacesAroundEquals) {
  CSkinMarkup markup;
  ASSERT_TRUE(LoadText(&markup, "<a x =  \" 1, 2 \"\n y=\"\"/>"));
  EXPECT_STREQ(markup.GetRoot().GetAttributeValue(L"x"), L" 1, 2 ");
  EXPECT_STREQ(markup.GetRoot().GetAttributeValue(L"y"), L"");
  // An absent attribute gives a null pointer, an empty one an empty string, so callers can tell
  // them apart.
  EXPECT_EQ(markup.GetRoot().GetAttributeValue(L"z"), nullptr);
}

TEST(SkinMarkupTest, ReadsUtf16WithEitherByteOrderAndAnsi) {
  const std::wstring doc = L"<Window t=\"提示\"/>";
  std::string le = "\xFF\xFE";
  std::string be = "\xFE\xFF";
  for (wchar_t c : doc) {
    // Each 16-bit unit is split into two bytes. U+63D0, the first character of the value, becomes
    // D0 63 in le and 63 D0 in be.
    le += static_cast<char>(c & 0xFF), le += static_cast<char>(c >> 8);
    be += static_cast<char>(c >> 8), be += static_cast<char>(c & 0xFF);
  }
  for (const std::string& bytes : {le, be}) {
    CSkinMarkup markup;
    ASSERT_TRUE(LoadText(&markup, bytes, SkinEncoding::kUtf16));
    EXPECT_STREQ(markup.GetRoot().GetAttributeValue(L"t"), L"提示");
  }
  CSkinMarkup no_mark;
  // Without a byte order mark UTF-16 input is refused, even though these four bytes would make two
  // whole units.
  EXPECT_FALSE(LoadText(&no_mark, "<a/>", SkinEncoding::kUtf16));
  CSkinMarkup ansi;
  ASSERT_TRUE(LoadText(&ansi, "<a b=\"c\"/>", SkinEncoding::kAnsi));
  EXPECT_STREQ(ansi.GetRoot().GetAttributeValue(L"b"), L"c");
}

TEST(SkinMarkupTest, RecordsAtMostSixtyFourAttributes) {
  std::string text = "<a";
  for (int i = 0; i < 70; ++i) text += " k" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  text += "/>";
  CSkinMarkup markup;
  ASSERT_TRUE(LoadText(&markup, text));
  // The surplus does not fail the load: k0 to k63 are kept, and k64 to k69 cannot be looked up.
  EXPECT_EQ(markup.GetRoot().GetAttributeCount(), CSkinMarkup::kMaxAttributes);
  EXPECT_STREQ(markup.GetRoot().GetAttributeValue(L"k63"), L"63");
  EXPECT_EQ(markup.GetRoot().GetAttributeValue(L"k64"), nullptr);
}

TEST(SkinMarkupTest, ParsesDeepAndWideDocumentsWithoutRecursion) {
  std::string deep;
  // With one call per nesting level, 20000 levels could exhaust the stack.
  for (int i = 0; i < 20000; ++i) deep += "<a>";
  for (int i = 0; i < 20000; ++i) deep += "</a>";
  CSkinMarkup markup;
  ASSERT_TRUE(LoadText(&markup, deep));
  EXPECT_EQ(markup.node_count(), 20000u);
  std::string wide = "<r>";
  for (int i = 0; i < 3000; ++i) wide += "<c/>";
  wide += "</r>";
  ASSERT_TRUE(LoadText(&markup, wide));
  int children = 0;
  for (auto n = markup.GetRoot().GetChild(); n.IsValid(); n = n.GetSibling()) ++children;
  EXPECT_EQ(children, 3000);
}

TEST(SkinMarkupTest, RefusesEmptyAndOversizedInput) {
  CSkinMarkup markup;
  EXPECT_FALSE(markup.Load("", 0));
  EXPECT_EQ(markup.GetLastErrorMessage(), L"File is empty");
  // One byte over the limit. The size has to be checked before parsing, because blanks alone would
  // otherwise report "Expected start tag".
  std::string big(CSkinMarkup::kMaxFileSize + 1, ' ');
  EXPECT_FALSE(LoadText(&markup, big));
  EXPECT_EQ(markup.GetLastErrorMessage(), L"File too large");
  // The four bytes of the tag bring this to exactly kMaxFileSize, so the limit itself is still
  // accepted.
  std::string limit(CSkinMarkup::kMaxFileSize - 4, ' ');
  EXPECT_TRUE(LoadText(&markup, limit + "<a/>"));
}

TEST(SkinMarkupTest, EachMalformedDocumentGetsItsMessageAndLocation) {
  // The location is the text from the point where parsing stopped; it is empty when no text was
  // left there.
  static const struct {
    const char* file;
    const wchar_t* message;
    const wchar_t* location;
  } kCases[] = {
      {"expected_start_tag.xml", L"Expected start tag", L"junk <Window/>"},
      {"element_name.xml", L"Error parsing element name", L" Font/></Window>"},
      {"attribute_without_equals.xml", L"Error while parsing attributes", L"size/>"},
      {"attribute_value_quotes.xml", L"Expected attribute value", L"'1,2'/>"},
      {"attribute_string_open.xml", L"Error while parsing attribute string", L"1,2/>"},
      {"start_tag_closing.xml", L"Expected start-tag closing", L"<Font/></Window>"},
      {"end_tag_start.xml", L"Expected end-tag start", L""},
      {"unmatched_closing.xml", L"Unmatched closing tag", L"</Label></Window>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    std::string text = skin_test::ReadTestData(std::string("malformed/") + c.file);
    // Keeps a missing fixture from showing up as a parser failure with the wrong message.
    ASSERT_FALSE(text.empty());
    CSkinMarkup markup;
    EXPECT_FALSE(LoadText(&markup, text));
    EXPECT_FALSE(markup.IsValid());
    EXPECT_EQ(markup.GetLastErrorMessage(), c.message);
    EXPECT_EQ(markup.GetLastErrorLocation(), c.location);
  }
}

TEST(SkinMarkupTest, ErrorLocationIsAtMostFortyNineCharacters) {
  CSkinMarkup markup;
  std::string text = "<a b=\"" + std::string(200, 'x');
  EXPECT_FALSE(LoadText(&markup, text));
  EXPECT_EQ(markup.GetLastErrorMessage(), L"Error while parsing attribute string");
  // The location starts just after the opening quote, and 49 of the 200 characters are kept.
  EXPECT_EQ(markup.GetLastErrorLocation(), std::wstring(49, L'x'));
  // Only white space before the first tag; nothing at all is no document.
  EXPECT_FALSE(LoadText(&markup, " \r\n\t "));
  EXPECT_EQ(markup.GetLastErrorMessage(), L"Expected start tag");
  EXPECT_FALSE(LoadText(&markup, "<a></b>"));
  EXPECT_EQ(markup.GetLastErrorMessage(), L"Unmatched closing tag");
  // A closing tag with no element open gets the same message as one with the wrong name.
  EXPECT_FALSE(LoadText(&markup, "</a>"));
  EXPECT_EQ(markup.GetLastErrorMessage(), L"Unmatched closing tag");
}

}  // namespace
}  // namespace SkinUI
