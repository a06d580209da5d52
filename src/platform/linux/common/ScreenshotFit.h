#pragma once
// A window's picture brought to the size a screenshot configuration asks for, as the platform's
// screen capture does it: the picture keeps its proportions and is centred, the rest of the
// asked size is blank. The configured size clamps each side on its own (a narrow window is still
// asked for at least 320 pixels wide, a wide one at most 2400), so a picture stretched to it
// drew its text wider or narrower than the window shows it, which text recognition misreads.
// Pure functions; any thread.

#include <QImage>
#include <QRect>
#include <QSize>

namespace lq::screenshotfit {

/// Where a picture of `picture` pixels lies within an output of `output` pixels: as large as
/// fits with its proportions kept, centred. Empty for an empty side.
QRect placement(QSize picture, QSize output);

/// `picture` drawn at its placement on a white output of `output` pixels; `picture` itself when
/// it has that size already or no size is asked for.
QImage fitted(QImage picture, QSize output);

} // namespace lq::screenshotfit
