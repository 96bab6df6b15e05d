/*
 * Draws the labelled three-panel picture with cairo, converts frames to RGB, and encodes RGB as
 * PNG. DrawPreview measures the caption first, because its width can widen the layout, then
 * creates the real surface, copies the enlarged panels straight into its memory, and lets cairo
 * draw the text. The finished surface is unpacked into an RgbPicture, which EncodePng and WritePng
 * take. FrameToRgb shares the colour conversion but uses neither cairo nor fonts.
 */
#include "cli/preview/preview.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "y4m/io.h"

namespace cli {

namespace {

// The face asked of fontconfig; Debian's fonts-dejavu-core has it.
constexpr const char* kFontFamily = "DejaVu Sans";
constexpr const char* kPanelLabels[3] = {"source", "result", "selection"};
constexpr double kBackground = 0x20 / 255.0;
constexpr double kTextGrey = 0xf0 / 255.0;

// cairo returns an object in an error state instead of null when creation fails, and that object
// goes through the same destroy call. Ownership is therefore taken before the status is checked.
struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};
using Surface = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using Context = std::unique_ptr<cairo_t, ContextDeleter>;

// cairo and fontconfig keep what they load of fonts for the life of the
// process. A preview is drawn once, so that is given back when it is done,
// and a leak checker sees only what the command itself may have lost. Runs
// when no cairo object is left.
struct FontCaches {
    FontCaches() = default;
    FontCaches(const FontCaches&) = delete;
    FontCaches& operator=(const FontCaches&) = delete;
    // cairo goes first: its cached fonts hold fontconfig objects, which must be released before
    // FcFini.
    ~FontCaches() {
        cairo_debug_reset_static_data();
        FcFini();
    }
};

// Whether fontconfig has a font file for kFontFamily, or for whatever it
// takes in its place. With none, cairo would draw in a stroke font of its
// own instead, without a word.
bool HasFont() {
    const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(
        FcNameParse(reinterpret_cast<const FcChar8*>(kFontFamily)), FcPatternDestroy);
    // FcFontMatch expects both substitutions to have been applied to the pattern, the configured
    // ones and then the defaults.
    if (!pattern || !FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern)) return false;
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    const std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(
        FcFontMatch(nullptr, pattern.get(), &result), FcPatternDestroy);
    // Points into `match` and is not freed here; only its presence matters.
    FcChar8* file = nullptr;
    return match && FcPatternGetString(match.get(), FC_FILE, 0, &file) == FcResultMatch;
}

// A cairo object keeps its first error and ignores later drawing, so one check after a run of
// calls covers them all.
void Check(cairo_status_t status) {
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("cannot draw the preview: ") +
                                 cairo_status_to_string(status));
}

// 32 bits a pixel, 0x00RRGGBB in native order; rows `stride` bytes apart.
Surface MakeSurface(int width, int height) {
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    Check(cairo_surface_status(surface.get()));
    return surface;
}

Context MakeContext(cairo_surface_t* surface) {
    Context context(cairo_create(surface));
    Check(cairo_status(context.get()));
    cairo_select_font_face(context.get(), kFontFamily, CAIRO_FONT_SLANT_NORMAL,
                           CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(context.get(), kPreviewFontSize);
    return context;
}

// The advance, not the inked width: it includes the space the font leaves around the glyphs.
double TextWidth(cairo_t* context, const std::string& text) {
    cairo_text_extents_t extents;
    cairo_text_extents(context, text.c_str(), &extents);
    return extents.x_advance;
}

// `text` on the line whose top is `top`, from `left`.
void DrawLine(cairo_t* context, const std::string& text, int left, int top) {
    cairo_font_extents_t font;
    cairo_font_extents(context, &font);
    // Centres the font's full height in the line. With a line of 28, ascent 19 and descent 5, two
    // pixels stay free above and the baseline is 21 below `top`.
    const double baseline =
        top + (kPreviewLineHeight - font.ascent - font.descent) / 2 + font.ascent;
    cairo_move_to(context, left, baseline);
    cairo_show_text(context, text.c_str());
}

// Bounding comes before the cast, as converting a double outside the range of uint8_t is
// undefined.
uint8_t Clamp(double value) {
    return uint8_t(std::clamp(value + 0.5, 0.0, 255.0));
}

// For example, luma 81 with u 90 and v 240 gives red 254.4, green -0.5 and blue -1.0, packed as
// 0x00fe0000.
uint32_t ToRgb(int luma, int u, int v) {
    const double y = 1.164 * (luma - 16);
    const double cb = u - 128, cr = v - 128;
    return uint32_t{Clamp(y + 1.596 * cr)} << 16 |
           uint32_t{Clamp(y - 0.391 * cb - 0.813 * cr)} << 8 | Clamp(y + 2.018 * cb);
}

// `crop` of the YUY2 `frame`, each pixel `zoom` x `zoom`, with its top left
// at `left`, `top` of the surface, which holds it.
void DrawPanel(const PackedImage& frame, const Crop& crop, int zoom, cairo_surface_t* surface,
               int left, int top) {
    uint8_t* const data = cairo_image_surface_get_data(surface);
    const ptrdiff_t stride = cairo_image_surface_get_stride(surface);
    // One picture row, built once for each frame row and then copied `zoom` times.
    std::vector<uint32_t> row(size_t(crop.width) * size_t(zoom));
    for (int y = 0; y < crop.height; ++y) {
        const uint8_t* in = frame.row(crop.y + y);
        for (int x = 0; x < crop.width; ++x) {
            // Counted from the frame's left edge, not the crop's, so an odd crop.x still finds the
            // right luma: with crop.x 5, the first pixel is the second of macropixel 2.
            const int column = crop.x + x;
            const uint8_t* macropixel = in + 4 * (column / 2);
            const uint32_t pixel =
                ToRgb(macropixel[column % 2 ? 2 : 0], macropixel[1], macropixel[3]);
            std::fill_n(row.begin() + ptrdiff_t{x} * zoom, zoom, pixel);
        }
        // Offsets go by the surface's own stride, which may be longer than the pixels of a row.
        for (int copy = 0; copy < zoom; ++copy)
            std::memcpy(data + (top + ptrdiff_t{y} * zoom + copy) * stride + 4 * ptrdiff_t{left},
                        row.data(), row.size() * sizeof row[0]);
    }
}

}  // namespace

RgbPicture DrawPreview(const PackedImage& source, const PackedImage& result,
                       const PackedImage& selection, const PreviewView& view) {
    // Declared first so that it is destroyed last, after every surface and context below, also
    // when an exception leaves the function.
    const FontCaches released_at_the_end;
    const std::string caption[2] = {DescribeArea(view), DescribeSelection(view)};
    if (!HasFont())
        throw std::runtime_error(std::string("cannot draw the preview's text: fontconfig finds no "
                                             "font (") +
                                 kFontFamily + " is in Debian's fonts-dejavu-core)");
    int caption_width = 0;
    {
        // Text can be measured only through a context, and the picture's size is not known yet, so
        // a one-pixel surface stands in. The block releases both before the real ones are made.
        const Surface scratch = MakeSurface(1, 1);
        const Context context = MakeContext(scratch.get());
        for (const std::string& line : caption)
            caption_width = std::max(caption_width, int(TextWidth(context.get(), line)) + 1);
        Check(cairo_status(context.get()));
    }
    // The caption's width plus a margin on each side is the least the picture may have; a small
    // crop would otherwise cut the text off.
    const PreviewLayout layout = LayOutPreview(view.crop.width, view.crop.height, view.zoom,
                                               caption_width + 2 * kPreviewMargin);

    const Surface surface = MakeSurface(layout.width, layout.height);
    const Context context = MakeContext(surface.get());
    cairo_set_source_rgb(context.get(), kBackground, kBackground, kBackground);
    cairo_paint(context.get());
    // cairo requires a flush before its pixels are touched directly and a mark_dirty afterwards.
    // Without them, pending drawing could cover the panels or the text could be drawn over stale
    // contents.
    cairo_surface_flush(surface.get());
    const PackedImage* panels[3] = {&source, &result, &selection};
    for (int panel = 0; panel < 3; ++panel)
        DrawPanel(*panels[panel], view.crop, view.zoom, surface.get(), layout.panel_x[panel],
                  layout.panels_y);
    cairo_surface_mark_dirty(surface.get());

    cairo_set_source_rgb(context.get(), kTextGrey, kTextGrey, kTextGrey);
    for (int line = 0; line < 2; ++line)
        DrawLine(context.get(), caption[line], kPreviewMargin,
                 layout.caption_y + line * kPreviewLineHeight);
    for (int panel = 0; panel < 3; ++panel)
        DrawLine(context.get(), kPanelLabels[panel], layout.panel_x[panel], layout.labels_y);
    Check(cairo_status(context.get()));
    // Completes the text drawing before the pixels are read back.
    cairo_surface_flush(surface.get());

    RgbPicture picture{layout.width, layout.height, {}};
    picture.rgb.resize(size_t(3) * size_t(layout.width) * size_t(layout.height));
    const uint8_t* data = cairo_image_surface_get_data(surface.get());
    const ptrdiff_t stride = cairo_image_surface_get_stride(surface.get());
    uint8_t* out = picture.rgb.data();
    for (int y = 0; y < layout.height; ++y) {
        // Read as whole words and split by shifts, so the result is the same on either byte order.
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < layout.width; ++x, out += 3) {
            out[0] = uint8_t(row[x] >> 16);
            out[1] = uint8_t(row[x] >> 8);
            out[2] = uint8_t(row[x]);
        }
    }
    return picture;
}

RgbPicture FrameToRgb(const PackedImage& frame) {
    RgbPicture picture{frame.width, frame.height, {}};
    picture.rgb.resize(size_t(3) * size_t(frame.width) * size_t(frame.height));
    uint8_t* out = picture.rgb.data();
    for (int y = 0; y < frame.height; ++y) {
        const uint8_t* in = frame.row(y);
        for (int x = 0; x < frame.width; ++x, out += 3) {
            const uint8_t* macropixel = in + 4 * (x / 2);
            const uint32_t pixel = ToRgb(macropixel[x % 2 ? 2 : 0], macropixel[1], macropixel[3]);
            out[0] = uint8_t(pixel >> 16);
            out[1] = uint8_t(pixel >> 8);
            out[2] = uint8_t(pixel);
        }
    }
    return picture;
}

// Encoded once into room for the largest PNG the picture can make, with
// libpng's fast setting: the tuning page sends one for every change.
std::vector<uint8_t> EncodePng(const RgbPicture& picture) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = PNG_FORMAT_RGB;
    image.flags = PNG_IMAGE_FLAG_FAST;
    std::vector<uint8_t> encoded(PNG_IMAGE_PNG_SIZE_MAX(image));
    // Goes in as the room available and comes back as the bytes written, to which the vector is
    // then cut.
    png_alloc_size_t size = encoded.size();
    // The zero after `size` asks for 8-bit samples as they are; the zero after the pixels is the
    // row stride, meaning rows with no padding, as RgbPicture holds them.
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, picture.rgb.data(), 0,
                                   nullptr))
        throw std::runtime_error(std::string("cannot encode the PNG: ") + image.message);
    encoded.resize(size);
    return encoded;
}

// The encoding is complete before the first write, so an encoding error leaves `fd` untouched.
void WritePng(int fd, const std::string& target, const RgbPicture& picture) {
    const std::vector<uint8_t> encoded = EncodePng(picture);
    y4m::WriteAll(fd, encoded.data(), encoded.size(), target);
}

}  // namespace cli
