#pragma once
// Which part of a web page is the document the user reads. A browser shows some documents inside
// a page of its own around them: Chromium's PDF viewer is a page whose toolbar and thumbnails hold
// an embedded object with the PDF's own document; Firefox's is one page whose toolbar and sidebar
// sit beside the PDF's pages, each a region of its own. The viewer's controls ("Previous",
// "2 / 2", "Zoom Out") are not the document's text. Internal to the AT-SPI implementation.

#include "platform/linux/atspi/AtspiBus.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace lq::atspi {

// What the rule asks of the tree, one element at a time.
class DocumentTree {
public:
    virtual ~DocumentTree() = default;
    virtual std::optional<std::uint32_t> role(const Obj& obj) = 0;
    /// Null at the top or when unknown.
    virtual Obj parent(const Obj& obj) = 0;
    virtual std::vector<Obj> children(const Obj& obj) = 0;
    /// Gives a document still being built a moment to grow (Chromium fills a PDF's tree in only
    /// once a client first reads into it); false once the read has no more time for it.
    virtual bool awaitBuilding() { return false; }
};

/// The page `obj` is or lies in, where that is a browser's: the innermost document at or above it,
/// a plugin's document inside a viewer's page too (Chromium's PDF); null for anything else. An
/// application's own document (an office's text, sheet or slides) is told at the document, so an
/// office's element costs only the parents up to it: a search for pages there would ask the office
/// about every paragraph or cell, and keep it busy long after.
Obj browserPage(DocumentTree& tree, const Obj& obj);

/// The elements below `page` that hold the document read there, in order, found from `holder`, the
/// element holding the selection: the innermost document inside an embedded object (a plugin's
/// document, such as a PDF), and within it the regions of the element holding only regions when
/// the selection lies in one of them or spans several (a viewer's pages, shown one after the
/// other; a region holding only a status bar is the viewer's, not a page). A document in an
/// inline frame stays part of its page: an article's embedded frame is read with the article.
/// A document holding only regions is read from them wherever the selection is; one holding only
/// its status is still being built, and is given the time `awaitBuilding` allows to show its pages
/// before it is read whole. None when the page
/// itself is the document, or `holder` does not lie below it.
std::vector<Obj> documentContent(DocumentTree& tree, const Obj& page, const Obj& holder);

} // namespace lq::atspi
