// What the loader and the host read from the library before any call: the
// dynamic symbols, and the string table laid out as data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "tests/support/session.h"

namespace facetta::test {
namespace {

// Name and nm type letter of every defined dynamic symbol of the file.
std::map<std::string, char> DefinedDynamicSymbols(const std::string& path) {
  const std::string command = std::string(FACETTA_NM) + " -D --defined-only '" + path + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::map<std::string, char> symbols;
  if (!pipe) return symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get())) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name) || type.size() != 1) continue;
    // Version nodes are absolute symbols of the linker, not of the library.
    if (type == "A") continue;
    symbols[name.substr(0, name.find('@'))] = type[0];
  }
  return symbols;
}

TEST(Exports, TheFiveUnmangledNamesAndNothingElse) {
  // The string table is writable data, as the host expects.
  const std::map<std::string, char> expected = {
      {"FilterMain", 'T'},          {"PluginDataEntryFunction", 'T'}, {"VORN_Facetta_G_zhdr", 'D'},
      {"VORN_Facetta_G_zref", 'D'}, {"VORN_Facetta_G_ztab", 'D'},
  };
  EXPECT_EQ(DefinedDynamicSymbols(FACETTA_PLUGIN_PATH), expected);
}

uint64_t WordAt(const void* base, std::size_t offset) {
  uint64_t word;
  std::memcpy(&word, static_cast<const unsigned char*>(base) + offset, sizeof word);
  return word;
}

std::string TextAt(uint64_t address) { return reinterpret_cast<const char*>(address); }

TEST(StringTable, ReferenceAndHeaderBytes) {
  const void* ztab = Plugin().symbol("VORN_Facetta_G_ztab");
  const void* zhdr = Plugin().symbol("VORN_Facetta_G_zhdr");
  const void* zref = Plugin().symbol("VORN_Facetta_G_zref");
  ASSERT_TRUE(ztab && zhdr && zref);

  EXPECT_EQ(WordAt(zref, 0), reinterpret_cast<uint64_t>(zhdr));
  EXPECT_EQ(TextAt(WordAt(zhdr, 0)), "VORN_Facetta");
  EXPECT_EQ(WordAt(zhdr, 8), 6u) << "five texts and the terminator";
  EXPECT_EQ(WordAt(zhdr, 16), reinterpret_cast<uint64_t>(ztab));
  EXPECT_EQ(WordAt(zhdr, 24), 0u);
}

TEST(StringTable, EntryTexts) {
  const void* ztab = Plugin().symbol("VORN_Facetta_G_ztab");
  ASSERT_TRUE(ztab);
  const char* const expected[] = {
      nullptr,  // the about text, below
      "$$$/VX/Facetta/LStr/0001=Edge Thickness",
      "$$$/VX/Facetta/LStr/0002=Light Angle",
      "$$$/VX/Facetta/LStr/0003=Light Color",
      "$$$/VX/Facetta/LStr/0004=Light Intensity",
  };
  for (int index = 0; index < 5; ++index) {
    SCOPED_TRACE(index);
    const std::size_t entry = 32 * static_cast<std::size_t>(index);
    ASSERT_NE(WordAt(ztab, entry), 0u);
    if (expected[index]) {
      EXPECT_EQ(TextAt(WordAt(ztab, entry)), expected[index]);
    }
    EXPECT_EQ(WordAt(ztab, entry + 8), 0u);
    EXPECT_EQ(WordAt(ztab, entry + 16), 0u);
    EXPECT_EQ(WordAt(ztab, entry + 24), 0u);
  }

  // Version conversions, two line breaks, a one-line notice, two line breaks,
  // the description; the notice carries no conversion of its own.
  const std::string about = TextAt(WordAt(ztab, 0));
  const std::string head = "$$$/VX/Facetta/LStr/0000=Facetta, v%ld.%ld#{cr}#{cr}";
  const std::string tail = "#{cr}#{cr}Give a beveled appearance to layer edges.";
  ASSERT_GT(about.size(), head.size() + tail.size());
  EXPECT_EQ(about.substr(0, head.size()), head);
  EXPECT_EQ(about.substr(about.size() - tail.size()), tail);
  const std::string notice = about.substr(head.size(), about.size() - head.size() - tail.size());
  EXPECT_EQ(notice.find("#{cr}"), std::string::npos) << notice;
  EXPECT_EQ(notice.find_first_of("%\n"), std::string::npos) << notice;
}

TEST(StringTable, TerminatorIsANullTextThenSixteenBytesFFThenEightZeros) {
  const auto* ztab = static_cast<const unsigned char*>(Plugin().symbol("VORN_Facetta_G_ztab"));
  ASSERT_TRUE(ztab);
  EXPECT_EQ(HexLines(ztab + 5 * 32, 32), (std::vector<std::string>{
                                             "000: 00 00 00 00 00 00 00 00 ff ff ff ff ff ff ff ff",
                                             "010: ff ff ff ff ff ff ff ff 00 00 00 00 00 00 00 00",
                                         }));
}

}  // namespace
}  // namespace facetta::test
