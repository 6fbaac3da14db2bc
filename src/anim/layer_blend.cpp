// Folding the values of an animation stack's layers onto a property's static value.
#include "anim/detail/transform.h"

#include <cmath>

namespace fbxbake::detail {

namespace {

double LayerWeight(double percent) {
  const double w = percent / 100;
  if (!(w > 0)) return 0;  // also NaN
  return w < 1 ? w : 1;
}

// Moves `from` toward `to` by `w`; a full weight lands on `to` exactly.
double Lerp(double from, double to, double w) { return w >= 1 ? to : from * (1 - w) + to * w; }

}  // namespace

double BlendLayers(double staticValue, std::span<const LayerSample> layers) {
  double value = staticValue;
  for (size_t i = 0; i < layers.size(); ++i) {
    const LayerSample& layer = layers[i];
    if (!layer.animated) continue;
    const double w = LayerWeight(layer.weight);
    // The first layer holds the base animation in absolute values: adding it to the static
    // value would count the pose twice.
    if (i == 0) {
      value = Lerp(value, layer.value, w);
      continue;
    }
    switch (layer.blendMode) {
      case 0:
        // A full weight multiplies by the value exactly.
        if (layer.multiplies) {
          value *= w >= 1 ? layer.value : std::pow(layer.value, w);
        } else {
          value += w * layer.value;
        }
        break;
      case 2:
        value = Lerp(value, layer.value, w);
        break;
      default:  // 1, and modes this evaluator does not know
        value = layer.value;
        break;
    }
  }
  return value;
}

}  // namespace fbxbake::detail
