// A station's report on one reader, as a line for the operator and as a JSON
// object for a report file.
#pragma once

#include <string>

#include "reader/station.h"
#include "settings/record_json.h"

namespace tavrel {

// "PASS NAME: changed: FIELD: OLD -> NEW (Hardware: H : Firmware: F; USB
// 1136:3002 serial S at 1-1.2)" or "FAIL NAME: WHY (...)"; the parts in
// brackets that are not known are left out. `name` is the reader's name as
// the operator knows it.
std::string DescribeStationReport(const StationReport& report, const std::string& name);

// {"time":UTC TIME,"reader":NAME,"result":"PASS" or "FAIL","changed":BOOL,
//  "fields":{...},"error":null or WHY,"version":{"hardware":H,"firmware":F} or null,
//  "usb":{"vendor":V,"product":P,"serial":S,"bus_path":B} or null}; "changed"
// and "fields" as apply_report.h gives them.
SettingsJson StationReportJson(const StationReport& report, const std::string& name);

}  // namespace tavrel
