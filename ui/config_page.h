// The "Configure" tab: shows the reader's work parameters, lets the operator
// edit them, and moves them between the page, configuration files and the reader.
#pragma once

#include "ui/status_line.h"
#include "ui/template_dialog.h"

class CProPage0 : public TemplateDialog {
  Q_OBJECT
 public:
  explicit CProPage0(StatusLine& status, QWidget* parent = nullptr);

  // "Download CFG": writes the page's settings to the reader. The card test
  // page runs the same operation.
  void OnDownloadCfg();

 private:
  StatusLine& status_;
};
