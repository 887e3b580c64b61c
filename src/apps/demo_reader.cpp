#include "apps/demo_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeySequence>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTextCursor>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <utility>

#include "resources/widget_names.h"
#include "ui/combo_box.h"
#include "ui/main_window.h"
#include "ui/tab_control.h"
#include "ui/window_picture.h"

namespace tavrel {

std::string DemoReader::MakeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tavrel-demo-XXXXXX").string();
  return mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
}

DemoReader::DemoReader() : folder_(MakeFolder()), readers_(folder_.empty() ? std::string() : folder_ + "/q350") {}

DemoReader::~DemoReader() {
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

void DemoReader::ToggleReader() {
  if (readers_.Present()) {
    readers_.Unplug();
  } else {
    readers_.Replug();
  }
}

void DemoReader::SwipeSampleCardInto(MainWindow& window) {
  if (window.Connection().Link() != LinkKind::None) {
    SwipeSampleCard();
    return;
  }
  // No link would take the card: it would be lost without a word.
  window.StatusText = kNoPortForSwipe;
  window.StatusColor = kStatusOrange;
  window.StatusMeaning.clear();
  window.ShowStatus();
}

void DemoReader::AddControls(MainWindow& window) {
  auto* swipe = new QPushButton(QStringLiteral("Swipe sample card (F5)"), &window);
  swipe->setGeometry(window.Units().ToPixels(7, 12, 90, 16));
  swipe->setFocusPolicy(Qt::NoFocus);  // the tab order stays that of the window
  QObject::connect(swipe, &QPushButton::clicked, &window, [this, &window] { SwipeSampleCardInto(window); });
  auto* key = new QShortcut(QKeySequence(Qt::Key_F5), &window);
  QObject::connect(key, &QShortcut::activated, &window, [this, &window] { SwipeSampleCardInto(window); });

  auto* plug = new QPushButton(QStringLiteral("Unplug reader (F6)"), &window);
  plug->setGeometry(window.Units().ToPixels(100, 12, 80, 16));
  plug->setFocusPolicy(Qt::NoFocus);
  const auto toggle = [this, plug] {
    ToggleReader();
    plug->setText(readers_.Present() ? QStringLiteral("Unplug reader (F6)") : QStringLiteral("Plug reader in (F6)"));
  };
  QObject::connect(plug, &QPushButton::clicked, &window, toggle);
  auto* plugKey = new QShortcut(QKeySequence(Qt::Key_F6), &window);
  QObject::connect(plugKey, &QShortcut::activated, &window, toggle);
}

namespace {
// Runs `step` once the window is up: shown, and the events that its showing
// posted handled, as the operator's first click finds it. Run inside the
// window's first event instead, the wait for the reader's answer would let
// the window paint itself, and then paint itself whole once more for those
// events.
void OnceShown(MainWindow& window, std::function<void()> step) {
  QTimer::singleShot(0, &window, [&window, step = std::move(step)] { QTimer::singleShot(0, &window, step); });
}

void OpenSerialReader(MainWindow& window, const std::string& serialPath) {
  ComboBox* ports = window.Combo(MainNames::kPortSelect);
  ports->setCurrentIndex(ports->findText(QString::fromStdString(serialPath)));
  window.Button(MainNames::kOpenPort)->click();
}

// Saves the picture as a PNG file opened by the bytes of its name: Qt would
// read the name as UTF-8, and save one that is not under another name.
bool SavePng(const QImage& picture, const std::string& file) {
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  QFile out;
  if (!out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
    close(fd);
    return false;
  }
  const bool written = picture.save(&out, "PNG") && out.flush();
  out.close();
  return written && out.error() == QFileDevice::NoError;
}

// The picture is the one the window has put on screen.
void SaveAndEnd(MainWindow& window, const std::string& file, bool& saved) {
  saved = SavePng(WindowPicture(window), file);
  window.done(QDialog::Rejected);
}
}  // namespace

void ScheduleScreenshot(MainWindow& window, const std::string& serialPath, const std::string& file, bool& saved) {
  OnceShown(window, [&window, serialPath, file, &saved] {
    OpenSerialReader(window, serialPath);
    SaveAndEnd(window, file, saved);
  });
}

void ScheduleCardScreenshot(MainWindow& window, DemoReader& demo, const std::string& file, bool& saved) {
  OnceShown(window, [&window, &demo, file, &saved] {
    OpenSerialReader(window, demo.SerialPath());
    window.Tab(MainNames::kTab)->Bar()->setCurrentIndex(1);
    CardTestPage& page = window.cardTestPage;
    page.Button(CardTestNames::kShowDecoded)->click();
    demo.SwipeSampleCard();
    // The page polls on its own timer; look every 50 ms until it has shown the swipe.
    auto* watch = new QTimer(&window);
    QElapsedTimer patience;
    patience.start();
    QObject::connect(watch, &QTimer::timeout, &window, [&window, &page, watch, patience, file, &saved] {
      const bool shown = page.SwipeCount > 0;
      if (!shown && !patience.hasExpired(kCardScreenshotPatienceMs)) return;
      watch->stop();
      if (shown) {
        // From the top: the swipe's heading and its first track.
        page.MultiLineEdit(CardTestNames::kOutput)->moveCursor(QTextCursor::Start);
        SaveAndEnd(window, file, saved);
      } else {
        window.done(QDialog::Rejected);
      }
    });
    watch->start(50);
  });
}

}  // namespace tavrel
