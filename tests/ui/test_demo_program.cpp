// The window's demo run as a program: a signal that ends it takes its demo
// folder (the link to its simulated reader) with it, as tavrel-sim does.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program_link.h"
#include "tests/support/sim_program.h"

using namespace tavrel;

class DemoProgramTest : public QObject {
  Q_OBJECT

 private slots:
  void anEndingSignalRemovesTheDemoFolder_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
  }

  void anEndingSignalRemovesTheDemoFolder() {
    QFETCH(int, signal);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    // The program makes its folder in TMPDIR, and runs on the offscreen platform as this test does.
    // It runs from there too, and keeps its log there.
    const std::string tavrel = ProgramIn(temp.path().toStdString(), TAVREL_PROGRAM);
    QVERIFY(!tavrel.empty());
    // The program's environment is this test's: TMPDIR is set for its start
    // alone and then put back as it was.
    const std::optional<QByteArray> tmpdir =
        qEnvironmentVariableIsSet("TMPDIR") ? std::optional(qgetenv("TMPDIR")) : std::nullopt;
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    SimProgram program(tavrel, {"--simulate"});
    if (tmpdir) {
      qputenv("TMPDIR", *tmpdir);
    } else {
      qunsetenv("TMPDIR");
    }
    QVERIFY(program.Running());
    const QDir folder(temp.path());
    const auto demoFolders = [&folder] { return folder.entryList({"tavrel-demo-*"}, QDir::Dirs); };

    // The folder holds the link once the simulated reader serves. The signals
    // are taken before the folder is made, so one that comes while the window
    // is still being built ends it as well.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (demoFolders().isEmpty() || !QFileInfo(folder.filePath(demoFolders().constFirst() + "/q350")).isSymLink()) {
      QVERIFY2(std::chrono::steady_clock::now() < end, "no demo folder with its link");
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }

    program.Signal(signal);

    QCOMPARE(program.Wait(20000), 128 + signal);
    QCOMPARE(demoFolders(), QStringList());
  }

  // A command line the program cannot take ends it with 2, and its first line
  // says what is wrong with it.
  void aWrongCommandLineIsNamed_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("complaint");
    QTest::newRow("no screenshot file") << QStringList{"--simulate", "--screenshot"}
                                        << "tavrel: --screenshot needs a file";
    QTest::newRow("no card screenshot file") << QStringList{"--simulate", "--card-screenshot"}
                                             << "tavrel: --card-screenshot needs a file";
    QTest::newRow("unknown option") << QStringList{"--bogus"} << "tavrel: unknown option --bogus";
    QTest::newRow("control bytes") << QStringList{"--b\x1b[31mad\r"} << "tavrel: unknown option --b\\x1B[31mad\\x0D";
    QTest::newRow("screenshot alone") << QStringList{"--screenshot", "x.png"} << "tavrel: --screenshot needs --simulate";
  }

  void aWrongCommandLineIsNamed() {
    QFETCH(QStringList, args);
    QFETCH(QString, complaint);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const std::string tavrel = ProgramIn(temp.path().toStdString(), TAVREL_PROGRAM);
    QVERIFY(!tavrel.empty());
    std::vector<std::string> arguments;
    for (const QString& arg : args) arguments.push_back(arg.toStdString());
    SimProgram program(tavrel, arguments);
    QVERIFY(program.Running());
    QCOMPARE(program.Wait(20000), 2);
    // Qt may say something of its own first.
    const QStringList lines = QString::fromStdString(program.ReadErrors("\n" + complaint.toStdString(), 1000)).split('\n');
    QVERIFY2(lines.contains(complaint), qPrintable(lines.join('\n')));
  }

  // The screenshot is saved under the bytes of the name it was given, UTF-8
  // or not (a name from a Latin-1 folder).
  void aScreenshotIsSavedUnderItsOwnName_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::newRow("ASCII") << QByteArray("window.png");
    QTest::newRow("UTF-8") << QByteArray("k\xC3\xA4se.png");
    QTest::newRow("Latin-1") << QByteArray("k\xE4se.png");
  }

  void aScreenshotIsSavedUnderItsOwnName() {
    QFETCH(QByteArray, name);
    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const std::string tavrel = ProgramIn(temp.path().toStdString(), TAVREL_PROGRAM);
    QVERIFY(!tavrel.empty());
    const std::string shots = temp.path().toStdString() + "/shots";
    QCOMPARE(mkdir(shots.c_str(), 0700), 0);
    const std::string file = shots + "/" + name.toStdString();
    SimProgram program(tavrel, {"--simulate", "--screenshot", file});
    QVERIFY(program.Running());
    QCOMPARE(program.Wait(30000), 0);

    std::vector<std::string> saved;
    DIR* folder = opendir(shots.c_str());
    QVERIFY(folder != nullptr);
    while (const dirent* entry = readdir(folder)) {
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) saved.emplace_back(entry->d_name);
    }
    closedir(folder);
    QCOMPARE(saved, std::vector<std::string>{name.toStdString()});
    QFile picture;
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QVERIFY(picture.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QVERIFY(picture.read(8).startsWith("\x89PNG"));
  }
};

QTEST_MAIN(DemoProgramTest)
#include "test_demo_program.moc"
