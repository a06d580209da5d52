#pragma once
// The fixed model catalogue: which models the backend may be asked to use, per kind of request.

#include <QString>

#include <vector>

namespace lq {

struct AIModel {
    enum class ModelType { language, voice };
    /// The setting a model identifier is chosen for.
    enum class Preference { explainer, askAnything, transcribe };

    static inline const QString kDefaultLanguageModelId = QStringLiteral("gpt-5.4-mini");
    static inline const QString kDefaultVoiceModelId = QStringLiteral("whisper-large-v3-turbo");

    /// Sent to the backend.
    QString id;
    /// Shown in the settings pickers.
    QString displayName;
    QString provider;
    ModelType type = ModelType::language;

    /// Entries are identified by their id.
    friend bool operator==(const AIModel& a, const AIModel& b) { return a.id == b.id; }

    /// In picker order.
    static const std::vector<AIModel>& languageModels();
    static const std::vector<AIModel>& voiceModels();

    /// Whether `id` is exactly the id of a catalogue entry of the kind `preference` takes:
    /// language models for explain and ask, voice models for transcription.
    static bool isKnownModel(const QString& id, Preference preference);
};

} // namespace lq
