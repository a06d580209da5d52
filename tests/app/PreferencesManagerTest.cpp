// The settings store: first-run launch at login and its deferred form for a copy not yet
// installed, reverting refused login-item changes, the model migration, odd stored values,
// writing only real changes, the Dock choice, the snapshot read off the main thread, and a
// restart over the settings file.

#include "app/AIModel.h"
#include "app/DockIconService.h"
#include "app/PreferencesManager.h"
#include "base/ManualScheduler.h"
#include "platform/InstallLocation.h"
#include "platform/MemoryUserDefaults.h"
#include "platform/linux/freedesktop/LinuxUserDefaults.h"
#include "platform/sim/SimActivationPolicy.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

namespace lq {
namespace {

const QString kInstalled = QStringLiteral("/Applications/Lumenquill.app");
const QString kOnDiskImage = QStringLiteral("/Volumes/Lumenquill/Lumenquill.app");
const QString kInDownloads = QStringLiteral("/Users/joe/Downloads/Lumenquill.app");
const QString kInHomeApplications = QStringLiteral("/Users/joe/Applications/Lumenquill.app");

class PreferencesManagerTest : public ::testing::Test {
protected:
    // Builds a manager over any store. The installed check is a lambda that reads bundlePath on
    // every call, so a test can move the bundle after construction and completing the pending
    // setup sees the new location.
    std::unique_ptr<PreferencesManager> make(UserDefaults& store)
    {
        auto manager = std::make_unique<PreferencesManager>(store, dock, [this] { return isInstalledProgram(bundlePath); });
        // Records each request, then returns the next scripted answer. With none left it accepts,
        // so tests that script nothing see every request granted. With answers {false, true}, the
        // first request is refused and the second is accepted.
        manager->onSetLoginItemEnabled = [this](bool enabled) {
            requests.push_back(enabled);
            if (answers.empty()) return true;
            const bool answer = answers.front();
            answers.pop_front();
            return answer;
        };
        return manager;
    }
    // Shorthand for the fixture's own in-memory store.
    std::unique_ptr<PreferencesManager> make() { return make(defaults); }

    // Posted tasks stay queued until a test calls runUntilIdle. This is how a test tells apart
    // what happens inside construction from what is posted for later.
    ManualScheduler scheduler; // this thread is the main thread
    MemoryUserDefaults defaults;
    // Starts as accessory, so seeing regular later shows that a Dock preference reached the
    // policy.
    SimActivationPolicy policy{ActivationPolicy::accessory};
    // The service is built on policy, which is declared just above so it is constructed first.
    DockIconService dock{policy};
    // Mutable so a test can change the location between construction and completing the pending
    // setup.
    QString bundlePath = kInstalled;
    std::vector<bool> requests;    // what the login-item service was asked
    std::deque<bool> answers;      // its scripted answers (true when none are left)
};

// ---- launch at login ----

TEST_F(PreferencesManagerTest, FirstRunInTheApplicationsFolderTurnsLaunchAtLoginOn)
{
    auto prefs = make();
    // The setting and its stored key read true straight after construction, before the login-item
    // service has been asked anything.
    EXPECT_TRUE(prefs->launchAtLogin.get());
    EXPECT_EQ(defaults.boolValue(PreferencesManager::kLaunchAtLoginKey), true);
    EXPECT_FALSE(prefs->isPendingNewInstallSetup());
    EXPECT_TRUE(requests.empty()); // asked from the main thread's queue, not inside construction

    // Running the queue sends the single request. No answer is scripted, so it is accepted and the
    // setting stays on.
    scheduler.runUntilIdle();
    EXPECT_EQ(requests, std::vector<bool>{true});
    EXPECT_TRUE(prefs->launchAtLogin.get());
}

TEST_F(PreferencesManagerTest, FirstRunWhoseRegistrationIsRefusedDoesNotReadAsOn)
{
    // The first-run request is refused.
    answers = {false};
    auto prefs = make();
    scheduler.runUntilIdle();

    // The refusal reverts both the setting and its stored key to false.
    EXPECT_FALSE(prefs->launchAtLogin.get());
    EXPECT_EQ(defaults.boolValue(PreferencesManager::kLaunchAtLoginKey), false);
    EXPECT_EQ(requests, std::vector<bool>{true}); // putting it back asks nothing more
}

TEST_F(PreferencesManagerTest, FirstRunOutsideTheApplicationsFolderDefersLaunchAtLogin)
{
    // Each location gets a fresh store and cleared requests, so one case's writes cannot leak into
    // the next.
    for (const QString& path : {kOnDiskImage, kInDownloads, kInHomeApplications}) {
        SCOPED_TRACE(path.toStdString());
        MemoryUserDefaults store;
        bundlePath = path;
        requests.clear();
        auto prefs = make(store);
        // The lambda still reports a location outside the installed folder, so completing does
        // nothing and the setup stays pending.
        prefs->completePendingNewInstallSetup(); // still not installed: nothing
        scheduler.runUntilIdle();

        EXPECT_FALSE(prefs->launchAtLogin.get());
        // The key stays absent rather than false, so a later start from an installed copy still
        // sees a first run.
        EXPECT_FALSE(store.contains(PreferencesManager::kLaunchAtLoginKey));
        EXPECT_TRUE(prefs->isPendingNewInstallSetup());
        EXPECT_TRUE(requests.empty());

        // The copy installed in /Applications, started as a new process, applies the first-run rule.
        bundlePath = kInstalled;
        // A second manager over the same store acts as a new process from the installed copy. The
        // key is still absent, so it takes the first-run rule and leaves nothing pending.
        auto installed = make(store);
        scheduler.runUntilIdle();
        EXPECT_TRUE(installed->launchAtLogin.get());
        EXPECT_FALSE(installed->isPendingNewInstallSetup());
        EXPECT_EQ(requests, std::vector<bool>{true});
    }
}

TEST_F(PreferencesManagerTest, CompletingThePendingSetupOnceInstalledTurnsLaunchAtLoginOn)
{
    // Constructed from a disk image, so the setup is pending. Moving bundlePath afterwards makes
    // the next completion see an installed copy.
    bundlePath = kOnDiskImage;
    auto prefs = make();
    bundlePath = kInstalled;

    // Completion sets and stores true at once, before any queued work runs.
    prefs->completePendingNewInstallSetup();
    EXPECT_FALSE(prefs->isPendingNewInstallSetup());
    EXPECT_TRUE(prefs->launchAtLogin.get());
    EXPECT_EQ(defaults.boolValue(PreferencesManager::kLaunchAtLoginKey), true);
    // Running the queue sends both requests that came from the one completion.
    scheduler.runUntilIdle();
    EXPECT_EQ(requests, (std::vector<bool>{true, true})); // the change, then once more
    EXPECT_TRUE(prefs->launchAtLogin.get());

    // Nothing is pending any more, so the request count stays at two.
    prefs->completePendingNewInstallSetup(); // done already
    scheduler.runUntilIdle();
    EXPECT_EQ(requests.size(), 2u);
}

// The two answers script the two requests a completion sends. In both cases the setting ends up
// matching the second answer: {false, false} gives false and {false, true} gives true.
TEST_F(PreferencesManagerTest, CompletingThePendingSetupFollowsTheLoginItemsAnswer)
{
    struct Case {
        const char* name;
        std::deque<bool> answers;
        bool expected;
    };
    const Case cases[] = {
        {"both requests refused", {false, false}, false},
        // The second request got through: the setting follows the login item.
        {"the first refused, the second accepted", {false, true}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryUserDefaults store;
        bundlePath = kInDownloads;
        // Constructed from Downloads so the setup is pending; bundlePath is then switched so the
        // completion runs as installed.
        auto prefs = make(store);
        bundlePath = kInstalled;
        answers = c.answers;
        requests.clear();

        prefs->completePendingNewInstallSetup();
        scheduler.runUntilIdle();

        EXPECT_EQ(prefs->launchAtLogin.get(), c.expected);
        EXPECT_EQ(store.boolValue(PreferencesManager::kLaunchAtLoginKey), c.expected);
        // Both requests are sent even when the first one is refused.
        EXPECT_EQ(requests, (std::vector<bool>{true, true}));
    }
}

TEST_F(PreferencesManagerTest, AStoredValueIsTakenAndNothingIsRequested)
{
    // A stored bool of either value skips the first-run rule, even from a location that is not
    // installed, and leaves nothing pending.
    for (bool stored : {false, true}) {
        MemoryUserDefaults store;
        store.setBool(PreferencesManager::kLaunchAtLoginKey, stored);
        bundlePath = kInDownloads;
        auto prefs = make(store);
        scheduler.runUntilIdle();
        EXPECT_EQ(prefs->launchAtLogin.get(), stored);
        EXPECT_FALSE(prefs->isPendingNewInstallSetup());
    }
    // requests is not cleared inside the loop, so checking it once after both cases proves neither
    // case asked anything.
    EXPECT_TRUE(requests.empty());
}

TEST_F(PreferencesManagerTest, ARefusedChangeRevertsTheSettingAndItsStoredValue)
{
    // A stored value means the manager is not on a first run, so construction requests nothing.
    defaults.setBool(PreferencesManager::kLaunchAtLoginKey, false);
    auto prefs = make();
    std::vector<bool> seen;
    // The observer records every value the setting takes, including the revert.
    auto subscription = prefs->launchAtLogin.observe([&](bool v) { seen.push_back(v); });

    answers = {false};
    // The key is written true at once. The request is only sent when the queue runs.
    prefs->launchAtLogin.set(true);
    EXPECT_EQ(defaults.boolValue(PreferencesManager::kLaunchAtLoginKey), true);
    scheduler.runUntilIdle();

    EXPECT_FALSE(prefs->launchAtLogin.get());
    EXPECT_EQ(defaults.boolValue(PreferencesManager::kLaunchAtLoginKey), false);
    // Observers see the tentative true and then the reverted false.
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    EXPECT_EQ(requests, std::vector<bool>{true}); // the revert asks nothing
    EXPECT_FALSE(prefs->isSyncingLaunchAtLogin());

    // Switching off, accepted.
    defaults.setBool(PreferencesManager::kLaunchAtLoginKey, true);
    auto on = make();
    on->launchAtLogin.set(false);
    scheduler.runUntilIdle();
    EXPECT_FALSE(on->launchAtLogin.get());
    // requests keeps the earlier refused true, and this accepted switch-off adds false.
    EXPECT_EQ(requests, (std::vector<bool>{true, false}));
}

TEST_F(PreferencesManagerTest, SyncingFromTheSystemStoresWithoutRequesting)
{
    defaults.setBool(PreferencesManager::kLaunchAtLoginKey, false);
    auto prefs = make();
    // The value comes from the system, so it is stored at once. No request is queued, as the empty
    // list shows even after the queue runs.
    prefs->syncLaunchAtLoginFromSystem(true);
    EXPECT_TRUE(prefs->launchAtLogin.get());
    EXPECT_EQ(defaults.boolValue(PreferencesManager::kLaunchAtLoginKey), true);
    EXPECT_FALSE(prefs->isSyncingLaunchAtLogin());
    scheduler.runUntilIdle();
    EXPECT_TRUE(requests.empty());
}

TEST_F(PreferencesManagerTest, PostedWorkDoesNothingOnceTheStoreIsGone)
{
    auto prefs = make(); // first run: a request is queued
    // Destroying the manager before the queue runs means the request posted during construction
    // never reaches the callback.
    prefs.reset();
    scheduler.runUntilIdle();
    EXPECT_TRUE(requests.empty());
}

// ---- stored values ----

TEST_F(PreferencesManagerTest, ValuesOfAnotherTypeReadAsAbsent)
{
    // Every key below holds the wrong type: strings for the two bools, an integer for the mode and
    // the explainer, a mixed array, and bytes for the legacy model.
    defaults.setString(PreferencesManager::kLaunchAtLoginKey, QStringLiteral("YES"));
    defaults.setString(PreferencesManager::kShowInDockKey, QStringLiteral("true"));
    defaults.setInteger(PreferencesManager::kScreenContextModeKey, 1);
    defaults.setArray(PreferencesManager::kExcludedBundleIDsKey, {QStringLiteral("com.a"), qint64(7)});
    defaults.setInteger(PreferencesManager::kExplainerModelKey, 1);
    defaults.setData(PreferencesManager::kLegacyModelKey, QByteArray("gpt-5.4-mini"));

    auto prefs = make();
    scheduler.runUntilIdle();

    // The string "YES" is not taken as a bool, so the key counts as absent.
    EXPECT_TRUE(prefs->launchAtLogin.get()); // no usable value: the first-run rule applies
    EXPECT_EQ(requests, std::vector<bool>{true});
    // Likewise "true" as a string leaves the Dock setting at its default of off.
    EXPECT_FALSE(prefs->showInDock.get());
    EXPECT_EQ(prefs->screenContextMode.get(), ScreenContextMode::full);
    // One non-string element makes the whole array read as empty; the string entries are not kept
    // on their own.
    EXPECT_TRUE(prefs->screenContextExcludedBundleIDs.get().isEmpty());
    // The integer explainer value falls back to the default, and the legacy value stored as bytes
    // is not read as a model id.
    EXPECT_EQ(prefs->explainerModel.get(), "gpt-5.4-mini");
    EXPECT_FALSE(defaults.contains(PreferencesManager::kAskAnythingModelKey)); // nothing migrated
}

// Only the exact raw strings off, titlesOnly and full map to modes. An absent key, an unknown word
// or a different capitalisation gives full.
TEST_F(PreferencesManagerTest, ScreenContextModeReadsOnlyItsRawValues)
{
    struct Case {
        std::optional<QString> stored;
        ScreenContextMode mode;
    };
    const Case cases[] = {
        {std::nullopt, ScreenContextMode::full},
        {QStringLiteral("off"), ScreenContextMode::off},
        {QStringLiteral("titlesOnly"), ScreenContextMode::titlesOnly},
        {QStringLiteral("full"), ScreenContextMode::full},
        {QStringLiteral("titles"), ScreenContextMode::full},
        {QStringLiteral("Off"), ScreenContextMode::full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(absent)").toStdString());
        MemoryUserDefaults store;
        if (c.stored) store.setString(PreferencesManager::kScreenContextModeKey, *c.stored);
        auto prefs = make(store);
        EXPECT_EQ(prefs->screenContextMode.get(), c.mode);
        // The snapshot parses the stored mode the same way as the property does.
        EXPECT_EQ(prefs->snapshot().screenContextMode, c.mode);
    }
}

TEST_F(PreferencesManagerTest, ModelMigrationAndCatalogueChecks)
{
    struct Case {
        const char* name;
        std::vector<std::pair<QString, QVariant>> stored;
        QString explainer, ask, transcribe;
        // nullopt means the explainer key is absent once construction has finished.
        std::optional<QString> storedExplainer; // after construction
    };
    const QString mini = QStringLiteral("gpt-5.4-mini");
    const QString oss = QStringLiteral("openai/gpt-oss-120b");
    const QString whisper = QStringLiteral("whisper-large-v3-turbo");
    // Each case traces the migration. A legacy language model is copied into both the explain and
    // ask settings and stored for the explainer. A voice or unknown legacy id is skipped. Once the
    // migration flag is set, the legacy key is ignored. An unknown per-request value reads as the
    // default but is left stored as it was.
    const Case cases[] = {
        {"nothing stored", {}, mini, mini, whisper, std::nullopt},
        {"the legacy choice is copied to explain and ask",
         {{PreferencesManager::kLegacyModelKey, oss}}, oss, oss, whisper, oss},
        {"a legacy voice model is not copied",
         {{PreferencesManager::kLegacyModelKey, whisper}}, mini, mini, whisper, std::nullopt},
        {"an unknown legacy model is not copied",
         {{PreferencesManager::kLegacyModelKey, QStringLiteral("gpt-4")}}, mini, mini, whisper, std::nullopt},
        {"after the migration the legacy key is ignored",
         {{PreferencesManager::kMigrationKey, true}, {PreferencesManager::kLegacyModelKey, oss}},
         mini, mini, whisper, std::nullopt},
        {"the migration overwrites the per-request keys",
         {{PreferencesManager::kLegacyModelKey, mini}, {PreferencesManager::kExplainerModelKey, oss}},
         mini, mini, whisper, mini},
        {"a language model is not accepted for transcription",
         {{PreferencesManager::kTranscribeModelKey, mini}}, mini, mini, whisper, std::nullopt},
        {"a voice model is not accepted for explaining; the unknown value stays stored",
         {{PreferencesManager::kExplainerModelKey, whisper}, {PreferencesManager::kAskAnythingModelKey, oss}},
         mini, oss, whisper, whisper},
        {"model ids compare exactly",
         {{PreferencesManager::kExplainerModelKey, QStringLiteral("GPT-5.4-mini")}}, mini, mini, whisper,
         QStringLiteral("GPT-5.4-mini")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryUserDefaults store;
        // setValue stores each QVariant as given, so the bool flag and the string ids keep their
        // types.
        for (const auto& [key, value] : c.stored) store.setValue(key, value);
        const auto legacyBefore = store.value(PreferencesManager::kLegacyModelKey);

        auto prefs = make(store);

        EXPECT_EQ(prefs->explainerModel.get(), c.explainer);
        EXPECT_EQ(prefs->askAnythingModel.get(), c.ask);
        EXPECT_EQ(prefs->transcribeModel.get(), c.transcribe);
        EXPECT_EQ(store.stringValue(PreferencesManager::kExplainerModelKey), c.storedExplainer);
        // The flag is set after every case, including those where nothing was copied.
        EXPECT_EQ(store.boolValue(PreferencesManager::kMigrationKey), true);
        EXPECT_EQ(store.value(PreferencesManager::kLegacyModelKey), legacyBefore); // never written or removed
        const PreferencesSnapshot snapshot = prefs->snapshot();
        EXPECT_EQ(snapshot.explainerModel, c.explainer);
        EXPECT_EQ(snapshot.askAnythingModel, c.ask);
        EXPECT_EQ(snapshot.transcribeModel, c.transcribe);
    }
}

// The catalogue lists two language models and then one voice model. isKnownModel accepts an id
// only when its kind fits the preference asked about, and rejects an empty id.
TEST(AIModelTest, CatalogueOrderAndKinds)
{
    ASSERT_EQ(AIModel::languageModels().size(), 2u);
    EXPECT_EQ(AIModel::languageModels()[0].displayName, "GPT-5.4 Mini");
    EXPECT_EQ(AIModel::languageModels()[0].provider, "OpenAI");
    EXPECT_EQ(AIModel::languageModels()[1].id, "openai/gpt-oss-120b");
    EXPECT_EQ(AIModel::languageModels()[1].displayName, "GPT-OSS 120B");
    ASSERT_EQ(AIModel::voiceModels().size(), 1u);
    EXPECT_EQ(AIModel::voiceModels()[0].displayName, "Whisper Large v3 Turbo");
    EXPECT_EQ(AIModel::voiceModels()[0].type, AIModel::ModelType::voice);
    EXPECT_TRUE(AIModel::isKnownModel(QStringLiteral("openai/gpt-oss-120b"), AIModel::Preference::askAnything));
    EXPECT_FALSE(AIModel::isKnownModel(QStringLiteral("openai/gpt-oss-120b"), AIModel::Preference::transcribe));
    EXPECT_FALSE(AIModel::isKnownModel(QStringLiteral("whisper-large-v3-turbo"), AIModel::Preference::askAnything));
    EXPECT_FALSE(AIModel::isKnownModel(QString(), AIModel::Preference::explainer));
}

// ---- change handlers ----

TEST_F(PreferencesManagerTest, ChangesAreWrittenAndAssigningTheCurrentValueWritesNothing)
{
    // A stored value keeps construction from making a first-run request.
    defaults.setBool(PreferencesManager::kLaunchAtLoginKey, false);
    auto prefs = make();
    const QStringList keys = {PreferencesManager::kShowInDockKey,    PreferencesManager::kScreenContextModeKey,
                              PreferencesManager::kExcludedBundleIDsKey, PreferencesManager::kExplainerModelKey,
                              PreferencesManager::kAskAnythingModelKey,  PreferencesManager::kTranscribeModelKey,
                              PreferencesManager::kLaunchAtLoginKey};
    // Removing the keys after construction means any later write would recreate them, so the
    // checks below can detect writes.
    for (const QString& key : keys) defaults.remove(key);

    // Each assignment repeats the value the manager already holds. Because of that, no key is
    // written, the Dock policy does not change and no login request is made.
    prefs->launchAtLogin.set(false);
    prefs->showInDock.set(false);
    prefs->screenContextMode.set(ScreenContextMode::full);
    prefs->screenContextExcludedBundleIDs.set({});
    prefs->explainerModel.set(QStringLiteral("gpt-5.4-mini"));
    prefs->askAnythingModel.set(QStringLiteral("gpt-5.4-mini"));
    prefs->transcribeModel.set(QStringLiteral("whisper-large-v3-turbo"));
    scheduler.runUntilIdle();
    for (const QString& key : keys) EXPECT_FALSE(defaults.contains(key)) << key.toStdString();
    // An empty policy history shows the Dock handler never applied anything.
    EXPECT_TRUE(policy.history().empty());
    EXPECT_TRUE(requests.empty());

    // Real changes are written at once, without waiting for the queue.
    prefs->screenContextMode.set(ScreenContextMode::titlesOnly);
    prefs->screenContextExcludedBundleIDs.set({QStringLiteral("com.bank.app"), QStringLiteral("com.chat.app")});
    prefs->askAnythingModel.set(QStringLiteral("openai/gpt-oss-120b"));
    EXPECT_EQ(defaults.stringValue(PreferencesManager::kScreenContextModeKey), "titlesOnly");
    EXPECT_EQ(defaults.stringArrayValue(PreferencesManager::kExcludedBundleIDsKey),
              (QStringList{"com.bank.app", "com.chat.app"}));
    EXPECT_EQ(defaults.stringValue(PreferencesManager::kAskAnythingModelKey), "openai/gpt-oss-120b");
    // The explainer was not changed here, so its key stays absent: each property writes only its
    // own key.
    EXPECT_FALSE(defaults.contains(PreferencesManager::kExplainerModelKey));

    // Reordering the list is a change.
    prefs->screenContextExcludedBundleIDs.set({QStringLiteral("com.chat.app"), QStringLiteral("com.bank.app")});
    // The reversed list was written, so comparing the lists is order-sensitive.
    EXPECT_EQ(defaults.stringArrayValue(PreferencesManager::kExcludedBundleIDsKey),
              (QStringList{"com.chat.app", "com.bank.app"}));
}

TEST_F(PreferencesManagerTest, ShowInDockIsStoredAndAppliedToTheDockPolicy)
{
    auto prefs = make();
    prefs->showInDock.set(true);
    // The key is stored at once; the Dock policy only changes once the queue runs.
    EXPECT_EQ(defaults.boolValue(PreferencesManager::kShowInDockKey), true);
    scheduler.runUntilIdle();
    EXPECT_TRUE(dock.userPrefersDock());
    EXPECT_EQ(policy.activationPolicy(), ActivationPolicy::regular);

    prefs->showInDock.set(false);
    scheduler.runUntilIdle();
    EXPECT_EQ(defaults.boolValue(PreferencesManager::kShowInDockKey), false);
    EXPECT_EQ(policy.activationPolicy(), ActivationPolicy::accessory);

    // While the temporary show is active, switching the preference on and then off leaves the
    // policy at regular.
    dock.beginTemporaryShow(); // the settings window is open
    prefs->showInDock.set(true);
    prefs->showInDock.set(false);
    scheduler.runUntilIdle();
    EXPECT_EQ(policy.activationPolicy(), ActivationPolicy::regular);
}

TEST_F(PreferencesManagerTest, TheSnapshotFollowsChangesAndIsSafeToReadFromAnotherThread)
{
    auto prefs = make();
    const QString mini = QStringLiteral("gpt-5.4-mini");
    const QString oss = QStringLiteral("openai/gpt-oss-120b");
    std::atomic<bool> stop{false};
    std::atomic<int> inconsistent{0};
    // The reader takes snapshots non-stop while the main thread alternates between two models. Any
    // other value would mean a snapshot read half-written.
    std::thread reader([&] {
        while (!stop.load()) {
            const PreferencesSnapshot s = prefs->snapshot();
            if (s.explainerModel != mini && s.explainerModel != oss) ++inconsistent;
        }
    });
    // The last iteration, i = 1999, is odd, so it leaves the second model and the off mode. The
    // checks below rely on those values.
    for (int i = 0; i < 2000; ++i) {
        prefs->explainerModel.set(i % 2 ? oss : mini);
        prefs->screenContextMode.set(i % 2 ? ScreenContextMode::off : ScreenContextMode::full);
    }
    stop = true;
    reader.join();
    EXPECT_EQ(inconsistent.load(), 0);

    prefs->screenContextExcludedBundleIDs.set({QStringLiteral("com.bank.app")});
    prefs->transcribeModel.set(QStringLiteral("whisper-large-v3-turbo"));
    prefs->askAnythingModel.set(oss);
    // One snapshot reflects all four properties as last assigned.
    const PreferencesSnapshot s = prefs->snapshot();
    EXPECT_EQ(s.screenContextMode, ScreenContextMode::off);
    EXPECT_EQ(s.screenContextExcludedBundleIDs, QStringList{"com.bank.app"});
    EXPECT_EQ(s.explainerModel, oss);
    EXPECT_EQ(s.askAnythingModel, oss);
}

TEST_F(PreferencesManagerTest, ARestartOverTheSettingsFileReadsWhatWasSaved)
{
    // The temporary folder and the settings file inside it are removed when the folder object is
    // destroyed.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("defaults.json"));
    {
        // The first store and manager are destroyed at the end of this scope, as at process exit,
        // before the file is opened again.
        LinuxUserDefaults store(file);
        auto prefs = make(store);
        // The first run posts and grants a request; the later switch-off queues another.
        scheduler.runUntilIdle();
        prefs->launchAtLogin.set(false);
        prefs->showInDock.set(true);
        prefs->screenContextMode.set(ScreenContextMode::titlesOnly);
        prefs->screenContextExcludedBundleIDs.set({QStringLiteral("com.bank.app")});
        prefs->explainerModel.set(QStringLiteral("openai/gpt-oss-120b"));
        scheduler.runUntilIdle();
    }
    // Cleared so that only requests from the restarted manager are checked.
    requests.clear();
    LinuxUserDefaults reopened(file);
    auto restarted = make(reopened);
    scheduler.runUntilIdle();
    // The saved false is read back, so there is no first-run request.
    EXPECT_FALSE(restarted->launchAtLogin.get());
    EXPECT_TRUE(restarted->showInDock.get());
    EXPECT_EQ(restarted->screenContextMode.get(), ScreenContextMode::titlesOnly);
    EXPECT_EQ(restarted->screenContextExcludedBundleIDs.get(), QStringList{"com.bank.app"});
    EXPECT_EQ(restarted->explainerModel.get(), "openai/gpt-oss-120b");
    // The ask model was never assigned, so it reads the default rather than following the
    // explainer choice.
    EXPECT_EQ(restarted->askAnythingModel.get(), "gpt-5.4-mini");
    EXPECT_TRUE(requests.empty());
}

} // namespace
} // namespace lq
