// Settings files as JSON: taken wherever a configuration file is, refused
// with the file, the field and what it accepts when bad, and sent byte for
// byte as the record they were shown from.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "settings/record_json.h"
#include "settings/track_format.h"
#include "tests/ctl/ctl_test.h"

namespace tavrel {

namespace {

using CtlSettings = CtlTest;

// The stream is a temporary, so the file is flushed and closed before the path is returned and the
// program may read it at once.
std::string WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The default record's settings, one field a line, with `change` made.
std::string DefaultSettings(const std::function<void(SettingsJson&)>& change = {}) {
  SettingsJson json = RecordToJson(DefaultWorkParam());
  // Without a change the function is empty, and calling it would throw.
  if (change) change(json);
  return json.dump(2);
}

// One settings file, the command it is given to, and the lines expected on the error output. Each
// entry of `said` is compared as a beginning only, so it may stop before the message does.
struct FileCase {
  const char* name;
  std::string content;
  std::vector<std::string> said;  // what the file's refusal says, each line after "tavrelctl: NAME"; empty: taken
  const char* command = "write";
};

// Every case talks to the same simulated reader. A file that is taken must leave its record there,
// and a refused one must not cause a single frame to be sent.
TEST_F(CtlSettings, GoodAndBadSettingsFiles) {
  PtyReader& reader = StartSerialReader();
  WorkParam prefixed = DefaultWorkParam();
  prefixed.PrefixLength = 3;
  // The literal is split because a hex escape runs on through every hex digit, and A and B are hex
  // digits.
  std::memcpy(prefixed.Prefix,
              "\x02"
              "AB",
              3);
  // The same record as `prefixed`, as a person would type it: the control byte is the text \x02,
  // and DecodeType is left out, yet the file must be taken.
  const std::string handWritten = DefaultSettings([](SettingsJson& json) {
    json["Prefix"] = "\\x02AB";
    json.erase("DecodeType");
  });
  const std::string broken = DefaultSettings();
  const std::string lacks =
      " gives only some fields, and a whole record is needed here; it lacks TrackOrder, WarnMode,";
  // The sizes sit where they matter: 32 bytes is the first length over the 31 a suffix holds, and
  // notes.txt is 11 bytes with its line end.
  const FileCase cases[] = {
      {"hand.json", handWritten, {}},
      {"record.cfg", std::string(reinterpret_cast<const char*>(&prefixed), kWorkParamSize), {}},
      {"field.json", DefaultSettings([](SettingsJson& j) { j["Colour"] = "red"; }), {": Colour: no such field"}},
      {"word.json",
       DefaultSettings([](SettingsJson& j) { j["Track2CharSet"] = "ASCII"; }),
       {": Track2CharSet: \"ASCII\" is not one of its words; it takes \"IATA\", \"ABA1\", \"ABA2\" or \"ISO\", or "
        "\"unknown (N)\" for another code N from 0 to 255"}},
      {"range.json",
       DefaultSettings([](SettingsJson& j) { j["Spare"] = 300; }),
       {": Spare: 300 is not from 0 to 255; it takes a whole number from 0 to 255"}},
      {"long.json",
       DefaultSettings([](SettingsJson& j) { j["Suffix"] = std::string(32, 'S'); }),
       {": Suffix: \"" + std::string(32, 'S') + "\" is 32 bytes long, more than the 31 it holds; it takes a text of"}},
      {"type.json",
       DefaultSettings([](SettingsJson& j) { j["StxEtx"] = "yes"; }),
       {": StxEtx: \"yes\" is a string, not true or false; it takes true or false"}},
      // Every bad value is named, not only the first.
      {"two.json",
       DefaultSettings([](SettingsJson& j) { j["Track1EndMark"] = "CRLF", j["AamvaT3Spaces"] = true; }),
       {": Track1EndMark: \"CRLF\" is not one of its words", ": AamvaT3Spaces: true is a boolean, not a number"}},
      {"twice.json", "{\"Spare\": 1,\n \"Spare\": 1}", {": Spare: given twice"}},
      {"broken.json",
       broken.substr(0, broken.find("\"WarnMode\"")) + "\"WarnMode\" never\n}",
       {": line 3, column 15: syntax error while parsing object separator"}},
      {"partial.json", "{\"Spare\": 3}", {lacks}},
      {"partial.json", "{\"Spare\": 3}", {lacks}, "show"},
      {"partial.json", "{\"Spare\": 3}", {lacks}, "diff"},
      {"notes.txt", "Prefix: AB\n", {" holds 11 bytes; a configuration file holds 124"}},
  };
  for (const FileCase& c : cases) {
    const std::string path = WriteText(TempPath(c.name), c.content);
    std::vector<std::string> args{c.command, path};
    if (std::string(c.command) == "write") args.insert(args.end(), {"--port", reader.SlavePath()});
    // diff gets the same partial file on both sides, and is still expected to print one refusal,
    // not two.
    if (std::string(c.command) == "diff") args.push_back(path);
    const size_t framesBefore = reader.ReceivedFrameCount();
    const CtlResult result = Run(args);
    if (c.said.empty()) {
      EXPECT_EQ(result.status, 0) << c.name << ": " << result.err;
      EXPECT_EQ(result.out, reader.SlavePath() + ": written and verified\n") << c.name;
      EXPECT_EQ(RecordBytes(reader.Record()), RecordBytes(prefixed)) << c.name;
      // Both good files hold the same record, so without this reset the second would pass even if
      // its write changed nothing.
      reader.SetRecord(DefaultWorkParam());
      continue;
    }
    EXPECT_EQ(result.status, std::string(c.command) == "diff" ? 2 : 1) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    const std::vector<std::string> lines = Lines(result.err);
    // Has to stop the test on a mismatch, as the loop below indexes `said` by line and back()
    // needs a line.
    ASSERT_EQ(lines.size(), c.said.size()) << result.err;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_TRUE(lines[i].starts_with("tavrelctl: " + path + c.said[i])) << lines[i];
    }
    if (std::string(c.command) == "write") {
      EXPECT_TRUE(lines.back().ends_with("; nothing was sent")) << lines.back();
    }
    EXPECT_EQ(reader.ReceivedFrameCount(), framesBefore) << c.name;
  }
}

// Takes random records through the whole circle: record file, shown JSON, diff against the file,
// write, and the bytes the reader then holds.
TEST_F(CtlSettings, ShownJsonWritesTheRecordByteForByte) {
  PtyReader& reader = StartSerialReader();
  // The fixed seed makes a run repeatable, so a failing round fails again.
  std::mt19937 random(124);
  // Drawn as int, because the standard distribution is not defined for byte types.
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 30; ++round) {
    WorkParam record;
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    // Raw bytes reach values that no field has a word for, and these must survive the way through
    // JSON too.
    for (size_t i = 0; i < kWorkParamSize; ++i) bytes[i] = static_cast<uint8_t>(byte(random));
    const std::string cfg = WriteRecord("record.cfg", record);
    const CtlResult shown = Run({"show", "--json", cfg});
    ASSERT_EQ(shown.err, "");
    const std::string json = WriteText(TempPath("record.json"), shown.out);

    EXPECT_EQ(Run({"diff", cfg, json}).status, 0) << shown.out;
    const CtlResult written = Run({"write", json, "--force", "--port", reader.SlavePath()});
    ASSERT_EQ(written.status, 0) << written.err;
    ASSERT_EQ(RecordBytes(reader.Record()), RecordBytes(record)) << shown.out;
  }
}

}  // namespace

}  // namespace tavrel
