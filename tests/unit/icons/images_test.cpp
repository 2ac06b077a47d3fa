// The generated images, decoded with libpng: sizes, format and that every
// pixel is the product colour; the icon and Apple icon containers.
#include <png.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "packaging/default_window_icon.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The result of DecodePng. The other fields mean something only while `error` is empty.
struct Decoded {
    std::uint32_t width = 0, height = 0;
    int depth = 0, colour_type = 0, interlace = 0;
    Bytes pixels;  // as stored, rows top to bottom
    std::string error;
};

// A read position in a buffer it does not own; the buffer must outlive the decoding.
struct Reader {
    const Bytes* data;
    std::size_t pos;
};

// The read callback libpng calls for each piece of input. It must deliver exactly n bytes or
// report an error.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    // png_error does not return: it jumps back to the setjmp in DecodePng, so the copy below never
    // reads past the end.
    if (r->pos + n > r->data->size()) png_error(png, "truncated");
    std::memcpy(out, r->data->data() + r->pos, n);
    r->pos += n;
}

Decoded DecodePng(const Bytes& data) {
    Decoded d;
    // The length test comes first because the signature check reads eight bytes. It looks at the
    // buffer directly, so the reader still starts at 0 and libpng reads the signature itself.
    if (data.size() < 8 || png_sig_cmp(data.data(), 0, 8) != 0) {
        d.error = "no PNG signature";
        return d;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Reader reader{&data, 0};
    // Returns zero when set up, and nonzero when a later libpng error jumps back here.
    if (setjmp(png_jmpbuf(png))) {
        d.error = "libpng failed";
        png_destroy_read_struct(&png, &info, nullptr);
        return d;
    }
    png_set_read_fn(png, &reader, &ReadFromMemory);
    png_read_info(png, info);
    png_get_IHDR(png, info, &d.width, &d.height, &d.depth, &d.colour_type, &d.interlace, nullptr, nullptr);
    // No conversion is requested from libpng, so the row length and the pixels are those of the
    // file's own format.
    const std::size_t row = png_get_rowbytes(png, info);
    d.pixels.resize(row * d.height);
    // libpng writes through one pointer per row, all into the same block, so `pixels` must not be
    // resized after this.
    std::vector<png_bytep> rows(d.height);
    for (std::uint32_t y = 0; y < d.height; ++y) rows[y] = d.pixels.data() + y * row;
    png_read_image(png, rows.data());
    // Reads on to the end of the file's chunks, so damage after the pixel data is found too.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return d;
}

// A missing file gives an empty buffer, which callers then report as a missing signature or as too
// short.
Bytes ReadFile(const std::string& name) {
    std::ifstream in(std::string(QUENLITH_IMAGE_DIR) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Turns the six hex digits of the configured colour into RGBA bytes with full opacity: "1A2B3C"
// would give 1A 2B 3C FF.
Bytes Colour() {
    const std::string hex = QUENLITH_ICON_COLOUR;
    Bytes rgba;
    for (int i = 0; i < 6; i += 2) rgba.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    rgba.push_back(0xFF);
    return rgba;
}

// Fails unless `png` is a size x size RGBA8, not interlaced, of one colour.
void ExpectSolidSquare(const Bytes& png, std::uint32_t size, const std::string& what) {
    // Adds the image's name to each failure below, since many images share this helper.
    SCOPED_TRACE(what);
    Decoded d = DecodePng(png);
    // An ASSERT leaves only this helper; the calling test goes on with its next image.
    ASSERT_EQ(d.error, "");
    EXPECT_EQ(d.width, size);
    EXPECT_EQ(d.height, size);
    EXPECT_EQ(d.depth, 8);
    EXPECT_EQ(d.colour_type, PNG_COLOR_TYPE_RGBA);
    EXPECT_EQ(d.interlace, PNG_INTERLACE_NONE);
    // Four bytes per pixel, so a 16 x 16 image needs 1024. It also guarantees that the loop can
    // compare four bytes at every step.
    ASSERT_EQ(d.pixels.size(), std::size_t{size} * size * 4);
    const Bytes colour = Colour();
    for (std::size_t i = 0; i < d.pixels.size(); i += 4) {
        if (!std::equal(colour.begin(), colour.end(), d.pixels.begin() + static_cast<std::ptrdiff_t>(i))) {
            FAIL() << "pixel " << i / 4 << " is not the product colour";
        }
    }
}

// Little-endian reads for the icon file; the caller must have checked that the bytes exist. Bytes
// 34 12 give 0x1234.
std::uint32_t Le16(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8; }
std::uint32_t Le32(const Bytes& b, std::size_t at) { return Le16(b, at) | Le16(b, at + 2) << 16; }
std::uint32_t Be32(const Bytes& b, std::size_t at) {
    // Big-endian read for the Apple container. The first byte is widened to unsigned before its
    // shift by 24, so a value of 0x80 or more does not run into the sign bit of an int.
    return std::uint32_t{b[at]} << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// The compiled-in icon (its size is checked where it is declared): every
// pixel of the configured colour.
TEST(Images, DefaultWindowIconIsSolid) {
    const auto& icon = quenlith::icons::kDefaultWindowIcon;
    const Bytes colour = Colour();
    for (std::size_t i = 0; i < icon.size(); i += 4) {
        ASSERT_TRUE(std::equal(colour.begin(), colour.end(), icon.begin() + static_cast<std::ptrdiff_t>(i))) << i;
    }
}

TEST(Images, PngFilesHaveTheirSizes) {
    const std::pair<const char*, std::uint32_t> files[] = {
        {"16x16.png", 16},   {"24x24.png", 24},   {"32x32.png", 32},   {"48x48.png", 48},
        {"64x64.png", 64},   {"128x128.png", 128}, {"256x256.png", 256}, {"128x128@2x.png", 256},
    };
    // The file name is passed on as the trace text. The @2x file has twice the pixels its name
    // says, 256 for 128.
    for (const auto& [name, size] : files) ExpectSolidSquare(ReadFile(name), size, name);
}

// The executable's icon group is made from this file, entry by entry.
TEST(Images, IcoHoldsSixPngImagesInGroupOrder) {
    const Bytes ico = ReadFile("icon.ico");
    // A 6-byte header and six 16-byte directory entries, 102 bytes, must be there before any field
    // is read.
    ASSERT_GE(ico.size(), 6u + 6 * 16);
    EXPECT_EQ(Le16(ico, 0), 0u);
    EXPECT_EQ(Le16(ico, 2), 1u);
    ASSERT_EQ(Le16(ico, 4), 6u);
    const std::uint32_t sizes[] = {32, 16, 24, 48, 64, 256};
    // The first image starts right after the directory, at 102.
    std::uint32_t expected_offset = 6 + 6 * 16;
    for (int i = 0; i < 6; ++i) {
        const std::size_t e = 6 + 16 * i;
        // The entry has one byte per dimension, so 256 does not fit and is stored as 0.
        const std::uint32_t dim = sizes[i] == 256 ? 0 : sizes[i];
        EXPECT_EQ(ico[e], dim) << i;
        EXPECT_EQ(ico[e + 1], dim) << i;
        EXPECT_EQ(ico[e + 2], 0) << "colour count " << i;
        EXPECT_EQ(ico[e + 3], 0) << "reserved " << i;
        EXPECT_EQ(Le16(ico, e + 4), 1u) << "planes " << i;
        EXPECT_EQ(Le16(ico, e + 6), 32u) << "bits " << i;
        const std::uint32_t length = Le32(ico, e + 8), offset = Le32(ico, e + 12);
        EXPECT_EQ(offset, expected_offset) << i;
        // Added as size_t so that a large offset and length cannot wrap round in 32 bits and pass.
        ASSERT_LE(std::size_t{offset} + length, ico.size());
        // Each image must start where the previous one ended, without gaps; the check after the
        // loop rules out trailing bytes.
        expected_offset = offset + length;
        ExpectSolidSquare(Bytes(ico.begin() + offset, ico.begin() + offset + length), sizes[i],
                          "ico entry " + std::to_string(i));
    }
    EXPECT_EQ(expected_offset, ico.size());
}

TEST(Images, IcnsHoldsPngMembers) {
    const Bytes icns = ReadFile("icon.icns");
    ASSERT_GE(icns.size(), 8u);
    EXPECT_EQ(std::string(icns.begin(), icns.begin() + 4), "icns");
    // The length in the header counts the whole file, the 8 header bytes included.
    EXPECT_EQ(Be32(icns, 4), icns.size());
    const std::pair<std::string, std::uint32_t> expected[] = {
        {"icp4", 16}, {"icp5", 32}, {"icp6", 64}, {"ic07", 128}, {"ic08", 256}};
    std::size_t at = 8;
    for (const auto& [type, size] : expected) {
        ASSERT_LE(at + 8, icns.size());
        EXPECT_EQ(std::string(icns.begin() + at, icns.begin() + at + 4), type);
        // A member's length includes its own 8-byte header, so its PNG runs from at + 8 to at +
        // length and the next member starts at at + length.
        const std::uint32_t length = Be32(icns, at + 4);
        ASSERT_LE(at + length, icns.size());
        ExpectSolidSquare(Bytes(icns.begin() + at + 8, icns.begin() + at + length), size, type);
        at += length;
    }
    EXPECT_EQ(at, icns.size());
}

}  // namespace
