#pragma once
// The install wizard's screens, in order. The onboarding state stores the first three by name as
// the screen to resume at; `finishing` is never stored.

namespace lq {

enum class WizardScreen { welcome, practice, recap, finishing };

} // namespace lq
