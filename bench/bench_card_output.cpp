// How the card test page's output box keeps up with a long session of serial
// swipes: 5,000 swipes of a typical three-track card, each shown the way a
// poll shows it, with the window's events run after each (the scroll to the
// end, the repaint). Prints the time per swipe at the start and at the end of
// the session, and the total, for the text, hex and decoded views.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "reader/reader_connection.h"
#include "resources/widget_names.h"
#include "sim/pty_reader.h"
#include "sim/reader_model.h"
#include "sim/sim_card.h"
#include "ui/card_test_page.h"
#include "ui/qt_ui_services.h"

using namespace tavrel;

namespace {
using Clock = std::chrono::steady_clock;

constexpr int kSwipes = 5000;
constexpr int kSample = 100;  // swipes averaged at the start and at the end

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The median of kSample times from `from` on; steadier than the mean on a busy machine.
double Median(const std::vector<double>& times, int from) {
  std::vector<double> sample(times.begin() + from, times.begin() + from + kSample);
  std::nth_element(sample.begin(), sample.begin() + kSample / 2, sample.end());
  return sample[kSample / 2];
}

// A bank card as the reader sends it with its default settings: three tracks,
// each with its sentinels and CR LF.
std::vector<uint8_t> TypicalSwipe() {
  SimCard card;
  card.tracks = {SimTrack::Text("B4111111111111111^DOE/JOHN Q^2512101000000000"),
                 SimTrack::Text("4111111111111111=25121010000"),
                 SimTrack::Text("014111111111111111=2512101000")};
  return ReaderModel().SwipeBytes(card);
}

// `viewButton`: the radio button of the view, clicked before the swipes.
void Run(ReaderConnection& connection, const char* view, const char* viewButton, const std::vector<uint8_t>& swipe) {
  QtUiServices services;
  CardTestPage page(connection, [] {}, services);
  page.Build(nullptr);
  page.resize(1000, 500);
  page.show();
  page.StartPolling();
  page.StopPolling();  // the swipes are driven here, not by the timer
  page.Button(viewButton)->click();
  QCoreApplication::processEvents();

  std::vector<double> perSwipe;
  perSwipe.reserve(kSwipes);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < kSwipes; ++i) {
    const Clock::time_point begin = Clock::now();
    std::memset(page.RxBuffer, 0, sizeof page.RxBuffer);
    std::memcpy(page.RxBuffer, swipe.data(), swipe.size());
    page.ShowSerialData(static_cast<int>(swipe.size()));
    QCoreApplication::processEvents();
    perSwipe.push_back(Milliseconds(Clock::now() - begin));
  }
  const double total = Milliseconds(Clock::now() - start);

  QPlainTextEdit* box = page.MultiLineEdit(CardTestNames::kOutput);
  const int lines = box->document()->blockCount();
  // For comparison: putting the whole text into the box again, as a page that
  // re-rendered the text on every swipe would do at the end of the session.
  const Clock::time_point refill = Clock::now();
  box->setPlainText(box->toPlainText());
  QCoreApplication::processEvents();
  const double refillMs = Milliseconds(Clock::now() - refill);

  std::printf("%-7s view: %d swipes, %zu characters, %d lines in the box\n", view, page.SwipeCount,
              page.DisplayText.size(), lines);
  std::printf("      first %d swipes: %.3f ms a swipe (median)\n", kSample, Median(perSwipe, 0));
  std::printf("      last  %d swipes: %.3f ms a swipe (median)\n", kSample, Median(perSwipe, kSwipes - kSample));
  std::printf("      total: %.1f ms (%.3f ms a swipe)\n", total, total / kSwipes);
  std::printf("      the whole text put in again at the end: %.1f ms\n", refillMs);
}
}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The swipes are taken as serial ones: the page's connection has the
  // simulated reader's serial end open.
  PtyReader reader;
  ReaderConnection connection{ReaderContext{}};
  if (!reader.Start() || !connection.OpenSerial(reader.SlavePath()).Opened()) {
    std::fprintf(stderr, "bench_card_output: cannot open the simulated reader\n");
    return 1;
  }

  const std::vector<uint8_t> swipe = TypicalSwipe();
  std::printf("Card test page output: %d serial swipes of %zu bytes\n", kSwipes, swipe.size());
  Run(connection, "text", CardTestNames::kShowAscii, swipe);
  Run(connection, "hex", CardTestNames::kShowHex, swipe);
  Run(connection, "decoded", CardTestNames::kShowDecoded, swipe);
  return 0;
}
