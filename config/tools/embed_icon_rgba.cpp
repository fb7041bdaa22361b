// Build step: decodes a PNG into 8-bit RGBA (not premultiplied, rows top first) and
// writes a C++ source file holding the pixels, so that the program carries the exact
// image of the icon file without decoding anything at start.
//
//   embed_icon_rgba <input.png> <output.cpp>
#include <png.h>

#include <cstdio>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: embed_icon_rgba <input.png> <output.cpp>\n");
    return 2;
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, argv[1])) {
    std::fprintf(stderr, "embed_icon_rgba: %s: %s\n", argv[1], image.message);
    return 1;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    std::fprintf(stderr, "embed_icon_rgba: %s: %s\n", argv[1], image.message);
    return 1;
  }
  std::ofstream out(argv[2]);
  out << "// Generated at build time from " << argv[1] << "; do not edit.\n"
      << "#include \"config/default_icon_data.h\"\n\n"
      << "namespace kesta::icon_data {\n\n"
      << "const std::uint32_t kWidth = " << image.width << ";\n"
      << "const std::uint32_t kHeight = " << image.height << ";\n"
      << "const std::size_t kSize = " << pixels.size() << ";\n"
      << "const std::uint8_t kRgba[] = {";
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    out << (i % 16 == 0 ? "\n    " : " ") << static_cast<unsigned>(pixels[i]) << ",";
  }
  out << "\n};\n\n}  // namespace kesta::icon_data\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "embed_icon_rgba: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
