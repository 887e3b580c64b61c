// The report-descriptor parser: report lengths and capabilities of real
// devices' descriptors as Windows computed them, value reads out of reports, and
// hostile descriptors that must fail cleanly.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "link/hid_descriptor.h"

namespace tavrel {

namespace {

std::vector<uint8_t> Hex(std::string_view text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(std::stoul(std::string(text.substr(i, 2)), nullptr, 16)));
    i += 2;
  }
  return bytes;
}

std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<uint8_t> Repeat(std::string_view hex, size_t times) {
  const std::vector<uint8_t> once = Hex(hex);
  std::vector<uint8_t> all;
  for (size_t i = 0; i < times; ++i) all.insert(all.end(), once.begin(), once.end());
  return all;
}

// One control in a line: kind (B button, A array, V value), report ID,
// page:usage or page:min-max, @byte.bit, field bits x field count.
std::string Describe(char kind, const HidControl& control) {
  char text[96];
  if (control.IsRange) {
    std::snprintf(text, sizeof text, "%c %02X %04X:%02X-%02X @%u.%u %ux%u", kind, control.ReportId,
                  control.UsagePage, control.UsageMin, control.UsageMax, control.StartByte, control.StartBit,
                  control.FieldBits, control.FieldCount);
  } else {
    std::snprintf(text, sizeof text, "%c %02X %04X:%02X @%u.%u %ux%u", kind, control.ReportId,
                  control.UsagePage, control.UsageMin, control.StartByte, control.StartBit, control.FieldBits,
                  control.FieldCount);
  }
  return text;
}

// Every control of one report type: buttons first, then values.
std::vector<std::string> DescribeControls(const HidReportModel& data, HidReportType type) {
  std::vector<std::string> lines;
  for (const HidButton& button : data.Buttons(type)) lines.push_back(Describe(button.IsArray ? 'A' : 'B', button));
  for (const HidValue& value : data.Values(type)) lines.push_back(Describe('V', value));
  return lines;
}

using Lines = std::vector<std::string>;

const HidReportType kInput = HidReportType::Input;
const HidReportType kOutput = HidReportType::Output;
const HidReportType kFeature = HidReportType::Feature;

// Descriptors of real devices with the report byte lengths Windows gave them.
struct RealDescriptor {
  const char* name;
  uint16_t in;
  uint16_t out;
  uint16_t feature;
  const char* hex;
};

const RealDescriptor kRealDescriptors[] = {
    {"045E_02FF_0005_0001", 16, 0, 0,
         "05 01 09 05 a1 01 a1 00 09 30 09 31 15 00 26 ff ff 35 00 46 ff ff 95 02 75 10 81 02 "
         "c0 a1 00 09 33 09 34 15 00 26 ff ff 35 00 46 ff ff 95 02 75 10 81 02 c0 a1 00 09 32 "
         "15 00 26 ff ff 35 00 46 ff ff 95 01 75 10 81 02 c0 05 09 19 01 29 10 95 10 75 01 81 "
         "02 05 01 09 39 15 01 25 08 35 00 46 3b 10 66 0e 00 75 04 95 01 81 42 75 04 95 01 81 "
         "03 75 08 95 02 81 03 c0"},
    {"046A_0011_0006_0001", 9, 2, 0,
         "05 01 09 06 a1 01 05 07 19 e0 29 e7 15 00 25 01 75 01 95 08 81 02 75 08 95 01 81 03 "
         "19 00 29 dd 15 00 26 dd 00 75 08 95 06 81 00 05 08 19 01 29 03 15 00 25 01 75 01 95 "
         "03 91 02 75 05 95 01 91 03 c0"},
    {"046D_0A37_0001_000C", 33, 37, 0,
         "05 0c 09 01 a1 01 85 01 15 00 25 01 09 e9 09 ea 75 01 95 02 81 02 09 e2 95 01 81 06 "
         "09 00 95 02 81 03 09 36 a1 02 05 09 19 01 29 02 75 02 95 01 15 01 25 02 81 40 c0 05 "
         "0c 09 00 15 00 25 01 75 01 95 01 81 03 85 02 05 0c 09 00 95 10 81 02 85 03 09 00 91 "
         "02 85 04 09 00 75 08 95 24 91 02 85 05 09 00 95 20 81 02 85 06 09 00 95 24 91 02 85 "
         "07 09 00 95 20 81 02 c0"},
    {"046D_B010_0001_000C", 2, 0, 0,
         "05 0c 09 01 a1 01 85 03 05 06 09 20 15 00 26 64 00 75 08 95 01 81 02 c0"},
    {"046D_B010_0001_FF00", 7, 7, 0,
         "06 00 ff 09 01 a1 01 85 10 75 08 95 06 15 00 26 ff 00 09 01 81 00 09 01 91 00 c0"},
    {"046D_B010_0002_0001", 7, 0, 0,
         "05 01 09 02 a1 01 85 02 09 01 a1 00 05 09 19 01 29 08 15 00 25 01 75 01 95 08 81 02 "
         "05 01 09 30 09 31 16 01 f8 26 ff 07 75 0c 95 02 81 06 09 38 15 81 25 7f 75 08 95 01 "
         "81 06 05 0c 0a 38 02 75 08 95 01 81 06 c0 c0"},
    {"046D_B010_0002_FF00", 20, 20, 0,
         "06 00 ff 09 02 a1 01 85 11 75 08 95 13 15 00 26 ff 00 09 02 81 00 09 02 91 00 c0"},
    {"046D_B010_0006_0001", 9, 2, 0,
         "05 01 09 06 a1 01 85 04 75 01 95 08 05 07 19 e0 29 e7 15 00 25 01 81 02 95 01 75 08 "
         "81 03 95 05 75 01 05 08 19 01 29 05 91 02 95 01 75 03 91 03 95 06 75 08 15 00 26 ff "
         "00 05 07 19 00 29 ff 81 00 c0"},
    {"046D_C077_0002_0001", 5, 0, 0,
         "05 01 09 02 a1 01 09 01 a1 00 05 09 19 01 29 03 15 00 25 01 95 08 75 01 81 02 05 01 "
         "09 30 09 31 09 38 15 81 25 7f 75 08 95 03 81 06 c0 c0"},
    {"046D_C283_0004_0001", 8, 9, 0,
         "05 01 09 04 a1 01 09 00 a1 02 09 01 a1 00 09 30 09 31 15 00 26 ff 00 35 00 46 ff 00 "
         "75 08 95 02 81 02 06 00 ff 09 01 15 00 25 0f 75 04 95 01 81 02 05 01 09 39 15 00 25 "
         "07 35 00 46 3b 01 65 14 75 04 95 01 81 42 09 35 15 00 26 ff 00 35 00 46 ff 00 75 08 "
         "95 01 81 02 c0 05 09 19 01 29 07 15 00 25 01 75 01 95 07 45 00 65 00 81 02 75 01 95 "
         "01 81 03 05 01 09 36 15 00 26 ff 00 35 00 46 ff 00 75 08 95 01 81 02 06 00 ff 09 01 "
         "15 00 26 ff 00 75 08 95 01 81 02 c0 09 00 a1 02 09 02 15 00 26 ff 00 75 08 95 08 91 "
         "02 c0 c0"},
    {"046D_C52F_0001_000C", 5, 0, 0,
         "05 0c 09 01 a1 01 85 03 75 10 95 02 15 01 26 8c 02 19 01 2a 8c 02 81 00 c0"},
    {"046D_C52F_0001_FF00", 7, 7, 0,
         "06 00 ff 09 01 a1 01 85 10 75 08 95 06 15 00 26 ff 00 09 01 81 00 09 01 91 00 c0"},
    {"046D_C52F_0002_0001", 9, 0, 0,
         "05 01 09 02 a1 01 09 01 a1 00 05 09 19 01 29 10 15 00 25 01 95 10 75 01 81 02 05 01 "
         "16 01 80 26 ff 7f 75 10 95 02 09 30 09 31 81 06 15 81 25 7f 75 08 95 01 09 38 81 06 "
         "05 0c 0a 38 02 95 01 81 06 c0 c0"},
    {"046D_C52F_0002_FF00", 20, 20, 0,
         "06 00 ff 09 02 a1 01 85 11 75 08 95 13 15 00 26 ff 00 09 02 81 00 09 02 91 00 c0"},
    {"046D_C534_0001_000C", 5, 0, 0,
         "05 0c 09 01 a1 01 85 03 75 10 95 02 15 01 26 8c 02 19 01 2a 8c 02 81 00 c0"},
    {"046D_C534_0001_FF00", 7, 7, 0,
         "06 00 ff 09 01 a1 01 85 10 75 08 95 06 15 00 26 ff 00 09 01 81 00 09 01 91 00 c0"},
    {"046D_C534_0002_0001", 8, 0, 0,
         "05 01 09 02 a1 01 85 02 09 01 a1 00 05 09 19 01 29 10 15 00 25 01 95 10 75 01 81 02 "
         "05 01 16 01 f8 26 ff 07 75 0c 95 02 09 30 09 31 81 06 15 81 25 7f 75 08 95 01 09 38 "
         "81 06 05 0c 0a 38 02 95 01 81 06 c0 c0"},
    {"046D_C534_0002_FF00", 20, 20, 0,
         "06 00 ff 09 02 a1 01 85 11 75 08 95 13 15 00 26 ff 00 09 02 81 00 09 02 91 00 c0"},
    {"046D_C534_0006_0001", 9, 2, 0,
         "05 01 09 06 a1 01 05 07 19 e0 29 e7 15 00 25 01 75 01 95 08 81 02 81 03 95 05 05 08 "
         "19 01 29 05 91 02 95 01 75 03 91 01 95 06 75 08 15 00 26 a4 00 05 07 19 00 2a a4 00 "
         "81 00 c0"},
    {"046D_C534_0080_0001", 2, 0, 0,
         "05 01 09 80 a1 01 85 04 75 02 95 01 15 01 25 03 09 82 09 81 09 83 81 60 75 06 81 03 "
         "c0"},
    {"047F_C056_0001_000C", 33, 37, 0,
         "05 0c 09 01 a1 01 85 01 15 00 25 01 09 e9 09 ea 75 01 95 02 81 06 95 06 81 01 85 02 "
         "05 0c 09 00 95 10 81 02 85 04 09 00 75 08 95 24 91 02 85 05 09 00 95 20 81 02 85 06 "
         "09 00 95 24 91 02 85 07 09 00 95 20 81 02 c0"},
    {"047F_C056_0003_FFA0", 33, 33, 3,
         "06 a0 ff 09 03 a1 01 85 03 09 30 75 08 95 20 91 02 85 03 09 30 75 08 95 20 81 02 85 "
         "14 09 b1 09 b2 09 b5 09 b7 09 b3 15 00 25 01 75 01 95 05 81 06 95 03 81 01 85 15 09 "
         "8c 15 00 27 ff ff 00 00 75 10 95 01 81 22 85 19 09 8d 09 8f 09 9e 09 dc 15 00 25 01 "
         "75 01 95 04 91 22 09 d2 09 d9 15 00 25 01 75 01 95 02 91 06 95 02 91 01 85 1a 09 b5 "
         "15 00 25 01 75 01 95 01 91 22 95 07 91 01 85 1b 09 cf 09 b5 75 01 95 02 b1 22 09 de "
         "75 01 95 01 b1 23 09 d8 95 01 b1 22 95 04 b1 01 09 09 09 17 09 18 09 1e 09 20 09 2a "
         "75 01 95 06 b1 22 95 02 b1 01 85 1f 09 9c 75 01 95 01 81 06 95 07 81 01 c0"},
    {"047F_C056_0005_000B", 2, 2, 0,
         "05 0b 09 05 a1 01 85 08 15 00 25 01 09 2f 75 01 95 01 81 06 09 20 09 21 75 01 95 02 "
         "81 22 95 05 81 01 05 08 85 09 09 09 95 01 91 22 95 07 91 01 85 17 09 17 95 01 91 22 "
         "95 07 91 01 85 18 09 18 95 01 91 22 95 07 91 01 85 1e 09 1e 95 01 91 22 95 07 91 01 "
         "85 20 09 20 95 01 91 22 95 07 91 01 85 2a 09 2a 95 01 91 22 95 07 91 01 c0"},
    {"1532_00A3_0002_0001", 9, 0, 91,
         "05 01 09 02 a1 01 09 01 a1 00 05 09 19 01 29 05 15 00 25 01 75 01 95 05 81 02 75 01 "
         "95 03 81 03 06 00 ff 09 40 75 08 95 02 15 81 25 7f 81 02 05 01 09 38 15 81 25 7f 75 "
         "08 95 01 81 06 09 30 09 31 16 00 80 26 ff 7f 75 10 95 02 81 06 c0 06 00 ff 09 02 15 "
         "00 25 01 75 08 95 5a b1 01 c0"},
    {"17CC_1130_0000_FF01", 53, 95, 33,
         "06 01 ff 09 00 a1 01 09 01 a1 02 85 01 09 03 09 03 09 03 09 03 15 00 25 0f 75 04 95 "
         "04 81 02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 "
         "02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 "
         "02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 09 "
         "02 09 02 09 02 09 02 09 02 09 02 09 02 09 02 15 00 25 01 75 01 95 30 81 02 09 0b 09 "
         "0b 09 0b 09 0b 09 0b 09 0b 09 0b 09 0b 15 00 25 01 75 01 95 08 81 02 c0 09 02 a1 02 "
         "85 02 09 04 09 04 09 04 09 04 09 04 09 04 09 04 09 04 09 04 09 04 09 04 09 04 09 04 "
         "09 04 09 04 09 04 09 04 09 04 09 04 09 04 09 04 09 04 09 04 09 04 09 04 09 04 09 04 "
         "15 00 26 ff 0f 75 10 95 1a 81 02 c0 09 80 a1 02 85 80 09 81 09 81 09 81 09 81 09 81 "
         "09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 "
         "09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 "
         "09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 "
         "09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 "
         "09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 "
         "09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 "
         "09 81 09 81 09 81 09 81 09 81 15 00 25 7f 95 5e 75 08 91 02 c0 09 80 a1 02 85 81 09 "
         "81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 "
         "81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 "
         "81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 09 81 15 00 25 7f 95 "
         "28 75 08 91 02 c0 09 d0 a1 02 85 d0 09 d1 15 00 26 ff 00 75 08 95 20 b1 82 c0 09 d0 "
         "a1 02 85 d1 09 d1 15 00 26 ff 00 75 08 95 20 b1 82 c0 09 d0 a1 02 85 d2 09 d1 15 00 "
         "26 ff 00 75 08 95 20 b1 82 c0 09 d0 a1 02 85 d3 09 d1 15 00 26 ff 00 75 08 95 20 b1 "
         "82 c0 09 d0 a1 02 85 d4 09 d1 15 00 26 ff 00 75 08 95 20 b1 82 c0 09 d0 a1 02 85 d5 "
         "09 d1 15 00 26 ff 00 75 08 95 20 b1 82 c0 09 d0 a1 02 85 d6 09 d1 15 00 26 ff 00 75 "
         "08 95 20 b1 82 c0 09 d0 a1 02 85 d8 09 d1 15 00 26 ff 00 75 08 95 20 b1 82 c0 09 d0 "
         "a1 02 85 d9 09 d1 15 00 26 ff 00 75 08 95 20 b1 82 c0 09 d0 a1 02 85 f1 09 d1 15 00 "
         "26 ff 00 75 08 95 02 b1 82 c0 09 d0 a1 02 85 f3 09 d1 15 00 25 7f 75 08 95 02 b1 82 "
         "c0 c0"},
};

TEST(HidDescriptor, RealDescriptorsGiveWindowsReportLengths) {
  for (const RealDescriptor& device : kRealDescriptors) {
    SCOPED_TRACE(device.name);
    const std::optional<HidReportModel> data = ParseReportDescriptor(Hex(device.hex));
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->Summary().InputReportLength, device.in);
    EXPECT_EQ(data->Summary().OutputReportLength, device.out);
    EXPECT_EQ(data->Summary().FeatureReportLength, device.feature);
  }
}

std::optional<HidReportModel> ParseRealDescriptor(std::string_view name) {
  for (const RealDescriptor& device : kRealDescriptors) {
    if (name == device.name) return ParseReportDescriptor(Hex(device.hex));
  }
  return std::nullopt;
}

// Capabilities as Windows reported them for three of the devices; where Windows
// lists caps in another order, ours follow the descriptor.
TEST(HidDescriptor, RealDescriptorsGiveWindowsCapabilities) {
  struct Case {
    const char* name;
    HidReportType type;
    Lines caps;
  };
  const Case cases[] = {
      {"046A_0011_0006_0001", kInput, {"B 00 0007:E0-E7 @1.0 1x8", "A 00 0007:00-DD @3.0 8x6"}},
      {"046A_0011_0006_0001", kOutput, {"B 00 0008:01-03 @1.0 1x3"}},
      {"1532_00A3_0002_0001",
       kInput,
       {"B 00 0009:01-05 @1.0 1x5", "V 00 FF00:40 @2.0 8x2", "V 00 0001:38 @4.0 8x1",
        "V 00 0001:30 @5.0 16x1", "V 00 0001:31 @7.0 16x1"}},
      {"1532_00A3_0002_0001", kFeature, {}},
      {"047F_C056_0003_FFA0",
       kInput,
       {"B 14 FFA0:B1 @1.0 1x1", "B 14 FFA0:B2 @1.1 1x1", "B 14 FFA0:B5 @1.2 1x1",
        "B 14 FFA0:B7 @1.3 1x1", "B 14 FFA0:B3 @1.4 1x1", "B 1F FFA0:9C @1.0 1x1",
        "V 03 FFA0:30 @1.0 8x32", "V 15 FFA0:8C @1.0 16x1"}},
      {"047F_C056_0003_FFA0",
       kOutput,
       {"B 19 FFA0:8D @1.0 1x1", "B 19 FFA0:8F @1.1 1x1", "B 19 FFA0:9E @1.2 1x1",
        "B 19 FFA0:DC @1.3 1x1", "B 19 FFA0:D2 @1.4 1x1", "B 19 FFA0:D9 @1.5 1x1",
        "B 1A FFA0:B5 @1.0 1x1", "V 03 FFA0:30 @1.0 8x32"}},
      {"047F_C056_0003_FFA0",
       kFeature,
       {"B 1B FFA0:CF @1.0 1x1", "B 1B FFA0:B5 @1.1 1x1", "B 1B FFA0:D8 @1.3 1x1",
        "B 1B FFA0:09 @2.0 1x1", "B 1B FFA0:17 @2.1 1x1", "B 1B FFA0:18 @2.2 1x1",
        "B 1B FFA0:1E @2.3 1x1", "B 1B FFA0:20 @2.4 1x1", "B 1B FFA0:2A @2.5 1x1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<HidReportModel> data = ParseRealDescriptor(c.name);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(DescribeControls(*data, c.type), c.caps);
  }
}

// Unaligned fields: 12-bit X and Y, and a consumer usage given in two bytes.
TEST(HidDescriptor, ReadsUnalignedFieldsOfARealMouse) {
  const std::optional<HidReportModel> data = ParseRealDescriptor("046D_B010_0002_0001");
  ASSERT_TRUE(data.has_value());
  const std::vector<uint8_t> report = Hex("02 01 23 45 67 89 ab");
  struct Case {
    uint16_t page;
    uint16_t usage;
    uint32_t value;
  };
  for (const Case& c : {Case{0x01, 0x30, 0x523}, Case{0x01, 0x31, 0x674}, Case{0x01, 0x38, 0x89},
                        Case{0x0C, 0x238, 0xAB}}) {
    SCOPED_TRACE(c.usage);
    uint32_t value = 0;
    EXPECT_EQ(data->ReadValue(kInput, c.page, 0, c.usage, report, value), HidStatus::Success);
    EXPECT_EQ(value, c.value);
  }
}

TEST(HidDescriptor, ItemRules) {
  struct Case {
    const char* name;
    const char* hex;
    Lines caps;
  };
  const Case cases[] = {
      {"a Usage Page after the usages applies to them", "05 09 09 30 05 01 75 08 95 01 81 02",
       {"V 00 0001:30 @1.0 8x1"}},
      {"a usage and range before a later page keep theirs",
       "05 09 19 01 29 02 05 01 09 30 75 08 95 03 81 02",
       {"V 00 0009:01-02 @1.0 8x2", "V 00 0001:30 @3.0 8x1"}},
      {"a 4-byte usage carries its own page", "05 01 0b 30 00 0d 00 75 08 95 01 81 02",
       {"V 00 000D:30 @1.0 8x1"}},
      {"4-byte usage minimum and maximum", "1b 01 00 09 00 2b 04 00 09 00 75 01 95 04 81 02",
       {"B 00 0009:01-04 @1.0 1x4"}},
      {"maximum before minimum", "29 03 19 01 05 09 75 01 95 03 81 02", {"B 00 0009:01-03 @1.0 1x3"}},
      {"usages end with their main item, the next item is padding",
       "05 01 09 30 75 08 95 01 81 02 81 02 09 31 81 02",
       {"V 00 0001:30 @1.0 8x1", "V 00 0001:31 @3.0 8x1"}},
      {"the last usage takes the remaining fields", "05 01 09 30 09 31 75 08 95 03 81 02",
       {"V 00 0001:30 @1.0 8x1", "V 00 0001:31 @2.0 8x2"}},
      {"a button range spans fields beyond its usages", "05 09 19 01 29 03 75 01 95 08 81 02",
       {"B 00 0009:01-03 @1.0 1x8"}},
      {"a range longer than the fields is cut to them", "05 09 19 01 29 10 75 01 95 04 81 02",
       {"B 00 0009:01-04 @1.0 1x4"}},
      {"ranges and usages share out fields in order", "05 09 19 01 29 03 09 07 75 01 95 05 81 02",
       {"B 00 0009:01-03 @1.0 1x3", "B 00 0009:07 @1.3 1x2"}},
      {"an array lists every usage over all its fields", "05 07 19 00 29 65 09 e0 75 08 95 02 81 00",
       {"A 00 0007:00-65 @1.0 8x2", "A 00 0007:E0 @1.0 8x2"}},
      {"inside a delimiter only the first usage counts",
       "05 01 a9 01 09 30 09 31 a9 00 09 32 75 08 95 02 81 02",
       {"V 00 0001:30 @1.0 8x1", "V 00 0001:32 @2.0 8x1"}},
      {"a constant item is padding even with a usage", "05 01 09 30 75 08 95 01 81 03 09 31 81 02",
       {"V 00 0001:31 @2.0 8x1"}},
      {"a data item without usage makes no capability", "05 01 75 08 95 01 81 02 09 31 81 02",
       {"V 00 0001:31 @2.0 8x1"}},
      {"Pop restores page and report ID", "05 01 85 02 a4 05 09 85 03 b4 09 30 75 08 95 01 81 02",
       {"V 02 0001:30 @1.0 8x1"}},
      {"each report ID starts after its ID byte",
       "05 01 85 01 09 30 75 08 95 01 81 02 85 02 09 31 75 10 81 02",
       {"V 01 0001:30 @1.0 8x1", "V 02 0001:31 @1.0 16x1"}},
      {"a long item is skipped", "fe 02 10 aa bb 05 01 09 30 75 08 95 01 81 02",
       {"V 00 0001:30 @1.0 8x1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<HidReportModel> data = ParseReportDescriptor(Hex(c.hex));
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(DescribeControls(*data, kInput), c.caps);
  }
}

// Two top-level collections parsed as one; the first holds a physical
// collection, which holds a logical one.
TEST(HidDescriptor, CollectionsLocateUsages) {
  const std::optional<HidReportModel> data = ParseReportDescriptor(
      Hex("05 01 09 02 a1 01 09 01 a1 00 09 30 75 08 95 01 81 02 09 05 a1 02 09 31 81 02 c0 c0 c0 "
          "05 0c 09 01 a1 01 09 e0 81 02 c0"));
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->Summary().UsagePage, 0x01);
  EXPECT_EQ(data->Summary().Usage, 0x02);
  EXPECT_EQ(data->Summary().InputValueCount, 3);
  EXPECT_EQ(data->Summary().CollectionCount, 4);
  ASSERT_EQ(data->Collections().size(), 4u);
  struct Node {
    uint16_t page, usage, parent;
    uint8_t type;
    bool top;
  };
  const Node nodes[] = {{0x01, 0x02, 0, 1, true}, {0x01, 0x01, 0, 0, false}, {0x01, 0x05, 1, 2, false},
                        {0x0C, 0x01, 0, 1, true}};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const HidCollection& node = data->Collections()[i];
    EXPECT_EQ(node.UsagePage, nodes[i].page);
    EXPECT_EQ(node.Usage, nodes[i].usage);
    EXPECT_EQ(node.Type, nodes[i].type);
    EXPECT_EQ(node.IsTopLevel, nodes[i].top);
    if (!nodes[i].top) {
      EXPECT_EQ(node.Parent, nodes[i].parent);
    }
  }

  EXPECT_EQ(data->FindValues(kInput, 0, 0, 0).size(), 3u);
  std::vector<HidValue> found = data->FindValues(kInput, 0, 2, 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].UsageMin, 0x31);
  EXPECT_EQ(found[0].CollectionUsage, 0x05);
  found = data->FindValues(kInput, 0x0C, 0, 0);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Collection, 3);
  EXPECT_EQ(found[0].CollectionUsagePage, 0x0C);
  EXPECT_TRUE(data->FindValues(kInput, 0x01, 1, 0x31).empty());

  const std::vector<uint8_t> report = Hex("00 11 22 33");
  uint32_t value = 0;
  EXPECT_EQ(data->ReadValue(kInput, 0x01, 2, 0x31, report, value), HidStatus::Success);
  EXPECT_EQ(value, 0x22u);
  EXPECT_EQ(data->ReadValue(kInput, 0x0C, 0, 0xE0, report, value), HidStatus::Success);
  EXPECT_EQ(value, 0x33u);
  EXPECT_EQ(data->ReadValue(kInput, 0x01, 1, 0x31, report, value), HidStatus::UsageNotFound);
}

// Shaped like the card reader: feature report 1 carries a button and the
// command frames, input report 2 the card's values and 16-byte track arrays.
const char* const kCardReader =
    "06 00 ff 09 01 a1 01 "
    "85 01 09 02 15 00 25 01 75 01 95 01 b1 02 75 07 b1 03 "
    "09 03 26 ff 00 75 08 95 3f b1 02 "
    "85 02 09 41 75 20 95 01 81 02 "
    "09 38 09 39 75 08 95 02 81 02 "
    "09 20 09 21 09 22 95 03 81 02 "
    "09 28 09 29 09 2a 95 03 81 02 "
    "09 30 95 10 81 02 09 31 95 10 81 02 09 32 95 10 81 02 "
    "c0";

std::vector<uint8_t> CardReport() {
  std::vector<uint8_t> report(61, 0);
  const std::vector<uint8_t> head = Hex("02 78 56 34 12 01 01 00 00 01 05 03 00");
  std::copy(head.begin(), head.end(), report.begin());
  const std::string track1 = "%B12?", track2 = ";9?";
  std::copy(track1.begin(), track1.end(), report.begin() + 13);
  std::copy(track2.begin(), track2.end(), report.begin() + 29);
  report[45 + 15] = 0x7E;  // the last byte of track 3, the report's last byte
  return report;
}

TEST(HidDescriptor, CardReaderReportsReadEndToEnd) {
  const std::optional<HidReportModel> data = ParseReportDescriptor(Hex(kCardReader));
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->Summary().InputReportLength, 61);
  EXPECT_EQ(data->Summary().OutputReportLength, 0);
  EXPECT_EQ(data->Summary().FeatureReportLength, 65);

  const std::span<const HidButton> buttons = data->Buttons(kFeature);
  ASSERT_EQ(buttons.size(), 1u);
  EXPECT_EQ(buttons[0].ReportId, 1);
  EXPECT_EQ(buttons[0].UsagePage, 0xFF00);
  EXPECT_EQ(buttons[0].CollectionUsage, 0x01);
  EXPECT_EQ(buttons[0].CollectionUsagePage, 0xFF00);
  EXPECT_EQ(buttons[0].Collection, 0);
  EXPECT_TRUE(data->Buttons(kInput).empty());

  const std::vector<HidValue> track2 = data->FindValues(kInput, 0xFF00, 0, 0x31);
  ASSERT_EQ(track2.size(), 1u);
  EXPECT_EQ(track2[0].FieldCount, 16u);
  EXPECT_EQ(track2[0].FieldBits, 8u);
  EXPECT_EQ(track2[0].ReportId, 2);

  const std::vector<uint8_t> report = CardReport();
  struct Value {
    uint16_t usage;
    uint32_t value;
  };
  const Value values[] = {{0x41, 0x12345678}, {0x38, 1}, {0x39, 1}, {0x20, 0}, {0x21, 0},
                          {0x22, 1},          {0x28, 5}, {0x29, 3}, {0x2A, 0},
                          {0x30, '%'}};  // a value array read singly gives its first element
  for (const Value& v : values) {
    SCOPED_TRACE(v.usage);
    uint32_t value = 0xDEAD;
    EXPECT_EQ(data->ReadValue(kInput, 0xFF00, 0, v.usage, report, value), HidStatus::Success);
    EXPECT_EQ(value, v.value);
  }

  std::vector<uint8_t> track(128, 0xEE);
  ASSERT_EQ(data->ReadValueArray(kInput, 0xFF00, 0, 0x30, report, std::span(track).first(16)),
            HidStatus::Success);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(track.data())), "%B12?");
  ASSERT_EQ(data->ReadValueArray(kInput, 0xFF00, 0, 0x31, report, track), HidStatus::Success);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(track.data())), ";9?");
  EXPECT_EQ(track[16], 0xEE);  // nothing written past the array
  ASSERT_EQ(data->ReadValueArray(kInput, 0xFF00, 0, 0x32, report, track), HidStatus::Success);
  EXPECT_EQ(track[15], 0x7E);
}

TEST(HidDescriptor, FailedReads) {
  const std::optional<HidReportModel> data = ParseReportDescriptor(Hex(kCardReader));
  ASSERT_TRUE(data.has_value());
  struct Case {
    const char* name;
    bool array;
    HidReportType type;
    uint16_t page;
    uint16_t collection;
    uint16_t usage;
    uint8_t reportId;
    size_t reportLength;
    size_t bufferLength;
    HidStatus expected;
  };
  const HidReportType kBadType = static_cast<HidReportType>(3);
  const Case cases[] = {
      {"wrong report ID", false, kInput, 0xFF00, 0, 0x41, 1, 61, 0, HidStatus::UsageInOtherReport},
      {"report one byte short", false, kInput, 0xFF00, 0, 0x41, 2, 60, 0, HidStatus::ReportTooShort},
      {"empty report", false, kInput, 0xFF00, 0, 0x41, 2, 0, 0, HidStatus::ReportTooShort},
      {"unknown usage", false, kInput, 0xFF00, 0, 0x99, 2, 61, 0, HidStatus::UsageNotFound},
      {"usage on another page", false, kInput, 0x0001, 0, 0x41, 2, 61, 0, HidStatus::UsageNotFound},
      {"collection without it", false, kInput, 0xFF00, 5, 0x41, 2, 61, 0, HidStatus::UsageNotFound},
      {"feature usage asked in input", false, kInput, 0xFF00, 0, 0x03, 2, 61, 0, HidStatus::UsageNotFound},
      {"a button is no value", false, kFeature, 0xFF00, 0, 0x02, 1, 65, 0, HidStatus::UsageNotFound},
      {"no such report type", false, kBadType, 0xFF00, 0, 0x41, 2, 61, 0, HidStatus::InvalidReportType},
      {"array into a short buffer", true, kInput, 0xFF00, 0, 0x30, 2, 61, 15, HidStatus::BufferTooSmall},
      {"array of a single value", true, kInput, 0xFF00, 0, 0x41, 2, 61, 16, HidStatus::NotAnArray},
      {"array in a wrong report ID", true, kInput, 0xFF00, 0, 0x30, 1, 61, 16, HidStatus::UsageInOtherReport},
      {"array in a short report", true, kInput, 0xFF00, 0, 0x32, 2, 60, 16, HidStatus::ReportTooShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> report = CardReport();
    report.resize(c.reportLength);
    if (!report.empty()) report[0] = c.reportId;
    if (c.array) {
      std::vector<uint8_t> buffer(c.bufferLength);
      EXPECT_EQ(data->ReadValueArray(c.type, c.page, c.collection, c.usage, report, buffer), c.expected);
    } else {
      uint32_t value = 0;
      EXPECT_EQ(data->ReadValue(c.type, c.page, c.collection, c.usage, report, value), c.expected);
    }
  }

  // A field wider than the 32 bits of a value cannot be read as one.
  const std::optional<HidReportModel> wide =
      ParseReportDescriptor(Hex("06 00 ff 09 01 a1 01 09 10 75 21 95 01 81 02 c0"));
  ASSERT_TRUE(wide.has_value());
  const std::vector<uint8_t> report(wide->Summary().InputReportLength, 0);
  uint32_t value = 0;
  EXPECT_EQ(wide->ReadValue(kInput, 0xFF00, 0, 0x10, report, value), HidStatus::FieldTooWide);
}

// hidraw hands each input report over at its own length: a card report is
// read whole beside a longer report of another ID, and each report must still
// hold what its own ID declares.
TEST(HidDescriptor, EachReportIsReadAtTheLengthOfItsOwnID) {
  std::string withLongerReport = kCardReader;
  withLongerReport.insert(withLongerReport.size() - 2, "85 03 09 50 75 08 95 64 81 02 ");
  const std::optional<HidReportModel> data = ParseReportDescriptor(Hex(withLongerReport));
  ASSERT_TRUE(data.has_value());
  ASSERT_EQ(data->Summary().InputReportLength, 101);
  struct Case {
    const char* name;
    uint8_t reportId;
    size_t reportLength;
    uint16_t usage;
    HidStatus expected;
  };
  const Case cases[] = {
      {"card report at its length", 2, 61, 0x41, HidStatus::Success},
      {"card report one byte short", 2, 60, 0x41, HidStatus::ReportTooShort},
      {"longer report at its length", 3, 101, 0x50, HidStatus::Success},
      {"longer report at the card report's length", 3, 61, 0x50, HidStatus::ReportTooShort},
      {"empty report", 2, 0, 0x41, HidStatus::ReportTooShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> report = CardReport();
    report.resize(c.reportLength);
    if (!report.empty()) report[0] = c.reportId;
    uint32_t value = 0;
    EXPECT_EQ(data->ReadValue(kInput, 0xFF00, 0, c.usage, report, value), c.expected);
    if (c.expected == HidStatus::Success && c.reportId == 2) {
      EXPECT_EQ(value, 0x12345678u);
    }
  }
  std::vector<uint8_t> track(16);
  EXPECT_EQ(data->ReadValueArray(kInput, 0xFF00, 0, 0x30, CardReport(), track), HidStatus::Success);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(track.data()), 5), "%B12?");
}

// A 3-bit value, then three 5-bit elements straddling byte boundaries.
TEST(HidDescriptor, ValueArraysArePackedFromBitZero) {
  const std::optional<HidReportModel> data = ParseReportDescriptor(
      Hex("06 00 ff 09 01 a1 01 75 03 95 01 09 10 81 02 75 05 95 03 09 11 81 02 c0"));
  ASSERT_TRUE(data.has_value());
  ASSERT_EQ(data->Summary().InputReportLength, 4);
  const std::vector<uint8_t> report = Hex("00 fd 01 02");  // 5, then 0x1F, 0x01, 0x10
  uint32_t value = 0;
  EXPECT_EQ(data->ReadValue(kInput, 0xFF00, 0, 0x10, report, value), HidStatus::Success);
  EXPECT_EQ(value, 5u);
  std::vector<uint8_t> buffer(3, 0xEE);
  ASSERT_EQ(data->ReadValueArray(kInput, 0xFF00, 0, 0x11, report, buffer), HidStatus::Success);
  EXPECT_EQ(buffer, Hex("3f 40 ee"));  // 0x1F | 0x01 << 5 | 0x10 << 10
}

// A single report may fill 65535 bytes with its ID byte, not one bit more.
TEST(HidDescriptor, LargestReportIsAcceptedOneBitMoreIsNot) {
  const std::vector<uint8_t> largest = Hex("05 09 19 00 2a ff ff 75 01 97 f0 ff 07 00 81 02");
  const std::optional<HidReportModel> data = ParseReportDescriptor(largest);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->Summary().InputReportLength, 65535);
  EXPECT_EQ(DescribeControls(*data, kInput), Lines{"B 00 0009:00-FFFF @1.0 1x524272"});
  EXPECT_FALSE(ParseReportDescriptor(Concat({largest, Hex("75 01 95 01 81 03")})).has_value());
}

TEST(HidDescriptor, HostileDescriptorsFailCleanly) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"item cut short", Hex("05 01 09")},
      {"4-byte item with 2 data bytes", Hex("27 ff ff")},
      {"long item running past the end", Hex("fe 05 10 01 02")},
      {"long item without its header", Hex("fe 05")},
      {"reserved item type", Hex("0c")},
      {"collection left open", Hex("05 01 09 02 a1 01 09 30 75 08 95 01 81 02")},
      {"end collection without collection", Hex("c0")},
      {"push beyond the stack", Repeat("a4", 33)},
      {"pop of an empty stack", Hex("b4")},
      {"report ID 0", Hex("85 00")},
      {"report ID above 255", Hex("86 00 01")},
      {"usage page above 16 bits", Hex("07 00 00 01 00")},
      {"usage minimum above maximum", Hex("19 05 29 01")},
      {"range over two pages", Hex("1b 01 00 01 00 2b 05 00 02 00")},
      {"delimiter closed twice", Hex("a9 01 a9 00 a9 00")},
      {"delimiter opened twice", Hex("a9 01 a9 01")},
      {"main item inside a delimiter", Hex("a9 01 09 30 75 08 95 01 81 02")},
      {"huge report size and count", Hex("77 ff ff ff ff 97 ff ff ff ff 81 02")},
      {"items adding up past the report limit", Hex("75 08 96 ff 7f 81 02 81 02 81 02")},
      {"descriptor above 65535 bytes", std::vector<uint8_t>(65536, 0x00)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ParseReportDescriptor(c.bytes).has_value());
  }
  EXPECT_TRUE(ParseReportDescriptor(Repeat("a4", 32)).has_value());
  EXPECT_TRUE(ParseReportDescriptor(std::vector<uint8_t>(65535, 0x00)).has_value());
}

}  // namespace

}  // namespace tavrel
