// Test entry: every test process runs under Qt's offscreen platform with a private configuration and
// runtime folder, so tests never see the user's preferences, a running player or each other.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home(QDir::tempPath() + "/qltest-XXXXXX");
    if (!home.isValid()) return 2;
    QDir(home.path()).mkpath("config");
    QDir(home.path()).mkpath("runtime");
    QDir(home.path()).mkpath("tmp");
    QFile::setPermissions(home.path() + "/runtime",
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home.path() + "/runtime").toUtf8());
    qputenv("TMPDIR", (home.path() + "/tmp").toUtf8());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
