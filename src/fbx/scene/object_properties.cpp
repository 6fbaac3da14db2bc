// Object properties: the data type table, the flags text, "Properties70" and the lookup through an
// object's own properties, its class template and its class defaults.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "fbx/scene/detail/scene_reading.h"

namespace fbxbake::detail {

using namespace detail;
namespace {

using L = PropertyLayout;

// An entry's position here is the type number kept in ObjectProperty::type, and its layout decides
// how a value is read and queried. Names are matched exactly, case included, so "Bool" and "bool"
// need separate entries. "Compound" must stay first, because OwnProperty falls back to index 0 for
// an unknown type name.
constexpr PropertyDataType kDataTypes[] = {
    {"Compound", L::None},
    {"event", L::None},
    {"Action", L::None},
    {"Reference", L::None},
    {"object", L::None},
    {"ReferenceProperty", L::None},
    {"LayerElementUndefined", L::None},
    {"LayerElementMaterial", L::None},
    {"LayerElementTexture", L::None},
    {"LayerElementUserData", L::None},
    {"Byte", L::Int8},
    {"UByte", L::UInt8},
    {"Short", L::Int16},
    {"UShort", L::UInt16},
    {"UInteger", L::UInt32},
    {"LongLong", L::Int64},
    {"ULongLong", L::UInt64},
    {"HalfFloat", L::HalfFloat},
    {"Bool", L::Bool},
    {"bool", L::Bool},
    {"Visibility Inheritance", L::Bool},
    {"LayerElementHole", L::Bool},
    {"LayerElementVisibility", L::Bool},
    {"Integer", L::Int32},
    {"int", L::Int32},
    {"Camera Index", L::Int32},
    {"LayerElementPolygonGroup", L::Int32},
    {"LayerElementSmoothing", L::Int32},
    {"Enum", L::Enum},
    {"enum", L::Enum},
    {"stringlist", L::Enum},
    {"Presets", L::Enum},
    {"Alias", L::Enum},
    {"Float", L::Float},
    {"float", L::Float},
    {"Number", L::Double},
    {"double", L::Double},
    {"Real", L::Double},
    {"EmissiveFactor", L::Double},
    {"AmbientFactor", L::Double},
    {"DiffuseFactor", L::Double},
    {"Bump", L::Double},
    {"TransparencyFactor", L::Double},
    {"SpecularFactor", L::Double},
    {"Shininess", L::Double},
    {"ReflectionFactor", L::Double},
    {"Unknown Factor", L::Double},
    {"LayerElementCrease", L::Double},
    {"Intensity", L::Double},
    {"Cone angle", L::Double},
    {"Fog", L::Double},
    {"Shape", L::Double},
    {"FieldOfView", L::Double},
    {"FieldOfViewX", L::Double},
    {"FieldOfViewY", L::Double},
    {"OpticalCenterX", L::Double},
    {"OpticalCenterY", L::Double},
    {"Roll", L::Double},
    {"TimeWarp", L::Double},
    {"Visibility", L::Double},
    {"Occlusion", L::Double},
    {"Weight", L::Double},
    {"IK Reach Translation", L::Double},
    {"IK Reach Rotation", L::Double},
    {"Vector2", L::Double2},
    {"Vector2D", L::Double2},
    {"LayerElementUV", L::Double2},
    {"Vector", L::Double3},
    {"Vector3D", L::Double3},
    {"Color", L::Double3},
    {"ColorRGB", L::Double3},
    {"TimeCode", L::Double3},
    {"KTimeCode", L::Double3},
    {"Translation", L::Double3},
    {"Rotation", L::Double3},
    {"Scaling", L::Double3},
    {"Lcl Translation", L::Double3},
    {"Lcl Rotation", L::Double3},
    {"Lcl Scaling", L::Double3},
    {"Emissive", L::Double3},
    {"Ambient", L::Double3},
    {"Diffuse", L::Double3},
    {"NormalMap", L::Double3},
    {"Transparent", L::Double3},
    {"Specular", L::Double3},
    {"Reflection", L::Double3},
    {"Displacement", L::Double3},
    {"VectorDisplacement", L::Double3},
    {"Unknown texture", L::Double3},
    {"Translation UV", L::Double3},
    {"Scaling UV", L::Double3},
    {"TextureRotation", L::Double3},
    {"HSB", L::Double3},
    {"Orientation", L::Double3},
    {"Look at", L::Double3},
    {"Vector4", L::Double4},
    {"Vector4D", L::Double4},
    {"ColorAndAlpha", L::Double4},
    {"ColorRGBA", L::Double4},
    {"Quaternion", L::Double4},
    {"Lcl Quaternion", L::Double4},
    {"LayerElementNormal", L::Double4},
    {"LayerElementBinormal", L::Double4},
    {"LayerElementTangent", L::Double4},
    {"LayerElementVertexColor", L::Double4},
    {"Matrix", L::Double16},
    {"matrix4x4", L::Double16},
    {"Matrix Transformation", L::Double16},
    {"Matrix Translation", L::Double16},
    {"Matrix Rotation", L::Double16},
    {"Matrix Scaling", L::Double16},
    {"KString", L::Text},
    {"charptr", L::Text},
    {"Url", L::Text},
    {"XRefUrl", L::Text},
    {"Statistics", L::Text},
    {"Units", L::Text},
    {"Warning", L::Text},
    {"Web", L::Text},
    {"TextLine", L::Text},
    {"Time", L::Time},
    {"KTime", L::Time},
    {"Blob", L::Blob},
    {"Distance", L::Distance},
    {"DateTime", L::DateTime},
};

// Type numbers are stored as int16_t, so the table must stay within that range.
constexpr int kDataTypeCount = static_cast<int>(std::size(kDataTypes));

// Type indices sorted by name, for binary search.
std::array<int16_t, kDataTypeCount> SortedDataTypes() {
  // Only the indices are sorted and the table keeps its order, so type numbers do not change. Each
  // name must occur once: std::sort does not keep equal names in order, so a repeated name could
  // resolve to either entry.
  std::array<int16_t, kDataTypeCount> order{};
  for (int i = 0; i < kDataTypeCount; ++i) order[i] = static_cast<int16_t>(i);
  std::sort(order.begin(), order.end(),
            [](int16_t a, int16_t b) { return kDataTypes[a].name < kDataTypes[b].name; });
  return order;
}

// There is no range check here, so `type` must be a real table index. A -1 from
// FindPropertyDataType has to be dealt with before it gets this far.
PropertyLayout LayoutOf(int type) { return kDataTypes[type].layout; }

// The lock and mute fields: the character after "L" or "M" gives the members.
uint32_t MemberBits(std::string_view text, size_t letter, uint32_t factor, uint32_t all) {
  // A letter at the end of the text, or one followed by anything other than 1-9 or a-e, means all
  // members. Otherwise the character is a small bit set scaled to the field's lowest bit: "L5"
  // with factor 128 gives 5 * 128 = 640, which is bits 128 and 512, and "La" gives 10 * 128 =
  // 1280.
  if (letter + 1 >= text.size()) return all;
  char c = text[letter + 1];
  if (c >= '1' && c <= '9') return static_cast<uint32_t>(c - '0') * factor;
  if (c >= 'a' && c <= 'e') return static_cast<uint32_t>(c - 'a' + 10) * factor;
  return all;
}

// The bits a flags text decides; every other bit of a property survives a "P" record.
constexpr uint32_t kLetterBits = kPropertyAnimatable | kPropertyAnimated | kPropertyUserDefined |
                                 kPropertyHidden | kPropertyLockMask | kPropertyMuteMask;

// The extras are cloned, not shared, so editing an object's own copy cannot alter the class
// template or class default it came from. A field added to ObjectProperty must be added here too,
// or inherited values lose it.
void CopyPropertyInto(const ObjectProperty& from, ObjectProperty& to) {
  to.name = from.name;
  to.type = from.type;
  to.flags = from.flags;
  to.numbers = from.numbers;
  to.integer = from.integer;
  to.text = from.text;
  to.extras = from.extras ? std::make_unique<PropertyExtras>(*from.extras) : nullptr;
}

// Extras are allocated on first use, so properties with plain numbers or text carry none. Code
// that only reads must still test the pointer for null.
PropertyExtras& Extras(ObjectProperty& property) {
  if (!property.extras) property.extras = std::make_unique<PropertyExtras>();
  return *property.extras;
}

// A "Blob" value: a total byte count, then "BinaryData" chunks in the record's block until the
// count is reached. A chunk that cannot be taken ends the blob where it stands.
bool ReadBlob(FbxReader& reader, ObjectProperty& property, FbxError& error) {
  // A count of zero or less leaves an empty blob and no block is entered. The old bytes are
  // cleared first, so an inherited blob never mixes with the new one.
  int64_t total = ReadInt32(reader);
  std::vector<uint8_t>& blob = Extras(property).blob;
  blob.clear();
  if (total <= 0) return true;
  const EnteredBlock block(reader, error);
  if (block.entry == BlockEntry::Failed) return false;
  if (block.entry == BlockEntry::NoBlock) return true;
  int chunks = RecordCount(reader, "BinaryData");
  for (int i = 0; i < chunks && static_cast<int64_t>(blob.size()) < total; ++i) {
    FindRecordAt(reader, "BinaryData", i);
    std::vector<uint8_t> chunk = ReadRaw(reader);
    if (chunk.empty()) break;
    // The last chunk is cut to the count: with a total of 10 and two chunks of 6 bytes, 6 and then
    // 4 are taken. The loop condition keeps the blob shorter than the total here, so the
    // subtraction cannot wrap.
    size_t take = std::min<size_t>(chunk.size(), static_cast<size_t>(total) - blob.size());
    blob.insert(blob.end(), chunk.begin(), chunk.begin() + static_cast<ptrdiff_t>(take));
  }
  return true;
}

// Reads the value of a "P" record by `layout` into `property`, replacing what it held.
bool ReadPropertyValue(FbxReader& reader, PropertyLayout layout, ObjectProperty& property,
                       FbxError& error) {
  // A layout may fill fewer than four numbers, so the inherited ones are cleared first. A single
  // double read over {1, 1, 1, 0} then leaves zeros after the first number.
  property.numbers = {};
  switch (layout) {
    case L::None:
      return true;
    case L::Int8:
      property.integer = ReadInt8(reader);
      return true;
    case L::UInt8:
      property.integer = ReadUInt8(reader);
      return true;
    case L::Int16:
      property.integer = ReadInt16(reader);
      return true;
    case L::UInt16:
      property.integer = ReadUInt16(reader);
      return true;
    case L::Int32:
    case L::Enum:
      property.integer = ReadInt32(reader);
      return true;
    case L::UInt32:
      property.integer = ReadUInt32(reader);
      return true;
    case L::Int64:
      property.integer = ReadInt64(reader);
      return true;
    case L::UInt64:
      // The 64 bits are kept in the signed field as they are. PropertyNumber casts them back to
      // unsigned before converting.
      property.integer = static_cast<int64_t>(ReadUInt64(reader));
      return true;
    case L::Bool:
      property.integer = ReadBool(reader) ? 1 : 0;
      return true;
    case L::Time:
      property.integer = ReadTime(reader);
      return true;
    case L::HalfFloat:
    case L::Float:
      property.numbers[0] = ReadFloat(reader);
      return true;
    case L::Double:
    case L::Double2:
    case L::Double3:
    case L::Double4: {
      // Double2, Double3 and Double4 must be consecutive enumerators: the offset from Double2 plus
      // 2 gives the count, so Double4 yields 2 + 2 = 4.
      int count =
          layout == L::Double ? 1 : 2 + static_cast<int>(layout) - static_cast<int>(L::Double2);
      for (int i = 0; i < count; ++i) property.numbers[i] = ReadDouble(reader);
      return true;
    }
    case L::Double16: {
      // Sixteen values do not fit the four inline numbers, so a matrix lives in the extras.
      std::array<double, 16>& matrix = Extras(property).matrix;
      for (double& element : matrix) element = ReadDouble(reader);
      return true;
    }
    case L::Text:
    case L::DateTime:
      property.text = ReadText(reader);
      return true;
    case L::Distance:
      // A distance is two values in the record, a number and then a text, and must be read in that
      // order.
      property.numbers[0] = ReadFloat(reader);
      property.text = ReadText(reader);
      return true;
    case L::Blob:
      return ReadBlob(reader, property, error);
  }
  return true;
}

// The extras that follow the value of a user-defined property.
void ReadUserExtras(FbxReader& reader, PropertyLayout layout, ObjectProperty& property) {
  // Must run straight after ReadPropertyValue, while the cursor stands just past the value. The
  // layout decides whether limits or enum items are read next; layouts not listed read nothing.
  switch (layout) {
    case L::Int8:
    case L::UInt8:
    case L::Int16:
    case L::UInt16:
    case L::Int32:
    case L::UInt32:
    case L::UInt64: {
      PropertyExtras& extras = Extras(property);
      // Limits of integer properties are read as 64-bit integers but stored as doubles, so
      // magnitudes above 2^53 may be rounded.
      extras.minimum = static_cast<double>(ReadInt64(reader));
      extras.maximum = static_cast<double>(ReadInt64(reader));
      return;
    }
    case L::HalfFloat:
    case L::Bool:
    case L::Float:
    case L::Double: {
      PropertyExtras& extras = Extras(property);
      extras.minimum = ReadDouble(reader);
      extras.maximum = ReadDouble(reader);
      return;
    }
    case L::Enum: {
      std::string items = ReadText(reader);
      std::vector<std::string>& list = Extras(property).enumItems;
      list.clear();
      // Without this return, an empty text would give a list with one empty item instead of an
      // empty list.
      if (items.empty()) return;
      size_t start = 0;
      while (true) {
        size_t end = items.find('~', start);
        // "X~Y~Z" gives three items, and a trailing '~' gives a last empty one. On the last item
        // `end` is npos, which makes the count huge, and substr limits it to the rest of the text.
        list.emplace_back(items.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
      }
      return;
    }
    default:
      return;
  }
}

int ResolveDataType(std::string_view typeName, std::string_view label) {
  // The label is tried first as the more specific name. An empty or unknown label falls back to
  // the type name, and the result is -1 if that is unknown too.
  if (!label.empty()) {
    int type = FindPropertyDataType(label);
    if (type >= 0) return type;
  }
  return FindPropertyDataType(typeName);
}

// Applies the property record under the cursor, whose texts have been read up to its value, to
// the chain's own set. "P" records give a label; "Property" records of version-6 files do not.
bool ApplyPropertyRecord(FbxReader& reader, Scene& scene, const PropertyChain& chain,
                         const std::string& name, std::string_view typeName, std::string_view label,
                         std::string_view flagsText, FbxError& error) {
  // A record of unknown type is skipped without an error, before anything is added to the name
  // table or the set, and reading goes on with the next record.
  int type = ResolveDataType(typeName, label);
  if (type < 0) return true;
  uint32_t flags = DecodePropertyFlags(flagsText);

  uint32_t nameId = InternPropertyName(scene.propertyNames, name);
  PropertySet& own = *chain.own;
  // The own set is searched first, so a second record for the same name updates the existing
  // property instead of adding another.
  ObjectProperty* property = FindInSet(own, nameId);
  if (property == nullptr) {
    const ObjectProperty* inherited = FindInChain(chain, nameId);
    if (inherited == nullptr) {
      // A child is made only under a compound the object already has.
      size_t bar = name.rfind('|');
      // Only the last '|' counts: for "a|b|c" the parent looked up is "a|b". It may be found
      // anywhere in the chain, the class defaults included. FindPropertyName is used so that a
      // missing parent does not enter the name table.
      if (bar != std::string::npos) {
        int64_t compound =
            FindPropertyName(scene.propertyNames, std::string_view(name).substr(0, bar));
        if (compound < 0 || FindInChain(chain, static_cast<uint32_t>(compound)) == nullptr) {
          return true;
        }
      }
      property = &AppendToSet(own, nameId);
      property->type = static_cast<int16_t>(type);
      property->flags = kPropertyCreated;
    } else {
      // The inherited property is copied whole into the own set before the record changes it, so
      // fields the record does not touch keep their inherited values. The copy has the same name
      // id, which keeps the set's index right.
      ObjectProperty copy;
      CopyPropertyInto(*inherited, copy);
      property = &AppendToSet(own, nameId);
      *property = std::move(copy);
    }
  }
  // A record whose flags text lacks a letter clears that flag, even an inherited one, while bits
  // such as kPropertyCreated stay.
  property->flags = (property->flags & ~kLetterBits) | flags;

  // A property keeps its more telling type when the layouts agree: "Lcl Translation" stays so
  // under a "Vector3D" record, since both are Double3, but an "int" record changes it.
  PropertyLayout layout = LayoutOf(type);
  // The value is stored as the record lays it out, so the type must say the same.
  if (LayoutOf(property->type) != layout) property->type = static_cast<int16_t>(type);
  if (!ReadPropertyValue(reader, layout, *property, error)) return false;
  // The test uses this record's flags, not the property's history, because only a record marked
  // 'U' is taken to carry extras after its value.
  if (flags & kPropertyUserDefined) ReadUserExtras(reader, layout, *property);
  return true;
}

// Adds a class default to `set`.
void AddDefault(PropertySet& set, PropertyNames& names, std::string_view name,
                std::string_view typeName, uint32_t flags, std::array<double, 3> numbers = {},
                int64_t integer = 0) {
  // Appends without looking for an existing entry, so each name may be given once per set. The
  // type name must be in the table, since a -1 would be stored unchecked. The layout tells which
  // argument matters: `numbers` for floating point kinds, `integer` for integer, bool, enum and
  // time kinds.
  ObjectProperty& property = AppendToSet(set, InternPropertyName(names, name));
  property.type = static_cast<int16_t>(FindPropertyDataType(typeName));
  property.flags = flags;
  property.numbers = {numbers[0], numbers[1], numbers[2], 0};
  property.integer = integer;
}

}  // namespace

// The index of an entry in this span is the type number that properties store.
std::span<const PropertyDataType> PropertyDataTypes() { return kDataTypes; }

int FindPropertyDataType(std::string_view name) {
  // Sorted once, on the first call, and shared by all later ones.
  static const std::array<int16_t, kDataTypeCount> sorted = SortedDataTypes();
  auto it =
      std::lower_bound(sorted.begin(), sorted.end(), name,
                       [](int16_t type, std::string_view n) { return kDataTypes[type].name < n; });
  // lower_bound gives the first name not less than the wanted one, so equality must still be
  // checked. The result is the table index held in the sorted array, not the position within it.
  if (it == sorted.end() || kDataTypes[*it].name != name) return -1;
  return *it;
}

// Letters may stand in any order, and for lock and mute the first 'L' or 'M' counts. "A+L5M" gives
// animatable, animated, lock bits 5 * 128 = 640 and all mute bits, as nothing follows the 'M'.
// Member letters are lower case, so an 'a' after 'L' is not mistaken for the animatable 'A'.
uint32_t DecodePropertyFlags(std::string_view text) {
  uint32_t flags = 0;
  if (text.find('A') != std::string_view::npos) flags |= kPropertyAnimatable;
  if (text.find('+') != std::string_view::npos) flags |= kPropertyAnimated;
  if (text.find('U') != std::string_view::npos) flags |= kPropertyUserDefined;
  if (text.find('H') != std::string_view::npos) flags |= kPropertyHidden;
  size_t lock = text.find('L');
  if (lock != std::string_view::npos) flags |= MemberBits(text, lock, 128, kPropertyLockMask);
  size_t mute = text.find('M');
  if (mute != std::string_view::npos) flags |= MemberBits(text, mute, 2048, kPropertyMuteMask);
  return flags;
}

uint32_t InternPropertyName(PropertyNames& names, std::string_view name) {
  auto it = names.ids.find(name);
  if (it != names.ids.end()) return it->second;
  // An id is the name's position in `names`, so the list and the map must grow together and
  // entries must not be removed or reordered. Properties hold only the id.
  uint32_t id = static_cast<uint32_t>(names.names.size());
  names.names.emplace_back(name);
  names.ids.emplace(std::string(name), id);
  return id;
}

// Looks up without adding, which lets it work on a const scene. The wider signed result has room
// for every 32-bit id as well as -1 for an unknown name.
int64_t FindPropertyName(const PropertyNames& names, std::string_view name) {
  auto it = names.ids.find(name);
  return it == names.ids.end() ? -1 : it->second;
}

namespace {

// Sets larger than this keep a name index.
constexpr size_t kIndexedSetSize = 16;

const ObjectProperty* FindInSets(const PropertySet* own, const PropertySet* classTemplate,
                                 const PropertySet* defaults, uint32_t name) {
  // The first set holding the name supplies the whole property; values are not merged across sets.
  // Null sets are passed over, so an object without a template or class defaults needs no special
  // case.
  for (const PropertySet* set : {own, classTemplate, defaults}) {
    if (set == nullptr) continue;
    if (const ObjectProperty* property = FindInSet(*set, name)) return property;
  }
  return nullptr;
}

}  // namespace

const ObjectProperty* FindInSet(const PropertySet& set, uint32_t name) {
  // An empty index means the set is still small and is scanned instead. Once there is an index it
  // must cover every item, because a miss in it is final.
  if (!set.byName.empty()) {
    auto it = set.byName.find(name);
    return it == set.byName.end() ? nullptr : &set.items[it->second];
  }
  for (const ObjectProperty& property : set.items) {
    if (property.name == name) return &property;
  }
  return nullptr;
}

ObjectProperty* FindInSet(PropertySet& set, uint32_t name) {
  // The cast is sound because the set passed in is not const.
  return const_cast<ObjectProperty*>(FindInSet(static_cast<const PropertySet&>(set), name));
}

ObjectProperty& AppendToSet(PropertySet& set, uint32_t name) {
  ObjectProperty& property = set.items.emplace_back();
  // The name must be set before the index is built below, because that loop reads it from the new
  // item too. It must not change afterwards, or the index would lead to the wrong property.
  property.name = name;
  // The 17th item triggers an index over all 17; each later append adds only itself. The index
  // holds positions rather than pointers, so it stays right if the items move as the set grows.
  if (set.items.size() > kIndexedSetSize) {
    if (set.byName.empty()) {
      for (size_t i = 0; i < set.items.size(); ++i) {
        set.byName.emplace(set.items[i].name, static_cast<uint32_t>(i));
      }
    } else {
      set.byName.emplace(name, static_cast<uint32_t>(set.items.size() - 1));
    }
  }
  return property;
}

const ObjectProperty* FindInChain(const PropertyChain& chain, uint32_t name) {
  return FindInSets(chain.own, chain.classTemplate, chain.defaults, name);
}

// Finds or creates a property the caller may change without touching what other objects inherit.
// `typeName` counts only when the name is nowhere in the chain; a property already there keeps its
// type and flags. Unlike ApplyPropertyRecord, it does not ask for an existing parent compound.
ObjectProperty& OwnProperty(Scene& scene, const PropertyChain& chain, std::string_view name,
                            std::string_view typeName) {
  uint32_t nameId = InternPropertyName(scene.propertyNames, name);
  if (ObjectProperty* property = FindInSet(*chain.own, nameId)) return *property;
  const ObjectProperty* inherited = FindInChain(chain, nameId);
  ObjectProperty made;
  if (inherited != nullptr) {
    CopyPropertyInto(*inherited, made);
  } else {
    made.name = nameId;
    // An unknown type name gives index 0, "Compound", so the stored type is always a valid table
    // index.
    made.type = static_cast<int16_t>(std::max(0, FindPropertyDataType(typeName)));
    made.flags = kPropertyCreated;
  }
  ObjectProperty& property = AppendToSet(*chain.own, nameId);
  property = std::move(made);
  return property;
}

namespace {

// Applies the records named `recordName` of the block `blockName` in the open block; with
// `labelled`, each record has a label between its type and its flags.
bool ReadPropertyBlock(FbxReader& reader, Scene& scene, const PropertyChain& chain,
                       std::string_view blockName, std::string_view recordName, bool labelled,
                       FbxError& error) {
  // A missing block is not an error: the object then simply keeps its inherited values.
  if (!FindRecord(reader, blockName)) return true;
  {
    // The inner scope destroys `block` before FinishRecord is called on the record that holds it.
    const EnteredBlock block(reader, error);
    if (block.entry == BlockEntry::Failed) return false;
    if (block.entry == BlockEntry::NoBlock) return true;
    int count = RecordCount(reader, recordName);
    for (int i = 0; i < count; ++i) {
      FindRecordAt(reader, recordName, i);
      // The reads follow the record's field order and each moves the cursor on, so they cannot be
      // swapped. After the flags text the cursor stands at the value, where ApplyPropertyRecord
      // expects it. If a record fails, those before it stay applied.
      std::string name = ReadText(reader);
      std::string typeName = ReadText(reader);
      std::string label = labelled ? ReadText(reader) : std::string();
      std::string flagsText = ReadText(reader);
      if (!ApplyPropertyRecord(reader, scene, chain, name, typeName, label, flagsText, error)) {
        return false;
      }
    }
  }
  FinishRecord(reader);
  return true;
}

}  // namespace

bool ReadProperties70(FbxReader& reader, Scene& scene, const PropertyChain& chain,
                      FbxError& error) {
  return ReadPropertyBlock(reader, scene, chain, "Properties70", "P", true, error);
}

bool ReadProperties60(FbxReader& reader, Scene& scene, const PropertyChain& chain,
                      FbxError& error) {
  // With no label in the record, the type name alone decides the data type.
  return ReadPropertyBlock(reader, scene, chain, "Properties60", "Property", false, error);
}

// No object kind maps to ClassDefaults::Document; that set is reached only through the class names
// in ClassDefaultsOfClass.
ClassDefaults ClassDefaultsOfKind(ObjectKind kind) {
  switch (kind) {
    case ObjectKind::Node:
      return ClassDefaults::Node;
    case ObjectKind::AnimStack:
      return ClassDefaults::AnimStack;
    case ObjectKind::AnimLayer:
      return ClassDefaults::AnimLayer;
    case ObjectKind::AnimCurveNode:
      return ClassDefaults::AnimCurveNode;
    default:
      return ClassDefaults::None;
  }
}

ClassDefaults ClassDefaultsOfClass(std::string_view className) {
  if (className == "FbxNode") return ClassDefaults::Node;
  if (className == "FbxAnimStack") return ClassDefaults::AnimStack;
  if (className == "FbxAnimLayer") return ClassDefaults::AnimLayer;
  if (className == "FbxAnimCurveNode") return ClassDefaults::AnimCurveNode;
  if (className == "FbxDocument" || className == "FbxScene") return ClassDefaults::Document;
  return ClassDefaults::None;
}

namespace {

const PropertySet* TemplateSet(const Scene& scene, const SceneObject& object) {
  // A negative or out-of-range template index means the object has no template, and the null makes
  // the lookup go on to the class defaults.
  if (object.classTemplate < 0 ||
      object.classTemplate >= static_cast<int32_t>(scene.templates.size())) {
    return nullptr;
  }
  return &scene.templates[object.classTemplate].properties;
}

const PropertySet* DefaultsSet(const Scene& scene, ObjectKind kind) {
  ClassDefaults defaults = ClassDefaultsOfKind(kind);
  // None has to be caught before the enumerator is used as an array index.
  if (defaults == ClassDefaults::None) return nullptr;
  return &scene.classDefaults[static_cast<int>(defaults)];
}

}  // namespace

PropertyChain ObjectPropertyChain(Scene& scene, SceneObject& object) {
  // The chain holds pointers into the object and the scene and owns nothing. Build it again after
  // the templates or objects have been moved or replaced.
  return {&object.properties, TemplateSet(scene, object), DefaultsSet(scene, object.kind)};
}

// Fills the sets that lookups fall back on last. These values are what an object reports when
// neither its file record nor its template mentions a property.
void BuildClassDefaults(Scene& scene) {
  PropertyNames& n = scene.propertyNames;
  constexpr uint32_t kAnim = kPropertyAnimatable;

  PropertySet& node = scene.classDefaults[static_cast<int>(ClassDefaults::Node)];
  // Resetting the whole set drops items and index together, so a repeated call does not add
  // duplicates. This matters here because the node set grows to 19 properties, past the size at
  // which an index is kept.
  node = {};
  AddDefault(node, n, "Lcl Translation", "Lcl Translation", kAnim);
  AddDefault(node, n, "Lcl Rotation", "Lcl Rotation", kAnim);
  // Scaling starts at 1 on each axis, as the zero used for the other transforms would collapse the
  // geometry. GeometricScaling below needs the same.
  AddDefault(node, n, "Lcl Scaling", "Lcl Scaling", kAnim, {1, 1, 1});
  for (std::string_view name :
       {"RotationOffset", "RotationPivot", "ScalingOffset", "ScalingPivot", "PreRotation",
        "PostRotation", "GeometricTranslation", "GeometricRotation"}) {
    AddDefault(node, n, name, "Vector3D", 0);
  }
  AddDefault(node, n, "GeometricScaling", "Vector3D", 0, {1, 1, 1});
  AddDefault(node, n, "RotationActive", "bool", 0);
  AddDefault(node, n, "RotationOrder", "enum", 0);
  AddDefault(node, n, "InheritType", "enum", 0);
  // "Visibility" has a Double layout, so its 1 goes into the numbers, while "Visibility
  // Inheritance" is a Bool and takes its 1 through the integer argument.
  AddDefault(node, n, "Visibility", "Visibility", kAnim, {1, 0, 0});
  AddDefault(node, n, "Visibility Inheritance", "Visibility Inheritance", 0, {}, 1);
  AddDefault(node, n, "DefaultAttributeIndex", "int", 0, {}, -1);
  AddDefault(node, n, "QuaternionInterpolate", "enum", 0);

  PropertySet& stack = scene.classDefaults[static_cast<int>(ClassDefaults::AnimStack)];
  stack = {};
  AddDefault(stack, n, "Description", "KString", 0);
  for (std::string_view name : {"LocalStart", "LocalStop", "ReferenceStart", "ReferenceStop"}) {
    AddDefault(stack, n, name, "KTime", 0);
  }

  PropertySet& layer = scene.classDefaults[static_cast<int>(ClassDefaults::AnimLayer)];
  layer = {};
  // The weight is a percentage-style 100 in the first number; the other two are not read for a
  // Double layout.
  AddDefault(layer, n, "Weight", "Number", kAnim, {100, 0, 0});
  for (std::string_view name : {"Mute", "Solo", "Lock"}) {
    AddDefault(layer, n, name, "bool", 0);
  }
  AddDefault(layer, n, "Color", "ColorRGB", 0, {0.8, 0.8, 0.8});
  for (std::string_view name : {"BlendMode", "RotationAccumulationMode", "ScaleAccumulationMode"}) {
    AddDefault(layer, n, name, "enum", 0);
  }
  AddDefault(layer, n, "BlendModeBypass", "ULongLong", 0);

  PropertySet& curveNode = scene.classDefaults[static_cast<int>(ClassDefaults::AnimCurveNode)];
  curveNode = {};
  // This compound has no value of its own. It lets records such as "d|X" pass the parent check in
  // ApplyPropertyRecord, so curve nodes can gain their channels.
  AddDefault(curveNode, n, "d", "Compound", 0);

  PropertySet& document = scene.classDefaults[static_cast<int>(ClassDefaults::Document)];
  document = {};
  AddDefault(document, n, "ActiveAnimStackName", "KString", 0);
}

// ---- Queries ------------------------------------------------------------------------------------

std::string_view PropertyName(const Scene& scene, const ObjectProperty& property) {
  // The view points into the scene's name table, so it must not outlive it. An id outside the
  // table gives an empty view.
  if (property.name >= scene.propertyNames.names.size()) return {};
  return scene.propertyNames.names[property.name];
}

const ObjectProperty* FindObjectProperty(const Scene& scene, int32_t object,
                                         std::string_view name) {
  if (object < 0 || object >= static_cast<int32_t>(scene.objects.size())) return nullptr;
  // A name that was never interned cannot belong to a property in any set, so the search ends
  // here. The result may be inherited from the template or defaults, and a null means no set has
  // it.
  int64_t nameId = FindPropertyName(scene.propertyNames, name);
  if (nameId < 0) return nullptr;
  const SceneObject& o = scene.objects[object];
  return FindInSets(&o.properties, TemplateSet(scene, o), DefaultsSet(scene, o.kind),
                    static_cast<uint32_t>(nameId));
}

// Index 4 and above is meaningful only for matrices, and integer kinds answer only index 0.
// Anything else, including text and blobs, gives 0.
double PropertyNumber(const ObjectProperty& property, int i) {
  if (i < 0 || i >= 16) return 0;
  switch (LayoutOf(property.type)) {
    case L::HalfFloat:
    case L::Float:
    case L::Double:
    case L::Double2:
    case L::Double3:
    case L::Double4:
    case L::Distance:
      return i < 4 ? property.numbers[i] : 0;
    case L::Double16:
      // A matrix property can exist without extras, for example when OwnProperty creates it and no
      // value has been read, and then every element is 0.
      return property.extras ? property.extras->matrix[i] : 0;
    case L::Int8:
    case L::UInt8:
    case L::Int16:
    case L::UInt16:
    case L::Int32:
    case L::UInt32:
    case L::Int64:
    case L::Bool:
    case L::Enum:
    case L::Time:
      return i == 0 ? static_cast<double>(property.integer) : 0;
    case L::UInt64:
      // Without the cast back to unsigned, a value with the top bit set would come out negative:
      // all 64 bits set would give -1 instead of about 1.8e19.
      return i == 0 ? static_cast<double>(static_cast<uint64_t>(property.integer)) : 0;
    default:
      return 0;
  }
}

int64_t PropertyInteger(const ObjectProperty& property) {
  switch (LayoutOf(property.type)) {
    case L::HalfFloat:
    case L::Float:
    case L::Double:
    case L::Double2:
    case L::Double3:
    case L::Double4:
    case L::Distance: {
      double value = property.numbers[0];
      // Outside this range the conversion would be undefined.
      if (!(std::fabs(value) < 9.2e18)) return 0;
      return static_cast<int64_t>(value);
    }
    case L::Double16:
    case L::None:
    case L::Text:
    case L::DateTime:
    case L::Blob:
      return 0;
    default:
      // A UInt64 value above the signed range comes back negative here, as its bits are returned
      // unchanged.
      return property.integer;
  }
}

double ObjectNumber(const Scene& scene, int32_t object, std::string_view name, double fallback) {
  const ObjectProperty* property = FindObjectProperty(scene, object, name);
  // The fallback applies only when the whole chain lacks the property. A class default comes
  // before it, and a property found with a text layout gives 0, not the fallback.
  return property ? PropertyNumber(*property) : fallback;
}

int64_t ObjectInteger(const Scene& scene, int32_t object, std::string_view name, int64_t fallback) {
  const ObjectProperty* property = FindObjectProperty(scene, object, name);
  return property ? PropertyInteger(*property) : fallback;
}

std::string_view ObjectText(const Scene& scene, int32_t object, std::string_view name) {
  const ObjectProperty* property = FindObjectProperty(scene, object, name);
  // The view refers to the property's own string and is valid only while that property stays in
  // place and unchanged. The layout is not checked, so a Distance gives the text read after its
  // number. A missing property and an empty text look the same to the caller.
  return property ? std::string_view(property->text) : std::string_view();
}

}  // namespace fbxbake::detail
