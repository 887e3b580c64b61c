#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "link/hid_descriptor.h"
#include "protocol/exchange.h"
#include "sim/sim_hid_backend.h"
#include "sim/sim_hid_report.h"
#include "tests/sim/feature_reports.h"
#include "tests/sim/sim_test_util.h"

namespace tavrel {

namespace {

constexpr uint8_t kCardUsages[] = {0x41, 0x38, 0x39, 0x20, 0x21, 0x22, 0x28, 0x29, 0x2A};

std::unique_ptr<HidDevice> OpenReader(SimHidBackend& backend, HidAccess access = HidAccess::ReadWrite) {
  int error = 0;
  return backend.Open(kSimReaderPath, access, error);
}

std::optional<HidReportModel> Descriptor(HidDevice& device) {
  std::vector<uint8_t> descriptor;
  if (!device.GetReportDescriptor(descriptor)) return std::nullopt;
  return ParseReportDescriptor(descriptor);
}

TEST(SimHidBackend, ListsAKeyboardThatOpensOnlyForAttributesAndTheReader) {
  SimHidBackend backend;
  const auto paths = backend.Enumerate();
  ASSERT_TRUE(paths.has_value());
  EXPECT_EQ(*paths, (std::vector<std::string>{kSimKeyboardPath, kSimReaderPath}));

  int error = 0;
  EXPECT_EQ(backend.Open(kSimKeyboardPath, HidAccess::ReadWrite, error), nullptr);
  EXPECT_EQ(error, EACCES);
  auto keyboard = backend.Open(kSimKeyboardPath, HidAccess::AttributesOnly, error);
  ASSERT_NE(keyboard, nullptr);
  HidAttributes attributes;
  ASSERT_TRUE(keyboard->GetAttributes(attributes));
  EXPECT_NE(attributes.VendorID, kQ350VendorId);
  EXPECT_TRUE(Descriptor(*keyboard).has_value());

  EXPECT_EQ(backend.Open("sim-hid:none", HidAccess::ReadWrite, error), nullptr);
  EXPECT_EQ(error, ENOENT);
}

TEST(SimHidBackend, ReaderIdentifiesItself) {
  SimHidBackend backend;
  auto reader = OpenReader(backend);
  ASSERT_NE(reader, nullptr);
  HidAttributes attributes;
  ASSERT_TRUE(reader->GetAttributes(attributes));
  EXPECT_EQ(attributes.VendorID, 0x1136);
  EXPECT_EQ(attributes.ProductID, 0x3002);
  EXPECT_EQ(attributes.VersionNumber, 0x0100);
  HidStringBuffer product;
  ASSERT_TRUE(reader->GetProductString(product));
  EXPECT_EQ(product[0], 'Q');
  EXPECT_EQ(product[1], 0);
}

TEST(SimHidBackend, DescriptorDeclaresTheFeatureButtonAndEveryCardUsage) {
  for (const size_t length : {size_t{257}, size_t{65}}) {
    SCOPED_TRACE(length);
    SimHidBackend backend(Made<SimHidOptions>([&](auto& f) { f.featureReportLength = length; }));
    auto reader = OpenReader(backend);
    ASSERT_NE(reader, nullptr);
    const auto parsed = Descriptor(*reader);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->Summary().FeatureReportLength, length);
    EXPECT_EQ(parsed->Summary().InputReportLength, kCardReportLength);
    const std::span<const HidButton> buttons = parsed->Buttons(HidReportType::Feature);
    ASSERT_FALSE(buttons.empty());
    EXPECT_EQ(buttons[0].ReportId, kFeatureReportId);

    for (uint16_t usage = 0x30; usage <= 0x32; ++usage) {
      const std::vector<HidValue> values = parsed->FindValues(HidReportType::Input, kUsagePageVendor, 0, usage);
      ASSERT_EQ(values.size(), 1u);
      EXPECT_EQ(values[0].FieldBits, 8u);
      EXPECT_EQ(values[0].FieldCount, kTrackDataElements);
      EXPECT_EQ(values[0].ReportId, kCardReportId);
    }
  }
}

TEST(SimHidBackend, ReaderWithoutFeatureReportRefusesFeatureCalls) {
  for (const size_t length : {size_t{0}, size_t{1}}) {
    SCOPED_TRACE(length);
    SimHidBackend backend(Made<SimHidOptions>([&](auto& f) { f.featureReportLength = length; }));
    auto reader = OpenReader(backend);
    ASSERT_NE(reader, nullptr);
    const auto parsed = Descriptor(*reader);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->Summary().FeatureReportLength, 0);
    EXPECT_EQ(parsed->Summary().InputReportLength, kCardReportLength);
    std::vector<uint8_t> report = {kFeatureReportId, STX};
    EXPECT_FALSE(reader->SetFeature(report));
    EXPECT_FALSE(reader->GetFeature(report));
  }
}

TEST(SimHidBackend, SwipeBecomesAnInputReportThatTheParserReads) {
  SimHidBackend backend;
  auto reader = OpenReader(backend);
  ASSERT_NE(reader, nullptr);
  const auto parsed = Descriptor(*reader);
  ASSERT_TRUE(parsed.has_value());

  std::vector<uint8_t> report(1024);
  size_t bytesRead = 0;
  EXPECT_EQ(reader->ReadInput(report, bytesRead), HidReadResult::NothingYet);

  SimCard card;
  card.tracks[0] = SimTrack::Text("B4111^DOE");
  card.tracks[1] = SimTrack::Failure();
  card.encodeType = 1;
  card.cardStatus = 0;
  backend.Swipe(card);
  backend.Swipe(card);
  ASSERT_EQ(reader->ReadInput(report, bytesRead), HidReadResult::Received);
  ASSERT_EQ(bytesRead, kCardReportLength);
  EXPECT_EQ(report[0], kCardReportId);

  const std::span<const uint8_t> input(report.data(), bytesRead);
  const uint32_t expected[] = {1, 1, 0, 0, 1, 0, 9, 0, 0};  // first report of the sequence
  for (size_t i = 0; i < std::size(kCardUsages); ++i) {
    uint32_t value = 99;
    ASSERT_EQ(parsed->ReadValue(HidReportType::Input, kUsagePageVendor, 0, kCardUsages[i], input, value),
              HidStatus::Success)
        << std::hex << int{kCardUsages[i]};
    EXPECT_EQ(value, expected[i]) << std::hex << int{kCardUsages[i]};
  }
  uint8_t track[kTrackDataElements] = {};
  ASSERT_EQ(parsed->ReadValueArray(HidReportType::Input, kUsagePageVendor, 0, 0x30, input, track),
            HidStatus::Success);
  EXPECT_EQ(FieldText(track, sizeof track), "B4111^DOE");

  // The second swipe counts the sequence on; flushing drops what is queued.
  ASSERT_EQ(reader->ReadInput(report, bytesRead), HidReadResult::Received);
  EXPECT_EQ(report[1], 2);
  backend.Swipe(card);
  EXPECT_TRUE(reader->FlushInput());
  EXPECT_EQ(reader->ReadInput(report, bytesRead), HidReadResult::NothingYet);
}

TEST(SimHidBackend, FeatureReportsCarryCommandsAndReplies) {
  for (const size_t length : {size_t{257}, size_t{65}}) {
    SCOPED_TRACE(length);
    SimHidBackend backend(Made<SimHidOptions>([&](auto& f) { f.featureReportLength = length; }));
    auto reader = OpenReader(backend);
    ASSERT_NE(reader, nullptr);

    Reply reply;
    ASSERT_TRUE(SendFrame(*reader, Command(CMD_GET_VERSION), length));
    ASSERT_TRUE(FetchReply(*reader, length, reply));
    EXPECT_EQ(reply.Length, kVersionReplyLength);

    // 130 bytes: one report at 257, three at 65.
    const WorkParam pattern = PatternRecord();
    ASSERT_TRUE(SendFrame(*reader, Command(CMD_WRITE_WORKPARAM, RecordBytes(pattern)), length));
    EXPECT_EQ(backend.ReceivedFeatureReports().size(), length == 65 ? 4u : 2u);
    ASSERT_TRUE(FetchReply(*reader, length, reply));
    EXPECT_EQ(reply.Status, kStatusOk);
    EXPECT_EQ(RecordBytes(backend.Record()), RecordBytes(pattern));

    ASSERT_TRUE(SendFrame(*reader, Command(CMD_READ_WORKPARAM), length));
    ASSERT_TRUE(FetchReply(*reader, length, reply));
    ASSERT_EQ(reply.Length, kWorkParamSize);
    EXPECT_EQ(0, std::memcmp(reply.Data, &pattern, kWorkParamSize));

    // Nothing pending: a zero-filled report with its ID.
    std::vector<uint8_t> report(length, 0xAA);
    report[0] = kFeatureReportId;
    ASSERT_TRUE(reader->GetFeature(report));
    EXPECT_EQ(report, [&] {
      std::vector<uint8_t> zeros(length, 0);
      zeros[0] = kFeatureReportId;
      return zeros;
    }());
    EXPECT_EQ(backend.ReceivedFrames().size(), 3u);
  }
}

// A reader served all day keeps only the latest frames and reports it took,
// as the serial one does, so that serving does not pile up memory.
TEST(SimHidBackend, KeepsOnlyTheLatestFramesAndReports) {
  constexpr size_t kLength = 65;  // a record written takes three reports
  SimHidBackend backend(Made<SimHidOptions>([&](auto& f) { f.featureReportLength = kLength; }));
  auto reader = OpenReader(backend);
  ASSERT_NE(reader, nullptr);
  const std::vector<uint8_t> write = Command(CMD_WRITE_WORKPARAM, RecordBytes(PatternRecord()));
  Reply reply;
  for (size_t i = 0; i < kKeptCommandFrames + 100; ++i) {
    ASSERT_TRUE(SendFrame(*reader, write, kLength));
    ASSERT_TRUE(FetchReply(*reader, kLength, reply));
  }
  const std::vector<uint8_t> last = Command(CMD_GET_VERSION);
  ASSERT_TRUE(SendFrame(*reader, last, kLength));

  const auto frames = backend.ReceivedFrames();
  EXPECT_EQ(frames.size(), kKeptCommandFrames);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back(), last);
  EXPECT_EQ(frames.front(), write);
  const auto reports = backend.ReceivedFeatureReports();
  EXPECT_EQ(reports.size(), kKeptCommandFrames);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back()[4], CMD_GET_VERSION);
}

TEST(SimHidBackend, ReplyOfWholeReportsParsesAsTheLinkCollectsIt) {
  // A long report holds the whole reply; the report ID ahead of it is skipped
  // as noise.
  SimHidBackend backend(Made<SimHidOptions>([&](auto& f) { f.featureReportLength = 257; }));
  auto reader = OpenReader(backend);
  ASSERT_TRUE(SendFrame(*reader, Command(CMD_READ_WORKPARAM), 257));
  std::vector<uint8_t> report(257, 0);
  report[0] = kFeatureReportId;
  ASSERT_TRUE(reader->GetFeature(report));
  Reply reply;
  ASSERT_TRUE(ParseReplyFrame(report, reply));
  EXPECT_EQ(reply.Length, kWorkParamSize);
}

TEST(SimHidBackend, LateAnswerAndVanishFollowTheClock) {
  SimHidBackend backend(Made<SimHidOptions>([&](auto& f) { f.featureReportLength = 65; }));
  auto reader = OpenReader(backend);
  backend.SetReaderFaults(Made<ReaderFaults>([&](auto& f) { f.replyDelayMs = 80; }));
  Reply reply;
  ASSERT_TRUE(SendFrame(*reader, Command(CMD_GET_VERSION), 65));
  EXPECT_FALSE(FetchReply(*reader, 65, reply, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(FetchReply(*reader, 65, reply, 1));

  backend.SetReaderFaults(Made<ReaderFaults>([&](auto& f) { f.vanishAfterBytes = 8; }));
  ASSERT_TRUE(SendFrame(*reader, Command(CMD_GET_VERSION), 65));
  std::vector<uint8_t> report(65, 0);
  report[0] = kFeatureReportId;
  ASSERT_TRUE(reader->GetFeature(report));  // the last bytes it ever sends
  EXPECT_EQ(report[1], STX);
  EXPECT_EQ(report[9], 0);
  EXPECT_FALSE(reader->GetFeature(report));
  HidAttributes attributes;
  EXPECT_FALSE(reader->GetAttributes(attributes));
  EXPECT_EQ(*backend.Enumerate(), std::vector<std::string>{kSimKeyboardPath});
}

TEST(SimHidBackend, CardDuringWaitComesAsAnInputReport) {
  SimHidBackend backend;
  auto reader = OpenReader(backend);
  SimCard card;
  card.tracks[2] = SimTrack::Text("333");
  backend.SetReaderFaults(Made<ReaderFaults>([&](auto& f) { f.cardDuringWait = card; }));
  ASSERT_TRUE(SendFrame(*reader, Command(CMD_GET_VERSION), 257));
  std::vector<uint8_t> report(1024);
  size_t bytesRead = 0;
  ASSERT_EQ(reader->ReadInput(report, bytesRead), HidReadResult::Received);
  EXPECT_EQ(report[9], 3);  // track 3 length
  Reply reply;
  EXPECT_TRUE(FetchReply(*reader, 257, reply));
}

TEST(SimHidBackend, UsbFaults) {
  struct Case {
    const char* name;
    SimHidFaults faults;
    std::function<void(SimHidBackend&)> check;
  };
  auto featureReport = [](uint8_t id = kFeatureReportId) {
    std::vector<uint8_t> report(257, 0);
    report[0] = id;
    return report;
  };
  const Case cases[] = {
      {"feature sends refused", Made<SimHidFaults>([&](auto& f) { f.refuseSetFeature = true; }),
       [&](SimHidBackend& backend) {
         auto reader = OpenReader(backend);
         EXPECT_FALSE(SendFrame(*reader, Command(CMD_GET_VERSION), 257));
         EXPECT_TRUE(backend.ReceivedFrames().empty());
         auto report = featureReport();
         EXPECT_TRUE(reader->GetFeature(report));
       }},
      {"feature fetches refused", Made<SimHidFaults>([&](auto& f) { f.refuseGetFeature = true; }),
       [&](SimHidBackend& backend) {
         auto reader = OpenReader(backend);
         EXPECT_TRUE(SendFrame(*reader, Command(CMD_GET_VERSION), 257));
         auto report = featureReport();
         EXPECT_FALSE(reader->GetFeature(report));
       }},
      {"unplugged", Made<SimHidFaults>([&](auto& f) { f.unplugged = true; }),
       [&](SimHidBackend& backend) {
         EXPECT_EQ(*backend.Enumerate(), std::vector<std::string>{kSimKeyboardPath});
         int error = 0;
         EXPECT_EQ(backend.Open(kSimReaderPath, HidAccess::AttributesOnly, error), nullptr);
         EXPECT_EQ(error, ENODEV);
       }},
      {"other IDs", Made<SimHidFaults>([&](auto& f) { f.attributes = HidAttributes{0x1136, 0x3003, 0x0100}; }),
       [&](SimHidBackend& backend) {
         HidAttributes attributes;
         ASSERT_TRUE(OpenReader(backend)->GetAttributes(attributes));
         EXPECT_EQ(attributes.ProductID, 0x3003);
       }},
      {"feature report ID 2", Made<SimHidFaults>([&](auto& f) { f.featureReportId = 2; }),
       [&](SimHidBackend& backend) {
         auto reader = OpenReader(backend);
         const std::optional<HidReportModel> parsed = Descriptor(*reader);
         ASSERT_TRUE(parsed.has_value());
         ASSERT_FALSE(parsed->Buttons(HidReportType::Feature).empty());
         EXPECT_EQ(parsed->Buttons(HidReportType::Feature)[0].ReportId, 2);
         EXPECT_FALSE(SendFrame(*reader, Command(CMD_GET_VERSION), 257, 1));
         EXPECT_TRUE(SendFrame(*reader, Command(CMD_GET_VERSION), 257, 2));
       }},
      {"no track 2 data usage", Made<SimHidFaults>([](auto& f) { f.withoutTrack2Data = true; }),
       [&](SimHidBackend& backend) {
         const auto parsed = Descriptor(*OpenReader(backend));
         ASSERT_TRUE(parsed.has_value());
         EXPECT_EQ(parsed->FindValues(HidReportType::Input, kUsagePageVendor, 0, 0x30).size(), 1u);
         EXPECT_TRUE(parsed->FindValues(HidReportType::Input, kUsagePageVendor, 0, 0x31).empty());
         EXPECT_EQ(parsed->Summary().InputReportLength, kCardReportLength);
       }},
      {"card report with another ID", Made<SimHidFaults>([&](auto& f) { f.inputReportId = 3; }),
       [&](SimHidBackend& backend) {
         auto reader = OpenReader(backend);
         backend.Swipe(SimCard{});
         std::vector<uint8_t> report(1024);
         size_t bytesRead = 0;
         ASSERT_EQ(reader->ReadInput(report, bytesRead), HidReadResult::Received);
         EXPECT_EQ(report[0], 3);
         uint32_t value = 0;
         EXPECT_NE(Descriptor(*reader)->ReadValue(HidReportType::Input, kUsagePageVendor, 0, 0x41,
                                                  std::span(report.data(), bytesRead), value),
                   HidStatus::Success);
       }},
      {"open only without access rights", Made<SimHidFaults>([&](auto& f) { f.attributesOnly = true; }),
       [&](SimHidBackend& backend) {
         int error = 0;
         EXPECT_EQ(backend.Open(kSimReaderPath, HidAccess::ReadWrite, error), nullptr);
         EXPECT_EQ(error, EACCES);
         auto reader = backend.Open(kSimReaderPath, HidAccess::AttributesOnly, error);
         ASSERT_NE(reader, nullptr);
         HidAttributes attributes;
         EXPECT_TRUE(reader->GetAttributes(attributes));
         EXPECT_TRUE(Descriptor(*reader).has_value());
         EXPECT_FALSE(SendFrame(*reader, Command(CMD_GET_VERSION), 257));
         std::vector<uint8_t> report(1024);
         size_t bytesRead = 0;
         EXPECT_EQ(reader->ReadInput(report, bytesRead), HidReadResult::Failed);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimHidBackend backend;
    backend.SetHidFaults(c.faults);
    c.check(backend);
  }
}

TEST(SimHidBackend, UnpluggingFailsTheOpenDevice) {
  SimHidBackend backend;
  auto reader = OpenReader(backend);
  ASSERT_NE(reader, nullptr);
  backend.SetHidFaults(Made<SimHidFaults>([&](auto& f) { f.unplugged = true; }));
  HidAttributes attributes;
  EXPECT_FALSE(reader->GetAttributes(attributes));
  std::vector<uint8_t> report(1024);
  size_t bytesRead = 0;
  EXPECT_EQ(reader->ReadInput(report, bytesRead), HidReadResult::Failed);
  EXPECT_FALSE(SendFrame(*reader, Command(CMD_GET_VERSION), 257));
}

TEST(SimHidBackend, UnplugAndReplugMakeANewDeviceThatKeepsTheRecord) {
  SimHidBackend backend;
  backend.SetRecord(PatternRecord());
  auto before = OpenReader(backend);
  ASSERT_NE(before, nullptr);

  backend.Unplug();
  EXPECT_EQ(*backend.Enumerate(), std::vector<std::string>{kSimKeyboardPath});
  int error = 0;
  EXPECT_EQ(backend.Open(kSimReaderPath, HidAccess::ReadWrite, error), nullptr);
  EXPECT_EQ(error, ENODEV);
  HidAttributes attributes;
  EXPECT_FALSE(before->GetAttributes(attributes));

  backend.Replug();
  EXPECT_EQ(*backend.Enumerate(), (std::vector<std::string>{kSimKeyboardPath, kSimReaderPath}));
  EXPECT_FALSE(before->GetAttributes(attributes)) << "a device opened before stays dead";
  EXPECT_FALSE(SendFrame(*before, Command(CMD_READ_WORKPARAM), 257));
  auto after = OpenReader(backend);
  ASSERT_NE(after, nullptr);
  ASSERT_TRUE(SendFrame(*after, Command(CMD_READ_WORKPARAM), 257));
  Reply reply;
  ASSERT_TRUE(FetchReply(*after, 257, reply));
  EXPECT_EQ(std::vector<uint8_t>(reply.Data, reply.Data + reply.Length), RecordBytes(PatternRecord()));
}

}  // namespace

}  // namespace tavrel
