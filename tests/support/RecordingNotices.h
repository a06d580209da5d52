#pragma once
// The one fake of the notice presenter for tests: it counts the notices shown and keeps the
// last welcome notice's dismissal for the test to call.

#include "onboarding/NoticePresenter.h"

#include <functional>

namespace lq::testing {

class RecordingNotices final : public NoticePresenter {
public:
    void showVisibilityNotice() override { ++visibilityNotices; }
    void showWelcomeNotice(std::function<void()> onDismiss) override
    {
        ++welcomeNotices;
        dismiss = std::move(onDismiss);
    }

    int visibilityNotices = 0;
    int welcomeNotices = 0;
    /// The last welcome notice's dismissal (the user closing it).
    std::function<void()> dismiss;
};

} // namespace lq::testing
