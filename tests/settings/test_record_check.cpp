#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "settings/record_check.h"
#include "settings/track_format.h"
#include "tests/settings/settings_bytes.h"

namespace tavrel {

namespace {

// "Field: reason" for every fault found.
std::vector<std::string> Faults(const WorkParam& record) {
  std::vector<std::string> lines;
  for (const RecordFault& fault : CheckRecordEncodings(record)) lines.push_back(fault.field + ": " + fault.reason);
  return lines;
}

TEST(RecordCheckTest, SoundRecordsPass) {
  WorkParam user = DefaultWorkParam();  // user-defined decoding, 6 bits with '#' on track 2
  user.BitsPerChar[1] = 6;
  user.SomCode[1] = EncodeSentinel(6, '#');
  user.EomCode[1] = EncodeSentinel(6, '!');
  WorkParam marks = DefaultWorkParam();
  SetStartMark(0, 3, "B", marks);    // CTL B
  SetStartMark(1, 11, "", marks);    // F5 alone
  SetStartMark(2, 0, "ABCD", marks);  // text alone, all four bytes
  std::memset(marks.EndMark, 0, sizeof marks.EndMark);
  SetEndMark(0, 5, marks);  // ESC; tracks 2 and 3 have none
  marks.PrefixLength = 31;
  marks.SuffixLength = 31;
  marks.ErrorCharLength = 10;
  WorkParam autoDetect = DefaultWorkParam();  // ISO/AAMVA as the page sends it
  std::memset(autoDetect.BitsPerChar, kUnset, 12);
  SetOptionField(autoDetect, OptionField::IsoAamvaAuto, 1);

  for (const WorkParam& record : {DefaultWorkParam(), user, marks, autoDetect}) {
    EXPECT_EQ(Faults(record), std::vector<std::string>{});
  }
}

TEST(RecordCheckTest, EachFieldOutsideItsEncodingIsNamed) {
  struct Case {
    std::function<void(WorkParam&)> change;
    std::string fault;
  };
  const Case cases[] = {
      {[](WorkParam& r) { SetOptionField(r, OptionField::TrackOrder, 13); },
       "Track order: code 13 is not one of the 13 track orders"},
      {[](WorkParam& r) { SetOptionField(r, OptionField::TrackOrder, 0); },
       "Track order: code 0 is not one of the 13 track orders"},
      {[](WorkParam& r) { SetOptionField(r, OptionField::WarnMode, 3); }, "Warn mode: 3 is not 0, 1 or 2"},
      {[](WorkParam& r) { r.BitsPerChar[1] = 4; }, "Track 2 bits per char: 4 is not 5, 6 or 7"},
      {[](WorkParam& r) { r.CharSet[2] = 4; }, "Track 3 char set: 4 is not 0 to 3"},
      {[](WorkParam& r) { r.SomCode[0] = 0x8B; },
       "Track 1 start sentinel: 0x8B is no character encoded for 7 bits per character"},
      // Right for 7 bits, but track 2 has 5: its low bits are not zero.
      {[](WorkParam& r) { r.EomCode[1] = 0x3E; },
       "Track 2 end sentinel: 0x3E is no character encoded for 5 bits per character"},
      // The last track's sentinels are checked as well.
      {[](WorkParam& r) { r.SomCode[2] = 0x59; },
       "Track 3 start sentinel: 0x59 is no character encoded for 5 bits per character"},
      {[](WorkParam& r) { r.EomCode[2] = 0x3E; },
       "Track 3 end sentinel: 0x3E is no character encoded for 5 bits per character"},
      {[](WorkParam& r) { r.HidMode = 0x23; },
       "HID mode: 0x23 is neither 0x21 (HID compliant) nor 0x22 (keyboard emulation)"},
      {[](WorkParam& r) { r.PrefixLength = 32; }, "Prefix length: 32 is more than the 31 bytes of its text"},
      {[](WorkParam& r) { r.SuffixLength = kUnset; }, "Suffix length: 255 is more than the 31 bytes of its text"},
      {[](WorkParam& r) { r.ErrorCharLength = 11; }, "Error char length: 11 is more than the 10 bytes of its text"},
      {[](WorkParam& r) { SetStartMark(1, 4, "", r); },
       "Track 2 start mark: SHIFT alone: a modifier key needs a character behind it"},
      {[](WorkParam& r) { SetStartMark(0, 1, "", r); },
       "Track 1 start mark: CTL+SHIFT alone: a modifier key needs a character behind it"},
      {[](WorkParam& r) { r.StartMark[2][2] = 'X'; }, "Track 3 start mark: bytes follow the zero byte that ends it"},
      {[](WorkParam& r) { r.EndMark[0][0] = 'Z'; }, "Track 1 end mark: 0x5A begins no end mark"},
      {[](WorkParam& r) { r.EndMark[1][2] = 'X'; }, "Track 2 end mark: bytes follow CR+LF"},
      {[](WorkParam& r) { r.EndMark[2][0] = 0; }, "Track 3 end mark: bytes follow the zero byte that ends it"},
      // Unset decoding bytes pass only with auto-detection on.
      {[](WorkParam& r) { r.CharSet[0] = kUnset; }, "Track 1 char set: 255 is not 0 to 3"},
  };
  for (const Case& c : cases) {
    WorkParam record = DefaultWorkParam();
    c.change(record);
    EXPECT_EQ(Faults(record), std::vector<std::string>{c.fault});
  }
}

TEST(RecordCheckTest, ARecordOfZerosFailsInEveryFieldThatCannotBeZero) {
  WorkParam zeros;
  std::memset(&zeros, 0, sizeof zeros);
  std::vector<std::pair<std::string, int>> fields;  // name and track
  for (const RecordFault& fault : CheckRecordEncodings(zeros)) fields.emplace_back(fault.field, fault.track);
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, int>>{{"Track order", -1},
                                                              {"Track 1 bits per char", 0},
                                                              {"Track 2 bits per char", 1},
                                                              {"Track 3 bits per char", 2},
                                                              {"HID mode", -1}}));
}

}  // namespace

}  // namespace tavrel
