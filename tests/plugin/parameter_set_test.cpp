// CmdDefineParams: the four definitions as the host receives them at each
// addParam call, from one record the effect reuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/host_spy.h"
#include "tests/support/session.h"

namespace facetta::test {
namespace {

using Log = std::vector<std::string>;
using Dump = std::vector<std::string>;

// The 176 bytes of each definition. A field a definition does not set keeps
// what the one before left: the tail "ss" of the first name, the slider
// numbers behind the angle and the colour, and the colour's 0xff bytes after
// the intensity's emptied valueText.
const Dump kDefinitions[] = {
    {
        "000: 00 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00",
        "010: 45 64 67 65 20 54 68 69 63 6b 6e 65 73 73 00 00",  // Edge Thickness
        "020: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "030: 00 00 00 00 00 00 00 00 99 19 00 00 00 00 00 00",
        "040: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "050: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "060: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "070: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "080: 00 80 00 00 00 00 00 00 00 80 00 00 99 19 00 00",
        "090: 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "0a0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
    },
    {
        "000: 00 00 00 00 00 00 00 00 00 00 00 00 03 00 00 00",
        "010: 4c 69 67 68 74 20 41 6e 67 6c 65 00 73 73 00 00",  // Light Angle
        "020: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "030: 00 00 00 00 00 00 00 00 00 00 c4 ff 00 00 c4 ff",
        "040: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "050: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "060: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "070: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "080: 00 80 00 00 00 00 00 00 00 80 00 00 99 19 00 00",
        "090: 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "0a0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
    },
    {
        "000: 00 00 00 00 00 00 00 00 00 00 00 00 05 00 00 00",
        "010: 4c 69 67 68 74 20 43 6f 6c 6f 72 00 73 73 00 00",  // Light Color
        "020: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "030: 00 00 00 00 00 00 00 00 ff ff ff ff ff ff ff ff",
        "040: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "050: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "060: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "070: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "080: 00 80 00 00 00 00 00 00 00 80 00 00 99 19 00 00",
        "090: 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "0a0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
    },
    {
        "000: 00 00 00 00 00 00 00 00 00 00 00 00 02 00 00 00",
        "010: 4c 69 67 68 74 20 49 6e 74 65 6e 73 69 74 79 00",  // Light Intensity
        "020: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "030: 00 00 00 00 00 00 00 00 66 66 00 00 00 ff ff ff",
        "040: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "050: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "060: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "070: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "080: 00 00 01 00 00 00 00 00 00 00 01 00 66 66 00 00",
        "090: 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
        "0a0: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
    },
};

// In definition order, so kNames[i] belongs to kDefinitions[i] and to parameter i + 1. The names
// double as the texts expected when the host translates nothing.
const char* const kNames[] = {"Edge Thickness", "Light Angle", "Light Color", "Light Intensity"};

// The calls that define parameter `index` (1 to 4) under `name`, as the spy
// numbers them: #1 the opened reference, #2 the record's name field, #3 the
// record.
Log DefinitionCalls(int index, const std::string& name, int32_t addParamResult = 0) {
  // Index 2 named "Light Angle" gives getString(#1, 2, 0, 0), copyText(#2, "Light Angle") and
  // addParam(token, -1, #3) = 0. The numbers #1 to #3 stay the same for all four definitions,
  // which holds only while the effect keeps passing the same three pointers.
  return {"getString(#1, " + std::to_string(index) + ", 0, 0)", "copyText(#2, \"" + name + "\")",
          "addParam(token, -1, #3) = " + std::to_string(addParamResult)};
}

// One string for each 16 bytes, led by its offset, so 176 bytes give 11 lines and a mismatch names
// the row that differs.
Dump DumpOf(const std::vector<unsigned char>& bytes) {
  return HexLines(bytes.data(), bytes.size());
}

// An initialised effect with a spy that has seen nothing yet.
struct DefinitionSession {
  // GlobalInit's result is kept, not asserted, because a gtest ASSERT cannot be used in a
  // constructor. Each test asserts `initialised` before it goes on.
  explicit DefinitionSession(refhost::HostOptions options = {})
      : host(Plugin(), std::move(options)), initialised(host.GlobalInit() == 0), spy(host) {}
  // Members are initialised in the order they are declared: host, then GlobalInit through
  // `initialised`, then spy. With the spy placed earlier, the calls of GlobalInit could enter the
  // log and shift the numbers #1 to #3.
  refhost::EffectHost host;
  bool initialised;
  HostSpy spy;
};

TEST(ParameterSet, FourDefinitionsInOrderFromOneReusedRecord) {
  DefinitionSession session;
  ASSERT_TRUE(session.initialised);
  // A count the command would not write, so the 5 expected below can only come from DefineParams.
  // The copy is taken after this line and before the command.
  session.host.out().paramCount = -1;
  const HostOutRecord out = session.host.out();

  EXPECT_EQ(session.host.DefineParams(), 0);
  // Four groups of three calls, twelve entries in all. Comparing the whole log also rules out
  // extra calls between or after the definitions.
  Log expected;
  for (int index = 1; index <= 4; ++index) {
    const Log calls = DefinitionCalls(index, kNames[index - 1]);
    expected.insert(expected.end(), calls.begin(), calls.end());
  }
  EXPECT_EQ(session.spy.log(), expected);
  // An ASSERT, because the loop below indexes the first four entries.
  ASSERT_EQ(session.spy.definitions().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(kNames[i]);
    // All 176 bytes count, leftovers included. An effect that zeroed the record between
    // definitions would pass the host the same names and still fail here.
    EXPECT_EQ(DumpOf(session.spy.definitions()[i]), kDefinitions[i]);
  }
  HostOutRecord expectedOut = out;
  // One more than the four definitions added, whose indices start at 1.
  expectedOut.paramCount = 5;
  // The whole record is compared, so paramCount has to be the one field that changed.
  EXPECT_EQ(HexLines(&session.host.out(), sizeof out), HexLines(&expectedOut, sizeof out));
}

TEST(ParameterSet, ARefusedDefinitionEndsTheCommandWithItsCode) {
  // The first, second and last definitions are refused, with a positive and a negative code, to
  // show that the code comes back unaltered wherever the sequence stops.
  const struct {
    int refused;  // which addParam call the host refuses
    int32_t code;
  } rows[] = {{1, 7}, {2, 7}, {4, -1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message()
                 << "definition " << row.refused << " refused with " << row.code);
    DefinitionSession session;
    ASSERT_TRUE(session.initialised);
    // The last argument counts calls of addParam alone, so 2 refuses the second definition
    // although five other calls surround it in the log.
    session.spy.Fail("addParam", row.code, row.refused);
    // The -1 must survive a refusal: paramCount is to be written only once all definitions are in.
    session.host.out().paramCount = -1;
    const HostOutRecord out = session.host.out();

    EXPECT_EQ(session.host.DefineParams(), row.code);
    Log expected;
    // The log ends with the refused call. With refused = 2 and code 7 there are six entries: three
    // ending in "= 0", then three ending in "= 7", and no getString for parameter 3.
    for (int index = 1; index <= row.refused; ++index) {
      const Log calls =
          DefinitionCalls(index, kNames[index - 1], index == row.refused ? row.code : 0);
      expected.insert(expected.end(), calls.begin(), calls.end());
    }
    EXPECT_EQ(session.spy.log(), expected);
    // The host keeps just what it accepted: refusing the fourth call leaves three definitions,
    // refusing the first leaves none.
    EXPECT_EQ(session.host.definitions().size(), static_cast<std::size_t>(row.refused - 1));
    EXPECT_EQ(HexLines(&session.host.out(), sizeof out), HexLines(&out, sizeof out));
  }
}

TEST(ParameterSet, NamesTooLongForTheFieldAreCutOnACharacterBoundary) {
  // The name field has 32 bytes, 31 for text and one for the terminator. Prefixes of 28, 29 and 30
  // bytes put a character of four, three or two bytes exactly across that limit.
  const std::string a28(28, 'A'), a29(29, 'A'), a30(30, 'A');
  const struct {
    const char* label;
    std::string translation;
    std::string name;
  } rows[] = {
      {"fits", "Kantenbreite", "Kantenbreite"},
      {"31 bytes fit", a30 + "B", a30 + "B"},
      {"ASCII is cut at 31", std::string(40, 'A'), std::string(31, 'A')},
      {"a two-byte character that fits", a29 + "\xc3\xa9", a29 + "\xc3\xa9"},
      {"a two-byte character across the cut", a30 + "\xc3\xa9", a30},
      {"a three-byte character across the cut", a29 + "\xe2\x82\xac", a29},
      {"a four-byte character across the cut", a28 + "\xf0\x9f\x98\x80", a28},
  };
  // A character that does not fit whole is dropped whole: 30 letters and a two-byte character make
  // 32 bytes, so 30 remain, not 31 with half a character. With 29 letters the same character ends
  // at byte 31 and stays.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    refhost::HostOptions options;
    // The text for the first parameter alone is replaced, so the checks below look at definition 0
    // only.
    options.translations["$$$/VX/Facetta/LStr/0001"] = row.translation;
    DefinitionSession session(options);
    ASSERT_TRUE(session.initialised);

    EXPECT_EQ(session.host.DefineParams(), 0);
    ASSERT_GE(session.spy.log().size(), 2u);
    // Entry 0 is getString and entry 1 the copy. The copied text must already be cut when the
    // effect hands it on.
    EXPECT_EQ(session.spy.log()[1], "copyText(#2, \"" + row.name + "\")");
    ASSERT_FALSE(session.spy.definitions().empty());
    const std::vector<unsigned char>& first = session.spy.definitions()[0];
    // The name starts at byte 16 of the record. Reading it as a C string also requires the
    // terminator to lie where the cut text ends.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.data() + 16)), row.name);
    // Nothing after the name field changed.
    const Dump dump = DumpOf(first);
    EXPECT_EQ(Dump(dump.begin() + 3, dump.end()),
              Dump(kDefinitions[0].begin() + 3, kDefinitions[0].end()));
  }
}

TEST(ParameterSet, WithoutAHostTextTheNamesAreTheDefaultTexts) {
  DefinitionSession session;
  ASSERT_TRUE(session.initialised);
  // With getString answering 0 there is no host text to copy, and the names have to come from the
  // effect itself.
  session.spy.Fail("getString", 0);

  EXPECT_EQ(session.host.DefineParams(), 0);
  ASSERT_EQ(session.spy.definitions().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(kNames[i]);
    // Each definition logs three calls with copyText in the middle, so the copies stand at entries
    // 1, 4, 7 and 10. The refused getString calls are still logged and keep this spacing.
    EXPECT_EQ(session.spy.log()[3 * i + 1], "copyText(#2, \"" + std::string(kNames[i]) + "\")");
    EXPECT_EQ(DumpOf(session.spy.definitions()[i]), kDefinitions[i]);
  }
}

}  // namespace
}  // namespace facetta::test
