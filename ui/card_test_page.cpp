/*
 * Builds the tab around a caller's download callback; polling starts only with StartPolling.
 */
#include "ui/card_test_page.h"

#include <utility>

#include "resources/dialog_ids.h"

CProPage1::CProPage1(std::function<void()> downloadConfig, QWidget* parent)
    : TemplateDialog(IDD_CARD_TEST_PAGE, parent), downloadConfig_(std::move(downloadConfig)) {}

// 200 ms requests five ticks a second.
void CProPage1::StartPolling() { PollTimerID = SetTimer(kPollTimer, kPollPeriodMs); }
