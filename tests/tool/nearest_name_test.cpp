// The nearest name offered for a mistyped one: close typing mistakes and
// whole parts of a name, and no guess where none is close or two are.
#include "tool/run/nearest_name.h"

#include <gtest/gtest.h>

namespace facetta::test {
namespace {

TEST(NearestName, OffersOnlyAClearlyNearestName) {
  const std::vector<std::string> options = {"--edge-thickness",
                                            "--light-angle",
                                            "--light-color",
                                            "--light-intensity",
                                            "--threads",
                                            "--json",
                                            "--frames",
                                            "-v",
                                            "--verbose",
                                            "-q",
                                            "-d",
                                            "--data-format",
                                            "--dry-run"};
  const std::vector<std::string> commands = {"render", "info", "preview", "help"};
  struct Case {
    std::string typed;
    const std::vector<std::string>* names;
    std::string nearest;  // empty: none
  };
  const Case cases[] = {
      {"--light-angel", &options, "--light-angle"},  // two letters swapped
      {"--lightangle", &options, "--light-angle"},   // one missing
      {"--Light-Angle", &options, "--light-angle"},  // any case
      {"--thread", &options, "--threads"},
      {"--frame=3", &options, ""},             // the caller cuts "=3" off
      {"--angle", &options, "--light-angle"},  // a whole part
      {"--intensity", &options, "--light-intensity"},
      {"--light", &options, ""},  // a part of three names
      {"--glow", &options, ""},
      {"--jsn", &options, "--json"},
      {"-x", &options, ""},  // as near -v, -q and -d
      {"--", &options, ""},
      {"rendr", &commands, "render"},
      {"ifno", &commands, "info"},
      {"prevew", &commands, "preview"},
      {"draw", &commands, ""},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> nearest = run::NearestName(c.typed, *c.names);
    EXPECT_EQ(nearest.value_or(""), c.nearest) << c.typed;
  }
}

}  // namespace
}  // namespace facetta::test
