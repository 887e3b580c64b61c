// The "MSR Test" tab: polls the open link while shown and shows each swipe.
#pragma once

#include <cstdint>
#include <functional>

#include "ui/template_dialog.h"

class CProPage1 : public TemplateDialog {
  Q_OBJECT
 public:
  static constexpr unsigned kPollTimer = 1;
  static constexpr unsigned kPollPeriodMs = 200;

  // downloadConfig runs the configuration page's Download.
  explicit CProPage1(std::function<void()> downloadConfig, QWidget* parent = nullptr);

  // Empties the output and polls the open link every 200 ms.
  void StartPolling();

  uintptr_t PollTimerID = 0;
  int SwipeCount = 0;

 private:
  std::function<void()> downloadConfig_;
};
