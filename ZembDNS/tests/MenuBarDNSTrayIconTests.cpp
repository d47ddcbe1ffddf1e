// The tray icon: the state's symbol in the state's colour fills the square at every size a
// tray asks for; the title and the count stay out of it (they are in the tooltip).
#include <gtest/gtest.h>

#include <QImage>

#include "ZembDNS/App/MenuBarDNSController.hpp"
#include "ZembDNS/App/MenuBarDNSStatusPresenter.hpp"
#include "ZembDNS/tests/support/StudioTestApp.hpp"

namespace {

using namespace MenuBarDNSStatusPresenter;

// The box of the pixels drawn in about the state's colour.
QRect colouredBox(const QImage& image, const QColor& colour) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alphaF() > 0.5 && std::abs(pixel.hueF() - colour.hueF()) < 0.05)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

}  // namespace

TEST(MenuBarDNSTrayIcon, TheStatesSymbolFillsASquareIconWithoutItsTitle) {
    studioApplication();
    struct Case {
        const char* name;
        Input input;
    };
    const Case cases[] = {
        {"on", {true, true, 0, 5354, "Quad9", ZembLanguage::en}},
        {"six-digit count", {true, true, 200002, 5354, "Quad9", ZembLanguage::en}},
        {"paused", {false, true, 0, 5354, "Quad9", ZembLanguage::en}},
        {"listener down", {true, false, 0, 5354, "Quad9", ZembLanguage::en}},
    };
    for (const Case& test : cases) {
        const Look shown = look(test.input);
        const QColor colour = QColor::fromRgbF(shown.colour[0], shown.colour[1], shown.colour[2]);
        for (const int side : {16, 22, 24}) {
            SCOPED_TRACE(std::string(test.name) + " at " + std::to_string(side));
            const QImage icon = MenuBarDNSController::renderIcon(shown, side);
            EXPECT_EQ(icon.size(), QSize(side, side));
            const QRect box = colouredBox(icon, colour);
            EXPECT_GE(box.height(), side * 3 / 4) << "the symbol fills the icon";
            EXPECT_GE(box.width(), side / 2);
            // The title (" ON", " OFF" or the count) changes nothing in the picture.
            Look untitled = shown;
            untitled.title.clear();
            EXPECT_EQ(icon, MenuBarDNSController::renderIcon(untitled, side));
        }
    }
}
