#pragma once
// The application's ordinary titled windows (the settings window): a title bar with a close
// button only, a fixed content size, hosted views. Closing hides the window and keeps it, with
// its views, for the next showing; onWillClose is told first. While the window is hidden its views
// are not on screen: the content's disappear handlers run when it closes and its appear handlers
// when it is shown again.
//
// Main thread only. The owner keeps the window; dropping it closes it for good.

#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>

namespace lq::ui {
class View;
class ViewHost;
} // namespace lq::ui

namespace lq {

class TitledWindow {
public:
    TitledWindow(const TitledWindow&) = delete;
    TitledWindow& operator=(const TitledWindow&) = delete;
    virtual ~TitledWindow() = default;

    /// The hosted views (environment, scheduler, input).
    virtual ui::ViewHost& content() = 0;
    virtual QString title() const = 0;
    /// The fixed size of the content area, in points.
    virtual QSizeF contentSize() const = 0;
    /// Places the window in the middle of the screen it is on (a little above centre).
    virtual void center() = 0;
    /// Shows it in front of the other windows and gives it the keyboard focus.
    virtual void makeKeyAndOrderFront() = 0;
    /// Closes it as the close button does: onWillClose, then hidden.
    virtual void close() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isKey() const = 0;

    /// Told each time the window is about to close (by the user or by close()).
    std::function<void()> onWillClose;

protected:
    TitledWindow() = default;
};

class TitledWindows {
public:
    TitledWindows(const TitledWindows&) = delete;
    TitledWindows& operator=(const TitledWindows&) = delete;
    virtual ~TitledWindows() = default;

    /// A new window, not shown, titled `title`, whose content (of `contentSize`, not resizable)
    /// is the view `root` builds.
    virtual std::unique_ptr<TitledWindow> createWindow(const QString& title, QSizeF contentSize,
                                                       std::function<ui::View()> root) = 0;

protected:
    TitledWindows() = default;
};

} // namespace lq
