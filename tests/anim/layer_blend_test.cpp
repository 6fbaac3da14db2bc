/*
 * Runs BlendLayers over a table of layer stacks, lowest layer first, each folded onto a static
 * value of 10. A row gives every sample as animated flag, value, blend mode and weight in percent,
 * plus an optional flag that makes an additive layer multiply. One loop feeds all rows through the
 * same check, so a new rule needs just a new row.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "anim/detail/transform.h"

namespace fbxbake::detail {
namespace {

TEST(BlendLayersTest, FoldsLayersInStackOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const LayerSample none{.animated = false};  // a layer without a curve for the property
  struct Case {
    const char* name;
    std::vector<LayerSample> layers;
    double expected;  // onto a static value of 10
  };
  // The first layer mixes with the static value by weight: 10·0.5 + 4·0.5 = 7. Above it, mode 0
  // adds 4 + 2·0.5 = 5, mode 2 mixes 4·0.75 + 2·0.25 = 3.5, and mode 1 gives 2 even at weight 30.
  // A multiplying layer raises its value to the weight: 2·4^0.5 = 4.
  const Case cases[] = {
      {"no layer keeps the static value", {}, 10},
      {"no animated layer keeps the static value", {none, none}, 10},
      {"a lone base layer replaces, whatever its mode", {{true, 4, 0, 100}}, 4},
      {"a lone override base layer", {{true, 4, 1, 100}}, 4},
      {"a base layer at half weight", {{true, 4, 0, 50}}, 7},
      {"additive on top of the base", {{true, 4, 0, 100}, {true, 2, 0, 50}}, 5},
      {"override on top of the base", {{true, 4, 0, 100}, {true, 2, 1, 30}}, 2},
      {"passthrough on top of the base", {{true, 4, 0, 100}, {true, 2, 2, 25}}, 3.5},
      {"additive onto the static value when the base has no curve", {none, {true, 2, 0, 100}}, 12},
      {"weight above 100 counts as 100", {{true, 4, 0, 100}, {true, 2, 0, 250}}, 6},
      {"negative weight counts as 0", {{true, 4, 0, 100}, {true, 2, 0, -10}}, 4},
      {"not-a-number weight counts as 0", {{true, 4, 0, 100}, {true, 2, 2, nan}}, 4},
      {"unknown blend mode overrides", {{true, 4, 0, 100}, {true, 2, 9, 10}}, 2},
      {"layers apply in order", {{true, 4, 0, 100}, {true, 2, 1, 100}, {true, 1, 0, 100}}, 3},
      // A scaling's additive layers multiply: one that leaves the scale alone holds 1.
      {"multiplying layers keep an identity scale",
       {{true, 1, 0, 100}, {true, 1, 0, 100, true}, {true, 1, 0, 100, true}}, 1},
      {"a multiplying layer scales the base", {{true, 2, 0, 100}, {true, 3, 0, 100, true}}, 6},
      {"a multiplying layer at half weight takes the root", {{true, 2, 0, 100}, {true, 4, 0, 50, true}},
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The comparison allows a few units of rounding, and a not-a-number result fails it.
    EXPECT_DOUBLE_EQ(BlendLayers(10, c.layers), c.expected);
  }
}

}  // namespace
}  // namespace fbxbake::detail
