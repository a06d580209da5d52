#pragma once
// The canned texts the practice previews and the try-it demos show when no live answer is wanted
// or possible. One definition, so every demo shows exactly the same words.

#include <QString>

namespace lq::practiceSample {

/// The sample answer of the ask exercise (271 characters, 273 bytes in UTF-8).
inline QString askAnswer()
{
    return QStringLiteral("**Your question:** \"What does this mean?\"\n\n"
                          "It means Lumenquill works on *selected text anywhere* — you highlight something "
                          "in any app, press the shortcut, and an answer appears right next to it.\n\n"
                          "- No copy-paste, no switching windows\n"
                          "- Ask follow-ups by voice or keyboard");
}

/// The sample answer of the explain exercise (443 characters): a paragraph, a heading, two
/// bullets, a code block and a numbered list, separated by blank lines.
inline QString explainAnswer()
{
    return QStringLiteral("`async/await` lets a function pause without blocking its thread — each suspension point "
                          "frees the runtime to do other work while the **awaited** value is produced.\n\n"
                          "## Why it matters\n\n"
                          "- No parked threads — suspension is cooperative\n"
                          "- Compiles to a state machine under the hood\n\n"
                          "```python\n"
                          "async def load_profile(http):\n"
                          "    data = await http.fetch(\"/profile\")\n"
                          "    return data\n"
                          "```\n\n"
                          "1. Mark the function `async`\n"
                          "2. Call it with `await` from a task");
}

/// The selection the samples pretend to answer about.
inline QString selectionText()
{
    return QStringLiteral("Lumenquill explains whatever you select — in any app.");
}

/// How many characters of the selection the context chip shows.
inline constexpr int chipPreviewLength = 40;

/// The chip's preview: "Lumenquill explains whatever you select " (ending in a blank).
inline QString chipPreview()
{
    return selectionText().left(chipPreviewLength);
}

/// The card's footer line under a sample answer.
inline QString footer()
{
    return QStringLiteral("Sample answer — live answers need a connection");
}

/// The transcript the simulated dictation reveals.
inline QString transcript()
{
    return QStringLiteral("This is the transcribed text from your voice — ready to paste anywhere.");
}

} // namespace lq::practiceSample
