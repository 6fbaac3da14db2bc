// Holding a frame against an OBJ: the OBJ's vertices, the nearest-point search against trying
// every pair, and the two directions of the comparison.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readObjParts, readObjVertices } from '../src/obj-file.js';
import { buildTree, nearestDistances } from '../src/nearest.js';
import { compareShown, compareWithTree, matchGroups, objOf } from '../src/compare.js';

test('an OBJ gives the positions of its v lines, of every group, in file order', () => {
  const cases = [
    { what: 'Max: v before the group, two spaces', text: 'v  -27.6460 -13.0741 7.6475\nv 1 2 3\ng Box001\nf 1 2 1\n', values: [-27.646, -13.0741, 7.6475, 1, 2, 3] },
    { what: 'CR LF, tabs, a w, a colour, exponents', text: '# c\r\nv\t1e2 -2.5E-1 +3\r\nv 1 2 3 1.0\r\nv 4 5 6 0.1 0.2 0.3\r\n', values: [100, -0.25, 3, 1, 2, 3, 4, 5, 6] },
    { what: 'several groups; vn, vt, vp are not vertices', text: 'g a\nv 0 0 0\nvn 0 1 0\nvt 0.5 0.5\nvp 1 2 3\ng b\nv .5 1. 2\nusemtl m\nf 1 2 2\n', values: [0, 0, 0, 0.5, 1, 2] },
    { what: 'a line carried on by a backslash', text: 'v 1 2 \\\n 3\nv 4 5 6\n', values: [1, 2, 3, 4, 5, 6] },
    { what: 'no line end at the end', text: 'v 7 8 9', values: [7, 8, 9] },
  ];
  for (const { what, text, values } of cases) {
    assert.deepEqual(Array.from(readObjVertices(text, 'pose.obj')), values, what);
  }
});

test('an OBJ whose vertices cannot be read is refused naming the file and the line', () => {
  const cases = [
    { text: 'v 1 2\n', line: 1, reason: /a vertex is three numbers .*"v 1 2"/ },
    { text: 'g a\nv 0 0 0\nv 1 two 3\n', line: 3, reason: /"v 1 two 3"/ },
    { text: 'v 1 2 3 4 5 6 7 8\n', line: 1, reason: /three numbers/ },
    { text: 'v 1 2 \\\n3\nv x 0 0\n', line: 3, reason: /"v x 0 0"/ },
    { text: '# only a comment\nvn 0 1 0\n', line: 2, reason: /no vertex/ },
    { text: '', line: 1, reason: /no vertex/ },
  ];
  for (const { text, line, reason } of cases) {
    assert.throws(() => readObjVertices(text, 'pose.obj'), (error) => {
      assert.equal(error.name, 'FormatError');
      assert.equal(error.file, 'pose.obj');
      assert.equal(error.line, line, JSON.stringify(text));
      assert.match(error.reason, reason);
      return true;
    });
  }
});

function randomSource(seed) {
  let state = seed;
  return () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
}

function bruteForce(points, queries) {
  const out = [];
  for (let q = 0; q < queries.length / 3; ++q) {
    let best = Infinity;
    for (let p = 0; p < points.length / 3; ++p) {
      if (![0, 1, 2].every((a) => Number.isFinite(points[p * 3 + a]))) continue;
      const dx = points[p * 3] - queries[q * 3], dy = points[p * 3 + 1] - queries[q * 3 + 1], dz = points[p * 3 + 2] - queries[q * 3 + 2];
      best = Math.min(best, dx * dx + dy * dy + dz * dz);
    }
    out.push(best === Infinity ? NaN : Math.sqrt(best));
  }
  return out;
}

test('the nearest-point search finds what trying every pair finds', () => {
  const random = randomSource(9);
  // Spread, on a grid with many equal coordinates, on one plane, on one point, far apart in
  // scale, and with points that are not finite.
  const shapes = [
    () => random() * 10 - 5,
    () => Math.round(random() * 3),
    (i) => (i % 3 === 1 ? 0 : random()),
    () => 2,
    () => (random() < 0.5 ? 1e6 : 1e-6) * (random() - 0.5),
    (i) => (i % 97 === 0 ? NaN : i % 89 === 0 ? Infinity : random()),
  ];
  for (let round = 0; round < 120; ++round) {
    const shape = shapes[round % shapes.length];
    const points = Float64Array.from({ length: Math.floor(random() * 300) * 3 }, (_, i) => shape(i));
    const queries = Float64Array.from({ length: (1 + Math.floor(random() * 60)) * 3 }, () => random() * 30 - 15);
    const found = nearestDistances(buildTree(points), queries, new Float64Array(queries.length / 3));
    const expected = bruteForce(points, queries);
    for (let q = 0; q < expected.length; ++q) {
      assert.ok(Object.is(found[q], expected[q]), `round ${round}, query ${q}: ${found[q]} for ${expected[q]}`);
    }
  }
});

test('a comparison gives both directions: the larger largest and mean, and the size', () => {
  // Shown: a unit square's corners; the OBJ: the same moved by 0.1 in x, and one point far off.
  const shown = Float32Array.from([0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0]);
  const obj = Float64Array.from([0.1, 0, 0, 1.1, 0, 0, 0.1, 1, 0, 1.1, 1, 0, 0.5, 0.5, 3]);
  const result = compareWithTree(shown, buildTree(obj));
  assert.ok(Math.abs(result.toObj.max - 0.1) < 1e-7 && Math.abs(result.toObj.mean - 0.1) < 1e-7, JSON.stringify(result.toObj));
  // From the far point the nearest shown corner is sqrt(0.25 + 0.25 + 9) away.
  assert.ok(Math.abs(result.fromObj.max - Math.sqrt(9.5)) < 1e-9, JSON.stringify(result.fromObj));
  assert.ok(Math.abs(result.fromObj.mean - (4 * 0.1 + Math.sqrt(9.5)) / 5) < 1e-7);
  assert.equal(result.maxDistance, result.fromObj.max);
  assert.equal(result.meanDistance, result.fromObj.mean);
  assert.ok(Math.abs(result.meshSize - Math.SQRT2) < 1e-12);
  assert.equal(result.distances.length, 4);
  assert.ok(Math.abs(result.distances[0] - 0.1) < 1e-7);
});

test("an OBJ's groups hold the vertices their faces use, wherever the v lines stand", () => {
  const cases = [
    {
      what: 'Maya: every v under "g default", faces under each object and its parents',
      text: 'g default\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 5 0 0\nv 6 0 0\nvn 0 0 1\ng X\nf 1//1 2//1 3//1\ng X Arrow\nf 4 5 1\ns off\n',
      groups: [['X', [0, 1, 2]], ['X Arrow', [0, 3, 4]]],
    },
    { what: 'Max: o then g of one name', text: 'v 0 0 0\nv 1 0 0\nv 0 1 0\no Box001\ng Box001\nf 1/1 2/2 3/3\n', groups: [['Box001', [0, 1, 2]]] },
    { what: 'an object alone names its faces', text: 'o Lid\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n', groups: [['Lid', [0, 1, 2]]] },
    { what: 'faces before any group; relative indices', text: 'v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n', groups: [['default', [0, 1, 2]]] },
    {
      what: 'a group met again is one group; lines and points count; a group without faces is none',
      text: 'v 0 0 0\nv 1 0 0\nv 0 1 0\nv 2 2 2\ng a\nf 3 2 1\ng empty\ng b\np 4\ng a\nl 1 4\n',
      groups: [['a', [0, 1, 2, 3]], ['b', [3]]],
    },
    { what: 'a face naming a vertex written after it', text: 'g a\nf 1 2 3\nv 0 0 0\nv 1 0 0\nv 0 1 0\n', groups: [['a', [0, 1, 2]]] },
  ];
  for (const { what, text, groups } of cases) {
    const parts = readObjParts(text, 'pose.obj');
    assert.deepEqual(parts.groups.map((group) => [group.names.join(' '), Array.from(group.indices)]), groups, what);
  }
  const wrong = [
    { text: 'v 0 0 0\nf 1 2 1\n', line: 2, reason: /vertex 2 is named, but the file has 1/ },
    { text: 'v 0 0 0\nf 1 -2 1\n', line: 2, reason: /"-2" names no vertex/ },
    { text: 'v 0 0 0\ng a\nf 1 0 1\n', line: 3, reason: /"0" names no vertex/ },
    { text: 'v 0 0 0\nf 1 x 1\n', line: 2, reason: /"x" names no vertex/ },
  ];
  for (const { text, line, reason } of wrong) {
    assert.throws(() => readObjParts(text, 'pose.obj'), (error) => error.name === 'FormatError' && error.line === line && reason.test(error.reason), JSON.stringify(text));
  }
});

test('meshes are matched to the OBJ groups of their names, a group to one mesh', () => {
  const groups = (...lines) => lines.map((line) => ({ names: line.split(' ') }));
  const cases = [
    { what: 'a group by its last name, the parents before it', meshes: [['ArrowX'], ['ArrowZ'], ['ArrowY']], groups: groups('ArrowZ', 'ArrowZ ArrowY', 'ArrowZ ArrowY ArrowX'), found: [2, 0, 1] },
    { what: 'a node before a geometry', meshes: [[null, 'BoxShape'], ['Box', 'Other']], groups: groups('Other', 'Box', 'BoxShape'), found: [2, 1] },
    { what: 'a geometry where the node has no group', meshes: [['Box', 'BoxShape']], groups: groups('BoxShape'), found: [0] },
    { what: 'a name in a group not its last, when no group ends in it', meshes: [['Set']], groups: groups('Set Piece'), found: [0] },
    { what: 'two meshes of one name take two groups of it', meshes: [['Box'], ['Box'], ['Box']], groups: groups('Box', 'Box'), found: [0, 1, -1] },
    { what: 'no names: no group', meshes: [[null, ''], ['Lid']], groups: groups('default'), found: [-1, -1] },
  ];
  for (const { what, meshes, groups: objGroups, found } of cases) {
    assert.deepEqual(matchGroups(meshes.map(([node, geometry = '']) => ({ node, geometry })), objGroups), found, what);
  }
});

test('held group by group, meshes in each other\'s places are told apart from the whole', () => {
  // Two unit triangles, the OBJ's "a" at x 0 and "b" at x 10; shown swapped.
  const obj = objOf(readObjParts('v 0 0 0\nv 1 0 0\nv 0 1 0\nv 10 0 0\nv 11 0 0\nv 10 1 0\ng a\nf 1 2 3\ng b\nf 4 5 6\n', 'pose.obj'));
  const shown = Float32Array.from([10, 0, 0, 11, 0, 0, 10, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0]);
  const whole = compareShown(shown, obj);
  assert.equal(whole.maxDistance, 0);
  assert.deepEqual(whole.parts, []);
  const result = compareShown(shown, obj, [{ at: 0, count: 3, group: 0 }, { at: 3, count: 3, group: -1 }]);
  assert.equal(result.maxDistance, 0, 'the whole stays as it was');
  assert.equal(result.parts[0].maxDistance, 10);
  // From the OBJ's "a" to the triangle shown at x 10: 10, 9 and 10.
  assert.ok(Math.abs(result.parts[0].meanDistance - 29 / 3) < 1e-6, String(result.parts[0].meanDistance));
  assert.ok(Math.abs(result.parts[0].meshSize - Math.SQRT2) < 1e-12);
  assert.equal(result.parts[1].maxDistance, 0, 'a part without a group is held against the whole, towards it alone');
  assert.equal(result.parts[1].fromObj, null);
  assert.deepEqual(Array.from(result.distances, (d) => Number(d.toFixed(4))), [9, 10, 9.0554, 0, 0, 0]);
});
