/*
 * Builds the Intelligence page: pop-up pickers that store a model id in one preferences string per
 * kind of request, followed by the screen-context sections. The mode picker converts between the
 * stored enum and its raw string. The excluded-apps list is edited through two pure helpers that
 * return new lists, and each result is written back whole to the preferences observable. A
 * view-state string holds the app id being typed until Add or submit consumes it.
 */
#include "settings/ModelsPreferencesPage.h"

#include "app/AIModel.h"
#include "app/PreferencesManager.h"
#include "app/ScreenContextMode.h"
#include "design/DSColor.h"
#include "design/DSFont.h"
#include "settings/PermissionStatusRow.h"
#include "settings/SettingsServices.h"
#include "ui/BorderedButtonStyle.h"
#include "ui/Button.h"
#include "ui/Form.h"
#include "ui/Image.h"
#include "ui/Picker.h"
#include "ui/TextField.h"
#include "ui/Views.h"

using namespace lq::ui;

namespace lq {

namespace {

View modelPicker(const QString& label, const std::vector<AIModel>& models, Observable<QString>& preference,
                 const QString& identifier)
{
    std::vector<PickerOption> options;
    // Each option's tag is the model id and its label is the display name, with no custom row
    // view.
    for (const AIModel& m : models) options.push_back({m.id, m.displayName, std::nullopt});
    return Picker{label, std::move(options), bind(preference), PickerStyle::menu, false, identifier};
}

View languageModelPicker(Observable<QString>& preference, const QString& identifier)
{
    // Both language pickers draw on languageModels(), so Ask Anything and Explainer offer the same
    // choices.
    return modelPicker(QStringLiteral("Language Model"), AIModel::languageModels(), preference, identifier);
}

View voiceModelPicker(Observable<QString>& preference, const QString& identifier)
{
    return modelPicker(QStringLiteral("Voice Model"), AIModel::voiceModels(), preference, identifier);
}

} // namespace

View ModelsPreferencesPage::body() const
{
    PreferencesManager& prefs = services->preferences;
    // The sections appear in this order; the screen-context struct contributes two sections of its
    // own inside this form.
    return Form{{
        FormSection{QStringLiteral("Ask Anything"), {languageModelPicker(prefs.askAnythingModel, QStringLiteral("askAnythingModel"))}},
        FormSection{QStringLiteral("Explainer"), {languageModelPicker(prefs.explainerModel, QStringLiteral("explainerModel"))}},
        FormSection{QStringLiteral("Transcribe"),
                    {voiceModelPicker(prefs.transcribeModel, QStringLiteral("transcribeModel"))},
                    View(PreferencesFooterText{QStringLiteral("Language models handle text analysis and responses. Voice models "
                                                              "handle speech-to-text transcription across all modes.")})
                        .padding(Edges::top, 4)},
        ScreenContextSettingsSection{&prefs},
    }};
}

QString ScreenContextSettingsSection::modeTitle(int modeIndex)
{
    static const QString titles[] = {QStringLiteral("Off"), QStringLiteral("Titles only"), QStringLiteral("Full")};
    // modeIndex is a position in kAllScreenContextModes, and the titles and captions are ordered
    // to match that array.
    return titles[modeIndex];
}

QString ScreenContextSettingsSection::modeCaption(int modeIndex)
{
    static const QString captions[] = {QStringLiteral("Only the app you're working in."),
                                       QStringLiteral("Window titles from other apps, no contents."),
                                       QStringLiteral("Text visible in other windows, so answers understand your screen.")};
    return captions[modeIndex];
}

std::optional<QStringList> ScreenContextSettingsSection::addingExcluded(const QStringList& list, const QString& typed)
{
    // Whitespace is trimmed before both the emptiness check and the duplicate check, so " com.a "
    // or "COM.A" is refused once "com.a" is listed.
    const QString trimmed = typed.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    for (const QString& entry : list)
        if (entry.compare(trimmed, Qt::CaseInsensitive) == 0) return std::nullopt;
    // The given list is copied, not modified; the caller decides whether to store the result.
    QStringList added = list;
    added.append(trimmed);
    return added;
}

QStringList ScreenContextSettingsSection::removingExcluded(const QStringList& list, const QString& bundleID)
{
    QStringList kept;
    // The match is exact and case-sensitive: every equal entry is removed, while a differently
    // cased entry stays.
    for (const QString& entry : list)
        if (entry != bundleID) kept.append(entry);
    return kept;
}

View ScreenContextSettingsSection::body(ViewContext& ctx) const
{
    PreferencesManager* p = prefs;
    // Holds the text typed into the add field, kept in view state under this key and starting
    // empty.
    const State<QString> newExcludedBundleID = ctx.state("newExcludedBundleID", QString());

    std::vector<PickerOption> modes;
    // Each option's tag is the mode's raw string, and its row shows the title above the caption,
    // both chosen by the same index.
    for (std::size_t i = 0; i < kAllScreenContextModes.size(); ++i) {
        const int index = int(i);
        modes.push_back({rawValue(kAllScreenContextModes[i]), modeTitle(index),
                         View(VStack(2, HorizontalAlignment::leading(),
                                     {Text(modeTitle(index)),
                                      Text(modeCaption(index)).font(DSFont::caption).foregroundColor(DSColor::textSecondary)}))});
    }
    // Reading gives the raw string of the stored mode. A written string that
    // screenContextModeFromRaw does not recognise is ignored, so the mode stays unchanged.
    Binding<QString> modeBinding([p] { return rawValue(p->screenContextMode.get()); },
                                 [p](QString raw) {
                                     if (const auto mode = screenContextModeFromRaw(raw)) p->screenContextMode.set(*mode);
                                 });
    const View modePicker = Picker{QString(), std::move(modes), modeBinding, PickerStyle::radioGroup, true, QStringLiteral("screenContextMode")};

    auto add = [p, newExcludedBundleID] {
        const QString typed = newExcludedBundleID.get();
        // The field is cleared before the check, so a blank or duplicate entry also empties it.
        // E.g. typing " x " while x is listed clears the field and leaves the list as it was.
        newExcludedBundleID.set(QString());
        if (auto added = addingExcluded(p->screenContextExcludedBundleIDs.get(), typed))
            p->screenContextExcludedBundleIDs.set(*added);
    };
    std::vector<View> rows;
    // One row per listed id, in stored order, each keyed by its id string through .id.
    for (const QString& bundleID : p->screenContextExcludedBundleIDs.get()) {
        rows.push_back(HStack(8, VerticalAlignment::center(),
                              {Text(bundleID), Spacer(),
                               Button(Image::systemName(QStringLiteral("minus.circle")).foregroundColor(DSColor::textSecondary),
                                      [p, bundleID] {
                                          // Each remove button captures its own id and writes back
                                          // the list without it, which also drops any exact
                                          // duplicates.
                                          p->screenContextExcludedBundleIDs.set(
                                              removingExcluded(p->screenContextExcludedBundleIDs.get(), bundleID));
                                      })
                                   .buttonStyle(PlainButtonStyle{})
                                   .accessibilityLabel(QStringLiteral("Remove ") + bundleID)
                                   .accessibilityIdentifier(QStringLiteral("remove:") + bundleID)})
                           .id(bundleID));
    }
    // The add row comes last. Add is disabled while the trimmed text is empty, but submitting the
    // field still runs add, which then only clears it.
    rows.push_back(HStack(8, VerticalAlignment::center(),
                          {TextField(QStringLiteral("App ID, e.g. org.gnome.Evolution"), newExcludedBundleID.binding())
                               .onSubmit(add)
                               .accessibilityIdentifier(QStringLiteral("excludedAppField")),
                           Button(QStringLiteral("Add"), add)
                               .buttonStyle(BorderedButtonStyle{})
                               .disabled(newExcludedBundleID->trimmed().isEmpty())
                               .accessibilityIdentifier(QStringLiteral("addExcludedApp"))}));

    // Two sections of the enclosing form, spaced as the form spaces its own.
    return VStack(Form::kSectionSpacing, HorizontalAlignment::leading(), {
        FormSection{QStringLiteral("Screen context"), {modePicker}},
        FormSection{QStringLiteral("Excluded apps"), std::move(rows),
                    View(Text(QStringLiteral("Windows of excluded apps are never read or captured, in any mode. Password "
                                             "managers and finance apps are always excluded."))
                             .font(DSFont::caption)
                             .foregroundColor(DSColor::textSecondary))
                        .padding(Edges::top, 4)},
    });
}

} // namespace lq
