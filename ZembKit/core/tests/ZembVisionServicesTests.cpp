/*
 * Checks text recognition, the fallback chain, feature prints and shift finding on images built in
 * memory, so no image files are needed. renderText draws words, toRGBA repeats them in four
 * channels, and scene samples a noise field whose origin can be moved, which gives image pairs
 * with a known shift. Tests pass these to the static calls of ZembVisionServices and compare text,
 * boxes and offsets with values worked out from the drawing positions. Failures are checked by
 * domain and code through expectVisionError.
 */
#include <gtest/gtest.h>
#include <leptonica/allheaders.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

#include "ZembKit/core/Vision/ZembVisionServices.hpp"

namespace {

// Black text in Leptonica's built-in bitmap font on a white grey-scale image of the
// given size; the baseline of the first line sits at `baseline` pixels from the top.
ZembImage renderText(const std::vector<std::string>& lines, int width, int height, int baseline) {
    // bmfDestroy takes the address of the pointer so that it can null it, hence the lambda instead
    // of the bare function. A null directory selects the font compiled into Leptonica, and 10 is
    // its point size.
    std::unique_ptr<L_BMF, void (*)(L_BMF*)> font(bmfCreate(nullptr, 10), [](L_BMF* f) { bmfDestroy(&f); });
    if (!font)
        throw std::runtime_error("Leptonica has no built-in font");
    PIX* pix = pixCreate(width, height, 8);
    // Setting all bits of an 8-bit image makes each pixel 255, the white background that the black
    // text needs.
    pixSetAll(pix);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        int overflow = 0;
        // Lines are 60 pixels apart and start 40 pixels from the left: with a baseline of 60 the
        // second line stands on row 120.
        pixSetTextline(pix, font.get(), lines[i].c_str(), 0x00000000, 40, baseline + static_cast<int>(i) * 60,
                       nullptr, &overflow);
    }
    ZembImage image{width, height, 1, std::vector<std::uint8_t>(static_cast<std::size_t>(width * height))};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            l_uint32 value = 0;
            // Leptonica pads its rows to whole 32-bit words, so pixels are read one at a time into
            // the tightly packed buffer, where pixel (x, y) sits at y * width + x.
            pixGetPixel(pix, x, y, &value);
            image.pixels[static_cast<std::size_t>(y * width + x)] = static_cast<std::uint8_t>(value);
        }
    }
    pixDestroy(&pix);
    return image;
}

// Copies the grey value into red, green and blue with an opaque alpha, so a 320 x 200 image grows
// from 64000 to 256000 bytes and looks the same.
ZembImage toRGBA(const ZembImage& grey) {
    ZembImage rgba{grey.width, grey.height, 4, {}};
    for (std::uint8_t value : grey.pixels)
        rgba.pixels.insert(rgba.pixels.end(), {value, value, value, 255});
    return rgba;
}

// A scene with detail at several scales and no repeating pattern: smoothly
// interpolated hashed noise on an 8-pixel grid plus finer noise on a 3-pixel grid,
// sampled with its origin moved by (shiftX, shiftY) pixels (right and down).
ZembImage scene(int width, int height, int shiftX, int shiftY, float gain = 1, float bias = 0) {
    // Works in unsigned arithmetic, where overflow wraps and negative grid coordinates have a
    // defined conversion. The result is a whole number from 0 to 255 that depends only on the cell
    // and the seed, so two calls of scene agree on the same spot.
    auto hash = [](int x, int y, std::uint32_t seed) {
        std::uint32_t h =
            static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u + seed;
        h = (h ^ (h >> 13)) * 1274126177u;
        return static_cast<float>((h ^ (h >> 16)) & 0xff);
    };
    auto noise = [&](float x, float y, float cell, std::uint32_t seed) {
        float gx = x / cell, gy = y / cell;
        // floor, not a plain cast, keeps the field continuous below zero: x = -1 with cell 8 gives
        // gx = -0.125, x0 = -1 and fx = 0.875. A cast would round to 0 and make the weight
        // negative.
        int x0 = static_cast<int>(std::floor(gx)), y0 = static_cast<int>(std::floor(gy));
        float fx = gx - x0, fy = gy - y0;
        float top = hash(x0, y0, seed) * (1 - fx) + hash(x0 + 1, y0, seed) * fx;
        float bottom = hash(x0, y0 + 1, seed) * (1 - fx) + hash(x0 + 1, y0 + 1, seed) * fx;
        return top * (1 - fy) + bottom * fy;
    };
    ZembImage image{width, height, 1, {}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Subtracting the shift moves the content right and down: with shiftX = 10, column 10
            // samples what column 0 holds in the unshifted scene.
            float sx = static_cast<float>(x - shiftX), sy = static_cast<float>(y - shiftY);
            float value = 0.7f * noise(sx, sy, 8, 17) + 0.3f * noise(sx, sy, 3, 91);
            // The weights add up to 1, so value stays within 0 to 255 before gain and bias. A gain
            // of 0.5 with a bias of 40 maps it to 40 to 167.5; the clamp guards the cast for other
            // choices.
            image.pixels.push_back(static_cast<std::uint8_t>(std::clamp(value * gain + bias, 0.0f, 255.0f)));
        }
    }
    return image;
}

// Fails when body returns normally as well as on a wrong domain or code. An exception of another
// type is not caught here and fails the test in GoogleTest.
template <typename Body>
void expectVisionError(Body body, const std::string& domain, int code) {
    try {
        body();
        ADD_FAILURE() << "no error thrown";
    } catch (const ZembVisionError& error) {
        EXPECT_EQ(error.domain(), domain) << error.description();
        EXPECT_EQ(error.code(), code) << error.description();
    }
}

}  // namespace

TEST(ZembOCRResult, FullTextJoinsLinesWithSingleLineFeeds) {
    ZembOCRLine first{"first", {0, 0.5, 1, 0.5}, 0.9f};
    ZembOCRLine second{"second", {0, 0, 1, 0.5}, 0.8f};
    EXPECT_EQ(ZembOCRResult{}.fullText(), "");
    EXPECT_EQ(ZembOCRResult{{first}}.fullText(), "first");
    EXPECT_EQ((ZembOCRResult{{first, second}}.fullText()), "first\nsecond");
    ZembOCRLine other = first;
    // Only the confidence differs from the copied line, so the inequality shows that comparison
    // takes it into account.
    other.confidence = 0.91f;
    EXPECT_NE(first, other);
}

TEST(ZembVisionServices, ReadsRenderedTextAtBothLevels) {
    // The text sits in the upper half: in the lower-left coordinates of the result its
    // box lies above the middle.
    const ZembImage image = renderText({"HELLO"}, 320, 200, 60);
    // Two layouts times two accuracy levels make four runs, and all must meet the same
    // expectations.
    for (const ZembImage& input : {image, toRGBA(image)}) {
        for (bool accurate : {true, false}) {
            ZembOCRResult result = ZembVisionServices::recognizeText(input, {"en-US"}, accurate);
            // Stops the test here on a wrong count, since lines[0] is read next.
            ASSERT_EQ(result.lines.size(), 1u) << result.fullText();
            const ZembOCRLine& line = result.lines[0];
            EXPECT_EQ(line.text, "HELLO");
            EXPECT_EQ(result.fullText(), "HELLO");
            EXPECT_GT(line.confidence, 0.5f);
            EXPECT_LE(line.confidence, 1.0f);
            // The baseline is on row 60 of 200, that is 140 / 200 = 0.7 of the height above the
            // lower edge.
            EXPECT_GT(line.boundingBox.y, 0.5);
            EXPECT_LT(line.boundingBox.y + line.boundingBox.height, 1.0);
            // Drawing starts at x = 40 of 320, or 0.125 of the width; 0.05 leaves the recognizer
            // room for a looser box.
            EXPECT_GT(line.boundingBox.x, 0.05);
            EXPECT_GT(line.boundingBox.width, 0.1);
            EXPECT_LT(line.boundingBox.x + line.boundingBox.width, 1.0);
        }
    }
}

TEST(ZembVisionServices, ReportsLinesInReadingOrder) {
    ZembOCRResult result =
        ZembVisionServices::recognizeText(renderText({"HELLO", "WORLD"}, 360, 200, 60), {}, true);
    EXPECT_EQ(result.fullText(), "HELLO\nWORLD");
    ASSERT_EQ(result.lines.size(), 2u);
    // Boxes count upwards, so the line read first has the larger y: the baselines lie at about 0.7
    // and 0.4 of the height.
    EXPECT_GT(result.lines[0].boundingBox.y, result.lines[1].boundingBox.y);
}

TEST(ZembVisionServices, AnImageWithoutTextHasNoLines) {
    ZembImage blank{200, 100, 1, std::vector<std::uint8_t>(200 * 100, 255)};
    ZembOCRResult result = ZembVisionServices::recognizeText(blank, {}, true);
    EXPECT_TRUE(result.lines.empty());
    EXPECT_EQ(result.fullText(), "");
}

TEST(ZembVisionServices, LanguagesMapToRecognizerDataAndOddTagsAreRefused) {
    const ZembImage image = renderText({"HELLO"}, 320, 120, 60);
    for (std::vector<std::string> languages :
         {std::vector<std::string>{"en"}, {"en_GB"}, {"eng"}, {"en", "en-US", "eng"}}) {
        EXPECT_EQ(ZembVisionServices::recognizeText(image, languages, false).fullText(), "HELLO");
    }
    // Only English data is installed; a tag that is not a language name never reaches
    // the data folder as a file name.
    for (const char* tag : {"../../etc/passwd", "en/../x", "e n", ""})
        expectVisionError([&] { ZembVisionServices::recognizeText(image, {tag}, true); }, "Tesseract", 1);
    // A well-formed tag with no installed data ends in the same domain and code as a malformed
    // one.
    expectVisionError([&] { ZembVisionServices::recognizeText(image, {"xx-YY"}, true); }, "Tesseract", 1);
}

TEST(ZembVisionServices, FallbackChainReturnsTheFirstSuccessAndThrowsTheLastError) {
    struct Case {
        bool accurate;
        int failures;  // attempts that fail before one succeeds
        std::vector<ZembOCRAttempt> expectedAttempts;
        bool succeeds;
    };
    const std::vector<Case> cases = {
        {true, 0, {{true, false}}, true},
        {true, 1, {{true, false}, {true, true}}, true},
        {true, 2, {{true, false}, {true, true}, {false, true}}, true},
        {true, 3, {{true, false}, {true, true}, {false, true}}, false},
        {false, 1, {{false, false}, {false, true}}, true},
        {false, 3, {{false, false}, {false, true}, {false, true}}, false},
    };
    for (const Case& c : cases) {
        std::vector<ZembOCRAttempt> attempts;
        // Records the attempt before deciding whether to throw, so attempts.size() is the number
        // of the current attempt. With failures = 2, attempts 1 and 2 throw and the third returns
        // "attempt 3".
        auto attempt = [&](const ZembOCRAttempt& a) {
            attempts.push_back(a);
            if (static_cast<int>(attempts.size()) <= c.failures)
                throw ZembVisionError("Test", static_cast<int>(attempts.size()), "attempt failed");
            return ZembOCRResult{{{"attempt " + std::to_string(attempts.size()), {}, 1}}};
        };
        if (c.succeeds) {
            EXPECT_EQ(ZembVisionServices::recognizeWithFallbacks(c.accurate, attempt).fullText(),
                      "attempt " + std::to_string(c.failures + 1));
        } else {
            // Only the last attempt's error reaches the caller.
            expectVisionError([&] { ZembVisionServices::recognizeWithFallbacks(c.accurate, attempt); },
                              "Test", 3);
        }
        // Comparing the whole list catches a skipped, repeated or extra attempt that the returned
        // text alone would not show.
        EXPECT_EQ(attempts, c.expectedAttempts) << "accurate " << c.accurate << ", failures " << c.failures;
    }
}

TEST(ZembVisionServices, InvalidImagesAreRefusedByEveryService) {
    const ZembImage good = scene(40, 30, 0, 0);
    // The bad images fail for different reasons: no width, one byte too few, a channel count of 2
    // with a matching buffer, negative sides whose product 1 matches the buffer, and four channels
    // with bytes for one.
    const std::vector<ZembImage> bad = {
        {0, 10, 1, {}},
        {10, 10, 1, std::vector<std::uint8_t>(99)},
        {10, 10, 2, std::vector<std::uint8_t>(200)},
        {-1, -1, 1, std::vector<std::uint8_t>(1)},
        {10, 10, 4, std::vector<std::uint8_t>(100)},
    };
    for (const ZembImage& image : bad) {
        expectVisionError([&] { ZembVisionServices::recognizeText(image, {}, true); }, "ZembImage", 1);
        expectVisionError([&] { ZembVisionServices::featurePrint(image); }, "ZembImage", 1);
        // A valid partner image isolates the bad one, which is tried in both argument positions.
        expectVisionError([&] { ZembVisionServices::translationalOffset(image, good); }, "ZembImage", 1);
        expectVisionError([&] { ZembVisionServices::translationalOffset(good, image); }, "ZembImage", 1);
    }
}

TEST(ZembVisionServices, FeaturePrintRaisesItsOwnError) {
    try {
        // The image is valid, so the error comes from the service itself and not from the image
        // check.
        ZembVisionServices::featurePrint(scene(40, 30, 0, 0));
        ADD_FAILURE() << "a feature print was made";
    } catch (const ZembVisionError& error) {
        EXPECT_EQ(error.domain(), "ZembVisionServices");
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(error.description(), "Could not compute image feature print.");
    }
}

TEST(ZembVisionServices, TranslationalOffsetFindsTheShift) {
    struct Case {
        int width, height;
        int right, down;  // how far the content of `to` moved
        float gain = 1, bias = 0;
    };
    // The shifts cover both axes, both signs and mixed directions, up to a third of the image
    // width.
    const std::vector<Case> cases = {
        {120, 90, 0, 0},
        {120, 90, 10, 0},
        {120, 90, 0, 10},
        {120, 90, -10, 0},
        {120, 90, -7, 12},
        {120, 90, 40, -30},
        // Several pyramid levels, with the shift far from a power of two.
        {640, 480, 37, -23},
        {640, 480, -150, 101},
        // A darker, lower-contrast copy still aligns.
        {200, 150, 13, 9, 0.5f, 40},
    };
    for (const Case& c : cases) {
        const ZembImage from = scene(c.width, c.height, 0, 0);
        const ZembImage to = scene(c.width, c.height, c.right, c.down, c.gain, c.bias);
        // dy counts upwards: content that moved down has a negative dy.
        EXPECT_EQ(ZembVisionServices::translationalOffset(from, to),
                  (ZembVector{double(c.right), double(-c.down)}))
            << c.width << "x" << c.height << " moved " << c.right << "," << c.down;
    }
}

TEST(ZembVisionServices, TranslationalOffsetOfOtherLayoutsAndSizes) {
    // A text image shifted by 10 pixels to the right, in RGBA against grey.
    const ZembImage text = renderText({"HELLO"}, 320, 120, 60);
    ZembImage shifted = text;
    for (int y = 0; y < text.height; ++y) {
        for (int x = 0; x < text.width; ++x)
            shifted.pixels[static_cast<std::size_t>(y * text.width + x)] =
                x >= 10 ? text.pixels[static_cast<std::size_t>(y * text.width + x - 10)] : 255;
    }
    EXPECT_EQ(ZembVisionServices::translationalOffset(text, toRGBA(shifted)), (ZembVector{10, 0}));
    EXPECT_EQ(ZembVisionServices::translationalOffset(shifted, text), (ZembVector{-10, 0}));

    // A crop: `to` is the part of the scene from (20, 15) on, so its content lies up and to the left.
    const ZembImage whole = scene(160, 120, 0, 0);
    // Sampling with the origin at (-20, -15) puts the whole scene's pixel (20, 15) at the crop's
    // corner. Content moves 20 left and 15 up, hence (-20, 15) with y counting upwards.
    const ZembImage crop = scene(120, 90, -20, -15);
    EXPECT_EQ(ZembVisionServices::translationalOffset(whole, crop), (ZembVector{-20, 15}));

    // Nothing to align gives a zero offset, not an error.
    ZembImage flat{120, 90, 1, std::vector<std::uint8_t>(120 * 90, 128)};
    EXPECT_EQ(ZembVisionServices::translationalOffset(flat, scene(120, 90, 5, 5)), (ZembVector{0, 0}));
    EXPECT_EQ(ZembVisionServices::translationalOffset(flat, flat), (ZembVector{0, 0}));
    // A single pixel is the smallest valid image and holds no detail to match.
    ZembImage tiny{1, 1, 1, {7}};
    EXPECT_EQ(ZembVisionServices::translationalOffset(tiny, tiny), (ZembVector{0, 0}));
}
