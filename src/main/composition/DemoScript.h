#pragma once
// The scripted run of `lumenquill --demo` on the simulated desktop: it waits for the application
// to be ready (device registered, explain shortcut registered), presses the explain shortcut in
// the scenario's application, follows the answer as it streams into the real panel, writes the
// panel's pictures after the first chunk, mid-stream and when finished, prints the request as the
// backend received it, and closes the panel with Escape.

#include "base/Clock.h"
#include "base/Task.h"

#include <QString>
#include <QTextStream>

namespace lq {

class AppDelegate;
class SimComposition;

/// The development backend's drip for the demo: pieces far enough apart that each picture shows
/// the moment it is named after.
inline constexpr int kDemoPieceSize = 48;
inline constexpr int kDemoPieceGapMs = 500;

struct DemoSettings {
    QString snapshotDirectory;
    /// How long the whole run may take (real time) before it is called failed.
    Duration limit{60};
};

/// Runs the script on a delegate that has finished launching; 0 when every step happened.
Task<int> runDemoScript(SimComposition& composition, AppDelegate& delegate, DemoSettings settings, QTextStream& out);

/// The bracketed block headers of a tiered context text with each block's size in characters.
QStringList contextBlocks(const QString& tiered);

} // namespace lq
