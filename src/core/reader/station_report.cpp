#include "reader/station_report.h"

#include "card/calendar_date.h"
#include "diag/text_escape.h"
#include "reader/apply_report.h"

namespace tavrel {

namespace {

std::string Details(const StationReport& report) {
  std::string text;
  if (report.Version) {
    text += "Hardware: " + EscapeBytes(report.Version->Hardware) + " : Firmware: " + EscapeBytes(report.Version->Firmware);
  }
  if (report.Usb) {
    text += std::string(text.empty() ? "" : "; ") + "USB " + EscapeBytes(report.Usb->Vendor) + ":" +
            EscapeBytes(report.Usb->Product);
    if (!report.Usb->Serial.empty()) text += " serial " + EscapeBytes(report.Usb->Serial);
    text += " at " + EscapeBytes(report.Usb->BusPath);
  }
  return text.empty() ? text : " (" + text + ")";
}

}  // namespace

std::string DescribeStationReport(const StationReport& report, const std::string& name) {
  const std::string result = report.Passed() ? DescribeApplied(report.Apply, ApplyMode::Write) : report.Failure;
  return std::string(report.Passed() ? "PASS " : "FAIL ") + EscapeBytes(name) + ": " + result + Details(report);
}

SettingsJson StationReportJson(const StationReport& report, const std::string& name) {
  const SettingsJson applied = AppliedJson(name, report.Apply);
  SettingsJson json = SettingsJson::object();
  json["time"] = UtcTimeText(report.Time);
  json["reader"] = applied["reader"];
  json["result"] = report.Passed() ? "PASS" : "FAIL";
  json["changed"] = applied["changed"];
  json["fields"] = applied["fields"];
  json["error"] = report.Passed() ? SettingsJson(nullptr) : SettingsJson(report.Failure);
  json["version"] = nullptr;
  if (report.Version) {
    json["version"] = {{"hardware", EscapeBytes(report.Version->Hardware)},
                       {"firmware", EscapeBytes(report.Version->Firmware)}};
  }
  json["usb"] = nullptr;
  if (report.Usb) {
    json["usb"] = {{"vendor", EscapeBytes(report.Usb->Vendor)},
                   {"product", EscapeBytes(report.Usb->Product)},
                   {"serial", EscapeBytes(report.Usb->Serial)},
                   {"bus_path", EscapeBytes(report.Usb->BusPath)}};
  }
  return json;
}

}  // namespace tavrel
