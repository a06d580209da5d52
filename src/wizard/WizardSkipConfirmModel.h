#pragma once
// Whether the "Skip setup?" confirmation is shown over the wizard. One per shown wizard; the
// window's Escape and close button toggle it, its buttons and the root view read it.
// Main thread only.

#include "base/Observable.h"

namespace lq {

class WizardSkipConfirmModel {
public:
    Observable<bool> isPresented{false};
};

} // namespace lq
