// Draws the product icon with cairo and writes the icon files of desktop-icons/:
// 32x32.png, 128x128.png, 128x128@2x.png (256 px), icon.png (512 px) and icon.ico
// (PNG images of 16, 32, 48 and 256 px in an ICO container). Run by hand when the
// artwork changes; the files it writes are committed. Given sizes, it writes only
// <size>x<size>.png for each: the build draws the theme sizes that no committed file has.
//
//   render_icons <output folder> [<size in pixels>...]
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr double kPi = std::numbers::pi;

void rgb(cairo_t* cr, unsigned hex, double alpha = 1.0) {
  cairo_set_source_rgba(cr, ((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0, alpha);
}

void rounded_rect(cairo_t* cr, double x, double y, double w, double h, double r) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
  cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
  cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
  cairo_close_path(cr);
}

// The artwork on a 1 x 1 canvas; `px` is the target size, used to keep thin strokes
// from vanishing at small sizes.
// Fills the current path, keeping it, with a vertical gradient from `top` at y0 to
// `bottom` at y1.
void fill_vertical_gradient(cairo_t* cr, double y0, double y1, unsigned top, unsigned bottom) {
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, y0, 0, y1);
  cairo_pattern_add_color_stop_rgb(gradient, 0, (top >> 16) / 255.0, ((top >> 8) & 0xff) / 255.0, (top & 0xff) / 255.0);
  cairo_pattern_add_color_stop_rgb(gradient, 1, (bottom >> 16) / 255.0, ((bottom >> 8) & 0xff) / 255.0,
                                   (bottom & 0xff) / 255.0);
  cairo_set_source(cr, gradient);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(gradient);
}

void draw(cairo_t* cr, int px) {
  const double hair = 1.0 / px;  // one device pixel in canvas units

  // Olive-green rounded square, lit from the top.
  const double m = 0.03;
  rounded_rect(cr, m, m, 1 - 2 * m, 1 - 2 * m, 0.2);
  fill_vertical_gradient(cr, m, 1 - m, 0x8a9a3c, 0x5a681f);
  rgb(cr, 0x46520f, 0.9);
  cairo_set_line_width(cr, std::max(0.012, hair));
  cairo_stroke(cr);

  // Teal handle: a shaft from the canopy's tip down, ending in a hook.
  const double cx = 0.42;
  const double handle_w = std::max(0.055, 1.6 * hair);
  rgb(cr, 0x1d9a93);
  cairo_set_line_width(cr, handle_w);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_move_to(cr, cx, 0.2);
  cairo_line_to(cr, cx, 0.68);
  cairo_arc_negative(cr, cx - 0.08, 0.68, 0.08, 0, kPi);
  cairo_stroke(cr);

  // Light canopy: a dome with a scalloped lower edge.
  const double top = 0.17, rim = 0.46, left = 0.1, right = 0.74;
  const int scallops = 4;
  const double span = (right - left) / scallops;
  cairo_move_to(cr, left, rim);
  cairo_curve_to(cr, left, top - 0.06, right, top - 0.06, right, rim);
  for (int i = scallops; i > 0; --i) {
    const double x1 = left + i * span, x0 = x1 - span;
    cairo_curve_to(cr, x1 - span * 0.15, rim - 0.07, x0 + span * 0.15, rim - 0.07, x0, rim);
  }
  cairo_close_path(cr);
  fill_vertical_gradient(cr, top, rim, 0xfbf8e8, 0xe6e0bf);
  rgb(cr, 0x3c4710, 0.55);
  cairo_set_line_width(cr, std::max(0.012, 0.8 * hair));
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke(cr);
  // Ribs, only where there are pixels enough to show them.
  if (px >= 48) {
    rgb(cr, 0xb9b28a);
    cairo_set_line_width(cr, 0.01);
    for (int i = 1; i < scallops; ++i) {
      cairo_move_to(cr, cx + (left + i * span - cx) * 0.25, top + 0.05);
      cairo_line_to(cr, left + i * span, rim - 0.01);
    }
    cairo_stroke(cr);
  }
  // The tip above the canopy.
  rgb(cr, 0x1d9a93);
  cairo_arc(cr, cx, top - 0.01, std::max(0.025, 0.9 * hair), 0, 2 * kPi);
  cairo_fill(cr);

  // Clock badge at the lower right.
  const double bx = 0.73, by = 0.73, br = 0.2;
  cairo_arc(cr, bx, by, br + std::max(0.025, hair), 0, 2 * kPi);
  rgb(cr, 0x4d5a17);
  cairo_fill(cr);
  cairo_arc(cr, bx, by, br, 0, 2 * kPi);
  rgb(cr, 0xfbf8e8);
  cairo_fill_preserve(cr);
  rgb(cr, 0x1d9a93);
  cairo_set_line_width(cr, std::max(0.035, 1.2 * hair));
  cairo_stroke(cr);
  if (px >= 48) {
    rgb(cr, 0x1d9a93);
    for (int i = 0; i < 12; i += 3) {
      const double a = i * kPi / 6;
      cairo_arc(cr, bx + 0.14 * std::cos(a), by + 0.14 * std::sin(a), 0.012, 0, 2 * kPi);
      cairo_fill(cr);
    }
  }
  // Hands at three o'clock: minute hand up, hour hand right.
  rgb(cr, 0x2f3a0a);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_width(cr, std::max(0.03, 1.1 * hair));
  cairo_move_to(cr, bx, by);
  cairo_line_to(cr, bx, by - 0.12);
  cairo_move_to(cr, bx, by);
  cairo_line_to(cr, bx + 0.085, by + 0.02);
  cairo_stroke(cr);
}

std::vector<unsigned char> render_png(int px) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, px, px);
  draw(cr, px);
  cairo_destroy(cr);
  std::vector<unsigned char> png;
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        auto* out = static_cast<std::vector<unsigned char>*>(closure);
        out->insert(out->end(), data, data + length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  return png;
}

void put16(std::vector<unsigned char>& out, unsigned v) {
  out.push_back(v & 0xff);
  out.push_back((v >> 8) & 0xff);
}
void put32(std::vector<unsigned char>& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// ICO container: a 6-byte header, one 16-byte entry per image, then the PNG streams.
std::vector<unsigned char> ico(const std::vector<int>& sizes) {
  std::vector<std::vector<unsigned char>> images;
  for (int px : sizes) images.push_back(render_png(px));
  std::vector<unsigned char> out;
  put16(out, 0);
  put16(out, 1);  // type: icon
  put16(out, sizes.size());
  std::uint32_t offset = 6 + 16 * sizes.size();
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    out.push_back(sizes[i] >= 256 ? 0 : sizes[i]);  // 0 stands for 256
    out.push_back(sizes[i] >= 256 ? 0 : sizes[i]);
    out.push_back(0);  // no palette
    out.push_back(0);
    put16(out, 1);   // colour planes
    put16(out, 32);  // bits per pixel
    put32(out, images[i].size());
    put32(out, offset);
    offset += images[i].size();
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

bool write(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: render_icons <output folder> [<size in pixels>...]\n");
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;
  if (argc == 2) {
    ok = write(dir + "/32x32.png", render_png(32)) && write(dir + "/128x128.png", render_png(128)) &&
         write(dir + "/128x128@2x.png", render_png(256)) && write(dir + "/icon.png", render_png(512)) &&
         write(dir + "/icon.ico", ico({16, 32, 48, 256}));
  } else {
    // The further sizes a desktop's icon theme asks for, as <size>x<size>.png.
    for (int i = 2; ok && i < argc; ++i) {
      const int px = std::atoi(argv[i]);
      if (px < 8 || px > 1024) {
        std::fprintf(stderr, "render_icons: no icon size %s\n", argv[i]);
        return 2;
      }
      ok = write(dir + "/" + std::to_string(px) + "x" + std::to_string(px) + ".png", render_png(px));
    }
  }
  if (!ok) {
    std::fprintf(stderr, "render_icons: cannot write to %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
