// Text on an image through FreeType, with faces found by fontconfig. Glyphs are rendered
// one bit per pixel, so every lit pixel takes exactly the requested colour: the visible
// marks and the colour check rely on that.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <map>
#include <mutex>
#include <tuple>

#include "base/lazy_library.h"
#include "base/windows1252.h"
#include "image/ops.h"

namespace lorvessan {

namespace {

// FreeType and fontconfig (with brotli and expat behind them) are loaded when the first text is
// measured or drawn instead of at start: linking them made every process pay for mapping and
// relocating four libraries that most commands never use.
// clang-format off
#define LORVESSAN_FREETYPE_FUNCTIONS(X, P) \
  X(P, Done_Face) \
  X(P, Done_FreeType) \
  X(P, Get_Char_Index) \
  X(P, Get_Sfnt_Table) \
  X(P, GlyphSlot_Embolden) \
  X(P, GlyphSlot_Oblique) \
  X(P, Init_FreeType) \
  X(P, Load_Glyph) \
  X(P, New_Face) \
  X(P, Render_Glyph) \
  X(P, Set_Char_Size)
// clang-format on

// clang-format off
#define LORVESSAN_FONTCONFIG_FUNCTIONS(X, P) \
  X(P, ConfigSubstitute) \
  X(P, DefaultSubstitute) \
  X(P, Fini) \
  X(P, FontMatch) \
  X(P, Init) \
  X(P, PatternAddBool) \
  X(P, PatternAddInteger) \
  X(P, PatternAddString) \
  X(P, PatternCreate) \
  X(P, PatternDestroy) \
  X(P, PatternGetInteger) \
  X(P, PatternGetString) \
  X(P, WeightFromOpenType)
// clang-format on

struct FreeTypeApi {
  LORVESSAN_LIBRARY_API("libfreetype.so.6", FT_, LORVESSAN_FREETYPE_FUNCTIONS)
};

struct FontconfigApi {
  LORVESSAN_LIBRARY_API("libfontconfig.so.1", Fc, LORVESSAN_FONTCONFIG_FUNCTIONS)
};

// When a library or one of its functions is missing, text fails the way it does on a system
// without fonts.
LazyLibrary<FreeTypeApi> g_freetype;
LazyLibrary<FontconfigApi> g_fontconfig;

// Only called once the font cache has loaded the library.
const FreeTypeApi& Ft() { return *g_freetype; }
const FontconfigApi& Fc() { return *g_fontconfig; }

// The default font of the measurements: a bold sans face with a 16-pixel cell, the size of
// the screen's system font that the extents were first taken in.
const FontSpec kDefaultFont{"Liberation Sans", 16, 700, false, false};

struct Face {
  FT_Face face = nullptr;
  bool embolden = false;  // the family has no face as heavy as asked for
  bool oblique = false;   // the family has no italic face
};

// The FreeType library and the faces opened so far, for the life of the program.
class FontCache {
 public:
  static FontCache& Get() {
    static FontCache cache;
    return cache;
  }
  std::mutex& Mutex() { return mutex_; }

  /// The face fontconfig picks for the font; nullptr when nothing is installed.
  const Face* Find(const FontSpec& font, std::string& error) {
    auto key = std::make_tuple(font.name, font.weight, font.italic);
    auto it = faces_.find(key);
    if (it != faces_.end()) return &it->second;
    Face face;
    if (!Open(font, face, error)) return nullptr;
    return &faces_.emplace(key, face).first->second;
  }

 private:
  // Runs once, on the first text: the libraries are opened here and stay for the program's life.
  FontCache() {
    if (g_freetype.Load() && Ft().Init_FreeType(&library_) != 0) library_ = nullptr;
    fontconfig_ = g_fontconfig.Load();
    if (fontconfig_) Fc().Init();
  }
  ~FontCache() {
    for (auto& [key, face] : faces_) Ft().Done_Face(face.face);
    if (library_) Ft().Done_FreeType(library_);
    if (fontconfig_) Fc().Fini();
  }

  bool Open(const FontSpec& font, Face& out, std::string& error) {
    if (!library_) {
      error = "Text: FreeType could not start";
      return false;
    }
    if (!fontconfig_) {
      error = "Text: no font found for \"" + font.name + "\"";
      return false;
    }
    FcPattern* pattern = Fc().PatternCreate();
    Fc().PatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(font.name.c_str()));
    Fc().PatternAddInteger(pattern, FC_WEIGHT, Fc().WeightFromOpenType(font.weight));
    Fc().PatternAddInteger(pattern, FC_SLANT, font.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    Fc().PatternAddBool(pattern, FC_SCALABLE, FcTrue);
    Fc().ConfigSubstitute(nullptr, pattern, FcMatchPattern);
    Fc().DefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = Fc().FontMatch(nullptr, pattern, &result);
    Fc().PatternDestroy(pattern);
    FcChar8* file = nullptr;
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    if (!match || Fc().PatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
      if (match) Fc().PatternDestroy(match);
      error = "Text: no font found for \"" + font.name + "\"";
      return false;
    }
    Fc().PatternGetInteger(match, FC_INDEX, 0, &index);
    Fc().PatternGetInteger(match, FC_WEIGHT, 0, &weight);
    Fc().PatternGetInteger(match, FC_SLANT, 0, &slant);
    FT_Face face = nullptr;
    FT_Error failed = Ft().New_Face(library_, reinterpret_cast<const char*>(file), index, &face);
    Fc().PatternDestroy(match);
    if (failed != 0) {
      error = "Text: cannot open the font for \"" + font.name + "\"";
      return false;
    }
    out.face = face;
    out.embolden = font.weight >= 600 && weight < FC_WEIGHT_DEMIBOLD;
    out.oblique = font.italic && slant == FC_SLANT_ROMAN;
    return true;
  }

  std::mutex mutex_;
  FT_Library library_ = nullptr;
  bool fontconfig_ = false;
  std::map<std::tuple<std::string, int, bool>, Face> faces_;
};

// A face set to a cell height: ascent plus descent, as the Windows metrics of the face give
// them, equals the requested pixel height.
struct Metrics {
  int ascent = 0;
  int cell = 0;
  int underline_row = 0;  // below the baseline
  int underline_thickness = 1;
};

Metrics SetCellHeight(FT_Face face, int cell) {
  int up = face->ascender, down = -face->descender;
  if (auto* os2 = static_cast<TT_OS2*>(Ft().Get_Sfnt_Table(face, FT_SFNT_OS2));
      os2 && os2->usWinAscent + os2->usWinDescent > 0) {
    up = os2->usWinAscent;
    down = os2->usWinDescent;
  }
  Metrics m;
  m.cell = std::max(cell, 1);
  if (up + down <= 0) up = face->units_per_EM;
  const double em_pixels = double(m.cell) * face->units_per_EM / (up + down);
  Ft().Set_Char_Size(face, 0, FT_F26Dot6(std::lround(em_pixels * 64)), 72, 72);
  m.ascent = int(std::lround(double(up) * m.cell / (up + down)));
  const double scale = em_pixels / face->units_per_EM;
  m.underline_row = std::max(1, int(std::lround(-face->underline_position * scale)));
  m.underline_thickness = std::max(1, int(std::lround(face->underline_thickness * scale)));
  return m;
}

// Loads and renders one glyph in one bit per pixel; false when the face has no such glyph.
bool RenderGlyph(const Face& f, char32_t code) {
  FT_UInt glyph = Ft().Get_Char_Index(f.face, code);
  if (Ft().Load_Glyph(f.face, glyph, FT_LOAD_TARGET_MONO) != 0) return false;
  if (f.oblique) Ft().GlyphSlot_Oblique(f.face->glyph);
  if (f.embolden) Ft().GlyphSlot_Embolden(f.face->glyph);
  return Ft().Render_Glyph(f.face->glyph, FT_RENDER_MODE_MONO) == 0;
}

int AdvancePixels(const FT_GlyphSlot slot) { return int((slot->advance.x + 32) >> 6); }

// Walks the text, calling lit(column, top-down row) for every lit pixel relative to the box's
// top-left corner; returns the box.
template <class Lit>
TextExtent Layout(std::string_view text, const FontSpec& font, std::string& error, Lit lit) {
  std::lock_guard lock(FontCache::Get().Mutex());
  const Face* f = FontCache::Get().Find(font, error);
  if (!f) return {};
  const Metrics m = SetCellHeight(f->face, font.height);
  int pen = 0;
  for (unsigned char c : text) {
    if (!RenderGlyph(*f, Windows1252ToUnicode(c))) continue;
    const FT_GlyphSlot slot = f->face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    for (unsigned row = 0; row < bitmap.rows; ++row) {
      const unsigned char* bits = bitmap.buffer + ptrdiff_t(row) * bitmap.pitch;
      for (unsigned col = 0; col < bitmap.width; ++col)
        if (bits[col >> 3] & (0x80 >> (col & 7)))
          lit(pen + slot->bitmap_left + int(col), m.ascent - slot->bitmap_top + int(row));
    }
    pen += AdvancePixels(slot);
  }
  if (font.underline)
    for (int t = 0; t < m.underline_thickness; ++t)
      for (int col = 0; col < pen; ++col) lit(col, m.ascent + m.underline_row + t);
  return {pen, m.cell};
}

}  // namespace

TextExtent MeasureText(std::string_view text, const FontSpec& font) {
  std::string error;
  return Layout(text, font, error, [](int, int) {});
}

TextExtent MeasureDefaultText(std::string_view text) { return MeasureText(text, kDefaultFont); }

bool DrawString(Image& image, int32_t x, int32_t y, std::string_view text, RGBQuad color,
                const FontSpec& font, bool set_alpha) {
  if (!image.IsValid()) {
    image.SetLastError("Text: the image is empty");
    return false;
  }
  std::string error;
  const int32_t height = int32_t(image.GetHeight());
  const int32_t width = int32_t(image.GetWidth());
  // The box's top row is its bottom row y less the cell height plus one.
  const int32_t top = y - std::max(font.height, 1) + 1;
  TextExtent box = Layout(text, font, error, [&](int col, int row) {
    const int64_t px = int64_t{x} + col, py = int64_t{top} + row;
    if (px < 0 || py < 0 || px >= width || py >= height) return;
    image.SetPixelColor(int32_t(px), height - 1 - int32_t(py), color, set_alpha);
  });
  if (box.cy == 0 && !error.empty()) {
    image.SetLastError(error);
    return false;
  }
  return true;
}

}  // namespace lorvessan
