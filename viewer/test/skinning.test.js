import { test } from 'node:test';
import assert from 'node:assert/strict';
import { FormatError } from '../src/text-format.js';
import { boneDataLength, boundsByBone, deformPositions, fillBoneData, splitBones, widenBounds } from '../src/skinning.js';
import { buildModel } from '../src/model.js';
import { FRAME_LINES, SKINNED_LINES, STATIC_LINES, crlf, readFiles, withLine } from './files.js';

function assertClose(actual, expected, what, tolerance = 1e-5) {
  assert.equal(actual.length, expected.length, what);
  for (let i = 0; i < expected.length; ++i) {
    assert.ok(Math.abs(actual[i] - expected[i]) <= tolerance, `${what}: value ${i} is ${actual[i]}, expected ${expected[i]}`);
  }
}

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
// Matrices as the frame file writes them: rows 0-2 the images of the axes, row 3 the translation.
const matrix = (x, y, z, t) => [...x, 0, ...y, 0, ...z, 0, ...t, 1];

test('a vertex goes to the weighted sum of (x y z 1) times each bone matrix', () => {
  const cases = [
    { what: 'identity', bones: [IDENTITY], p: [1, 2, 3], expected: [1, 2, 3] },
    { what: 'translation', bones: [matrix([1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 2.5, 0])], p: [1, 2, 3], expected: [1, 4.5, 3] },
    { what: 'x axis onto y', bones: [matrix([0, 1, 0], [-1, 0, 0], [0, 0, 1], [0, 0, 0])], p: [1, 0, 0], expected: [0, 1, 0] },
    { what: 'y axis onto -x', bones: [matrix([0, 1, 0], [-1, 0, 0], [0, 0, 1], [0, 0, 0])], p: [0, 1, 0], expected: [-1, 0, 0] },
    // Not symmetric, so reading the rows as columns shows.
    { what: 'shear and move', bones: [matrix([1, 2, 0], [0, 1, 0], [0, 0, 1], [5, 0, 0])], p: [1, 1, 0], expected: [6, 3, 0] },
    { what: 'second bone', bones: [IDENTITY, matrix([2, 0, 0], [0, 2, 0], [0, 0, 2], [1, 1, 1])], p: [1, 2, 3], indices: [1, 0, 0, 0], expected: [3, 5, 7] },
    {
      what: 'blend of two bones', bones: [IDENTITY, matrix([1, 0, 0], [0, 1, 0], [0, 0, 1], [0, 10, 0])],
      p: [1, 2, 3], weights: [0.7, 0.3, 0, 0], indices: [0, 1, 0, 0], expected: [1, 5, 3],
    },
  ];
  for (const { what, bones, p, weights = [1, 0, 0, 0], indices = [0, 0, 0, 0], expected } of cases) {
    const deformed = deformPositions(new Float32Array(p), new Uint8Array(indices), new Float32Array(weights), new Float32Array(bones.flat()));
    assertClose(deformed, expected, what);
  }
});

// A mesh for splitBones: `vertices` lists each vertex's bone indices; a vertex of [0, 0, 0, 0]
// gets the default influence (weight 1 on bone 0), any other weights 0.25 each.
function meshOf(vertices) {
  const boneIndices = new Uint8Array(vertices.flat());
  const weights = new Float32Array(vertices.flatMap((v) => (v.some(Boolean) ? [0.25, 0.25, 0.25, 0.25] : [1, 0, 0, 0])));
  return { boneIndices, weights };
}

test('each frame\'s matrices are split among the meshes when exactly one split fits', () => {
  const uses = (highest) => meshOf([[highest, 0, 0, 0]]);
  const unskinned = meshOf([[0, 0, 0, 0], [0, 0, 0, 0]]);
  const cases = [
    { what: 'one mesh takes every matrix', meshes: [uses(1)], smallest: 5, perFrame: 5, counts: [5] },
    { what: 'each skinned mesh its own', meshes: [uses(1), uses(2)], smallest: 2, perFrame: 5, counts: [2, 3] },
    { what: 'line 2 raises the least count', meshes: [uses(0), uses(1)], smallest: 3, perFrame: 6, counts: [3, 3] },
    { what: 'a mesh without a skin has no lines', meshes: [unskinned, uses(3)], smallest: 4, perFrame: 4, counts: [0, 4] },
    { what: 'or a skin of the fewest bones', meshes: [unskinned, uses(3)], smallest: 4, perFrame: 8, counts: [4, 4] },
    { what: 'no skinned mesh at all', meshes: [unskinned, unskinned], smallest: 0, perFrame: 0, counts: [0, 0] },
  ];
  for (const { what, meshes, smallest, perFrame, counts } of cases) {
    const spans = splitBones(meshes, { smallestBoneCount: smallest, matricesPerFrame: perFrame, matrices: new Float32Array(16) }, 'a.oaf');
    assert.deepEqual(spans.map((s) => s.count), counts, what);
    assert.deepEqual(spans.map((s) => s.first), counts.map((_, m) => counts.slice(0, m).reduce((a, b) => a + b, 0)), what);
  }
});

test('a split that does not fit, or could be made several ways, is refused naming the frame file', () => {
  const uses = (highest) => meshOf([[highest, 0, 0, 0]]);
  const cases = [
    { what: 'fewer matrices than one mesh uses', meshes: [uses(4)], smallest: 1, perFrame: 3, reason: /holds 3 matrices, but the meshes' bone indices need at least 5/ },
    { what: 'fewer than two meshes use', meshes: [uses(2), uses(2)], smallest: 1, perFrame: 4, reason: /need at least 6 \(3 \+ 3\)/ },
    { what: 'spare matrices of unknown owner', meshes: [uses(1), uses(0)], smallest: 1, perFrame: 5, reason: /cannot tell which of the 5 matrices/ },
  ];
  for (const { what, meshes, smallest, perFrame, reason } of cases) {
    assert.throws(() => splitBones(meshes, { smallestBoneCount: smallest, matricesPerFrame: perFrame, matrices: new Float32Array(16) }, 'walk.oaf'),
      (error) => error instanceof FormatError && error.file === 'walk.oaf' && reason.test(error.reason), what);
  }
});

test('the files animate the mesh: each frame uploads its own matrices', () => {
  const model = buildModel(readFiles({
    amo: { name: 'a.amo', text: crlf(SKINNED_LINES) },
    oaf: { name: 'a.oaf', text: crlf(FRAME_LINES) },
  }));
  assert.deepEqual(model.messages, []);
  assert.ok(model.animates);
  const [mesh] = model.meshes;
  const [span] = model.spans;
  const boneData = new Float32Array(boneDataLength(span));
  const deformedAt = (frame) => {
    fillBoneData(boneData, model.frames, span, frame);
    return deformPositions(mesh.positions, mesh.boneIndices, mesh.weights, boneData);
  };
  // Vertex 1, (1.5, 0, 0), is 0.7 bone 0 and 0.3 bone 1; vertex 2 is 0.5 bone 1, 0.25 bones 0 and 2.
  const v2 = [0.33333, 123460, -0.00001];
  assertClose(deformedAt(0).slice(3), [1.5, 0.3 * 2.5, 0, v2[0], v2[1] + 0.5 * 2.5, v2[2]], 'frame 0', 1e-3);
  // Frame 1: bone 0 turns x onto y, bone 1 moves by (0, 2.5, 0.12346), bone 2 doubles.
  const frame1 = [
    0.7 * 0 + 0.3 * 1.5, 0.7 * 1.5 + 0.3 * 2.5, 0.3 * 0.12346,
    0.5 * v2[0] + 0.25 * -v2[1] + 0.25 * 2 * v2[0],
    0.5 * (v2[1] + 2.5) + 0.25 * v2[0] + 0.25 * 2 * v2[1],
    0.5 * (v2[2] + 0.12346) + 0.25 * v2[2] + 0.25 * 2 * v2[2],
  ];
  assertClose(deformedAt(1).slice(3), frame1, 'frame 1', 1e-2);
  // Outside the animation the mesh is drawn as stored.
  assertClose(deformedAt(2), mesh.positions, 'past the end');
});

test('problems between the files become messages, and what can be drawn still is', () => {
  const amo = { name: 'a.amo', text: crlf(SKINNED_LINES) };
  const cases = [
    {
      what: 'the .smo differs from the .amo',
      sources: { smo: { name: 'a.smo', text: crlf(withLine(STATIC_LINES, 6, '1.5 0 1')) }, amo },
      message: 'a.smo, line 6: mesh 0, vertex 1 differs from line 8 of a.amo', meshes: 1, animates: false,
    },
    {
      what: 'the .smo has another mesh count',
      sources: { smo: { name: 'a.smo', text: crlf(['0']) }, amo },
      message: 'a.smo, line 1: 0 meshes, but a.amo has 1', meshes: 1, animates: false,
    },
    {
      what: 'a damaged .oaf leaves the meshes standing',
      sources: { amo, oaf: { name: 'a.oaf', text: crlf(withLine(FRAME_LINES, 5, '1 0')) } },
      message: 'a.oaf, line 5: frame 0, matrix 2: expected 16 values, found 2 in "1 0"', meshes: 1, animates: false,
    },
    {
      what: 'a .oaf too small for the .amo',
      sources: { amo, oaf: { name: 'a.oaf', text: crlf(['1', '1', FRAME_LINES[2]]) } },
      message: "a.oaf, line 3: a frame holds 1 matrix, but the meshes' bone indices need at least 3 (3)", meshes: 1, animates: false,
    },
    {
      what: 'a .oaf with a .smo only',
      sources: { smo: { name: 'a.smo', text: crlf(STATIC_LINES) }, oaf: { name: 'a.oaf', text: crlf(FRAME_LINES) } },
      message: 'a.oaf: load the .amo beside it to animate the meshes (the .smo has no bone weights)', meshes: 1, animates: false,
    },
    {
      what: 'a damaged .amo falls back to the .smo',
      sources: { smo: { name: 'a.smo', text: crlf(STATIC_LINES) }, amo: { name: 'a.amo', text: 'x' } },
      message: 'a.amo, line 1: the last line has no line end (is the file cut short?)', meshes: 1, animates: false,
    },
  ];
  for (const { what, sources, message, meshes, animates } of cases) {
    const model = buildModel(readFiles(sources));
    assert.deepEqual(model.messages, [message], what);
    assert.equal(model.meshes.length, meshes, what);
    assert.equal(model.animates, animates, what);
    assert.equal(model.spans.length, meshes, what);
  }
});

test('the bounds worked out by bone hold every vertex deformed, and are the box itself unmoved', () => {
  let state = 3;
  const random = () => {
    state = (state * 1103515245 + 12345) % 2147483648;
    return state / 2147483648;
  };
  const bones = 5, vertices = 300;
  const positions = Float32Array.from({ length: vertices * 3 }, () => random() * 4 - 2);
  const boneIndices = Uint8Array.from({ length: vertices * 4 }, () => Math.floor(random() * bones));
  const weights = new Float32Array(vertices * 4);
  for (let v = 0; v < vertices; ++v) {
    const raw = [random(), random(), random() * 0.2, 0];
    const sum = raw.reduce((a, b) => a + b, 0);
    // Most vertices blend their bones; a few do not (weights summing to 1.6, or a negative one).
    const scale = v % 50 === 0 ? 1.6 / sum : v % 77 === 0 ? -1 / sum : 1 / sum;
    raw.forEach((w, k) => { weights[v * 4 + k] = w * scale; });
  }
  const byBone = boundsByBone(positions, boneIndices, weights, bones);
  assert.ok(byBone.odd.length >= 6, `${byBone.odd.length} vertices that do not blend`);

  const identity = new Float32Array(bones * 16);
  for (let b = 0; b < bones; ++b) identity.set(IDENTITY, b * 16);
  for (let frame = 0; frame < 20; ++frame) {
    // Rotations about z with a scale and a move, different per bone; the first frame unmoved.
    const boneData = frame === 0 ? identity : new Float32Array(bones * 16);
    for (let b = 0; frame > 0 && b < bones; ++b) {
      const angle = random() * 6.3, size = 0.5 + random();
      boneData.set(matrix([size * Math.cos(angle), size * Math.sin(angle), 0], [-size * Math.sin(angle), size * Math.cos(angle), 0], [0, 0, size], [random() * 10 - 5, random(), 3]), b * 16);
    }
    const bounds = [Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity];
    widenBounds(bounds, byBone, positions, boneIndices, weights, boneData);
    const deformed = deformPositions(positions, boneIndices, weights, boneData);
    const exact = [Infinity, Infinity, Infinity, -Infinity, -Infinity, -Infinity];
    for (let i = 0; i < deformed.length; ++i) {
      exact[i % 3] = Math.min(exact[i % 3], deformed[i]);
      exact[3 + (i % 3)] = Math.max(exact[3 + (i % 3)], deformed[i]);
    }
    for (let a = 0; a < 3; ++a) {
      assert.ok(bounds[a] <= exact[a] + 1e-5 && bounds[a + 3] >= exact[a + 3] - 1e-5, `frame ${frame}, axis ${a}: ${bounds} around ${exact}`);
      if (frame === 0) assertClose([bounds[a], bounds[a + 3]], [exact[a], exact[a + 3]], 'unmoved');
    }
  }
});
