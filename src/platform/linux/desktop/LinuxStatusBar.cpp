#include "platform/linux/desktop/LinuxStatusBar.h"

#include "platform/DesktopConventions.h"
#include "platform/VirtualKeys.h"
#include "platform/linux/qt/QtScreens.h"
#include "ui/AppArtwork.h"
#include "ui/SymbolCatalogue.h"

#include <QAction>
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

namespace lq {
namespace {

// Tray icons are small: the picture is drawn at twice the 22-point icon size and scaled by the tray.
constexpr double kPointPixels = 2.0;
// A fade shows about thirty pictures a second; more would only cost the tray host redraws.
constexpr Duration kFadeFrame{1.0 / 30.0};

QColor templateColor(const std::optional<TintColor>& tint)
{
    if (tint) return QColor::fromRgbF(float(tint->red), float(tint->green), float(tint->blue), float(tint->alpha));
    return QGuiApplication::palette().color(QPalette::WindowText);
}

// A template picture keeps only its shape (alpha); the colour comes from the tint or the palette.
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

void fillStatusMenu(QMenu& menu, const std::vector<StatusBarMenuItem>& items)
{
    menu.clear();
    qDeleteAll(menu.findChildren<QShortcut*>(QString(), Qt::FindDirectChildrenOnly));
    for (const StatusBarMenuItem& item : items) {
        if (item.isSeparator) {
            menu.addSeparator();
            continue;
        }
        const QString label = statusMenuShortcutLabel(item.key, item.keyModifiers);
        // Text after a tab is the menu's shortcut column: it shows the label, not Qt's own name.
        QAction* action = menu.addAction(label.isEmpty() ? item.title : item.title + QLatin1Char('\t') + label);
        if (!item.symbol.isEmpty()) {
            action->setIcon(symbolIcon(item.symbol));
            action->setIconVisibleInMenu(true);
        }
        const QString shortcut = statusMenuShortcutText(item.key, item.keyModifiers);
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

LinuxStatusItem::LinuxStatusItem(Scheduler& scheduler, QString assetDirectory)
    : scheduler_(scheduler), assetDirectory_(std::move(assetDirectory)), menu_(std::make_unique<QMenu>()),
      tray_(std::make_unique<QSystemTrayIcon>()), picture_(blank()), shown_(blank())
{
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
    tray_->setVisible(visible);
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
    fillStatusMenu(*menu_, items);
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
    shown_ = colored(picture_, templateColor(tint_));
    tray_->setIcon(QIcon(QPixmap::fromImage(shown_)));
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
    painter.drawImage(0, 0, colored(picture_, templateColor(tint_)));
    painter.end();
    shown_ = frame;
    tray_->setIcon(QIcon(QPixmap::fromImage(shown_)));
}

LinuxStatusBar::LinuxStatusBar(Scheduler& scheduler, QString assetDirectory, std::function<bool()> trayAvailable)
    : scheduler_(scheduler), assetDirectory_(std::move(assetDirectory)), trayAvailable_(std::move(trayAvailable))
{
    if (!trayAvailable_) trayAvailable_ = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
}

Availability LinuxStatusBar::availability() const
{
    if (trayAvailable_()) return Availability::here();
    return Availability::missing(QStringLiteral("This desktop shows no system tray: the status icon and its menu are left out."));
}

std::unique_ptr<StatusItem> LinuxStatusBar::createItem()
{
    if (!availability()) return nullptr;
    return std::make_unique<LinuxStatusItem>(scheduler_, assetDirectory_);
}

} // namespace lq
