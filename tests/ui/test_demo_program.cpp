// The window's demo run as a program: a signal that ends it takes its demo
// folder (the link to its simulated reader) with it, as tavrel-sim does.
#include <signal.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <thread>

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
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    SimProgram program(tavrel, {"--simulate"});
    qunsetenv("TMPDIR");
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
};

QTEST_MAIN(DemoProgramTest)
#include "test_demo_program.moc"
