#pragma once
// A text that only grows, as a streamed answer does, without ever copying all of itself in one
// append. A string that doubles its storage copies everything it holds into fresh pages at once:
// at 200,000 characters that is 400 kB and a hundred page faults in a single chunk's update,
// more than a frame's share of time. Here the larger storage is taken early and filled a little
// with every append (three units copied for each unit appended), so it holds the whole text
// when the current storage is full, and the switch copies nothing.

#include <QString>
#include <QStringView>

namespace lq {

class MarkdownGrowingText {
public:
    QStringView view() const { return text_; }
    qsizetype size() const { return text_.size(); }
    bool isEmpty() const { return text_.isEmpty(); }
    QChar operator[](qsizetype i) const { return text_[i]; }

    /// Replaces the text (a copy of `text`, or the string itself moved in).
    void assign(QString text);
    /// Appends `more`.
    void append(QStringView more);
    /// The units from `index` on, to write to until the next append: those of the last append
    /// and the one unit before them (a stand-in may fall there); earlier ones are copied on.
    QChar* writableFrom(qsizetype index);

private:
    /// Copies up to `count` more units of the text before `end` into the larger storage.
    void copyAhead(qsizetype count, qsizetype end);
    /// The units before the last append that may still be written to.
    static constexpr qsizetype kRewritable = 1;

    // Units copied into next_ per unit appended: the copy catches up before text_ is full, even
    // when mirroring starts as late as two thirds of its capacity.
    static constexpr qsizetype kCopyRate = 3;
    static constexpr qsizetype kSmallest = 1024;

    QString text_;
    QString next_; // the larger storage being filled, once text_ is half full
    qsizetype lastAppend_ = 0; // where the last append began
};

} // namespace lq
