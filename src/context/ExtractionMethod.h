#pragma once
// Where a document or page text came from, and what a request is about. Both travel to the
// backend by their raw values.

#include <QString>


namespace lq {

enum class ExtractionMethod {
    jsInjection,   // "js_injection": page-text script in the active browser tab
    axTree,        // "ax_tree": accessibility tree of the application in front
    clipboard,     // "clipboard": synthesised copy; also a selection capture without any document
    scrollCapture, // "scroll_capture": accessibility text collected while scrolling
    httpFetch,     // "http_fetch": the page fetched over plain HTTP
};

QString rawValue(ExtractionMethod method);

enum class ContextSurface { selection, page };

QString rawValue(ContextSurface surface);

} // namespace lq
