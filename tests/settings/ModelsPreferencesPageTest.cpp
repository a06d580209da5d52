// The Intelligence page in its window: section order, the model pickers storing ids, the screen-
// context mode, and the excluded-apps list with its add and remove rules.

#include "SettingsTestSupport.h"

#include "settings/ModelsPreferencesPage.h"

#include <gtest/gtest.h>

namespace lq {
namespace {

using testing::SettingsFixture;

// Fixture for the Intelligence page. Its helpers drive the excluded-apps text field and then
// settle, so each check reads the page after the scheduler has run and the host has updated.
class ModelsPreferencesPageTest : public ::testing::Test, public SettingsFixture {
protected:
    // Opens the window first, because selecting clicks the sidebar item in the open window's host.
    void openIntelligence()
    {
        open();
        select(PreferencesSection::intelligence);
    }
    // Clicks the field before typing so the keys go to it rather than to whatever the keyboard was
    // on.
    void typeInField(const QString& text)
    {
        click("excludedAppField");
        host().type(text);
        settle();
    }
    void pressReturn()
    {
        host().key(ui::KeyEvent::press(Qt::Key_Return));
        settle();
    }
    // Dereferences the optional item, so the field must be on screen when this is called.
    QString field() const { return item("excludedAppField")->value; }
};

TEST_F(ModelsPreferencesPageTest, SectionsInOrder)
{
    openIntelligence();
    // Each heading's index is stored as a string so the join can print every position in a failure
    // message.
    const QStringList shown = labels();
    QStringList order;
    for (const char* h : {"Ask Anything", "Explainer", "Transcribe", "Screen context", "Excluded apps"})
        order << QString::number(shown.indexOf(h));
    for (int i = 1; i < order.size(); ++i) EXPECT_LT(order[i - 1].toInt(), order[i].toInt()) << order.join(',').toStdString();
    // indexOf gives -1 for a missing heading; if that heading is first, the ordering check above
    // would still pass, so -1 is checked separately.
    EXPECT_FALSE(order.contains("-1"));
    EXPECT_TRUE(shows("Language models handle text analysis and responses. Voice models handle speech-to-text "
                      "transcription across all modes."));
}

TEST_F(ModelsPreferencesPageTest, PickersOfferTheCatalogueAndStoreTheChosenId)
{
    openIntelligence();
    // The picker shows the display name, while each option's identifier is the picker name, a dot,
    // and the model id.
    EXPECT_EQ(item("explainerModel")->value, "GPT-5.4 Mini");
    click("explainerModel");
    EXPECT_EQ(item("explainerModel.gpt-5.4-mini")->label, "GPT-5.4 Mini");
    EXPECT_EQ(item("explainerModel.openai/gpt-oss-120b")->label, "GPT-OSS 120B");
    click("explainerModel.openai/gpt-oss-120b");
    // Choosing an option stores the model id, not its label, both in the preferences and in the
    // defaults.
    EXPECT_EQ(prefs.explainerModel(), "openai/gpt-oss-120b");
    EXPECT_EQ(defaults.stringValue(PreferencesManager::kExplainerModelKey), "openai/gpt-oss-120b");
    EXPECT_FALSE(item("explainerModel.gpt-5.4-mini").has_value()) << "choosing closes the menu";
    EXPECT_EQ(item("explainerModel")->value, "GPT-OSS 120B");
    // The Ask Anything model keeps its default, so the two pickers do not share a setting.
    EXPECT_EQ(prefs.askAnythingModel(), "gpt-5.4-mini") << "each picker has its own setting";

    click("transcribeModel");
    // Counts the menu's options by identifier prefix; only one voice model is offered.
    int voiceOptions = 0;
    for (const ui::AccessibilityItem& i : host().accessibilityItems())
        if (i.identifier.startsWith("transcribeModel.")) ++voiceOptions;
    EXPECT_EQ(voiceOptions, 1);
    EXPECT_EQ(item("transcribeModel.whisper-large-v3-turbo")->label, "Whisper Large v3 Turbo");
}

TEST_F(ModelsPreferencesPageTest, ModeRadioGroupStoresTheRawValue)
{
    openIntelligence();
    // A chosen radio item reports "selected" as its value, and the others report an empty value.
    EXPECT_EQ(item("screenContextMode.full")->value, "selected");
    for (const char* caption : {"Only the app you're working in.", "Window titles from other apps, no contents.",
                                "Text visible in other windows, so answers understand your screen."})
        EXPECT_TRUE(shows(caption)) << caption;
    click("screenContextMode.titlesOnly");
    EXPECT_EQ(prefs.screenContextMode(), ScreenContextMode::titlesOnly);
    // The mode is stored as the raw case name.
    EXPECT_EQ(defaults.stringValue(PreferencesManager::kScreenContextModeKey), "titlesOnly");
    EXPECT_EQ(item("screenContextMode.titlesOnly")->value, "selected");
    EXPECT_EQ(item("screenContextMode.full")->value, "");
}

TEST_F(ModelsPreferencesPageTest, AddingTrimsRefusesCaseInsensitiveRepeatsAndAlwaysEmptiesTheField)
{
    struct Case {
        const char* name;
        QStringList before;
        QString typed;
        QStringList after;
    };
    // The cases run in order on one open page. Each case resets the list to its own before value,
    // so no case depends on the previous one. The field is empty after every case, even when
    // nothing was added.
    const Case cases[] = {
        {"trimmed", {}, "  com.apple.Mail  ", {"com.apple.Mail"}},
        {"another letter case is the same app", {"com.apple.Mail"}, "COM.APPLE.MAIL", {"com.apple.Mail"}},
        {"kept as typed, at the end", {"com.apple.Mail"}, "org.Example.App", {"com.apple.Mail", "org.Example.App"}},
        {"spaces only", {"com.apple.Mail"}, "   ", {"com.apple.Mail"}},
    };
    openIntelligence();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prefs.screenContextExcludedBundleIDs.set(c.before);
        settle();
        typeInField(c.typed);
        pressReturn();
        EXPECT_EQ(prefs.screenContextExcludedBundleIDs(), c.after);
        EXPECT_EQ(field(), "");
    }
    // The last case leaves only its before list, so that list is what reached the defaults.
    EXPECT_EQ(defaults.value(PreferencesManager::kExcludedBundleIDsKey)->toStringList(), (QStringList{"com.apple.Mail"}));

    typeInField("   ");
    // The add button stays disabled while the field holds only whitespace.
    EXPECT_FALSE(item("addExcludedApp")->enabled);
    host().key(ui::KeyEvent::press(Qt::Key_Backspace));
    typeInField("net.b");
    EXPECT_TRUE(item("addExcludedApp")->enabled);
    click("addExcludedApp");
    EXPECT_EQ(prefs.screenContextExcludedBundleIDs(), (QStringList{"com.apple.Mail", "net.b"}));
    EXPECT_TRUE(shows("net.b"));
}

TEST_F(ModelsPreferencesPageTest, RemovalIsCaseSensitiveAndAHalfTypedIdentifierDoesNotSurviveASectionSwitch)
{
    // The list holds an exact repeat and an upper-case variant of the same identifier.
    prefs.screenContextExcludedBundleIDs.set({"com.apple.Mail", "COM.APPLE.MAIL", "com.apple.Mail", "net.b"});
    openIntelligence();
    // Each row's remove button is named "remove:" plus the identifier as stored.
    EXPECT_EQ(item("remove:com.apple.Mail")->label, "Remove com.apple.Mail");
    click("remove:com.apple.Mail");
    // Both exact copies go, but the upper-case one stays, so removal compares case-sensitively.
    EXPECT_EQ(prefs.screenContextExcludedBundleIDs(), (QStringList{"COM.APPLE.MAIL", "net.b"}));

    typeInField("org.half");
    select(PreferencesSection::general);
    select(PreferencesSection::intelligence);
    // Leaving the section and coming back clears the half-typed text.
    EXPECT_EQ(field(), "");
}

TEST(ScreenContextSettingsSectionTest, AddAndRemoveRules)
{
    using S = ScreenContextSettingsSection;
    // Trimming also removes newlines and tabs.
    EXPECT_EQ(S::addingExcluded({}, "\n\tcom.x\n"), QStringList{"com.x"});
    // A case-insensitive match refuses the addition with nullopt.
    EXPECT_FALSE(S::addingExcluded({"Com.X"}, "com.x").has_value());
    EXPECT_FALSE(S::addingExcluded({}, " \n ").has_value());
    // Every exact match is dropped and the rest keep their order: {"a","A","a","b"} minus "a"
    // gives {"A","b"}.
    EXPECT_EQ(S::removingExcluded({"a", "A", "a", "b"}, "a"), (QStringList{"A", "b"}));
}

} // namespace
} // namespace lq
