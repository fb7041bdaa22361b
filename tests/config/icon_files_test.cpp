// The committed icon files: the sizes their names promise, and an ICO container whose
// entries point at valid PNG images of the sizes its directory lists.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<unsigned char> read_file(const std::string& path) {
  // Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty vector,
  // which the caller's size check reports.
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

struct PngFile {
  const char* name;
  // Width and height alike, in pixels; an @2x name stands for twice its number, so 128x128@2x is
  // 256.
  int size;
};

TEST(IconFiles, PngSizesMatchTheirNames) {
  const PngFile files[] = {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}, {"icon.png", 512}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.name);
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file((std::string(KESTA_TEST_ICON_DIR "/") + f.name).c_str(), &error);
    ASSERT_NE(pixbuf, nullptr) << (error ? error->message : "");
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), f.size);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), f.size);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
    g_object_unref(pixbuf);
  }
}

TEST(IconFiles, IcoHoldsPngImagesOfTheListedSizes) {
  const auto ico = read_file(KESTA_TEST_ICON_DIR "/icon.ico");
  ASSERT_GE(ico.size(), 6u);
  // ICO numbers are little-endian: the bytes 00 01 read as 256. Neither lambda checks its range,
  // so the file size is asserted before each part is read.
  auto u16 = [&](std::size_t at) { return unsigned(ico[at]) | unsigned(ico[at + 1]) << 8; };
  auto u32 = [&](std::size_t at) { return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16; };
  EXPECT_EQ(u16(0), 0u);
  EXPECT_EQ(u16(2), 1u);
  const unsigned count = u16(4);
  ASSERT_GE(count, 1u);
  // The header takes 6 bytes and each directory entry 16, so three entries need at least 54.
  ASSERT_GE(ico.size(), 6 + 16 * count);
  bool has_32 = false;
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t entry = 6 + 16 * i;
    // A size is stored in one byte, which cannot hold 256; 0 stands for it.
    const int width = ico[entry] ? ico[entry] : 256;
    const int height = ico[entry + 1] ? ico[entry + 1] : 256;
    const std::uint32_t length = u32(entry + 8), offset = u32(entry + 12);
    SCOPED_TRACE(width);
    // Added in 64 bits, since a large offset plus length could wrap around in 32 and pass the
    // check.
    ASSERT_LE(std::uint64_t(offset) + length, ico.size());
    static const unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    ASSERT_EQ(std::memcmp(ico.data() + offset, kSignature, sizeof kSignature), 0);
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    ASSERT_TRUE(gdk_pixbuf_loader_write(loader, ico.data() + offset, length, nullptr));
    ASSERT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
    // The pixbuf belongs to the loader, so it is read before the loader is released and gets no
    // unref of its own.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), width);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), height);
    g_object_unref(loader);
    has_32 = has_32 || width == 32;
  }
  EXPECT_TRUE(has_32);
}

}  // namespace
