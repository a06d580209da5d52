/*
 * Finds disk images the desktop has attached and detaches them. attachedImages reads the mountinfo
 * file line by line. It keeps the mounts whose source is a loop device, or a partition of one, and
 * whose mount point lies under a desktop mount folder. It groups them by the whole loop device and
 * takes each image's file from sysfs. The running AppImage comes last, from the environment.
 * detach unmounts each mounted device of an image through runCommand, stopping at the first
 * failure, and then deletes the loop device.
 */
#include "platform/linux/freedesktop/LinuxDiskImages.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>

namespace lq {

namespace {

bool isDesktopMount(const QString& mountPoint)
{
    // Only mount points under these two folders count; a loop device mounted anywhere else is not
    // reported as an image.
    return mountPoint.startsWith(u"/media/") || mountPoint.startsWith(u"/run/media/");
}

/// "/dev/loop3p1" → "loop3"; none for a device that is no loop device.
QString loopName(const QString& device)
{
    // Capture 1 is the whole loop device and the optional pN suffix a partition of it, so
    // "/dev/loop3" and "/dev/loop3p1" both give "loop3", while "/dev/sda1" gives an empty string.
    static const QRegularExpression pattern(QStringLiteral("^/dev/(loop[0-9]+)(p[0-9]+)?$"));
    const QRegularExpressionMatch match = pattern.match(device);
    return match.hasMatch() ? match.captured(1) : QString();
}

} // namespace

QString LinuxDiskImages::unescapeMountField(const QByteArray& field)
{
    // Bytes are decoded first and turned into UTF-8 only at the end, so escaped bytes inside a
    // multi-byte name join the raw bytes before conversion.
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // An escape is a backslash followed by exactly three octal digits: in "a\040b" the
        // backslash at 1 gives digits "040", value 32, a space is appended and i jumps to 4, so
        // the result is "a b". Anything else keeps the backslash as an ordinary byte.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int value = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3) {
                out.append(char(value));
                i += 3;
                continue;
            }
        }
        out.append(field[i]);
    }
    return QString::fromUtf8(out);
}

std::vector<AttachedImage> LinuxDiskImages::attachedImages() const
{
    std::vector<AttachedImage> images;
    QFile mountInfo(options_.mountInfoPath);
    if (mountInfo.open(QIODevice::ReadOnly)) {
        // The empty piece after the final newline has fewer than five fields and is skipped by the
        // check below.
        const QList<QByteArray> lines = mountInfo.readAll().split('\n');
        for (const QByteArray& line : lines) {
            // id parent major:minor root mount-point options [optional fields] - type source super-options
            const QList<QByteArray> fields = line.split(' ');
            // The optional fields vary in number, so the source is found from the lone "-"
            // separator: the file system type is at separator+1 and the source at separator+2.
            const qsizetype separator = fields.indexOf(QByteArray("-"));
            if (fields.size() < 5 || separator < 0 || separator + 2 >= fields.size()) continue;
            const QString mountPoint = unescapeMountField(fields[4]);
            const QString source = unescapeMountField(fields[separator + 2]);
            const QString loop = loopName(source);
            if (loop.isEmpty() || !isDesktopMount(mountPoint)) continue;
            const QString device = QStringLiteral("/dev/") + loop;
            // A partitioned image can have several partitions mounted; they all fold into one
            // entry keyed by the whole loop device.
            auto existing = std::find_if(images.begin(), images.end(), [&](const AttachedImage& image) { return image.device == device; });
            if (existing == images.end()) {
                // A loop device without a readable backing_file, or with an empty one, is skipped
                // before any entry is made for it.
                QFile backing(options_.sysBlockPath + u'/' + loop + QStringLiteral("/loop/backing_file"));
                if (!backing.open(QIODevice::ReadOnly)) continue;
                const QString imagePath = QString::fromUtf8(backing.readAll()).trimmed();
                if (imagePath.isEmpty()) continue;
                images.push_back(AttachedImage{imagePath, device, {}, {}});
                existing = images.end() - 1;
            }
            // Every mount line adds its mount point, but a source mounted at several places is
            // listed only once in mountedDevices, so detach unmounts it once.
            existing->mountPoints.append(mountPoint);
            if (!existing->mountedDevices.contains(source)) existing->mountedDevices.append(source);
        }
    }
    const QString appImage = options_.environment.value(QStringLiteral("APPIMAGE"));
    const QString appDir = options_.environment.value(QStringLiteral("APPDIR"));
    // Both variables must be set; this entry has no device, so detach never runs udisksctl for it.
    if (!appImage.isEmpty() && !appDir.isEmpty()) images.push_back(AttachedImage{appImage, {}, {appDir}, {}});
    return images;
}

DetachResult LinuxDiskImages::runCommand(const QStringList& arguments) const
{
    QProcess process;
    // Merged channels put whatever udisksctl wrote to either stream into the failure message built
    // below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(options_.udisksctl, arguments);
    if (!process.waitForStarted(options_.commandTimeoutMs))
        return {false, QStringLiteral("%1 did not start: %2").arg(options_.udisksctl, process.errorString())};
    // With stdin closed, a command that tries to read input gets end of file instead of waiting
    // until the timeout.
    process.closeWriteChannel();
    // On timeout the process is killed and given one more second to be reaped before the QProcess
    // is destroyed.
    if (!process.waitForFinished(options_.commandTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {false, QStringLiteral("%1 %2 timed out").arg(options_.udisksctl, arguments.value(0))};
    }
    // A crash or any nonzero exit code counts as failure; the message names the subcommand, for
    // example "udisksctl unmount failed (status 1): …" followed by the tool's output.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString output = QString::fromUtf8(process.readAll()).trimmed();
        return {false, QStringLiteral("%1 %2 failed (status %3): %4")
                           .arg(options_.udisksctl, arguments.value(0))
                           .arg(process.exitCode())
                           .arg(output)};
    }
    return {true, {}};
}

DetachResult LinuxDiskImages::detach(const AttachedImage& image)
{
    // Its runtime unmounts an AppImage when the program ends.
    if (image.detachesItself()) return {true, {}};
    // Partitions are unmounted before the loop device is deleted; the first failed unmount returns
    // at once, and loop-delete is then not run.
    for (const QString& device : image.mountedDevices) {
        // --no-user-interaction keeps udisksctl from asking for authorization, so a refusal fails
        // at once instead of blocking.
        const DetachResult unmounted =
            runCommand({QStringLiteral("unmount"), QStringLiteral("--no-user-interaction"), QStringLiteral("-b"), device});
        if (!unmounted.ok) return unmounted;
    }
    return runCommand({QStringLiteral("loop-delete"), QStringLiteral("--no-user-interaction"), QStringLiteral("-b"), image.device});
}

} // namespace lq
