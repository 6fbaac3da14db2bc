// A frame held against the authoring tool's export of it: the distance from each vertex shown to
// the nearest vertex of the OBJ, and from each OBJ vertex to the nearest vertex shown. Vertices
// only: the converter welds and triangulates, the exporter does neither, so the two meshes share
// their points but not their faces.

import { buildTree, nearestDistances } from './nearest.js';

function summary(distances) {
  let max = 0, sum = 0, count = 0;
  for (const d of distances) {
    if (Number.isNaN(d)) continue;
    if (d > max) max = d;
    sum += d;
    ++count;
  }
  return { max, mean: count > 0 ? sum / count : 0, count };
}

// The diagonal of the box around the finite points.
function extent(points) {
  const low = [Infinity, Infinity, Infinity], high = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i + 2 < points.length; i += 3) {
    const x = points[i], y = points[i + 1], z = points[i + 2];
    if (!(Number.isFinite(x) && Number.isFinite(y) && Number.isFinite(z))) continue;
    low[0] = Math.min(low[0], x); low[1] = Math.min(low[1], y); low[2] = Math.min(low[2], z);
    high[0] = Math.max(high[0], x); high[1] = Math.max(high[1], y); high[2] = Math.max(high[2], z);
  }
  return low[0] <= high[0] ? Math.hypot(high[0] - low[0], high[1] - low[1], high[2] - low[2]) : 0;
}

/**
 * Compares `shown` (x y z per vertex shown) with the OBJ's vertices, given as the tree built over
 * them by buildTree. Returns:
 * - distances: per vertex shown, the distance to the nearest OBJ vertex (NaN where not finite);
 * - toObj, fromObj: { max, mean, count } of each direction;
 * - maxDistance, meanDistance: the larger of the two directions' largest and mean distances;
 * - meshSize: the diagonal of the box around the vertices shown.
 * Vertices that are not finite take no part.
 */
export function compareWithTree(shown, objTree) {
  const distances = nearestDistances(objTree, shown, new Float64Array(Math.floor(shown.length / 3)));
  const toObj = summary(distances);
  const objPoints = objTree.points;
  const back = nearestDistances(buildTree(shown), objPoints, new Float64Array(Math.floor(objPoints.length / 3)));
  const fromObj = summary(back);
  return {
    distances,
    toObj,
    fromObj,
    maxDistance: Math.max(toObj.max, fromObj.max),
    meanDistance: Math.max(toObj.mean, fromObj.mean),
    meshSize: extent(shown),
  };
}
