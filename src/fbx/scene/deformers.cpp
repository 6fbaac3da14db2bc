// Skin, cluster and pose content, and the material record's own fields.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "fbx/scene/detail/geometry_read.h"
#include "fbx/scene/detail/scene_reading.h"
#include "fbx/scene/geometry.h"

namespace fbxbake::detail {

using namespace detail;
namespace {

// The array `name` cut or completed with zeros to exactly `count` doubles, or nothing when the
// record is absent. `held`, when given, receives how many the array held.
bool ReadDoublesPadded(FbxReader& reader, std::string_view name, size_t count,
                       std::vector<double>& values, size_t* held = nullptr) {
  // On an absent record both `values` and `held` stay as they were, so callers set their own
  // fallback first or act on the false result.
  if (!FindRecord(reader, name)) return false;
  values = ReadDoubleList(reader);
  FinishRecord(reader);
  // Taken before the resize, which would otherwise hide how many doubles the file really gave.
  if (held != nullptr) *held = values.size();
  values.resize(count, 0.0);
  return true;
}

// Tells the user when a cluster's "Weights" do not give one weight per index: the missing ones
// count as 0, the extra ones are not read.
void WarnAboutWeightCount(FbxReader& reader, bool present, size_t weights, size_t indexes) {
  // An absent record arrives here as 0 weights; since the caller passes at least one index, it
  // can't be mistaken for a match.
  if (weights == indexes) return;
  const std::string of = std::to_string(indexes) + (indexes == 1 ? " index; " : " indexes; ");
  if (!present) {
    WarnAboutRecord(reader, WarningCode::Weights, "Weights", "absent for " + of + "each counted as 0");
    return;
  }
  const std::string held =
      "holds " + std::to_string(weights) + (weights == 1 ? " weight for " : " weights for ") + of;
  // With 3 weights for 5 indexes the text reads "holds 3 weights for 5 indexes; the last 2 counted
  // as 0". The subtraction follows the comparison because both counts are unsigned.
  WarnAboutRecord(reader, WarningCode::Weights, "Weights",
                  weights < indexes
                      ? held + "the last " + std::to_string(indexes - weights) + " counted as 0"
                      : held + "the last " + std::to_string(weights - indexes) + " not read");
}

// A sixteen-double matrix record; `matrix` keeps its value when the record is absent.
void ReadMatrix(FbxReader& reader, std::string_view name, Matrix4& matrix) {
  std::vector<double> values;
  // A short record still replaces the whole matrix: with 12 doubles the last four elements become
  // 0 instead of keeping their earlier values.
  if (ReadDoublesPadded(reader, name, matrix.values.size(), values)) {
    std::copy(values.begin(), values.end(), matrix.values.begin());
  }
}

}  // namespace

// Element (r, c) sums transform(r, k) * link(k, c), so `transform` is the left factor although it
// is the second argument. Swapping the arguments changes the result: with transform(3, 0) = 5 and
// a `link` that is diagonal with 2 at (0, 0), product(3, 0) is 10.
Matrix4 ClusterTransformProduct(const Matrix4& link, const Matrix4& transform) {
  Matrix4 product;
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      double sum = transform(r, 0) * link(0, c);
      sum += transform(r, 1) * link(1, c);
      sum += transform(r, 2) * link(2, c);
      sum += transform(r, 3) * link(3, c);
      product(r, c) = sum;
    }
  }
  return product;
}

bool ReadMaterialContent(FbxReader& reader, std::string_view subclass, Material& material,
                                 FbxError& /*error*/) {
  material.version = ReadNamed(reader, "Version", int32_t{100}, ReadInt32);
  material.shadingModel = subclass.empty()
                              ? ReadNamed(reader, "ShadingModel", std::string("Phong"), ReadText)
                              : std::string(subclass);
  // "Blinn" shares the Phong kind, while `shadingModel` keeps the file's own text. A name that
  // matches none of the three becomes Surface.
  if (EqualsIgnoringCase(material.shadingModel, "Phong") ||
      EqualsIgnoringCase(material.shadingModel, "Blinn")) {
    material.kind = MaterialKind::Phong;
  } else if (EqualsIgnoringCase(material.shadingModel, "Lambert")) {
    material.kind = MaterialKind::Lambert;
  } else {
    material.kind = MaterialKind::Surface;
  }
  material.multiLayer = ReadNamed(reader, "MultiLayer", int32_t{0}, ReadInt32) != 0;
  return true;
}

bool ReadSkinContent(FbxReader& reader, Skin& skin, FbxError& /*error*/) {
  skin.version = ReadNamed(reader, "Version", int32_t{100}, ReadInt32);
  // FBX files spell this record with a single "c" in "Acuracy"; correcting the name would make the
  // lookup miss it. The skin's current value serves as the default.
  skin.deformAccuracy = ReadNamed(reader, "Link_DeformAcuracy", skin.deformAccuracy, ReadDouble);
  // Version 100 skins predate skinning types and keep the one they were created with.
  if (skin.version <= 100) return true;
  const std::string type = ReadNamed(reader, "SkinningType", std::string(), ReadText);
  // Above version 100, a missing or unknown type gives Rigid, replacing whatever the skin held.
  skin.skinningType = EqualsIgnoringCase(type, "Linear")           ? SkinningType::Linear
                      : EqualsIgnoringCase(type, "DualQuaternion") ? SkinningType::DualQuaternion
                      : EqualsIgnoringCase(type, "Blend")          ? SkinningType::Blend
                                                                   : SkinningType::Rigid;
  if (skin.skinningType != SkinningType::Blend) return true;
  skin.blendIndices = ReadNamed(reader, "Indexes", std::vector<int32_t>(), ReadInt32List);
  // Keeps one blend weight per blend index: 4 indexes with 2 weights give the two weights followed
  // by 0, 0, and an absent record gives four zeros.
  if (!skin.blendIndices.empty() &&
      !ReadDoublesPadded(reader, "BlendWeights", skin.blendIndices.size(), skin.blendWeights)) {
    skin.blendWeights.assign(skin.blendIndices.size(), 0.0);
  }
  return true;
}

bool ReadClusterContent(FbxReader& reader, Cluster& cluster, FbxError& error) {
  cluster.version = ReadNamed(reader, "Version", int32_t{100}, ReadInt32);
  const std::string mode = ReadNamed(reader, "Mode", std::string(), ReadText);
  // An absent or unknown mode falls to Normalize.
  cluster.linkMode = EqualsIgnoringCase(mode, "Additive") ? LinkMode::Additive
                     : EqualsIgnoringCase(mode, "Total1") ? LinkMode::TotalOne
                                                          : LinkMode::Normalize;
  if (FindRecord(reader, "UserData")) {
    // The two reads take successive values of the same record, so their order decides which text
    // is the id.
    cluster.userDataId = ReadText(reader);
    cluster.userData = ReadText(reader);
    FinishRecord(reader);
  }

  cluster.indices = ReadNamed(reader, "Indexes", std::vector<int32_t>(), ReadInt32List);
  // One weight per index whatever "Weights" holds, so the two lists can be walked together.
  if (cluster.indices.empty()) {
    cluster.weights.clear();
  } else {
    // Stays 0 when the record is absent, which is the count the warning then works from.
    size_t weights = 0;
    const bool present =
        ReadDoublesPadded(reader, "Weights", cluster.indices.size(), cluster.weights, &weights);
    if (!present) cluster.weights.assign(cluster.indices.size(), 0.0);
    WarnAboutWeightCount(reader, present, weights, cluster.indices.size());
  }
  // Counts after the list was cut to the index count, so a NaN among the unread extra weights
  // raises no warning.
  const auto notNumbers = std::count_if(cluster.weights.begin(), cluster.weights.end(),
                                        [](double w) { return std::isnan(w); });
  if (notNumbers > 0) {
    WarnAboutRecord(reader, WarningCode::NotANumber, "Weights",
                    "holds " + std::to_string(notNumbers) +
                        (notNumbers == 1 ? " value that is" : " values that are") +
                        " not a number, counted as 0");
  }

  Matrix4 fileTransform;
  ReadMatrix(reader, "Transform", fileTransform);
  ReadMatrix(reader, "TransformLink", cluster.transformLink);
  // The cluster keeps the file's "Transform" multiplied by "TransformLink", not the raw matrix.
  // Both records must therefore be read before this line.
  cluster.transform = ClusterTransformProduct(cluster.transformLink, fileTransform);

  if (FindRecord(reader, "AssociateModel")) {
    const EnteredBlock block(reader, error);
    if (block.entry == BlockEntry::Failed) return false;
    if (block.entry == BlockEntry::Entered) {
      Matrix4 associate;
      // Looked up inside the entered block, so this is the associate model's own "Transform", not
      // the cluster's. It is combined with the same link matrix, which must already be read.
      ReadMatrix(reader, "Transform", associate);
      cluster.associateModel = ClusterTransformProduct(cluster.transformLink, associate);
    }
  }

  // Makes an absent "TransformParent" come out as sixteen zeros instead of the value the cluster
  // arrived with.
  cluster.transformParent.values.fill(0.0);
  ReadMatrix(reader, "TransformParent", cluster.transformParent);
  return true;
}

bool ReadPoseContent(FbxReader& reader, std::string_view subclass, Pose& pose,
                             FbxError& error) {
  // The match is exact and case-sensitive; every other subclass is treated as not a bind pose,
  // which makes "Local" be read below.
  pose.bindPose = subclass == "BindPose";
  // Without this record, or with a negative count, the pose gets no entries even if "PoseNode"
  // records exist.
  const int32_t count = ReadNamed(reader, "NbPoseNodes", int32_t{0}, ReadInt32);
  // The count is the file's word; the records that exist bound the walk.
  for (int32_t i = 0; i < count; ++i) {
    if (!FindRecordAt(reader, "PoseNode", i)) break;
    const EnteredBlock block(reader, error);
    if (block.entry == BlockEntry::Failed) return false;
    // A record without a block still uses up its number: with a count of 3 and no block in the
    // second, records 0 and 2 give two entries and a fourth is never reached.
    if (block.entry == BlockEntry::NoBlock) continue;
    PoseEntry entry;
    // Version-6 files name the node by its full name, later ones by its identifier.
    if (reader.version < kFirstVersion7) {
      entry.nodeName = ReadNamed(reader, "Node", std::string(), ReadText);
    } else {
      entry.node = ReadNamed(reader, "Node", int64_t{0}, ReadInt64);
    }
    ReadMatrix(reader, "Matrix", entry.matrix);
    if (!pose.bindPose) entry.local = ReadNamed(reader, "Local", int32_t{0}, ReadInt32) != 0;
    // An entry with no "Node" identifier reads as 0 and passes this test; ResolvePoseNodes later
    // drops those that name no node.
    if (entry.node != -1) pose.entries.push_back(entry);
  }
  return true;
}

}  // namespace fbxbake::detail
