// The manifest's spelling: texts as JSON strings (escapes, bytes that are not UTF-8), numbers that
// read back as the same double, null for what JSON cannot spell or the scene does not have.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "writers/writers.h"

namespace fbxbake::detail::testing {
namespace {

// The text of the manifest line that starts with `key` (quoted), without its indent.
std::string LineOf(const std::string& text, const std::string& key) {
  const size_t at = text.find("\"" + key + "\": ");
  if (at == std::string::npos) return {};
  return text.substr(at, text.find('\n', at) - at);
}

TEST(ManifestText, SpellsNamesAsJsonStrings) {
  struct Case {
    std::string name;
    std::string spelled;
  };
  const Case cases[] = {
      {"Body", "\"Body\""},
      {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
      {"tab\there\nline\x1b", "\"tab\\there\\nline\\u001b\""},
      {"\xe8\xb6\xb3", "\"\xe8\xb6\xb3\""},              // UTF-8 as it stands
      {"Child_\xc1", "\"Child_\\\\xc1\""},               // a lone lead byte
      {"\xed\xa0\x80", "\"\\\\xed\\\\xa0\\\\x80\""},     // an encoded surrogate is not UTF-8
      {"\xe8\xb6", "\"\\\\xe8\\\\xb6\""},                // a sequence cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Manifest manifest;
    manifest.meshes.push_back({});
    manifest.meshes[0].geometry = c.name;
    EXPECT_EQ(LineOf(ManifestText(manifest), "geometry"), "\"geometry\": " + c.spelled + ",");
  }
}

TEST(ManifestText, SpellsNumbersThatReadBackAndNullForWhatIsMissing) {
  struct Case {
    double unit;
    std::string spelled;
  };
  const Case cases[] = {
      {1, "1"},
      {2.54, "2.54"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-7, "1e-07"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spelled);
    Manifest manifest;
    manifest.unitScaleFactor = c.unit;
    EXPECT_EQ(LineOf(ManifestText(manifest), "unitScaleFactor"),
              "\"unitScaleFactor\": " + c.spelled + ",");
  }
  Manifest manifest;
  manifest.meshes.push_back({});
  manifest.meshes[0].bones = {"Hip", ""};
  manifest.meshes[0].boneLinked = {true, false};
  manifest.takes.push_back({});
  const std::string text = ManifestText(manifest);
  EXPECT_EQ(LineOf(text, "node"), "\"node\": null,") << "a mesh no node carries";
  EXPECT_NE(text.find("\"Hip\",\n        null\n"), std::string::npos) << "a cluster without a bone";
  EXPECT_EQ(LineOf(text, "name"), "\"name\": null,") << "no take";
}

}  // namespace
}  // namespace fbxbake::detail::testing
