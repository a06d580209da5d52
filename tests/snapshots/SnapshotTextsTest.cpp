// The pictures of the application's own screens, laid out at 1x and 2x: no text is cut (cut at
// its tail or clipped) unless its view asks for cuts.

#include "Snapshots.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

class SnapshotTexts : public ::testing::TestWithParam<const char*> {};

TEST_P(SnapshotTexts, NoTextIsCutThatTheViewDoesNotAskToCut)
{
    const std::vector<Snapshot> pictures = snapshotsOf(QString::fromLatin1(GetParam()), true);
    ASSERT_FALSE(pictures.empty());
    for (double scale : {1.0, 2.0})
        for (const Snapshot& picture : pictures)
            for (const ui::CutText& cut : renderSnapshot(picture, true, scale).cuts)
                EXPECT_TRUE(cut.intended) << qPrintable(picture.name) << " at " << scale << "x "
                                          << (cut.kind == ui::CutText::Kind::ellipsised ? "ellipsises" : "clips") << " \""
                                          << qPrintable(cut.text) << "\" in " << qPrintable(cut.identifier);
}

INSTANTIATE_TEST_SUITE_P(Groups, SnapshotTexts, ::testing::Values("wizard", "settings", "notices", "card", "recorder"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace lq
