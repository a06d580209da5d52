// Disk images on Linux from a written mountinfo and sysfs, and a detach through a stand-in
// udisksctl that records its argument vector.

#include "platform/linux/freedesktop/LinuxDiskImages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace lq {
namespace {

void write(const QString& path, const QByteArray& bytes, bool executable = false)
{
    // Makes the parent directories first, so a nested path such as sys/loop3/loop/backing_file can
    // be written into the empty temporary directory; a failed ASSERT only returns from this
    // helper, and the test goes on without the file.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    // Owner-execute is added after closing, so the fixture's udisksctl script can be run as a
    // program.
    if (executable) file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

class LinuxDiskImagesTest : public ::testing::Test {
protected:
    LinuxDiskImagesTest()
    {
        // The test below expects three images from this table: loop3 and loop4p1, mounted under
        // /media and /run/media, plus the AppImage named by the environment. loop5 under /mnt, the
        // squashfs loop6 under /snap and the sd disks are not images; \040 is the mountinfo escape
        // for a space.
        write(dir.path() + QStringLiteral("/mountinfo"),
              "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
              "90 22 7:3 / /media/u/Joe's\\040Disk ro,nosuid shared:60 - iso9660 /dev/loop3 ro\n"
              "91 22 259:2 / /run/media/u/Parts rw shared:61 - vfat /dev/loop4p1 rw\n"
              "92 22 7:5 / /mnt/loopy rw shared:62 - ext4 /dev/loop5 rw\n"
              "93 22 8:17 / /media/u/USB rw shared:63 - vfat /dev/sdb1 rw\n"
              "94 22 0:50 / /snap/core/1 ro shared:64 - squashfs /dev/loop6 ro\n");
        write(dir.path() + QStringLiteral("/sys/loop3/loop/backing_file"), "/home/u/Downloads/Lumenquill.iso\n");
        // The backing file sits under the whole device loop4, not under its partition loop4p1;
        // loop6 has none at all.
        write(dir.path() + QStringLiteral("/sys/loop4/loop/backing_file"), "/home/u/Downloads/Parts.img\n");
        write(dir.path() + QStringLiteral("/sys/loop5/loop/backing_file"), "/home/u/loopy.img\n");
        // Each run appends its arguments, each followed by '|', and then a newline to a file named
        // calls beside the script; when the first argument equals $FAIL it prints the error and
        // exits 1.
        write(dir.path() + QStringLiteral("/udisksctl"),
              "#!/bin/sh\nprintf '%s|' \"$@\" >> \"$(dirname \"$0\")/calls\"\necho >> \"$(dirname \"$0\")/calls\"\n"
              "case \"$1\" in \"$FAIL\") echo 'Error: target is busy'; exit 1;; esac\nexit 0\n",
              true);
    }

    LinuxDiskImages make(QString fail = {}, QProcessEnvironment env = {})
    {
        LinuxDiskImages::Options options;
        options.mountInfoPath = dir.path() + QStringLiteral("/mountinfo");
        options.sysBlockPath = dir.path() + QStringLiteral("/sys");
        options.udisksctl = dir.path() + QStringLiteral("/udisksctl");
        options.environment = env;
        // FAIL is set on every make, so a call without an argument resets it to empty and clears a
        // failure left by an earlier make.
        qputenv("FAIL", fail.toUtf8());
        return LinuxDiskImages(options);
    }

    // One entry per udisksctl run; before any run there is no file, and the list is empty.
    QStringList calls() const
    {
        QFile file(dir.path() + QStringLiteral("/calls"));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    QTemporaryDir dir;
};

TEST_F(LinuxDiskImagesTest, OnlyLoopDevicesTheDesktopMountedAreImages)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("APPIMAGE"), QStringLiteral("/home/u/Lumenquill.AppImage"));
    env.insert(QStringLiteral("APPDIR"), QStringLiteral("/tmp/.mount_LumenqXYZ"));
    // APPIMAGE and APPDIR supply the third image: the AppImage, which detaches itself.
    const std::vector<AttachedImage> images = make({}, env).attachedImages();
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0], (AttachedImage{QStringLiteral("/home/u/Downloads/Lumenquill.iso"), QStringLiteral("/dev/loop3"),
                                        {QStringLiteral("/media/u/Joe's Disk")}, {QStringLiteral("/dev/loop3")}}));
    EXPECT_EQ(images[1].device, QStringLiteral("/dev/loop4"));
    EXPECT_EQ(images[1].mountedDevices, QStringList{QStringLiteral("/dev/loop4p1")});
    EXPECT_TRUE(images[2].detachesItself());
    EXPECT_EQ(images[2].imagePath, QStringLiteral("/home/u/Lumenquill.AppImage"));

    // A path is held only below the mount point as a whole component: "Joe's Disk2" does not match
    // "Joe's Disk", and the USB stick is not an image.
    EXPECT_EQ(imageHolding(images, QStringLiteral("/media/u/Joe's Disk/Lumenquill/bin/lumenquill")), &images[0]);
    EXPECT_EQ(imageHolding(images, QStringLiteral("/media/u/Joe's Disk2/x")), nullptr);
    EXPECT_EQ(imageHolding(images, QStringLiteral("/media/u/USB/Lumenquill")), nullptr);
}

TEST_F(LinuxDiskImagesTest, DetachUnmountsThenDeletesTheLoopAndTheExitStatusDecides)
{
    const AttachedImage partitioned{QStringLiteral("/home/u/Downloads/Parts.img"), QStringLiteral("/dev/loop4"),
                                    {QStringLiteral("/run/media/u/Joe's Disk")}, {QStringLiteral("/dev/loop4p1")}};
    EXPECT_TRUE(make().detach(partitioned).ok);
    EXPECT_EQ(calls(), (QStringList{QStringLiteral("unmount|--no-user-interaction|-b|/dev/loop4p1|"),
                                    QStringLiteral("loop-delete|--no-user-interaction|-b|/dev/loop4|")}));

    QFile::remove(dir.path() + QStringLiteral("/calls"));
    // FAIL=unmount makes the first call fail, so the error text comes from the script's output.
    const DetachResult busy = make(QStringLiteral("unmount")).detach(partitioned);
    EXPECT_FALSE(busy.ok);
    EXPECT_TRUE(busy.errorDescription.contains(QStringLiteral("target is busy")));
    EXPECT_EQ(calls().size(), 1); // no loop-delete after a failed unmount

    // An image its runtime mounted needs nothing.
    QFile::remove(dir.path() + QStringLiteral("/calls"));
    // No device and no mounted devices, so udisksctl is never run.
    EXPECT_TRUE(make().detach({QStringLiteral("/home/u/L.AppImage"), {}, {QStringLiteral("/tmp/.mount_L")}, {}}).ok);
    EXPECT_TRUE(calls().isEmpty());
}

TEST_F(LinuxDiskImagesTest, MountFieldsAreUnescaped)
{
    // Octal escapes: \040 is a space, \011 a tab and \134 a backslash; an escape cut short, like
    // \04, stays as written.
    EXPECT_EQ(LinuxDiskImages::unescapeMountField("/media/u/A\\040B\\011C\\134D"), QStringLiteral("/media/u/A B\tC\\D"));
    EXPECT_EQ(LinuxDiskImages::unescapeMountField("/media/u/end\\04"), QStringLiteral("/media/u/end\\04"));
}

} // namespace
} // namespace lq
