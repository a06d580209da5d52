/*
 * Builds each catalogue list once and answers whether an id belongs to the list that a given
 * preference draws from.
 */
#include "app/AIModel.h"

#include <algorithm>

namespace lq {

const std::vector<AIModel>& AIModel::languageModels()
{
    // The function-local static is built on the first call and returned by reference, so every
    // caller shares the same vector.
    static const std::vector<AIModel> models = {
        {kDefaultLanguageModelId, QStringLiteral("GPT-5.4 Mini"), QStringLiteral("OpenAI"), ModelType::language},
        {QStringLiteral("openai/gpt-oss-120b"), QStringLiteral("GPT-OSS 120B"), QStringLiteral("Groq"),
         ModelType::language},
    };
    return models;
}

const std::vector<AIModel>& AIModel::voiceModels()
{
    static const std::vector<AIModel> models = {
        {kDefaultVoiceModelId, QStringLiteral("Whisper Large v3 Turbo"), QStringLiteral("Groq"), ModelType::voice},
    };
    return models;
}

bool AIModel::isKnownModel(const QString& id, Preference preference)
{
    // Both explainer and askAnything use the language list; only transcribe checks against the
    // voice models.
    const auto& catalogue = preference == Preference::transcribe ? voiceModels() : languageModels();
    return std::any_of(catalogue.begin(), catalogue.end(), [&](const AIModel& m) { return m.id == id; });
}

} // namespace lq
