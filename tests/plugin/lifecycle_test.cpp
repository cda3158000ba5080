// Global initialisation, the about box and global release, with every record
// byte the effect may and may not write.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/host_spy.h"
#include "tests/support/session.h"

namespace facetta::test {
namespace {

using Log = std::vector<std::string>;

// None of the bits the tests expect the effect to add (0x40, 0x100, and 0x08000000 in the second
// word) is set here, so an OR shows: success gives 0x80000241, failure 0x80000301.
constexpr uint32_t kHostFlags = 0x80000201;  // the host's own bits; the effect's are clear
constexpr uint32_t kHostFlags2 = 0x80000010;
constexpr char kInitFailed[] = "Facetta could not be initialized.";

// The out record as a host might hand it over: every byte set, so that any
// write shows, with the flag bits the effect sets still clear.
void PatternOut(HostOutRecord& out) {
  out = Patterned<HostOutRecord>(0xA5);
  // The pattern would leave a non-null garbage pointer here. Null is the starting state the
  // initialisation tests compare against, so a handle found afterwards was put there by the call.
  out.globalHandle = nullptr;
  out.outputFlags = kHostFlags;
  out.outputFlags2 = kHostFlags2;
}

// Compares the whole record as hex dump lines rather than field by field, so a stray write to a
// field no test names still fails, and the failure shows its offset.
void ExpectSameBytes(const HostOutRecord& actual, const HostOutRecord& expected) {
  EXPECT_EQ(HexLines(&actual, sizeof actual), HexLines(&expected, sizeof expected));
}

void ExpectSameBytes(const HostInRecord& actual, const HostInRecord& expected) {
  EXPECT_EQ(HexLines(&actual, sizeof actual), HexLines(&expected, sizeof expected));
}

std::string MessageOf(const HostOutRecord& out) {
  // The length is bounded by the array, so a message that lost its terminator is read only up to
  // the end of the field.
  return std::string(out.messageText, strnlen(out.messageText, sizeof out.messageText));
}

// `record` with its message replaced by `text` and its terminator; the bytes
// after the terminator keep what they held.
HostOutRecord WithMessage(HostOutRecord record, const std::string& text) {
  // The text and its terminator must fit in messageText. The record came in by value, so the
  // caller's snapshot stays as it was.
  std::memcpy(record.messageText, text.c_str(), text.size() + 1);
  return record;
}

TEST(GlobalInit, OpensTheTableKeepsTheReferenceAndReportsVersionAndFlags) {
  const struct {
    bool rewrite;
    const char* opened;  // the reference as openStringTable left it
    const char* handle;
  } rows[] = {{true, "#1", "#2"}, {false, "zhdr", "#1"}};
  // The spy numbers values in the order it meets them. A rewritten reference takes #1 and pushes
  // the handle to #2; a kept one still reads as zhdr, leaving #1 to the handle.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.rewrite ? "host rewrites the reference" : "host keeps the reference");
    refhost::HostOptions options;
    options.rewriteStringTableRef = row.rewrite;
    refhost::EffectHost host(Plugin(), options);
    HostSpy spy(host);
    PatternOut(host.out());
    // Both snapshots are taken after the pattern is laid and before the call, so the expected
    // records below differ from them only in the fields set by hand.
    const HostOutRecord out = host.out();
    const HostInRecord in = host.in();

    EXPECT_EQ(host.GlobalInit(), 0);
    EXPECT_EQ(spy.log(), (Log{"openStringTable([zhdr], 4023) = 0 [" + std::string(row.opened) + "]",
                              "newHandle(8) = " + std::string(row.handle)}));
    const Handle handle = host.in().globalHandle;
    ASSERT_NE(handle, nullptr);
    // The block must hold the reference as the host left it after opening, not the one passed in,
    // because release closes the table through this word.
    EXPECT_EQ(spy.Word(BlockWord(handle)), row.opened);

    HostOutRecord expectedOut = out;
    expectedOut.versionWord = 0xc0600;
    expectedOut.globalHandle = handle;
    expectedOut.outputFlags = kHostFlags | 0x40;
    expectedOut.outputFlags2 = kHostFlags2 | 0x08000000;
    ExpectSameBytes(host.out(), expectedOut);
    HostInRecord expectedIn = in;
    expectedIn.globalHandle = handle;
    ExpectSameBytes(host.in(), expectedIn);
  }
}

TEST(GlobalInit, FailureClosesWhatWasOpenedAndReportsTheMessage) {
  const struct {
    const char* label;
    const char* service;  // the host service that fails
    int32_t code;
    // Optional because 0 is a real case, a reference cleared by the host; nullopt leaves the spy's
    // failing open at its default.
    std::optional<StringTableRef> openLeaves;
    int32_t result;
    Log log;
  } rows[] = {
      {"open refused, reference kept",
       "openStringTable",
       7,
       std::nullopt,
       7,
       {"openStringTable([zhdr], 4023) = 7 [zhdr]", "closeStringTable([zhdr])",
        "copyText(message, \"Facetta could not be initialized.\")"}},
      {"open refused, reference cleared",
       "openStringTable",
       7,
       0,
       7,
       {"openStringTable([zhdr], 4023) = 7 [0]",
        "copyText(message, \"Facetta could not be initialized.\")"}},
      {"open refused after the host rewrote the reference",
       "openStringTable",
       -1,
       0x7777,
       -1,
       {"openStringTable([zhdr], 4023) = -1 [#1]", "closeStringTable([#1])",
        "copyText(message, \"Facetta could not be initialized.\")"}},
      {"no handle for the block",
       "newHandle",
       0,
       std::nullopt,
       ErrOutOfMemory,
       {"openStringTable([zhdr], 4023) = 0 [#1]", "newHandle(8) = null", "closeStringTable([#1])",
        "copyText(message, \"Facetta could not be initialized.\")"}},
  };
  // Whether the table is closed depends on the reference left behind, not on the code of the open:
  // a non-zero one is closed even after a refusal, a zero one is not.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    refhost::EffectHost host(Plugin());
    HostSpy spy(host);
    spy.Fail(row.service, row.code);
    if (row.openLeaves) spy.FailedOpenLeaves(*row.openLeaves);
    PatternOut(host.out());
    const HostOutRecord out = host.out();
    const HostInRecord in = host.in();

    EXPECT_EQ(host.GlobalInit(), row.result);
    EXPECT_EQ(spy.log(), row.log);
    HostOutRecord expectedOut = WithMessage(out, kInitFailed);
    // Only the message and this flag change. The version word and the second flags keep what the
    // host put there, and the handle stays null.
    expectedOut.outputFlags = kHostFlags | 0x100;
    ExpectSameBytes(host.out(), expectedOut);
    ExpectSameBytes(host.in(), in);
    EXPECT_EQ(host.liveHandles(), 0);
  }
}

TEST(GlobalRelease, ClosesTheTableClearsTheBlockAndDisposesOfTheHandle) {
  refhost::EffectHost host(Plugin());
  HostSpy spy(host);
  ASSERT_EQ(host.GlobalInit(), 0);
  // Taken after initialisation, so it holds the live handle; release may change nothing else in
  // the in record.
  const HostInRecord in = host.in();
  spy.ClearLog();

  EXPECT_EQ(host.GlobalRelease(), 0);
  // The [0] is the block's word at the moment of disposal: the reference is closed first, then
  // zeroed, and only then is the handle given back.
  EXPECT_EQ(spy.log(), (Log{"closeStringTable([#1])", "disposeHandle(#2 [0])"}));
  EXPECT_EQ(host.out().globalHandle, nullptr);
  HostInRecord expectedIn = in;
  expectedIn.globalHandle = nullptr;
  ExpectSameBytes(host.in(), expectedIn);
  EXPECT_EQ(host.liveHandles(), 0);

  // The exported reference still names the header, so the next
  // initialisation starts from it again.
  spy.ClearLog();
  EXPECT_EQ(host.GlobalInit(), 0);
  ASSERT_FALSE(spy.log().empty());
  // Clearing the log does not restart the numbering: #1 and #2 went to the first session, so the
  // new reference is #3.
  EXPECT_EQ(spy.log().front(), "openStringTable([zhdr], 4023) = 0 [#3]");
}

// The default about text, as the string table exports it.
std::string DefaultAboutText() {
  const auto* entry = *static_cast<const char* const*>(Plugin().symbol("VORN_Facetta_G_ztab"));
  const std::string text = entry ? entry : "";
  // Drops the key up to and including the first equals sign. Without one, npos + 1 wraps to 0 and
  // the whole text is returned.
  return text.substr(text.find('=') + 1);
}

std::string Repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(About, FormatsTheTextWithTheVersionAndNeverPastTheMessage) {
  const std::string defaultText = DefaultAboutText();
  std::string defaultMessage = defaultText;
  defaultMessage.replace(defaultMessage.find("%ld.%ld"), 7, "1.8");
  ASSERT_EQ(defaultMessage.substr(0, 13), "Facetta, v1.8");

  const std::string e = "\xc3\xa9";  // two bytes of UTF-8
  const struct {
    const char* label;
    std::optional<std::string> translation;
    bool textMissing;  // getString returns null
    std::string format;
    std::string message;
  } rows[] = {
      {"default text", std::nullopt, false, defaultText, defaultMessage},
      {"no text from the host", std::nullopt, true, defaultText, defaultMessage},
      {"other conversions are escaped", "v%ld.%ld %s %n %d 100%% %x%", false,
       "v%ld.%ld %%s %%n %%d 100%% %%x%%", "v1.8 %s %n %d 100% %x%"},
      {"only two conversions are honoured", "%ld %ld %ld", false, "%ld %ld %%ld", "1 8 %ld"},
      {"cut to 299 bytes", Repeat("x", 400), false, Repeat("x", 299), Repeat("x", 299)},
      {"cut on a character boundary", Repeat(e, 200), false, Repeat(e, 149), Repeat(e, 149)},
      {"escapes count as what they print", Repeat("%ld", 200), false, "%ld%ld" + Repeat("%%ld", 99),
       "18" + Repeat("%ld", 99)},
      {"a long run of percent signs fits", Repeat("%%", 200), false, Repeat("%%", 200),
       Repeat("%", 200)},
  };
  // The limit of 299 counts printed bytes. Two-byte characters stop at 149 (298 bytes), as another
  // would make 300; "18" plus 99 escaped "%ld" is 2 + 297 = 299; 200 "%%" print only 200 bytes,
  // though the format takes 400.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    refhost::HostOptions options;
    if (row.translation) options.translations["$$$/VX/Facetta/LStr/0000"] = *row.translation;
    refhost::EffectHost host(Plugin(), options);
    ASSERT_EQ(host.GlobalInit(), 0);
    // Attached after initialisation, so the log holds only the calls of the about command and the
    // table reference is the first value named, #1.
    HostSpy spy(host);
    if (row.textMissing) spy.Fail("getString", 0);
    PatternOut(host.out());
    const HostOutRecord out = host.out();
    const HostInRecord in = host.in();

    EXPECT_EQ(host.Command(CmdAbout), 0);
    EXPECT_EQ(spy.log(),
              (Log{"getString(#1, 0, 0, 0)" + std::string(row.textMissing ? " = null" : ""),
                   "formatText(message, \"" + row.format + "\", 1, 8)"}));
    EXPECT_EQ(MessageOf(host.out()), row.message);
    // Bytes behind the terminator must still hold the pattern, which catches a formatter that
    // clears or overruns the rest of the field.
    ExpectSameBytes(host.out(), WithMessage(out, row.message));
    ExpectSameBytes(host.in(), in);
  }
}

TEST(Dispatch, CommandsWithoutAHandlerSucceedAndTouchNothing) {
  const uint32_t commands[] = {2, 5, 6, 7, 8, 9, 10, 12, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
  for (const bool initialised : {false, true}) {
    refhost::EffectHost host(Plugin());
    if (initialised) {
      ASSERT_EQ(host.GlobalInit(), 0);
    }
    HostSpy spy(host);
    for (const uint32_t command : commands) {
      SCOPED_TRACE(testing::Message() << "command " << command
                                      << (initialised ? " after" : " before") << " initialisation");
      PatternOut(host.out());
      // PatternOut cleared the handle; putting the current one back gives both records the same
      // handle, as after a real initialisation.
      host.out().globalHandle = host.in().globalHandle;
      const HostOutRecord out = host.out();
      const HostInRecord in = host.in();
      EXPECT_EQ(host.Command(command), 0);
      // The log is not cleared between commands, so it must stay empty through the whole list.
      EXPECT_EQ(spy.log(), Log{});
      ExpectSameBytes(host.out(), out);
      ExpectSameBytes(host.in(), in);
    }
  }
}

TEST(Dispatch, CommandsNeedingTheBlockAreRefusedWithoutOne) {
  for (const bool released : {false, true}) {
    for (const uint32_t command : {CmdAbout, CmdDefineParams, CmdGlobalRelease}) {
      SCOPED_TRACE(testing::Message() << "command " << command
                                      << (released ? " after release" : " before initialisation"));
      // A new host for each command, so that no refusal can depend on what an earlier command left
      // behind.
      refhost::EffectHost host(Plugin());
      if (released) {
        ASSERT_EQ(host.GlobalInit(), 0);
        ASSERT_EQ(host.GlobalRelease(), 0);
      }
      HostSpy spy(host);
      PatternOut(host.out());
      const HostOutRecord out = host.out();
      const HostInRecord in = host.in();
      EXPECT_EQ(host.Command(command), ErrNotInitialized);
      // The refusal comes before any host service is used and leaves no message or flag; the
      // returned code is the only sign of it.
      EXPECT_EQ(spy.log(), Log{});
      ExpectSameBytes(host.out(), out);
      ExpectSameBytes(host.in(), in);
    }
  }
}

}  // namespace
}  // namespace facetta::test
