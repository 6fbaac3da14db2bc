// The reader's own view of an object property's type and flags: the data types a "P" record may
// name, how each one's value follows the record's texts, and the flag bits its flags text sets.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace fbxbake::detail {

// How the value of a data type follows the four texts of a "P" record.
enum class PropertyLayout : uint8_t {
  None,  // "Compound", "event", "object" and the like: no value
  Int8,
  UInt8,
  Int16,
  UInt16,
  Int32,
  UInt32,
  Int64,
  UInt64,
  HalfFloat,
  Bool,
  Enum,
  Float,
  Double,
  Double2,
  Double3,
  Double4,
  Double16,
  Text,
  Time,
  Blob,
  Distance,  // a single, then a unit text
  DateTime,  // a text
};

struct PropertyDataType {
  std::string_view name;
  PropertyLayout layout;
};

// Every data type name a "P" record may give, with its value layout.
std::span<const PropertyDataType> PropertyDataTypes();

// Index in PropertyDataTypes() of the type named exactly `name`; -1 when there is none.
int FindPropertyDataType(std::string_view name);

// Object property flag bits.
inline constexpr uint32_t kPropertyAnimatable = 0x2;    // "A"
inline constexpr uint32_t kPropertyAnimated = 0x4;      // "+"
inline constexpr uint32_t kPropertyCreated = 0x8;       // made by the reader for a "P" record
inline constexpr uint32_t kPropertyUserDefined = 0x10;  // "U"
inline constexpr uint32_t kPropertyHidden = 0x20;       // "H"
inline constexpr uint32_t kPropertyLockMask = 0x780;    // "L" and one character
inline constexpr uint32_t kPropertyMuteMask = 0x7800;   // "M" and one character

// The flag bits a "P" record's flags text sets (letters searched anywhere, case-sensitively).
uint32_t DecodePropertyFlags(std::string_view text);

}  // namespace fbxbake::detail
