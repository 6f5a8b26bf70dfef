#include "gui/ErrorBox.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

using namespace kaldrani::gui;

// Every GUI test runs inside the program's own application object, so an exception that
// leaves a handler takes the same road as in the program.
int main(int argc, char** argv)
{
    // Listing the tests at build time happens without the test environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // --screen=WIDTHxHEIGHT@SCALE: one offscreen screen of that many device pixels, shown
    // at that scale factor, as a desktop scaled so would show the windows.
    QTemporaryDir screenDir;
    for (int i = 1; i < argc; ++i) {
        int width = 0, height = 0;
        char scale[16] = {};
        if (std::sscanf(argv[i], "--screen=%dx%d@%15s", &width, &height, scale) != 3)
            continue;
        const QString file = screenDir.filePath(QStringLiteral("screen.json"));
        QFile json(file);
        if (!json.open(QIODevice::WriteOnly))
            return 2;
        json.write(QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": %1, "height": %2,
                                    "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                       .arg(width)
                       .arg(height)
                       .toUtf8());
        json.close();
        qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + file.toUtf8());
        qputenv("QT_SCALE_FACTOR", scale);
        for (int j = i; j + 1 < argc; ++j)
            argv[j] = argv[j + 1];
        --argc;
        break;
    }
    // The daily tracking item reads and writes the user's systemd units: never the real ones.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    qputenv("KALDRANI_SYSTEMCTL", "false");
    // Written for the services of about 2008: the classic base. A test of today's services
    // names base = "current" in its own profile.
    qputenv("KALDRANI_PROFILE_BASE", "classic");
    ::testing::InitGoogleTest(&argc, argv);
    TApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
