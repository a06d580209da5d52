#pragma once
// HTML to plain, lightly structured text, for pages fetched over HTTP: scripts, styles and
// comments go, headings become "#" lines, list items "- " lines, block tags line breaks, every
// other tag nothing; 16 named entities are decoded, numeric references dropped, runs of blanks and
// of empty lines shortened, and the ends trimmed.
//
// The conversion is a fixed sequence of whole-text replacements, each with the meaning of a
// regular expression, applied in order. Each is a hand-written scanner that reads the text once:
// linear on every input, including megabyte pages and thousands of unclosed "<script" tags
// (where a backtracking engine goes quadratic or overflows its stack). Where the order of the
// replacements provably cannot matter (nearly every page), the tag steps run as one scan and the
// reference and spacing steps as another, writing in place.

#include <QString>

namespace lq {

QString stripHTML(const QString& html);

/// The same conversion, one whole-text replacement after another: the slow path of `stripHTML`
/// where its single scans do not apply, and what they are checked against.
QString stripHTMLStepByStep(const QString& html);

} // namespace lq
