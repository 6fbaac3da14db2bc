// make_seeds DIR: writes the fuzz targets' seed files, made by the test-side writer, into
// DIR/binary and DIR/ascii (the ASCII seeds without their first line, which fuzz_ascii adds).
#include <filesystem>
#include <string>
#include <vector>

#include "support/fbx_writer.h"

namespace {

using namespace fbxbake::detail::testing;

// A list of values as version-6 files write them, long enough for the reader to keep it as one
// list: times, numbers and one-letter words.
std::vector<FbxValue> ListValues() {
  std::vector<FbxValue> values;
  for (int key = 0; key < 8; ++key) {
    for (FbxValue value :
         {I64(key * 1000), F64(key * 0.5), Char('U'), Char('s'), F64(1.5), F64(-2), Char('n')}) {
      values.push_back(value);
    }
  }
  return values;
}

// A small scene-shaped tree with every kind of value.
std::vector<FbxRecord> SeedRecords() {
  FbxRecord properties =
      Rec("Properties70", {},
          {Rec("P", {Text("Lcl Translation"), Text("Lcl Translation"), Text(""), Text("A"), F64(1),
                     F64(2), F64(3)}),
           Rec("P", {Text("Visibility"), Text("bool"), Text(""), Text(""), I32(1)})});
  FbxRecord model = Rec("Model", {I64(1001), Text("Model::Cube"), Text("Mesh")},
                        {Rec("Version", {I32(232)}), properties});
  FbxRecord geometry =
      Rec("Geometry", {I64(2002), Text("Geometry::Cube"), Text("Mesh")},
          {Rec("Vertices", {F64Array({0, 0, 0, 1, 0, 0, 0, 1, 0})}),
           Rec("PolygonVertexIndex", {I32Array({0, 1, -3})}),
           Rec("Flags", {BoolArray({1, 0}), ByteArray({3}), I16Array({-4}), I64Array({5})}),
           Rec("Weights", {F32Array({0.25, 0.75})})});
  FbxRecord curve =
      Rec("AnimationCurve", {I64(3003), Text("AnimCurve::"), Text("")},
          {Rec("KeyTime", {I64Array({0, 46186158000})}), Rec("KeyValueFloat", {F32Array({0, 1})})});
  return {Rec("Objects", {}, {model, geometry, curve}),
          Rec("Connections", {},
              {Rec("C", {Text("OO"), I64(2002), I64(1001)}),
               Rec("C", {Text("OP"), I64(3003), I64(1001), Text("Lcl Translation")})}),
          Rec("Takes", {},
              {Rec("Current", {Text("Take 001")}),
               Rec("Take", {Text("Take 001")},
                   {Rec("LocalTime", {I64(0), I64(46186158000)}), Rec("Span", {F64(1.5)})})}),
          Rec("Misc", {Char('T'), I8(-1), I16(300), F32(0.5f), Raw("raw bytes")}),
          Rec("Key", ListValues())};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir / "binary");
  std::filesystem::create_directories(dir / "ascii");
  const std::vector<FbxRecord> records = SeedRecords();

  struct BinarySeed {
    const char* name;
    uint32_t version;
    bool bigEndian;
    bool compress;
    bool sections;
  };
  for (const BinarySeed& seed : {BinarySeed{"7400_zlib.fbx", 7400, false, true, false},
                                 BinarySeed{"7500_big_endian_plain.fbx", 7500, true, false, false},
                                 BinarySeed{"7700_sections.fbx", 7700, false, true, true}}) {
    BinaryWriteOptions options;
    options.version = seed.version;
    options.bigEndian = seed.bigEndian;
    options.compressArrays = seed.compress;
    if (seed.sections) options.furtherSections = {{Rec("Extra", {I32(5)})}};
    if (!WriteFile((dir / "binary" / seed.name).string(), WriteBinaryFbx(records, options))) {
      return 1;
    }
  }

  // fuzz_binary takes ASCII files too, whole.
  AsciiWriteOptions whole;
  whole.version = 7500;
  if (!WriteFile((dir / "binary" / "ascii_7500.fbx").string(), WriteAsciiFbx(records, whole))) {
    return 1;
  }

  for (uint32_t version : {7400u, 7700u}) {
    AsciiWriteOptions options;
    options.version = version;
    std::string text = WriteAsciiFbx(records, options);
    text.erase(0, text.find('\n') + 1);  // fuzz_ascii puts its own first line in front
    const std::string name = std::to_string(version) + ".txt";
    if (!WriteFile((dir / "ascii" / name).string(), text)) return 1;
  }
  return 0;
}
