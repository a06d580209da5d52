#pragma once
// The capture notes that say a text went missing from the request (the surrounding text, the
// other windows, the document), and the rule that keeps them true: such a note ships only when the
// context it ships with lacks that text. A capture records its notes while it runs, before it
// knows what else arrives (a document from enrichment or a page script, a late screen context), so
// the decision is taken from what is shipped, when the request text is assembled.
//
// Pure functions; any thread.

#include "context/CaptureLimitation.h"
#include "context/TieredAssemblyInput.h"

#include <vector>

namespace lq::captureNotes {

/// The selection capture's notes for a source that missed its deadline.
QString enrichmentDeadline();
QString screenContextDeadline();
QString deepDocumentDeadline();
/// A page's text taken without its address: neither its window nor its document element gave it.
QString pageAddressMissing();

/// `input`'s notes without those that say a text is missing which `input` carries after all.
std::vector<CaptureLimitation> trueOf(const TieredAssemblyInput& input);

} // namespace lq::captureNotes
