#pragma once
// The simulated general pasteboard. Applications of the sim write to it on Command+C and read it
// on Command+V; tests put contents on it and read them back.

#include "platform/Pasteboard.h"

#include <QSet>

#include <utility>
#include <vector>

namespace lq {

class SimDesktop;

class SimPasteboard final : public Pasteboard {
public:
    explicit SimPasteboard(SimDesktop& desktop);

    std::int64_t changeCount() const override;
    QStringList types() const override;
    std::optional<QByteArray> data(const QString& type) const override;
    std::optional<QString> string() const override;
    std::int64_t clearContents() override;
    bool setData(const QByteArray& data, const QString& type) override;
    bool setString(const QString& string) override;

    // --- Scripting --------------------------------------------------------------------------
    using Item = std::pair<QString, QByteArray>;
    /// Replaces the contents (as a copy by another application would: the change count grows).
    void setContents(const std::vector<Item>& items);
    std::vector<Item> contents() const;
    /// Data of `type` can no longer be read (a promise its owner cannot keep); it stays listed.
    void setUnreadable(const QString& type, bool unreadable = true);

private:
    SimDesktop& desktop_;
    std::int64_t changeCount_ = 1;
    std::vector<Item> items_;
    QSet<QString> unreadable_;
};

} // namespace lq
