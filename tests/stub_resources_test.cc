// The resources that every stub carries, read from the built stub: the string
// table in its 22 languages, the program icon and the manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "resources/resource_ids.h"
#include "testing/test_process.h"

namespace {

const LANGID kLanguages[] = {0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B, 0x000C,
                             0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0019, 0x001D,
                             0x001E, 0x001F, 0x0404, 0x0416, 0x0804, 0x0809};

class StubResources : public ::testing::Test {
 protected:
  void SetUp() override {
    stub_ = ::LoadLibraryExW((BinFolder() + L"ZorvanSetup.exe").c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(nullptr, stub_);
  }
  void TearDown() override { ::FreeLibrary(stub_); }

  // The string with the id in the table of exactly that language (no
  // fallback), or "(missing)".
  std::wstring String(UINT id, LANGID language) {
    HRSRC found = ::FindResourceExW(stub_, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
    if (!found) return L"(missing)";
    const auto* p = static_cast<const WCHAR*>(::LockResource(::LoadResource(stub_, found)));
    // A block holds 16 counted strings.
    for (UINT i = 0; i < id % 16; ++i) p += 1 + *p;
    if (*p == 0) return L"(missing)";
    return std::wstring(p + 1, *p);
  }

  HMODULE stub_ = nullptr;
};

BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR set) {
  reinterpret_cast<std::set<LANGID>*>(set)->insert(language);
  return TRUE;
}

TEST_F(StubResources, EveryLanguageHasAllThreeStringsAndFormatsTheCode) {
  for (LANGID language : kLanguages) {
    SCOPED_TRACE(language);
    EXPECT_EQ(L"Zorvan Updater", String(IDS_PRODUCT_NAME, language));
    EXPECT_NE(std::wstring::npos, String(IDS_OS_NOT_SUPPORTED, language).find(L"Quillora"));

    const std::wstring message_template = String(IDS_INSTALL_FAILED, language);
    EXPECT_NE(std::wstring::npos, message_template.find(L"0x%1!x!"));
    EXPECT_LT(message_template.size(), 256u);  // fits the template buffer
    DWORD_PTR arguments[1] = {0x80420061};
    wchar_t message[1024] = {};
    ASSERT_NE(0u, ::FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                   message_template.c_str(), 0, 0, message, 1024,
                                   reinterpret_cast<va_list*>(arguments)));
    const std::wstring text = message;
    EXPECT_NE(std::wstring::npos, text.find(L"0x80420061"));
    EXPECT_EQ(std::wstring::npos, text.find(L'%'));
  }
  // No language beyond the 22.
  for (UINT id : {IDS_PRODUCT_NAME, IDS_OS_NOT_SUPPORTED}) {
    std::set<LANGID> present;
    ::EnumResourceLanguagesW(stub_, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), AddLanguage,
                             reinterpret_cast<LONG_PTR>(&present));
    EXPECT_EQ(std::set<LANGID>(std::begin(kLanguages), std::end(kLanguages)), present);
  }
}

TEST_F(StubResources, TextsComeThroughTheResourceCompilerIntact) {
  struct Case {
    UINT id;
    LANGID language;
    const wchar_t* text;
  };
  const Case cases[] = {
      {IDS_INSTALL_FAILED, 0x0009,
       L"The installation can't continue (error code = 0x%1!x!).\n You can go back to the web "
       L"site and try again."},
      {IDS_INSTALL_FAILED, 0x0809,
       L"The installation can't continue (error code = 0x%1!x!). You can go back to the website "
       L"and try again."},
      {IDS_OS_NOT_SUPPORTED, 0x0009, L"Quillora is not supported on this version of Windows."},
      {IDS_OS_NOT_SUPPORTED, 0x0809, L"Quillora is not supported on this version of Windows."},
      {IDS_OS_NOT_SUPPORTED, 0x0007, L"Quillora wird unter dieser Windows-Version nicht unterstützt."},
      {IDS_OS_NOT_SUPPORTED, 0x0011,
       L"Quillora \u306F\u3053\u306E\u30D0\u30FC\u30B8\u30E7\u30F3\u306E Windows \u3067\u306F"
       L"\u30B5\u30DD\u30FC\u30C8\u3055\u308C\u3066\u3044\u307E\u305B\u3093\u3002"},
      {IDS_OS_NOT_SUPPORTED, 0x0019,
       L"Quillora \u043D\u0435 \u043F\u043E\u0434\u0434\u0435\u0440\u0436\u0438\u0432\u0430\u0435"
       L"\u0442\u0441\u044F \u0432 \u044D\u0442\u043E\u0439 \u0432\u0435\u0440\u0441\u0438\u0438 "
       L"Windows."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.text, String(c.id, c.language)) << c.id << " in " << c.language;
  }
}

// The colour at (x, y) of an icon image drawn by the platform over magenta,
// as 0xRRGGBB.
COLORREF DrawnPixel(const BYTE* data, DWORD bytes, int size, int x, int y) {
  HICON icon = ::CreateIconFromResourceEx(const_cast<BYTE*>(data), bytes, TRUE, 0x00030000,
                                          size, size, LR_DEFAULTCOLOR);
  if (!icon) return 0xFFFFFFFF;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HDC dc = ::CreateCompatibleDC(nullptr);
  HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = ::SelectObject(dc, bitmap);
  auto* pixels = static_cast<DWORD*>(bits);
  for (int i = 0; i < size * size; ++i) pixels[i] = 0xFF00FF;
  ::DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
  ::GdiFlush();
  const COLORREF pixel = pixels[y * size + x] & 0xFFFFFF;
  ::SelectObject(dc, old);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
  ::DestroyIcon(icon);
  return pixel;
}

// Six images; Windows XP draws only bitmaps, so every image up to 48 pixels
// is one (a BITMAPINFOHEADER) with a 16-colour palette, the larger ones are
// PNG images. Drawn by the platform, a bitmap keeps its corner transparent,
// its sign's stem white and the square around it blue.
TEST_F(StubResources, ProgramIconHasSixImagesWithBitmapsUpTo48Pixels) {
  HRSRC group = ::FindResourceW(stub_, MAKEINTRESOURCEW(IDI_PROGRAM), RT_GROUP_ICON);
  ASSERT_NE(nullptr, group);
  const auto* header = static_cast<const BYTE*>(::LockResource(::LoadResource(stub_, group)));
  const auto word = [](const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); };
  EXPECT_EQ(1, word(header + 2));  // type: icon
  ASSERT_EQ(6, word(header + 4));  // images
  std::set<int> sizes;
  for (int i = 0; i < 6; ++i) {
    const BYTE* entry = header + 6 + 14 * i;  // GRPICONDIRENTRY
    const int size = entry[0] ? entry[0] : 256;
    SCOPED_TRACE(size);
    sizes.insert(size);
    HRSRC image = ::FindResourceW(stub_, MAKEINTRESOURCEW(word(entry + 12)), RT_ICON);
    ASSERT_NE(nullptr, image);
    const auto* data = static_cast<const BYTE*>(::LockResource(::LoadResource(stub_, image)));
    ASSERT_GE(::SizeofResource(stub_, image), 8u);
    const bool png = std::string(reinterpret_cast<const char*>(data), 8) == "\x89PNG\r\n\x1a\n";
    if (size <= 48) {
      EXPECT_FALSE(png);
      EXPECT_EQ(40, data[0]);  // BITMAPINFOHEADER
      EXPECT_EQ(size, data[4] | data[5] << 8);
      EXPECT_EQ(4, data[14]);  // bits per pixel
      const DWORD bytes = ::SizeofResource(stub_, image);
      EXPECT_EQ(0xFF00FFu, DrawnPixel(data, bytes, size, 0, 0));  // corner: transparent
      // The stem, in the middle of the sign (60% down), is white.
      EXPECT_EQ(0xFFFFFFu, DrawnPixel(data, bytes, size, size / 2, size * 6 / 10));
      // Left of the stem the square's gradient: blue, far from white.
      const COLORREF square = DrawnPixel(data, bytes, size, size / 6, size * 6 / 10);
      EXPECT_GT(square & 0xFF, 0x80u) << std::hex << square;   // blue
      EXPECT_LT((square >> 16) & 0xFF, 0x40u) << std::hex << square;  // little red
    } else {
      EXPECT_TRUE(png);
    }
  }
  EXPECT_EQ((std::set<int>{16, 24, 32, 48, 64, 256}), sizes);
}

TEST_F(StubResources, ManifestAsksForTheInvokerLevelAndCommonControls6) {
  HRSRC found = ::FindResourceW(stub_, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_NE(nullptr, found);
  const std::string manifest(static_cast<const char*>(::LockResource(::LoadResource(stub_, found))),
                             ::SizeofResource(stub_, found));
  EXPECT_NE(std::string::npos, manifest.find("level=\"asInvoker\""));
  EXPECT_NE(std::string::npos, manifest.find("name=\"Microsoft.Windows.Common-Controls\""));
  EXPECT_NE(std::string::npos, manifest.find("version=\"6.0.0.0\""));
}

}  // namespace
