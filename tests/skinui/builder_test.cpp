// The builder, the controls' attributes and names, the manager's resources
// and the five-step lookup of skin files.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "app/resource_ids.h"
#include "skinui/skin_builder.h"
#include "skinui/ui_container.h"
#include "skinui/ui_gif.h"
#include "skinui/ui_label.h"
#include "skinui/ui_manager.h"
#include "tests/skinui/skin_test_util.h"
#include "tests/support/test_support.h"
#include "web/webview_ui.h"

namespace SkinUI {
namespace {

// Resets the process-wide resource settings around each test.
class SkinBuilderTest : public testing::Test {
 protected:
  // The folder, the archive and the instance are static in CUIManager, so whatever ran earlier in
  // this process could have left them set. Hence the reset before the test as well as after it.
  void SetUp() override { CUIManager::ResetResources(); }
  void TearDown() override { CUIManager::ResetResources(); }

  // Builds |xml| (a document in memory) against |manager_|.
  CControlUI* Build(const std::string& xml, IDialogBuilderCallback* callback = nullptr) {
    // The result belongs to the caller until it is passed to AttachDialog. Tests that do not
    // attach it hold it in a unique_ptr. Null means that nothing was built, and builder_ then has
    // the message.
    return builder_.CreateFromMemory(xml.data(), xml.size(), callback, &manager_);
  }
  // Builds one control from "<Window>|element|</Window>" and attaches it.
  CControlUI* BuildOne(const std::string& element) {
    // The Window element is not a control itself, so the root returned is the element placed
    // inside it. Attaching makes the names available to FindControl. Tests that call this
    // repeatedly use only the newest control.
    CControlUI* root = Build("<Window>" + element + "</Window>");
    if (root) manager_.AttachDialog(root);
    return root;
  }

  CUIManager manager_;
  CSkinBuilder builder_;
};

class RecordingCallback : public IDialogBuilderCallback {
 public:
  // Left empty, the callback declines every tag by returning null; a test sets it to supply a
  // control of its own.
  std::function<CControlUI*(const wchar_t*)> make;
  std::vector<std::wstring> tags;
  CControlUI* CreateControl(const wchar_t* tag) override {
    // The tag is recorded before the decision, so the list holds every request, declined ones
    // included.
    tags.push_back(tag);
    return make ? make(tag) : nullptr;
  }
};

TEST_F(SkinBuilderTest, BuildsMainSkinFromTheFolderWithItsNames) {
  CUIManager::SetResourceFolder(skin_test::SkinDir());
  CControlUI* root = builder_.Create(L"main.xml", nullptr, nullptr, &manager_);
  ASSERT_NE(root, nullptr) << builder_.GetErrorMessage().c_str();
  manager_.AttachDialog(root);
  // The class is that of the first control inside the Window element.
  EXPECT_STREQ(root->GetClass(), L"HorizontalLayoutUI");
  EXPECT_EQ(root->GetName(), L"out_window");
  EXPECT_EQ(manager_.FindControl(L"out_window"), root);
  EXPECT_EQ(manager_.GetFontCount(), 2);
  for (const wchar_t* name : {L"main_wnd", L"play_wnd", L"main_browser_page", L"play_browser_page",
                              L"top_right", L"charge", L"site", L"shouye", L"kefu", L"tray", L"min",
                              L"max", L"restore", L"close"}) {
    EXPECT_NE(manager_.FindControl(name), nullptr) << name;
  }
  // "close" and "min" exist twice: the play page's buttons come later in the
  // document and win.
  CControlUI* top_right = manager_.FindControl(L"top_right");
  for (const wchar_t* name : {L"close", L"min"}) {
    CControlUI* found = manager_.FindControl(name);
    ASSERT_NE(found, nullptr);
    // The parent tells the two apart: the control found has to be the one that sits directly in
    // top_right.
    EXPECT_EQ(found->GetParent(), top_right) << name;
  }
  auto* main = static_cast<CContainerUI*>(manager_.FindControl(L"main_wnd"));
  // The shadowed button is still in the tree. It can be reached by its position in main_wnd, but
  // no longer by its name.
  EXPECT_EQ(main->GetItemAt(2)->GetName(), L"close");
  EXPECT_FALSE(manager_.FindControl(L"play_wnd")->IsVisible());
  EXPECT_FALSE(manager_.FindControl(L"charge")->IsVisible());  // hidden by its ancestor
  // IsVisible takes the ancestors into account, IsOwnVisible only the control's own flag. The
  // charge button is visible by itself but hidden along with its page, while restore is switched
  // off directly.
  EXPECT_TRUE(manager_.FindControl(L"charge")->IsOwnVisible());
  EXPECT_FALSE(manager_.FindControl(L"restore")->IsOwnVisible());
}

// Between a container and its own descendant the later one does not win: the outer control keeps
// the name although the label follows it in the document.
TEST_F(SkinBuilderTest, ContainerNameWinsOverItsDescendants) {
  CControlUI* root = Build(
      "<Window><VerticalLayout name=\"x\"><Label name=\"x\"/><Label name=\"y\"/></VerticalLayout>"
      "</Window>");
  ASSERT_NE(root, nullptr);
  manager_.AttachDialog(root);
  EXPECT_EQ(manager_.FindControl(L"x"), root);
  EXPECT_EQ(manager_.FindControl(L"y"), static_cast<CContainerUI*>(root)->GetItemAt(1));
}

TEST_F(SkinBuilderTest, BuildsTheThreeSkinsFromThePackagedArchive) {
  CUIManager::SetResourceFolder(test_fixtures::WindowsPath(NQ_SKIN_ARCHIVE_DIR));
  // The second argument asks for the archive to be kept open between lookups instead of being
  // opened anew for each.
  CUIManager::SetSkinArchive(L"ui.ui", true);
  ASSERT_TRUE(CUIManager::IsSkinArchiveOpen());
  RecordingCallback callback;
  for (const wchar_t* skin : {L"main.xml", L"MessageBox.xml", L"MainWindowWebWindow.xml"}) {
    SCOPED_TRACE(testing::Message() << skin);
    CUIManager manager;
    CSkinBuilder builder;
    // These roots are never attached to a manager, so the test owns them and has to delete them.
    // The manager is declared earlier and therefore outlives its controls.
    std::unique_ptr<CControlUI> root(builder.Create(skin, nullptr, &callback, &manager));
    EXPECT_NE(root, nullptr) << builder.GetErrorMessage().c_str();
  }
  // The web view tag is the builder's own: nothing went to the callback.
  EXPECT_TRUE(callback.tags.empty());
  // A lookup in the open archive ignores case and takes "\" for "/".
  std::vector<uint8_t> bytes;
  EXPECT_EQ(CUIManager::LoadFile(L"mainwindow\\FRAME.png", nullptr, 1u << 24, &bytes), FileLookup::kOk);
  // A PNG file starts with a signature of 8 bytes, so more than that means that real content was
  // read.
  EXPECT_GT(bytes.size(), 8u);
  // Setting the same archive again keeps it open; another flag closes it.
  CUIManager::SetSkinArchive(L"ui.ui", true);
  EXPECT_TRUE(CUIManager::IsSkinArchiveOpen());
  CUIManager::SetSkinArchive(L"ui.ui", false);
  EXPECT_FALSE(CUIManager::IsSkinArchiveOpen());
  // Not kept open: the archive is opened by path for each lookup.
  CUIManager manager;
  CSkinBuilder builder;
  // Same archive, now closed between lookups: the build has to succeed without the open handle.
  std::unique_ptr<CControlUI> root(builder.Create(L"MessageBox.xml", nullptr, nullptr, &manager));
  EXPECT_NE(root, nullptr) << builder.GetErrorMessage().c_str();
}

TEST_F(SkinBuilderTest, LookupFailuresGiveTheParserMessages) {
  std::wstring dir = test_support::MakeTempDir(L"skin_lookup");
  ASSERT_TRUE(test_support::WriteFileBytes(dir + L"\\empty.xml", ""));
  // 4 << 20 is 4194304 bytes; the extra one puts the file just over the limit.
  ASSERT_TRUE(test_support::WriteFileBytes(dir + L"\\big.xml", std::string((4u << 20) + 1, ' ')));
  ASSERT_TRUE(test_support::WriteFileBytes(dir + L"\\broken.ui", "PK not really a zip"));
  // A valid skin is stored outside any archive for the last step of the lookup, further down.
  std::string skin = skin_test::ReadSkinFile("MessageBox.xml");
  ASSERT_TRUE(test_support::WriteFileBytes(dir + L"\\outside.xml", skin));
  CUIManager::SetResourceFolder(dir);
  // The folder is stored with a closing backslash, so that file names can be appended directly.
  EXPECT_EQ(CUIManager::GetResourceFolder(), dir + L"\\");

  struct Case {
    const wchar_t* archive;
    const wchar_t* file;
    const wchar_t* message;
  };
  // Without an archive the message tells what is wrong with the file. With an archive that does
  // not open, missing or damaged, it is "Could not unzip file" whichever file was asked for.
  const Case kCases[] = {
      {L"", L"missing.xml", L"Error opening file"},
      {L"", L"empty.xml", L"File is empty"},
      {L"", L"big.xml", L"File too large"},
      {L"broken.ui", L"main.xml", L"Could not unzip file"},
      {L"missing.ui", L"main.xml", L"Could not unzip file"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.file);
    CUIManager::SetSkinArchive(c.archive, false);
    CUIManager manager;
    CSkinBuilder builder;
    EXPECT_EQ(builder.Create(c.file, nullptr, nullptr, &manager), nullptr);
    EXPECT_EQ(builder.GetErrorMessage(), c.message);
  }
  // An entry missing from the open archive.
  CUIManager::SetResourceFolder(test_fixtures::WindowsPath(NQ_SKIN_ARCHIVE_DIR));
  CUIManager::SetSkinArchive(L"ui.ui", true);
  CSkinBuilder missing;
  EXPECT_EQ(missing.Create(L"nothing.xml", nullptr, nullptr, &manager_), nullptr);
  // The archive is open this time and only the entry is missing, which has a message of its own.
  EXPECT_EQ(missing.GetErrorMessage(), L"Error opening zip file");
  // The last step: an absolute path is read as it stands.
  CUIManager manager;
  CSkinBuilder outside;
  // The archive is still set and open here. The absolute path is found neither in it nor below the
  // resource folder, so the lookup has to go on to the plain path.
  std::unique_ptr<CControlUI> root(outside.Create(dir + L"\\outside.xml", nullptr, nullptr, &manager));
  EXPECT_NE(root, nullptr) << outside.GetErrorMessage().c_str();
  // A parse error of a document that was found.
  CSkinBuilder bad;
  // The Label is never closed, so the closing tag of Window meets an open Label.
  std::string text = "<Window><Label></Window>";
  EXPECT_EQ(bad.CreateFromMemory(text.data(), text.size(), nullptr, &manager_), nullptr);
  EXPECT_EQ(bad.GetErrorMessage(), L"Unmatched closing tag");
}

TEST_F(SkinBuilderTest, ResourcesOfTheExecutableAreTheFirstStep) {
  // With an instance set, a lookup tries that module's resources first, by resource id written as
  // text and by resource type.
  CUIManager::SetInstance(::GetModuleHandleW(nullptr));
  std::vector<uint8_t> bytes;
  EXPECT_EQ(CUIManager::LoadFile(std::to_wstring(IDR_GAME_CONFIG), L"FILERES", 1u << 20, &bytes),
            FileLookup::kOk);
  // The resource is a JSON object, so its first byte shows that the right data came back and not
  // just any.
  EXPECT_EQ(bytes.front(), '{');
  // An id without a resource does not end the lookup. It goes on to the folder step, and it is
  // that step's result which is reported.
  EXPECT_EQ(CUIManager::LoadFile(L"999", L"FILERES", 1u << 20, &bytes), FileLookup::kNotInFolder);
  CUIManager::SetInstance(nullptr);
}

TEST_F(SkinBuilderTest, FontsByDocumentOrderAndTheDefaultFont) {
  CControlUI* root = Build(
      "<Window><Font id=\"7\" name=\"Arial\" size=\"20\" bold=\"true\"/><Font id=\"3\" "
      "name=\"Tahoma\" underline=\"true\" italic=\"true\"/><Font size=\"30\"/>"
      "<Font id=\"9\" name=\"Microsoft YaHei\" size=\"14\" default=\"true\"/>"
      "<Label font=\"5\"/></Window>");
  ASSERT_NE(root, nullptr);
  manager_.AttachDialog(root);
  // Indexes follow the order in the document and ignore the id attribute: id 7 becomes index 0, id
  // 3 becomes 1 and id 9 becomes 2.
  ASSERT_EQ(manager_.GetFontCount(), 3);  // the one without a name is skipped
  EXPECT_EQ(manager_.GetFontInfo(0).face, L"Arial");
  EXPECT_EQ(manager_.GetFontInfo(0).size, 20);
  EXPECT_TRUE(manager_.GetFontInfo(0).bold);
  EXPECT_EQ(manager_.GetFontInfo(1).face, L"Tahoma");
  // The font gives no size, so it gets 12.
  EXPECT_EQ(manager_.GetFontInfo(1).size, 12);
  EXPECT_TRUE(manager_.GetFontInfo(1).underline && manager_.GetFontInfo(1).italic);
  EXPECT_EQ(manager_.GetDefaultFontInfo().face, L"Microsoft YaHei");
  LOGFONTW lf = {};
  ::GetObjectW(manager_.GetFont(0), sizeof(lf), &lf);
  // A negative lfHeight asks GDI for that character height without the internal leading, so size
  // 20 becomes -20.
  EXPECT_EQ(lf.lfHeight, -20);
  EXPECT_GE(lf.lfWeight, FW_BOLD);
  // Index 5 of three fonts, and -1, select the default font.
  EXPECT_EQ(manager_.GetFont(5), manager_.GetFont(-1));
  EXPECT_EQ(&manager_.GetFontInfo(5), &manager_.GetDefaultFontInfo());
  // The label keeps the index from the document unchanged. It is only resolved to a font when the
  // manager is asked, so 5 stays 5 here although there are three fonts.
  EXPECT_EQ(static_cast<CLabelUI*>(root)->GetFont(), 5);
}

TEST_F(SkinBuilderTest, RootOtherThanWindowLosesItsOutermostControl) {
  RecordingCallback callback;
  CControlUI* root = Build(
      "<VerticalLayout name=\"outer\" size=\"1,2\"><Font name=\"Arial\"/>"
      "<Label name=\"inner\"/></VerticalLayout>", &callback);
  ASSERT_NE(root, nullptr);
  std::unique_ptr<CControlUI> owner(root);
  // The outermost element is taken for the window whatever its tag is. Its fonts are still read,
  // but no control is made from it, and the first control inside it becomes the root.
  EXPECT_EQ(root->GetName(), L"inner");
  EXPECT_EQ(manager_.GetFontCount(), 1);
  EXPECT_EQ(manager_.GetInitSize(), UISize());
  // A document without any control builds nothing.
  EXPECT_EQ(Build("<Window><Font name=\"Arial\"/></Window>"), nullptr);
}

TEST_F(SkinBuilderTest, UnknownTagsGoToTheCallbackOrAreSkippedWithTheirSubtree) {
  RecordingCallback callback;
  CControlUI* root = Build(
      "<Window><VerticalLayout><Slider name=\"s\"><Label name=\"lost\"/></Slider>"
      "<Option name=\"o\"><Label name=\"kept\"/></Option><ZovWebView name=\"b\" tab_group=\"" +
          std::string(600, 'g') + "\"/></VerticalLayout></Window>",
      &callback);
  callback.make = nullptr;
  ASSERT_NE(root, nullptr);
  manager_.AttachDialog(root);
  // Slider and Option are the only tags asked for. Their labels were never offered, because the
  // subtree of a declined tag is skipped as a whole, and the web view is known to the builder.
  EXPECT_EQ(callback.tags, (std::vector<std::wstring>{L"Slider", L"Option"}));
  // Of the three children only the web view was built.
  EXPECT_EQ(static_cast<CContainerUI*>(root)->GetCount(), 1);
  EXPECT_EQ(manager_.FindControl(L"lost"), nullptr);
  // The 600 letters of the document are cut to 499.
  EXPECT_EQ(builder_.GetLastTabGroup(), std::wstring(499, L'g'));
  // The web view is built with the tab group cut to its limit.
  auto* web = static_cast<CZovWebViewUI*>(manager_.FindControl(L"b")->GetInterface(L"ZovWebView"));
  ASSERT_NE(web, nullptr);
  EXPECT_EQ(web->GetTabGroup(), std::wstring(499, L'g'));
  EXPECT_EQ(web->GetClass(), std::wstring(L"ZovWebViewUI"));
  // Building the control does not create a browser view yet.
  EXPECT_EQ(web->GetView(), nullptr);

  RecordingCallback maker;
  maker.make = [](const wchar_t* tag) -> CControlUI* {
    // Option becomes a container this time, so its children are built and added to it, and "kept"
    // can be found by name.
    return std::wstring(tag) == L"Option" ? new CHorizontalLayoutUI() : nullptr;
  };
  CUIManager manager;
  const std::string doc =
      "<Window><VerticalLayout><Option name=\"o\"><Label name=\"kept\"/></Option></VerticalLayout>"
      "</Window>";
  CControlUI* second = builder_.CreateFromMemory(doc.data(), doc.size(), &maker, &manager);
  ASSERT_NE(second, nullptr);
  manager.AttachDialog(second);
  ASSERT_NE(manager.FindControl(L"o"), nullptr);
  EXPECT_NE(manager.FindControl(L"kept"), nullptr);
  // Children offered to a control that is no container are dropped.
  CControlUI* third = Build("<Window><Label name=\"p\"><Label name=\"c\"/></Label></Window>");
  manager_.AttachDialog(third);
  // A Label takes no children, so the inner one is not added and its name never becomes known. The
  // outer label is still built.
  EXPECT_EQ(manager_.FindControl(L"c"), nullptr);
}

TEST_F(SkinBuilderTest, WindowAttributesApplyOnlyWithAWindow) {
  const std::string doc =
      "<Window size=\"340,169\" caption=\"0,0,0,26\" sizebox=\"4,4,4,4\" mininfo=\"340,169\" "
      "maxinfo=\"800,600\" roundcorner=\"5,5\" bktrans=\"true\" alpha=\"300\" showdirty=\"true\" "
      "useshadow=\"false\" shadowsize=\"1,2,3,4\" defaultfontcolor=\"#ff102030\" "
      "disabledfontcolor=\"#ff405060\"><Control/></Window>";
  // The manager has no window yet. The control is built all the same, but the attributes that
  // describe the window are not applied.
  std::unique_ptr<CControlUI> without(Build(doc));
  EXPECT_EQ(manager_.GetInitSize(), UISize());
  EXPECT_FALSE(manager_.IsBackgroundTransparent());

  // STATIC is a system class and needs no registration. Without WS_VISIBLE the window never
  // appears, and its size of 10 by 10 makes the resize below measurable.
  HWND window = ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  CUIManager manager;
  // The window has to be set before the document is built, since the attributes are applied during
  // the build.
  manager.Init(window);
  CSkinBuilder builder;
  std::unique_ptr<CControlUI> with(builder.CreateFromMemory(doc.data(), doc.size(), nullptr, &manager));
  EXPECT_EQ(manager.GetInitSize(), (UISize{340, 169}));
  RECT rc;
  ::GetWindowRect(window, &rc);
  // The size attribute does not just set a value in the manager: the real window was resized.
  EXPECT_EQ(rc.right - rc.left, 340);
  EXPECT_EQ(rc.bottom - rc.top, 169);
  EXPECT_EQ(manager.GetCaptionRect(), (UIRect{0, 0, 0, 26}));
  EXPECT_EQ(manager.GetSizeBox(), (UIRect{4, 4, 4, 4}));
  EXPECT_EQ(manager.GetMinInfo(), (UISize{340, 169}));
  EXPECT_EQ(manager.GetMaxInfo(), (UISize{800, 600}));
  EXPECT_EQ(manager.GetRoundCorner(), (UISize{5, 5}));
  EXPECT_TRUE(manager.IsBackgroundTransparent());
  // The document says 300; the value is limited to the 255 of a full alpha byte.
  EXPECT_EQ(manager.GetTransparent(), 255);
  EXPECT_TRUE(manager.IsShowUpdateRect());
  EXPECT_FALSE(manager.IsUseShadow());
  EXPECT_EQ(manager.GetShadowSize(), (UIRect{1, 2, 3, 4}));
  EXPECT_EQ(manager.GetDefaultFontColor(), 0xff102030u);
  EXPECT_EQ(manager.GetDefaultDisabledColor(), 0xff405060u);
  // These two colours are not in the document and keep the manager's defaults.
  EXPECT_EQ(manager.GetDefaultLinkFontColor(), CUIManager::kDefaultLinkColor);
  EXPECT_EQ(manager.GetDefaultSelectedBkColor(), CUIManager::kDefaultSelectedColor);
  ::DestroyWindow(window);
}

TEST_F(SkinBuilderTest, ControlAttributesWithTheirValueSyntax) {
  CControlUI* c = BuildOne(
      "<Control name=\"n\" text=\"t &amp; u\" tooltip=\"tip\" width=\"40\" height=\"40\" "
      "pos=\"1176,169\" padding=\"10\" float=\"true\" bkcolor=\"#ff112233\" "
      "bkimage=\"file='a.png'\" visible1=\"false\" margin=\"5,5,5,5\"/>");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetName(), L"n");
  // The XML entity is decoded before the value reaches the control.
  EXPECT_EQ(c->GetText(), L"t & u");
  EXPECT_EQ(c->GetToolTip(), L"tip");
  // pos="1176,169" gives only a position. Taken as a rectangle, its width would be 0 - 1176, which
  // is negative, so the 40 set earlier stays.
  EXPECT_EQ(c->GetFixedWidth(), 40);
  EXPECT_EQ(c->GetFixedHeight(), 40);
  EXPECT_EQ(c->GetFixedX(), 1176);
  EXPECT_EQ(c->GetFixedY(), 169);
  // Numbers missing from the list count as 0, so "10" sets the left side only.
  EXPECT_EQ(c->GetPadding(), (UIRect{10, 0, 0, 0}));
  EXPECT_TRUE(c->IsFloat());
  // visible1 is no attribute the control knows and is ignored, so the control stays visible.
  EXPECT_TRUE(c->IsVisible());
  EXPECT_EQ(c->GetBkColor(), 0xff112233u);
  EXPECT_EQ(c->GetBkImage(), L"file='a.png'");

  // pos also sets the size, as right minus left and bottom minus top, unless the result is
  // negative. "5,6,25,36" gives 20 by 30. "50,60,40,70" gives -10 and 10, so the width stays at 9.
  // "0,0" gives 0 and replaces the width of 30. A negative width is dropped in the same way.
  static const struct {
    const char* attributes;
    int width, height, x, y;
    // Only the exact text "true" makes a control visible, so "True" hides it. When an attribute is
    // repeated, the last one wins.
    bool visible;
  } kGeometry[] = {
      {"width=\"30\" pos=\"0,0\"", 0, 0, 0, 0, true},
      {"width=\"-5\" height=\"7\"", 0, 7, 0, 0, true},
      {"pos=\"5,6,25,36\"", 20, 30, 5, 6, true},
      {"width=\"9\" pos=\"50,60,40,70\"", 9, 10, 50, 60, true},
      {"pos=\"-20,-30\"", 20, 30, -20, -30, true},  // r - l = 0 - (-20)
      {"visible=\"True\"", 0, 0, 0, 0, false},
      {"visible=\"false\" visible=\"true\"", 0, 0, 0, 0, true},
      {"width=\"12abc\"", 12, 0, 0, 0, true},
  };
  for (const auto& g : kGeometry) {
    SCOPED_TRACE(g.attributes);
    CControlUI* control = BuildOne(std::string("<Control ") + g.attributes + "/>");
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetFixedWidth(), g.width);
    EXPECT_EQ(control->GetFixedHeight(), g.height);
    EXPECT_EQ(control->GetFixedX(), g.x);
    EXPECT_EQ(control->GetFixedY(), g.y);
    EXPECT_EQ(control->IsVisible(), g.visible);
  }
}

TEST_F(SkinBuilderTest, LabelAlignAndButtonAttributes) {
  static const struct {
    // The text is searched for words, not compared as a whole, so "right top" sets both
    // directions. Vertical centring is the start value and is cleared by "top" or "bottom".
    // DT_LEFT and DT_TOP are 0, which is why "top" alone expects 0.
    const char* align;
    UINT style;
  } kAlign[] = {
      {"", DT_VCENTER},
      {"left", DT_VCENTER},
      {"center", DT_VCENTER | DT_CENTER},
      {"right", DT_VCENTER | DT_RIGHT},
      {"top", 0},
      {"vcenter", DT_VCENTER | DT_CENTER},  // contains "center"
      {"bottom", DT_BOTTOM},
      {"right top", DT_RIGHT},
      {"center bottom", DT_CENTER | DT_BOTTOM},
  };
  for (const auto& a : kAlign) {
    SCOPED_TRACE(a.align);
    auto* label = static_cast<CLabelUI*>(BuildOne(std::string("<Label align=\"") + a.align + "\"/>"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->GetTextStyle(), a.style);
  }
  auto* label = static_cast<CLabelUI*>(
      BuildOne("<Label font=\"1\" textcolor=\"#ffe6e9f0\" showhtml=\"true\"/>"));
  EXPECT_EQ(label->GetFont(), 1);
  EXPECT_EQ(label->GetTextColor(), 0xffe6e9f0u);
  EXPECT_TRUE(label->IsShowHtml());

  auto* button = static_cast<CButtonUI*>(BuildOne(
      "<Button normalimage=\"n.png\" hotimage=\"h.png\" pushedimage=\"p.png\" "
      "focusedimage=\"f.png\" disabledimage=\"d.png\" hottextcolor=\"#ff010203\" "
      "pushedtextcolor=\"#ff040506\" focusedtextcolor=\"#ff070809\" textcolor=\"#ff0a0b0c\"/>"));
  ASSERT_NE(button, nullptr);
  // Without an align attribute a button is centred both ways on a single line, unlike a label.
  EXPECT_EQ(button->GetTextStyle(), static_cast<UINT>(DT_CENTER | DT_VCENTER | DT_SINGLELINE));
  EXPECT_EQ(button->CurrentStateImage(), L"n.png");
  EXPECT_EQ(button->CurrentTextColor(), 0xff0a0b0cu);
  // The events come in the order a real mouse would cause them: the button has to be hot first and
  // is then pressed.
  TUIEvent enter;
  enter.kind = UIEventKind::MouseEnter;
  button->DoEvent(enter);
  EXPECT_EQ(button->CurrentStateImage(), L"h.png");
  EXPECT_EQ(button->CurrentTextColor(), 0xff010203u);
  TUIEvent down;
  down.kind = UIEventKind::ButtonDown;
  down.point = {0, 0};
  // A button without a position covers no point. The rectangle is set first so that the press at
  // (0,0) falls inside it.
  button->SetPos({0, 0, 10, 10});
  button->DoEvent(down);
  EXPECT_EQ(button->CurrentStateImage(), L"p.png");
  EXPECT_EQ(button->CurrentTextColor(), 0xff040506u);
  // The button is still hot and pressed here, but the disabled state goes before both.
  button->SetEnabled(false);
  EXPECT_EQ(button->CurrentStateImage(), L"d.png");
  // The document names no disabled text colour for this button, so the manager's default is used.
  EXPECT_EQ(button->CurrentTextColor(), CUIManager::kDefaultDisabledColor);

  auto* gif = static_cast<CGifUI*>(BuildOne(
      "<Gif filename=\"missing.gif\" autoplay=\"true\" loop=\"false\" disappearwhenfinished=\"false\"/>"));
  ASSERT_NE(gif, nullptr);
  // The file name is kept even though loading failed.
  EXPECT_EQ(gif->GetFileName(), L"missing.gif");
  EXPECT_FALSE(gif->IsPlaying());  // could not be loaded: nothing plays
}

TEST_F(SkinBuilderTest, ClassAndInterfaceNames) {
  struct Case {
    std::function<CControlUI*()> make;
    const wchar_t* class_name;
    // A control also answers to the names of its base classes: a button is a Label, and both
    // layouts are a Container.
    std::vector<const wchar_t*> interfaces;
  };
  const Case kCases[] = {
      {[] { return new CControlUI(); }, L"ControlUI", {L"Control"}},
      {[] { return new CContainerUI(); }, L"ContainerUI", {L"Container", L"IContainer", L"Control"}},
      {[] { return new CVerticalLayoutUI(); }, L"VerticalLayoutUI",
       {L"VerticalLayout", L"Container", L"IContainer"}},
      {[] { return new CHorizontalLayoutUI(); }, L"HorizontalLayoutUI",
       {L"HorizontalLayout", L"Container", L"IContainer"}},
      {[] { return new CLabelUI(); }, L"LabelUI", {L"Label", L"Control"}},
      {[] { return new CButtonUI(); }, L"ButtonUI", {L"Button", L"Label"}},
      {[] { return new CTextUI(); }, L"TextUI", {L"Text"}},
      {[] { return new CGifUI(); }, L"GifUI", {L"Gif"}},
  };
  for (const Case& c : kCases) {
    // The factories return a raw pointer that nobody attaches, so the test takes ownership.
    std::unique_ptr<CControlUI> control(c.make());
    EXPECT_STREQ(control->GetClass(), c.class_name);
    for (const wchar_t* name : c.interfaces) {
      EXPECT_NE(control->GetInterface(name), nullptr) << c.class_name << " " << name;
    }
    EXPECT_EQ(control->GetInterface(L"Nothing"), nullptr);
  }
  std::unique_ptr<CControlUI> label(new CLabelUI());
  // A label is no container and says so with null, so a caller has to check the result before
  // casting it.
  EXPECT_EQ(label->GetInterface(L"IContainer"), nullptr);
}

TEST_F(SkinBuilderTest, AttributeListsVisibilityAndRemoval) {
  auto* root = static_cast<CContainerUI*>(
      BuildOne("<VerticalLayout><Button name=\"a\"/><Label name=\"b\"/></VerticalLayout>"));
  ASSERT_NE(root, nullptr);
  CControlUI* a = manager_.FindControl(L"a");
  // The list has the syntax of attributes in the document. Several blanks between two entries are
  // skipped, while a blank inside the quotes belongs to the value.
  a->ApplyAttributeList(L"width=\"12\" height=\"34\"  text=\"x y\" padding=\"1,2,3,4\"");
  EXPECT_EQ(a->GetFixedWidth(), 12);
  EXPECT_EQ(a->GetFixedHeight(), 34);
  EXPECT_EQ(a->GetText(), L"x y");
  EXPECT_EQ(a->GetPadding(), (UIRect{1, 2, 3, 4}));
  root->SetVisible(false);
  EXPECT_FALSE(a->IsVisible());
  // Hiding the parent does not change the child's own flag, so the child shows again by itself
  // once the parent does.
  EXPECT_TRUE(a->IsOwnVisible());
  root->SetVisible(true);
  EXPECT_TRUE(a->IsVisible());
  // Remove destroys the control as well. From here on the pointer may be compared but no longer
  // used.
  EXPECT_TRUE(root->Remove(a));
  EXPECT_EQ(manager_.FindControl(L"a"), nullptr);  // destroyed, and its name with it
  EXPECT_EQ(root->GetCount(), 1);
  // The control is no longer among the children, so a second removal reports false and the count
  // stays at 1.
  EXPECT_FALSE(root->Remove(a));
}

}  // namespace
}  // namespace SkinUI
