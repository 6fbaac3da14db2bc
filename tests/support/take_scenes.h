// Scenes of several takes for the tests and benchmarks of take choice: a skinned triangle whose one
// bone each take turns about z by its own angle, linearly over its own time span, so that every
// take's frames differ from the others'. Nothing in it is reported but the takes themselves.
//
//   const TakeMotion takes[] = {{"Walk", 0, kTimeUnitsPerSecond, 90}, {"Run", ...}};
//   std::vector<uint8_t> file = WriteBinaryScene(TakesScene(takes));
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "support/scene_builder.h"

namespace fbxbake::detail::testing {

struct TakeMotion {
  std::string name;
  int64_t start = 0;  // the take's local time span, where the turn begins and ends
  int64_t stop = 0;
  double turn = 90;  // degrees about z at the stop
};

// The scene as a version-7 file holds it: per take a stack of its name (one layer, one curve
// node, one curve) and the take itself, in the order given.
SceneBuilder TakesScene(std::span<const TakeMotion> takes);

// The same as a version-6 file holds it: the turn in each take's channels.
SceneBuilder6 TakesScene6(std::span<const TakeMotion> takes);

}  // namespace fbxbake::detail::testing
