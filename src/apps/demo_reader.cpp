#include "apps/demo_reader.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "resources/dialog_ids.h"
#include "ui/combo_box.h"
#include "ui/main_window.h"

void DemoReader::AddControls(MainWindow& window) {
  auto* swipe = new QPushButton(QStringLiteral("Swipe sample card (F5)"), &window);
  swipe->setGeometry(window.Units().ToPixels(7, 12, 90, 16));
  swipe->setFocusPolicy(Qt::NoFocus);  // the tab order stays that of the window
  QObject::connect(swipe, &QPushButton::clicked, &window, [this] { SwipeSampleCard(); });
  auto* key = new QShortcut(QKeySequence(Qt::Key_F5), &window);
  QObject::connect(key, &QShortcut::activated, &window, [this] { SwipeSampleCard(); });
}

void ScheduleScreenshot(MainWindow& window, const std::string& serialPath, const std::string& file, bool& saved) {
  QTimer::singleShot(0, &window, [&window, serialPath, file, &saved] {
    ComboBox* ports = window.Combo(MainIds::IDC_PORT_SELECT);
    ports->SetCurSel(ports->findText(QString::fromStdString(serialPath)));
    window.Button(MainIds::IDC_OPEN_PORT)->click();
    saved = window.grab().save(QString::fromStdString(file), "PNG");
    window.EndDialog(IDCANCEL);
  });
}
