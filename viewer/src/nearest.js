// Nearest points in 3D: a k-d tree over one point set, asked for the distance from each point of
// another set to its nearest point. Both directions of a comparison between two meshes' vertices
// come from here, in n log n rather than the n^2 of trying every pair.
//
// The tree is implicit: `order` holds the point numbers, and each range of it is a node split at
// its middle on the axis where the range is widest, every point before the middle lying at or
// below the split value and every point from it on at or above. (The point at the middle moves
// when the halves are split in turn, so the value is kept apart.) Points that are not finite are left
// out: they have no distance to anything.

const LEAF = 8;

/**
 * A tree over `points` (x y z per point, any array of numbers). Returns { points, order, axes,
 * splits, size }, where `size` is the number of finite points in the tree.
 */
export function buildTree(points) {
  const total = Math.floor(points.length / 3);
  const order = new Uint32Array(total);
  let size = 0;
  for (let p = 0; p < total; ++p) {
    if (Number.isFinite(points[p * 3]) && Number.isFinite(points[p * 3 + 1]) && Number.isFinite(points[p * 3 + 2])) order[size++] = p;
  }
  // Ranges split at their middle give a balanced tree: node k has children 2k and 2k + 1.
  const nodes = Math.max(4, 4 * Math.ceil(size / LEAF));
  const tree = { points, order: order.subarray(0, size), axes: new Uint8Array(nodes), splits: new Float64Array(nodes), size };
  const box = [Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity];
  for (let i = 0; i < size; ++i) {
    for (let a = 0; a < 3; ++a) {
      const value = points[order[i] * 3 + a];
      if (value < box[a]) box[a] = value;
      if (value > box[a + 3]) box[a + 3] = value;
    }
  }
  split(tree, 1, 0, size, box);
  return tree;
}

// `box` (low x y z, high x y z) bounds the range: the parent's box cut at its split, which saves
// measuring every range again and splits well enough.
function split(tree, node, lo, hi, box) {
  if (hi - lo <= LEAF) return;
  let axis = 0;
  for (let a = 1; a < 3; ++a) {
    if (box[a + 3] - box[a] > box[axis + 3] - box[axis]) axis = a;
  }
  const mid = (lo + hi) >> 1;
  const value = select(tree.points, tree.order, lo, hi - 1, mid, axis);
  tree.axes[node] = axis;
  tree.splits[node] = value;
  const high = box[axis + 3];
  box[axis + 3] = value;
  split(tree, node * 2, lo, mid, box);
  box[axis + 3] = high;
  const low = box[axis];
  box[axis] = value;
  split(tree, node * 2 + 1, mid, hi, box);
  box[axis] = low;
}

// Moves the point of rank `k` on `axis` within order[left..right] to order[k], the smaller
// ones before it and the larger after it (Hoare's selection, the middle of three as pivot), and
// returns its value.
function select(points, order, left, right, k, axis) {
  while (right > left) {
    if (right === left + 1) {
      if (points[order[right] * 3 + axis] < points[order[left] * 3 + axis]) {
        const t = order[left];
        order[left] = order[right];
        order[right] = t;
      }
      break;
    }
    const mid = (left + right) >> 1;
    let a = order[left], b = order[mid], c = order[right];
    // Sorts the three so that the pivot, their middle, stands at `mid`.
    if (points[b * 3 + axis] < points[a * 3 + axis]) [a, b] = [b, a];
    if (points[c * 3 + axis] < points[a * 3 + axis]) [a, c] = [c, a];
    if (points[c * 3 + axis] < points[b * 3 + axis]) [b, c] = [c, b];
    order[left] = a;
    order[mid] = b;
    order[right] = c;
    const pivot = points[b * 3 + axis];
    let i = left, j = right;
    while (i <= j) {
      while (points[order[i] * 3 + axis] < pivot) ++i;
      while (points[order[j] * 3 + axis] > pivot) --j;
      if (i <= j) {
        const t = order[i];
        order[i++] = order[j];
        order[j--] = t;
      }
    }
    if (k <= j) right = j;
    else if (k >= i) left = i;
    else break;
  }
  return points[order[k] * 3 + axis];
}

/**
 * For each point of `queries` (x y z per point), the distance to its nearest point in `tree`,
 * into `out` (one number per query point; NaN for a query point that is not finite, or when
 * the tree is empty).
 */
export function nearestDistances(tree, queries, out) {
  const { points, order, axes, splits, size } = tree;
  let qx = 0, qy = 0, qz = 0, best = Infinity;

  function search(node, lo, hi) {
    if (hi - lo <= LEAF) {
      for (let i = lo; i < hi; ++i) {
        const p = order[i] * 3;
        const dx = points[p] - qx, dy = points[p + 1] - qy, dz = points[p + 2] - qz;
        const d = dx * dx + dy * dy + dz * dz;
        if (d < best) best = d;
      }
      return;
    }
    const axis = axes[node];
    const mid = (lo + hi) >> 1;
    const gap = (axis === 0 ? qx : axis === 1 ? qy : qz) - splits[node];
    if (gap < 0) {
      search(node * 2, lo, mid);
      if (gap * gap < best) search(node * 2 + 1, mid, hi);
    } else {
      search(node * 2 + 1, mid, hi);
      if (gap * gap < best) search(node * 2, lo, mid);
    }
  }

  const count = Math.floor(queries.length / 3);
  for (let q = 0; q < count; ++q) {
    qx = queries[q * 3];
    qy = queries[q * 3 + 1];
    qz = queries[q * 3 + 2];
    if (size === 0 || !(Number.isFinite(qx) && Number.isFinite(qy) && Number.isFinite(qz))) {
      out[q] = NaN;
      continue;
    }
    best = Infinity;
    search(1, 0, size);
    out[q] = Math.sqrt(best);
  }
  return out;
}
