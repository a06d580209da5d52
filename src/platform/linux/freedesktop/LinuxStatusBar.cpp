#include "platform/linux/freedesktop/LinuxStatusBar.h"

#include "platform/DesktopConventions.h"
#include "platform/VirtualKeys.h"
#include "platform/linux/common/QtScreens.h"
#include "ui/AppArtwork.h"
#include "ui/SymbolCatalogue.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QShortcut>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>

namespace lq {
namespace {

// Tray icons are small: the picture is drawn at twice the 22-point icon size and scaled by the tray.
constexpr double kPointPixels = 2.0;
// A fade shows about thirty pictures a second; more would only cost the tray host redraws.
constexpr Duration kFadeFrame{1.0 / 30.0};

QColor mixed(const QColor& from, const QColor& to, double amount)
{
    auto mix = [amount](float a, float b) { return float(a + (b - a) * amount); };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()), mix(from.blueF(), to.blueF()),
                            from.alphaF());
}

// The tray's colour as the pixels around our icon show it: the median of a thin ring just
// outside the icon's place (neighbouring icons are a minority of it). One pixel wide: a tray
// barely taller than its icons leaves no more, and a wider ring read the desktop beyond the
// tray's edge. None where the tray tells no place (a StatusNotifier host draws the icon itself)
// or nothing can be read.
std::optional<QColor> sampledAround(const QRect& iconArea)
{
    QScreen* screen = iconArea.isEmpty() ? nullptr : QGuiApplication::screenAt(iconArea.center());
    if (!screen) return std::nullopt;
    constexpr int ring = 1;
    const QRect outer = iconArea.adjusted(-ring, -ring, ring, ring).intersected(screen->geometry());
    const QImage picture = screen->grabWindow(0, outer.x() - screen->geometry().x(), outer.y() - screen->geometry().y(),
                                              outer.width(), outer.height())
                               .toImage();
    if (picture.isNull()) return std::nullopt;
    std::vector<QRgb> pixels;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (!iconArea.contains(outer.topLeft() + QPoint(x, y))) pixels.push_back(picture.pixel(x, y));
    if (pixels.empty()) return std::nullopt;
    auto byLuminance = [](QRgb a, QRgb b) { return qGray(a) < qGray(b); };
    std::nth_element(pixels.begin(), pixels.begin() + qsizetype(pixels.size() / 2), pixels.end(), byLuminance);
    return QColor(pixels[pixels.size() / 2]);
}

// A template picture keeps only its shape (alpha); the colour is the glyph's for this tray.
QImage colored(const QImage& picture, const QColor& color)
{
    QImage result = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    return result;
}

QImage blank()
{
    QImage image(LinuxStatusItem::kIconPixels, LinuxStatusItem::kIconPixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QIcon symbolIcon(const QString& symbol)
{
    const ui::SymbolDesign* design = ui::SymbolCatalogue::design(symbol);
    if (!design) return {};
    const double size = 16 * kPointPixels;
    const double unit = size / ui::SymbolCatalogue::kGridHeight;
    auto outline = ui::SymbolCatalogue::outline(symbol, unit, size * ui::SymbolCatalogue::strokeFraction(ui::FontWeight::regular));
    QImage image(int(std::ceil(design->width * unit)), int(size), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(outline->whole, QGuiApplication::palette().color(QPalette::WindowText));
    painter.end();
    image.setDevicePixelRatio(kPointPixels);
    return QIcon(QPixmap::fromImage(image));
}

// Carbon mask bits of a key equivalent, and the modifiers a Linux menu shows for them.
struct ModifierName {
    std::uint32_t carbon;
    Qt::KeyboardModifier qt;
};
constexpr ModifierName kModifierNames[] = {
    {ModifierMask::control, Qt::ControlModifier},
    {ModifierMask::option, Qt::AltModifier},
    {ModifierMask::shift, Qt::ShiftModifier},
    {ModifierMask::command, Qt::MetaModifier}, // Command is Super, as in the global grabs
};

} // namespace

double relativeLuminance(const QColor& color)
{
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const QColor rgb = color.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

QColor trayGlyphColor(const std::optional<TintColor>& tint, const QColor& background)
{
    const double ground = relativeLuminance(background);
    const QColor white(Qt::white);
    const QColor nearBlack(0x1e, 0x1e, 0x1e);
    // Towards whichever end leaves the more room: white on dark trays, black on light ones.
    const bool lighten = 1.0 - ground >= ground - relativeLuminance(nearBlack);
    const QColor end = lighten ? white : nearBlack;
    if (!tint) return end;
    const QColor start = QColor::fromRgbF(float(tint->red), float(tint->green), float(tint->blue), float(tint->alpha));
    auto standsOut = [&](const QColor& c) { return std::abs(relativeLuminance(c) - ground) >= kTrayContrast; };
    if (standsOut(start)) return start;
    // The least change that stands out keeps the most of the tint's colour.
    double low = 0, high = 1;
    for (int step = 0; step < 12; ++step) {
        const double middle = (low + high) / 2;
        (standsOut(mixed(start, end, middle)) ? high : low) = middle;
    }
    return mixed(start, end, high);
}

QString statusMenuShortcutText(const QString& key, std::uint32_t carbonModifiers)
{
    if (key.isEmpty()) return {};
    const QKeySequence base(key.size() == 1 ? key.toUpper() : key);
    if (base.isEmpty()) return {};
    int modifiers = 0;
    for (const auto& m : kModifierNames)
        if (carbonModifiers & m.carbon) modifiers |= m.qt;
    return QKeySequence(QKeyCombination(Qt::KeyboardModifiers(modifiers), base[0].key()))
        .toString(QKeySequence::PortableText);
}

QString statusMenuShortcutLabel(const QString& key, std::uint32_t carbonModifiers)
{
    // Qt would print Meta, and in its own order; the key caps, notices and --help say Super, in
    // the order Ctrl, Alt, Shift, Super.
    QString name = statusMenuShortcutText(key, 0);
    if (name.isEmpty()) return {};
    if (name == QLatin1String("Return")) name = QStringLiteral("Enter");
    else if (name == QLatin1String("Del")) name = QStringLiteral("Delete");
    const DesktopConventions names = DesktopConventions::linuxDesktop();
    QString label;
    if (carbonModifiers & ModifierMask::control) label += names.control;
    if (carbonModifiers & ModifierMask::option) label += names.option;
    if (carbonModifiers & ModifierMask::shift) label += names.shift;
    if (carbonModifiers & ModifierMask::command) label += names.command;
    return label + name;
}

void fillStatusMenu(QMenu& menu, const std::vector<StatusBarMenuItem>& items, bool keysWork)
{
    menu.clear();
    qDeleteAll(menu.findChildren<QShortcut*>(QString(), Qt::FindDirectChildrenOnly));
    for (const StatusBarMenuItem& item : items) {
        if (item.isSeparator) {
            menu.addSeparator();
            continue;
        }
        const QString label = keysWork ? statusMenuShortcutLabel(item.key, item.keyModifiers) : QString();
        // Text after a tab is the menu's shortcut column: it shows the label, not Qt's own name.
        QAction* action = menu.addAction(label.isEmpty() ? item.title : item.title + QLatin1Char('\t') + label);
        if (!item.symbol.isEmpty()) {
            action->setIcon(symbolIcon(item.symbol));
            action->setIconVisibleInMenu(true);
        }
        const QString shortcut = keysWork ? statusMenuShortcutText(item.key, item.keyModifiers) : QString();
        if (!shortcut.isEmpty()) {
            // The action keeps its combination, but Qt never matches one of a menu that sits in no
            // menu bar: a shortcut of the open menu's own window chooses the entry. Outside the menu
            // the global grabs take the shortcuts.
            action->setShortcut(QKeySequence(shortcut, QKeySequence::PortableText));
            action->setShortcutContext(Qt::WidgetShortcut);
            auto* key = new QShortcut(action->shortcut(), &menu);
            key->setContext(Qt::WindowShortcut);
            QObject::connect(key, &QShortcut::activated, action, [action, &menu] {
                if (!action->isEnabled()) return;
                menu.hide();
                action->trigger();
            });
        }
        action->setEnabled(item.enabled);
        if (item.validate) {
            // Validated as the menu opens; the connection goes with the action at the next fill.
            QObject::connect(&menu, &QMenu::aboutToShow, action,
                             [action, validate = item.validate] { action->setEnabled(validate()); });
        }
        if (item.action) QObject::connect(action, &QAction::triggered, action, [run = item.action] { run(); });
    }
}

namespace {
// Calls back when the desktop's colours change: the application's palette follows the desktop's
// theme, and every widget (our menu among them) is told.
class ThemeWatch final : public QObject {
public:
    ThemeWatch(QWidget& widget, std::function<void()> changed) : changed_(std::move(changed))
    {
        widget.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) changed_();
        return false;
    }

private:
    std::function<void()> changed_;
};

// A tray places our icon a moment after it is shown; then the pixels around it can be read.
constexpr Duration kTraySettle{1.0};
} // namespace

LinuxStatusItem::LinuxStatusItem(Scheduler& scheduler, QString assetDirectory, TrayFacts facts)
    : scheduler_(scheduler), assetDirectory_(std::move(assetDirectory)), facts_(std::move(facts)),
      menu_(std::make_unique<QMenu>()), tray_(std::make_unique<QSystemTrayIcon>()), picture_(blank()), shown_(blank())
{
    themeWatch_ = std::make_unique<ThemeWatch>(*menu_, [this] { recolour(); });
    tray_->setContextMenu(menu_.get());
    QObject::connect(menu_.get(), &QMenu::aboutToShow, menu_.get(), [this] {
        if (menuObserver_) menuObserver_(true);
    });
    QObject::connect(menu_.get(), &QMenu::aboutToHide, menu_.get(), [this] {
        if (menuObserver_) menuObserver_(false);
    });
    // A left click opens the menu too, as the item's only use is its menu.
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, tray_.get(), [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) menu_->popup(QCursor::pos());
    });
}

LinuxStatusItem::~LinuxStatusItem()
{
    tray_->hide();
    tray_->setContextMenu(nullptr);
}

void LinuxStatusItem::setVisible(bool visible)
{
    wantsVisible_ = visible;
    if (!visible) {
        tray_->setVisible(false);
        return;
    }
    if (!hasPicture_) return;
    tray_->setVisible(true);
    settleTimer_ = scheduler_.after(kTraySettle, [this] { recolour(); });
}

QColor LinuxStatusItem::trayBackground() const
{
    if (facts_.background)
        if (std::optional<QColor> told = facts_.background()) return *told;
    if (tray_->isVisible())
        if (std::optional<QColor> seen = sampledAround(tray_->geometry())) return *seen;
    return QGuiApplication::palette().color(QPalette::Window);
}

QColor LinuxStatusItem::glyphColor() const
{
    return trayGlyphColor(tint_, trayBackground());
}

void LinuxStatusItem::recolour()
{
    if (fadeTimer_.isActive() || !hasPicture_) return; // the fade's last step colours it
    applyPicture();
}

bool LinuxStatusItem::setAssetImage(const QString& name)
{
    // A PNG in the asset directory wins; otherwise the application's own artwork.
    const QString path = assetDirectory_.isEmpty() ? QString() : QDir(assetDirectory_).filePath(name + QStringLiteral(".png"));
    QImage image = path.isEmpty() || !QFileInfo::exists(path) ? QImage() : QImage(path);
    if (image.isNull()) {
        const std::optional<QImage> drawn = ui::AppArtwork::statusItemImage(name, kIconPixels);
        if (!drawn) return false;
        image = *drawn;
    }
    showImage(image.scaled(kIconPixels, kIconPixels, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return true;
}

bool LinuxStatusItem::setSymbolImage(const QString& symbol, const QString& description, double pointSize)
{
    const ui::SymbolDesign* design = ui::SymbolCatalogue::design(symbol);
    if (!design) return false;
    const double size = pointSize * kPointPixels;
    const double unit = size / ui::SymbolCatalogue::kGridHeight;
    auto outline = ui::SymbolCatalogue::outline(symbol, unit, size * ui::SymbolCatalogue::strokeFraction(ui::FontWeight::medium));
    QImage image = blank();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = outline->whole.boundingRect();
    painter.translate(QPointF(kIconPixels, kIconPixels) / 2 - bounds.center());
    painter.fillPath(outline->whole, Qt::black);
    painter.end();
    if (tray_->toolTip().isEmpty()) tray_->setToolTip(description);
    showImage(image);
    return true;
}

void LinuxStatusItem::setTitle(const QString& title)
{
    // A tray shows pictures only: the title is lettered into one.
    QImage image = blank();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font = QGuiApplication::font();
    font.setPixelSize(kIconPixels / 2);
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(image.rect(), Qt::AlignCenter, title);
    painter.end();
    showImage(image);
}

void LinuxStatusItem::setTint(const std::optional<TintColor>& tint)
{
    tint_ = tint;
    fadeTimer_ = TimerHandle();
    applyPicture();
}

void LinuxStatusItem::setToolTip(const QString& toolTip)
{
    tray_->setToolTip(toolTip);
}

void LinuxStatusItem::fadeNextImageChange(Duration duration)
{
    pendingFade_ = duration;
}

std::optional<QRectF> LinuxStatusItem::buttonFrame() const
{
    const QRect geometry = tray_->geometry();
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (geometry.isEmpty() || !primary) return std::nullopt;
    return QtScreens::toAppKit(geometry, primary->geometry().height());
}

void LinuxStatusItem::setMenu(std::vector<StatusBarMenuItem> items)
{
    fillStatusMenu(*menu_, items, !facts_.menuTakesKeys || facts_.menuTakesKeys());
}

void LinuxStatusItem::setMenuVisibilityObserver(std::function<void(bool)> observer)
{
    menuObserver_ = std::move(observer);
}

void LinuxStatusItem::showImage(QImage image)
{
    picture_ = std::move(image);
    if (pendingFade_ && pendingFade_->count() > 0) {
        fadeFrom_ = shown_;
        fadeLength_ = *pendingFade_;
        fadeStart_ = scheduler_.clock().now();
        pendingFade_.reset();
        fadeStep();
        fadeTimer_ = scheduler_.every(kFadeFrame, [this] { fadeStep(); });
        return;
    }
    pendingFade_.reset();
    fadeTimer_ = TimerHandle();
    applyPicture();
}

void LinuxStatusItem::applyPicture()
{
    shown_ = colored(picture_, glyphColor());
    tray_->setIcon(QIcon(QPixmap::fromImage(shown_)));
    hasPicture_ = true;
    if (wantsVisible_ && !tray_->isVisible()) setVisible(true);
}

void LinuxStatusItem::fadeStep()
{
    const double progress = std::clamp((scheduler_.clock().now() - fadeStart_) / fadeLength_, 0.0, 1.0);
    if (progress >= 1.0) {
        fadeTimer_ = TimerHandle();
        applyPicture();
        return;
    }
    // Ease in and out, as the platform's fade transition does.
    const double eased = progress * progress * (3 - 2 * progress);
    QImage frame = blank();
    QPainter painter(&frame);
    painter.setOpacity(1 - eased);
    painter.drawImage(0, 0, fadeFrom_);
    painter.setOpacity(eased);
    painter.drawImage(0, 0, colored(picture_, glyphColor()));
    painter.end();
    shown_ = frame;
    tray_->setIcon(QIcon(QPixmap::fromImage(shown_)));
    hasPicture_ = true;
    if (wantsVisible_ && !tray_->isVisible()) setVisible(true);
}

LinuxStatusBar::LinuxStatusBar(Scheduler& scheduler, QString assetDirectory, std::function<bool()> trayAvailable,
                               TrayFacts facts)
    : scheduler_(scheduler), assetDirectory_(std::move(assetDirectory)), trayAvailable_(std::move(trayAvailable)),
      facts_(std::move(facts))
{
    if (!trayAvailable_) trayAvailable_ = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    // Qt hands the tray to a StatusNotifier host when one watches the session bus: that host
    // shows the menu itself and never gives us its keys.
    if (!facts_.menuTakesKeys)
        facts_.menuTakesKeys = [] {
            const QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
            return !bus || !bus->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")).value();
        };
}

Availability LinuxStatusBar::availability() const
{
    if (trayAvailable_()) return Availability::here();
    return Availability::missing(QStringLiteral("This desktop shows no system tray: the status icon and its menu are left out."));
}

std::unique_ptr<StatusItem> LinuxStatusBar::createItem()
{
    if (!availability()) return nullptr;
    return std::make_unique<LinuxStatusItem>(scheduler_, assetDirectory_, facts_);
}

} // namespace lq
