// The smallest Qt 6 window start to compare the window's with: a dialog of
// the given size, shown, and once it is up its picture saved as a PNG file
// and the dialog closed, as `tavrel --simulate --screenshot FILE` does with
// the window: the picture is the one the dialog put on screen, taken by the
// window's own WindowPicture. With PICTURE, the dialog shows that picture (a
// BMP, read without decoding), so that the saved picture has the window's
// pixels and costs as much to compress.
//   minimal_dialog WIDTH HEIGHT FILE [PICTURE]
//   minimal_dialog --convert FROM.png TO.bmp
#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <string>

#include "ui/window_picture.h"

using namespace tavrel;

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc == 4 && std::string(argv[1]) == "--convert") {
    return QImage(QString::fromLocal8Bit(argv[2])).save(QString::fromLocal8Bit(argv[3]), "BMP") ? 0 : 1;
  }
  if (argc != 4 && argc != 5) return 2;
  QDialog dialog;
  dialog.resize(std::stoi(argv[1]), std::stoi(argv[2]));
  if (argc == 5) {
    auto* picture = new QLabel(&dialog);
    picture->setPixmap(QPixmap(QString::fromLocal8Bit(argv[4]), "BMP"));
    picture->setGeometry(0, 0, dialog.width(), dialog.height());
  }
  bool saved = false;
  // Once the dialog is up (shown, and the events of its showing handled), as
  // the window's screenshot waits for it.
  QTimer::singleShot(0, &dialog, [&] {
    QTimer::singleShot(0, &dialog, [&] {
      saved = WindowPicture(dialog).save(QString::fromLocal8Bit(argv[3]), "PNG");
      dialog.done(QDialog::Rejected);
    });
  });
  dialog.exec();
  return saved ? 0 : 1;
}
