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

/**
 * The OBJ read by readObjParts, ready to compare with: { tree, groups, size }, each group's tree
 * built when first compared with.
 */
export function objOf(parts) {
  const tree = buildTree(parts.vertices);
  const groups = parts.groups.map(({ names, indices }) => ({ names, indices, tree: null }));
  return { tree, groups, size: tree.size, vertices: parts.vertices };
}

/** What the page is told of the OBJ's groups: per group { names, vertices }. */
export function groupsOf(obj) {
  return obj.groups.map(({ names, indices }) => ({ names, vertices: indices.length }));
}

function groupTree(obj, g) {
  const group = obj.groups[g];
  if (!group.tree) {
    const points = new Float64Array(group.indices.length * 3);
    group.indices.forEach((v, i) => points.set(obj.vertices.subarray(v * 3, v * 3 + 3), i * 3));
    group.tree = buildTree(points);
  }
  return group.tree;
}

/**
 * Compares `shown` with the OBJ `obj` (from objOf), as a whole and, for each of `parts` ({ at,
 * count, group }: `count` vertices from vertex `at` of `shown`, held against group `group` of the
 * OBJ, or against all of it when `group` is -1), part by part. Returns compareWithTree's result
 * for the whole, whose `distances` are, for the vertices of a part given a group, those to that
 * group; and `parts`: per part its own { toObj, fromObj, maxDistance, meanDistance, meshSize }
 * (held against the whole OBJ, a part has no fromObj: its largest and mean are those of toObj).
 */
export function compareShown(shown, obj, parts = []) {
  const whole = compareWithTree(shown, obj.tree);
  const results = parts.map(({ at, count, group }) => {
    const points = shown.subarray(at * 3, (at + count) * 3);
    if (group < 0) {
      // Against the whole OBJ only one direction means anything: the rest of the OBJ is other meshes.
      const toObj = summary(whole.distances.subarray(at, at + count));
      return { toObj, fromObj: null, maxDistance: toObj.max, meanDistance: toObj.mean, meshSize: extent(points) };
    }
    const { distances, ...result } = compareWithTree(points, groupTree(obj, group));
    whole.distances.set(distances, at);
    return result;
  });
  return { ...whole, parts: results };
}

/**
 * Which OBJ group each mesh is: `meshes` are { node, geometry } (names, or null), `groups` the
 * OBJ's ({ names }). An exporter names a group after its object and, as Maya does, its parents
 * before it ("g ArrowZ ArrowY ArrowX" is ArrowX under ArrowZ and ArrowY), so a group's last name
 * counts first, then its others; a node's name before a geometry's. Each group goes to one mesh
 * at most, the first that claims it. Returns per mesh the index of its group, or -1.
 */
export function matchGroups(meshes, groups) {
  const taken = new Array(groups.length).fill(false);
  const found = meshes.map(() => -1);
  const rounds = [
    (group, name) => group.names[group.names.length - 1] === name,
    (group, name) => group.names.includes(name),
  ];
  for (const fits of rounds) {
    for (const field of ['node', 'geometry']) {
      meshes.forEach((mesh, m) => {
        const name = mesh[field];
        if (found[m] >= 0 || !name) return;
        const g = groups.findIndex((group, i) => !taken[i] && fits(group, name));
        if (g < 0) return;
        found[m] = g;
        taken[g] = true;
      });
    }
  }
  return found;
}
