// Renders every glass component and every product palette into one PNG for people
// reviewing the look. Usage: QT_QPA_PLATFORM=offscreen ZembGlassGallery out.png

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractItemView>
#include <QMenu>
#include <QPainter>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <vector>

#include "ZembKit/core/Identity/ZembGlassTokenValues.hpp"
#include "ZembKit/core/Identity/ZembProductPalette.hpp"
#include "ZembKit/ui/ZembFlowLayout.hpp"
#include "ZembKit/ui/ZembGlassButton.hpp"
#include "ZembKit/ui/ZembGlassCard.hpp"
#include "ZembKit/ui/ZembGlassInputField.hpp"
#include "ZembKit/ui/ZembGlassShape.hpp"
#include "ZembKit/ui/ZembGlassStyle.hpp"
#include "ZembKit/ui/ZembGlassTokens.hpp"
#include "ZembKit/ui/ZembGroundBackground.hpp"
#include "ZembKit/ui/ZembPrimaryButton.hpp"
#include "ZembKit/ui/ZembQColor.hpp"
#include "ZembKit/ui/ZembSymbols.hpp"
#include "ZembKit/ui/ZembTextStyle.hpp"
#include "ZembKit/ui/ZembToastBanner.hpp"

namespace {

// Builds one tall page of widgets off screen and saves it as a PNG. main applies the glass style
// first, then captures the things that need a live window of their own (focused controls, an open
// menu, an open chooser list) as pixmaps. It then fills a ground widget with titled sections,
// using the small helpers and the swatch classes, and places the earlier captures among them as
// pictures. Layouts take ownership of the widgets added to them, so the helpers return bare
// pointers. The last steps size the page, let the press animation finish and render it into an
// image.
QLabel* label(const QString& text, ZembTextStyle::Role role, const QColor& colour) {
    auto* result = new QLabel(text);
    result->setFont(ZembTextStyle::font(role));
    QPalette palette = result->palette();
    palette.setColor(QPalette::WindowText, colour);
    result->setPalette(palette);
    return result;
}

// A palette swatch: its ground, its accent as a dot, its name.
class PaletteSwatch : public QWidget {
public:
    // The fixed size keeps the grid in main even, and the offsets in paintEvent are chosen for
    // these 150 by 92 pixels.
    explicit PaletteSwatch(ZembProductPalette palette) : palette_(palette) { setFixedSize(150, 92); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        // The ground painter fills a plain rectangle, so the clip is what gives the swatch its
        // rounded corners.
        painter.setClipPath(ZembGlassShape::roundedRect(bounds, 12));
        ZembGroundBackground::paint(painter, bounds, palette_);
        // Clipping ends before the border is drawn, otherwise the clip edge would cut into the
        // stroke along the same outline.
        painter.setClipping(false);
        ZembGlassShape::fillAndBorder(painter, bounds, 12, Qt::transparent, ZembGlassTokens::borderSubtle());
        painter.setBrush(zembQColor(palette_.accentColor()));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(12, 12, 18, 18));
        painter.setPen(ZembGlassTokens::textPrimary());
        painter.setFont(ZembTextStyle::font(ZembTextStyle::callout, QFont::Medium));
        // The name sits in the lower left corner: the text box runs from x 12 to 142 and ends at y
        // 82. The length is passed along with the pointer, so the raw value needs no terminating
        // zero.
        painter.drawText(bounds.adjusted(12, 0, -8, -10), Qt::AlignLeft | Qt::AlignBottom,
                         QString::fromUtf8(palette_.rawValue().data(), static_cast<int>(palette_.rawValue().size())));
    }

private:
    ZembProductPalette palette_;
};

// A token swatch: the colour over the ground, with its name.
class TokenSwatch : public QWidget {
public:
    // The 56 pixels of height hold a 30 pixel colour bar, a 4 pixel gap and a 20 pixel name line,
    // with 2 left over. main also counts on the width of 112 when it sizes the token section.
    TokenSwatch(QString name, QColor colour) : name_(std::move(name)), colour_(colour) { setFixedSize(112, 56); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A translucent token lets the page's ground show through here, because nothing opaque is
        // painted behind the bar.
        ZembGlassShape::fillAndBorder(painter, QRectF(0, 0, 112, 30), 8, colour_, ZembGlassTokens::borderSubtle());
        painter.setPen(ZembGlassTokens::textSecondary());
        painter.setFont(ZembTextStyle::font(ZembTextStyle::caption));
        painter.drawText(QRectF(0, 34, 112, 20), Qt::AlignLeft | Qt::AlignVCenter, name_);
    }

private:
    QString name_;
    QColor colour_;
};

// A grid of the kit's symbols in the signal colours.
class SymbolStrip : public QWidget {
public:
    // There are four cells of 44 pixels. Each symbol is 36 wide, so the last one starts at 132 and
    // ends at 168 of 176.
    SymbolStrip() { setFixedSize(4 * 44, 40); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QColor colours[] = {ZembGlassTokens::warning(), ZembGlassTokens::success(), ZembGlassTokens::danger(),
                                  ZembGlassTokens::textPrimary()};
        const char* names[] = {"exclamationmark.triangle.fill", "checkmark.circle.fill", "exclamationmark.triangle.fill",
                               "checkmark.circle.fill"};
        // The two arrays are read in step, so a new symbol needs an entry in both, a higher loop
        // limit and a wider fixed size.
        for (int index = 0; index < 4; ++index)
            ZembSymbols::draw(painter, names[index], QRectF(index * 44, 2, 36, 36), colours[index]);
    }
};

// Brings a pressed button to its final look before the page is rendered. It paints the button once
// into a throwaway image, then runs a local event loop until the animation reports that it has
// finished. The size is raised to at least 1 by 1 because a painter cannot work on an empty image.
void settle(ZembPrimaryButton& button) {
    QImage scratch(button.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    button.render(&scratch);  // painting starts the press animation
    // Without this test a button that starts no animation would hold the loop until the timeout,
    // since no finished signal would come.
    if (button.pressAnimation().state() != QAbstractAnimation::Running)
        return;
    QEventLoop loop;
    QObject::connect(&button.pressAnimation(), &QAbstractAnimation::finished, &loop, &QEventLoop::quit);
    // Upper bound of five seconds, so a stalled animation cannot hang the tool. With the loop as
    // context, the timer is dropped if the loop is destroyed first.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
}

// Lines widgets up from the left at their natural width. The box becomes their parent through the
// layout, so the caller must not delete them.
QWidget* row(const std::vector<QWidget*>& widgets, int spacing = 12) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets)
        layout->addWidget(widget, 0, Qt::AlignVCenter);
    // The trailing stretch takes the spare width, which would otherwise be shared out among the
    // widgets.
    layout->addStretch();
    return box;
}

QLabel* picture(const QPixmap& pixmap) {
    auto* result = new QLabel;
    result->setPixmap(pixmap);
    return result;
}

// The result has no parent. A caller either puts it into a layout or deletes it, as
// openChooserShot does.
QComboBox* chooser() {
    auto* result = new QComboBox;
    result->addItems({"DoH (POST)", "DoH (GET)", "DoT"});
    return result;
}

// A menu as it opens: entries, a checked one, a disabled one, a separator, a submenu.
QPixmap openMenuShot() {
    // A local menu is enough because the returned pixmap is a copy of what was drawn and does not
    // depend on the menu.
    QMenu menu;
    menu.addAction("Flush Cache")->setShortcut(QKeySequence("Ctrl+K"));
    QAction* debug = menu.addAction("Debug Log");
    debug->setCheckable(true);
    debug->setChecked(true);
    menu.addSeparator();
    menu.addMenu("Recent Names")->addAction("example.com");
    menu.addAction("Quit ZembDNS")->setEnabled(false);
    // popup returns at once, where exec would block until someone closed the menu. The event pass
    // after it lets the menu show and lay itself out.
    menu.popup(QPoint(0, 0));
    QCoreApplication::processEvents();
    // Highlights the first entry as if the pointer were on it. A second event pass follows so the
    // grab includes the highlight.
    menu.setActiveAction(menu.actions().front());
    QCoreApplication::processEvents();
    QPixmap shot = menu.grab();
    menu.hide();
    return shot;
}

// A chooser's open list, the second entry under the pointer's highlight.
QPixmap openChooserShot() {
    QComboBox* box = chooser();
    // No layout manages this box, so it gets its preferred size by hand before the list opens from
    // it.
    box->resize(box->sizeHint());
    box->show();
    box->showPopup();
    QCoreApplication::processEvents();
    // Row 1 is the second entry, \"DoH (GET)\". It is set after the popup opens, so it replaces
    // the row highlighted on opening.
    box->view()->setCurrentIndex(box->model()->index(1, 0));
    QCoreApplication::processEvents();
    // The open list lives in a popup window of its own, so grabbing the box would show the closed
    // control only.
    QPixmap shot = box->view()->window()->grab();
    box->hidePopup();
    delete box;
    return shot;
}

// Each control with the keyboard focus, taken from a window of its own (one focus at a time).
std::vector<QPixmap> focusedShots(ZembProductPalette palette) {
    // The window is local and owns the controls through its layout. They are destroyed on return,
    // and the pixmaps are what survives.
    ZembGroundBackground window(palette);
    auto* layout = new QHBoxLayout(&window);
    auto* field = new QLineEdit("example.com");
    field->setMinimumWidth(150);
    auto* glassField = new QLineEdit("https://dns.example/dns-query");
    zembGlassInputField(glassField, 8, 10, 7);
    auto* box = new QCheckBox("Bypass Cache");
    box->setChecked(true);
    glassField->setMinimumWidth(260);
    // The order here is the order of the pictures in the Keyboard focus section.
    const std::vector<QWidget*> controls = {field,    glassField, chooser(), box, new ZembGlassButton("Copy"),
                                            new ZembPrimaryButton("Send feedback")};
    for (QWidget* control : controls)
        layout->addWidget(control);
    window.show();
    window.activateWindow();
    QDeadlineTimer deadline(5000);
    // A widget gets the keyboard focus only while its window is active, and activation arrives as
    // an event. After five seconds the code goes on regardless, so a platform that never activates
    // windows does not block the run.
    while (QApplication::activeWindow() != &window && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    std::vector<QPixmap> shots;
    for (QWidget* control : controls) {
        control->setFocus(Qt::OtherFocusReason);
        QDeadlineTimer focusDeadline(5000);
        // Waits in the same bounded way for the focus to reach this control before it is drawn.
        while (!control->hasFocus() && !focusDeadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // The control alone, without the window colour a grab puts behind it.
        const qreal ratio = control->devicePixelRatioF();
        // The pixmap is sized in device pixels. At a ratio of 2, a 150 by 30 control gets 300 by
        // 60 pixels, and setting the ratio makes it display at 150 by 30 again.
        QPixmap shot(control->size() * ratio);
        shot.setDevicePixelRatio(ratio);
        // A new pixmap has undefined content, and the areas the control leaves unpainted must stay
        // clear so the page's ground shows there.
        shot.fill(Qt::transparent);
        // Passing DrawChildren alone leaves out DrawWindowBackground, which the default flags
        // would include.
        control->render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
        shots.push_back(shot);
    }
    return shots;
}

// Puts a heading above the content and becomes the parent of both, so a section can be handed to
// the page as one widget.
QWidget* section(const QString& title, QWidget* content) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(label(title, ZembTextStyle::headline, ZembGlassTokens::textSecondary()));
    layout->addWidget(content);
    return box;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The count is checked after QApplication is built, because its constructor removes the
    // options Qt handles itself, such as -platform, from argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }

    const ZembProductPalette product = ZembProductPalette::deepCobalt;
    // Applied before any widget exists, so the captures below and the page itself are made under
    // the same style.
    ZembGlassStyle::apply(product);
    // The captures come before the page is built, since each opens and closes its own window or
    // popup.
    const std::vector<QPixmap> focused = focusedShots(product);
    const QPixmap menuShot = openMenuShot();
    const QPixmap chooserShot = openChooserShot();

    ZembGroundBackground ground(product);
    auto* page = new QVBoxLayout(&ground);
    page->setContentsMargins(32, 28, 32, 32);
    page->setSpacing(22);
    page->addWidget(label("ZembKit glass", ZembTextStyle::largeTitle, ZembGlassTokens::textPrimary()));

    // Palettes.
    auto* palettes = new QWidget;
    auto* paletteGrid = new QGridLayout(palettes);
    paletteGrid->setContentsMargins(0, 0, 0, 0);
    paletteGrid->setSpacing(10);
    int index = 0;
    for (ZembProductPalette palette : ZembProductPalette::allCases()) {
        // Fills rows of five from left to right: the seventh palette has index 6 and lands in row
        // 1, column 1.
        paletteGrid->addWidget(new PaletteSwatch(palette), index / 5, index % 5);
        ++index;
    }
    page->addWidget(section("Product palettes", palettes));

    // Tokens.
    auto* tokens = new QWidget;
    auto* tokenFlow = new ZembFlowLayout(10, 6, tokens);
    // Pairs each name with the accessor itself, not a colour. The accessor is called in the loop
    // below when its swatch is made.
    const std::pair<const char*, const QColor& (*)()> tokenList[] = {
        {"surface1", ZembGlassTokens::surface1},         {"surface2", ZembGlassTokens::surface2},
        {"surface3", ZembGlassTokens::surface3},         {"borderSubtle", ZembGlassTokens::borderSubtle},
        {"borderStrong", ZembGlassTokens::borderStrong}, {"textPrimary", ZembGlassTokens::textPrimary},
        {"textSecondary", ZembGlassTokens::textSecondary}, {"textMuted", ZembGlassTokens::textMuted},
        {"success", ZembGlassTokens::success},           {"warning", ZembGlassTokens::warning},
        {"danger", ZembGlassTokens::danger},             {"accentViolet", ZembGlassTokens::accentViolet},
        {"accentCyan", ZembGlassTokens::accentCyan},
    };
    for (auto [name, token] : tokenList)
        tokenFlow->addWidget(new TokenSwatch(name, token()));
    // The height of a wrapping layout depends on its width, so the width is fixed first and the
    // height asked for it. 122 is a tile's 112 plus the 10 given to the layout, so 610 holds five
    // tiles across and the thirteen tokens take three rows.
    tokens->setFixedSize(5 * 122, tokenFlow->heightForWidth(5 * 122));
    page->addWidget(section("Tokens", tokens));

    // Buttons, at rest and pressed.
    auto* buttons = new QWidget;
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(12);
    auto* primary = new ZembPrimaryButton("Send feedback");
    auto* primaryPressed = new ZembPrimaryButton("Pressed");
    // Holds the pressed look without a mouse. settle later waits for this button's animation.
    primaryPressed->setDown(true);
    buttonRow->addWidget(primary);
    buttonRow->addWidget(primaryPressed);
    buttonRow->addWidget(new ZembGlassButton("Copy", false));
    buttonRow->addWidget(new ZembGlassButton("Active", true));
    auto* glassPressed = new ZembGlassButton("Pressed", false);
    glassPressed->setDown(true);
    buttonRow->addWidget(glassPressed);
    buttonRow->addStretch();
    page->addWidget(section("Buttons", buttons));

    // A flow of glass buttons that wraps.
    auto* chips = new QWidget;
    auto* chipFlow = new ZembFlowLayout(8, 8, chips);
    // The test on the first letter passes true for \"Malware & Phishing\" alone, so one chip
    // differs from the rest.
    for (const char* word : {"Ads & Ad Networks", "Trackers & Analytics", "OS & App Telemetry", "Social Trackers",
                             "Malware & Phishing", "Crypto Miners"})
        chipFlow->addWidget(new ZembGlassButton(word, std::string_view(word).starts_with("M")));
    // 420 is narrower than the six chips in one line, which forces the wrap this section is meant
    // to show.
    chips->setFixedSize(420, chipFlow->heightForWidth(420));
    page->addWidget(section("Flow layout (420 points wide)", chips));

    // A card with a field inside.
    auto* cardContent = new QWidget;
    auto* cardLayout = new QVBoxLayout(cardContent);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(8);
    cardLayout->addWidget(label("Upstream", ZembTextStyle::headline, ZembGlassTokens::textPrimary()));
    cardLayout->addWidget(label("Encrypted DNS over HTTPS", ZembTextStyle::callout, ZembGlassTokens::textSecondary()));
    auto* field = new QLineEdit("https://dns.example/dns-query");
    zembGlassInputField(field, 8, 10, 7);
    cardLayout->addWidget(field);
    auto* empty = new QLineEdit;
    empty->setPlaceholderText("Custom host");
    zembGlassInputField(empty, 8, 10, 7);
    cardLayout->addWidget(empty);
    cardLayout->addWidget(label("Caption in textMuted", ZembTextStyle::caption, ZembGlassTokens::textMuted()));
    auto* card = new ZembGlassCard(16, 14, cardContent);
    card->setFixedWidth(420);
    page->addWidget(section("Card and input fields", card));

    // Stock controls under the glass style.
    auto* unchecked = new QCheckBox("Bypass Cache");
    auto* checked = new QCheckBox("Block");
    checked->setChecked(true);
    auto* radio = new QRadioButton("DoT");
    radio->setChecked(true);
    auto* disabled = new QCheckBox("Disabled");
    disabled->setEnabled(false);
    auto* bar = new QScrollBar(Qt::Vertical);
    bar->setRange(0, 100);
    // With a range of 0 to 100, Qt's usual formula gives the handle 30 / (100 + 30), about 23
    // percent of the groove. The value 40 keeps it away from both ends.
    bar->setPageStep(30);
    bar->setValue(40);
    bar->setFixedHeight(84);
    auto* filter = new QLineEdit;
    filter->setPlaceholderText("Filter domains");
    auto* controls = new QWidget;
    auto* controlColumns = new QHBoxLayout(controls);
    controlColumns->setContentsMargins(0, 0, 0, 0);
    controlColumns->setSpacing(16);
    // This layout starts without a parent. addLayout below adopts it, and its widgets then become
    // children of controls.
    auto* leftColumn = new QVBoxLayout;
    leftColumn->addWidget(filter);
    leftColumn->addWidget(chooser());
    leftColumn->addWidget(row({unchecked, checked, radio, disabled}));
    controlColumns->addLayout(leftColumn);
    controlColumns->addWidget(bar);
    controlColumns->addWidget(picture(menuShot), 0, Qt::AlignTop);
    controlColumns->addWidget(picture(chooserShot), 0, Qt::AlignTop);
    controlColumns->addStretch();
    page->addWidget(
        section("Controls (the glass style): field, chooser, boxes, scroll bar, menu, open chooser", controls));

    std::vector<QWidget*> rings;
    for (const QPixmap& shot : focused)
        rings.push_back(picture(shot));
    page->addWidget(section("Keyboard focus", row(rings)));

    // Toasts and symbols.
    auto* toasts = new QWidget;
    auto* toastRow = new QHBoxLayout(toasts);
    toastRow->setContentsMargins(0, 0, 0, 14);
    toastRow->setSpacing(16);
    toastRow->addWidget(new ZembToastBanner("Upload failed", true));
    toastRow->addWidget(new ZembToastBanner("Feedback sent", false));
    toastRow->addWidget(new SymbolStrip);
    toastRow->addStretch();
    page->addWidget(section("Toasts and symbols", toasts));
    page->addStretch();

    // Takes the preferred size but at least 840 in width. The 0 leaves the height as the layout
    // asks for it.
    ground.resize(ground.sizeHint().expandedTo(QSize(840, 0)));
    // The page is never shown, so its layout is run by hand here before anything is painted from
    // it.
    ground.layout()->activate();
    // Must come before the final render, which would otherwise catch the button partway through
    // its press animation.
    settle(*primaryPressed);

    QImage image(ground.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before the page is drawn over it.
    image.fill(Qt::transparent);
    ground.render(&image);
    // Naming the format makes the output a PNG whatever extension the path has. A failed save
    // gives exit code 1, a wrong argument count gives 2.
    if (!image.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
