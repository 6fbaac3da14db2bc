// The manifest beside a set: what it names, where it says each mesh's matrices are (so that
// rigid meshes, one-bone skins, move as skinned ones do), and a manifest that does not fit the
// files, set aside with a message naming it.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { buildModel } from '../src/model.js';
import { boneLabel, manifestTake, meshLabel, parseManifest } from '../src/manifest.js';
import { readerFor } from '../src/read-file.js';
import { boneDataLength, deformPositions, fillBoneData } from '../src/skinning.js';
import { crlf, readFiles } from './files.js';

const IDENTITY = '1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1';
const moved = (x, y, z) => `1 0 0 0 0 1 0 0 0 0 1 0 ${x} ${y} ${z} 1`;

// An .amo of triangles: per mesh, per vertex [x, y, z, bones], every vertex weighted on bones
// [b0, b1] by 0.5 each, or wholly on bone 0 when it names none (a rigid mesh's influence).
function amoLines(meshes) {
  const lines = [String(meshes.length)];
  for (const vertices of meshes) {
    lines.push(String(vertices.length));
    for (const [x, y, z, bones] of vertices) {
      lines.push(`${x} ${y} ${z}`, '0 0 1', '0 0');
      lines.push(bones ? '0.5 0.5 0 0' : '1 0 0 0', bones ? `${bones[0]} ${bones[1]} 0 0 ` : '0 0 0 0 ');
    }
    lines.push(String(vertices.length), `${vertices.map((_, i) => i).join(' ')} `);
  }
  return lines;
}

const TRIANGLE = [[0, 0, 0], [1, 0, 0], [0, 1, 0]];
// A skinned mesh whose skin has three clusters, of which its vertices use two; then two rigid
// meshes. From the bone indices alone a frame's five matrices cannot be shared among them.
const SET = amoLines([
  [[0, 0, 0, [0, 1]], [1, 0, 0, [0, 1]], [0, 1, 0, [1, 0]]],
  TRIANGLE,
  TRIANGLE,
]);
// Two frames: the skin's three, then one per rigid mesh; the first rigid mesh stands still away
// from the origin, the second moves.
const FRAMES = ['2', '1',
  IDENTITY, IDENTITY, IDENTITY, moved(5, 0, 0), IDENTITY,
  IDENTITY, moved(0, 2, 0), IDENTITY, moved(5, 0, 0), moved(0, 0, 3)];

function manifestText({ meshes = [3, 3, 3], layout = [[0, 3], [3, 1], [4, 1]], perFrame = 5, frames = 2, rate = 24, edit = (m) => m } = {}) {
  const names = [['Hero', 'HeroShape', ['Hip', 'Spine', null]], ['Door', 'DoorShape', ['Door']], ['Fan', '', ['Fan']]];
  const manifest = {
    format: 'fbxbake-manifest', formatVersion: 1,
    input: { path: 'set.fbx', version: 7400, encoding: 'binary', unitScaleFactor: 1, unitStated: true, axes: { up: '+y', front: '+z', coord: '+x', stated: true } },
    options: { place: false, rigid: true },
    files: { staticMeshes: 'set.smo', skinnedMeshes: 'set.amo' },
    matricesPerFrame: perFrame,
    meshes: meshes.map((vertices, m) => ({
      index: m, node: names[m][0], geometry: names[m][1], materials: [], vertices, triangles: 1,
      skin: m === 0 ? 'skinned' : 'rigid', placed: false, clusters: layout[m][1], bones: names[m][2],
      matrices: { first: layout[m][0], count: layout[m][1] },
    })),
    takes: [{ name: 'Take 001', start: 0, stop: 1539538600, rate, frames, file: 'set.oaf' }],
    diagnostics: [],
  };
  return JSON.stringify(edit(manifest));
}

function readSet(manifest, oaf = FRAMES) {
  const files = readFiles({ amo: { name: 'set.amo', text: crlf(SET) }, oaf: { name: 'set.oaf', text: crlf(oaf) } });
  if (manifest !== undefined) {
    try {
      files.manifest = { name: 'set.json', data: parseManifest(manifest, 'set.json') };
    } catch (error) {
      files.manifest = { name: 'set.json', message: error.message };
    }
  }
  return buildModel(files);
}

function deformed(model, m, frame) {
  const mesh = model.meshes[m];
  const bones = new Float32Array(boneDataLength(model.spans[m]));
  fillBoneData(bones, model.frames, model.spans[m], frame);
  return Array.from(deformPositions(mesh.positions, mesh.boneIndices, mesh.weights, bones));
}

test('with its manifest a set of rigid and skinned meshes animates, each mesh by its own matrices', () => {
  assert.match(readSet(undefined).messages.join('\n'), /cannot tell which of the 5 matrices/);
  const model = readSet(manifestText());
  assert.deepEqual(model.messages, []);
  assert.ok(model.animates && model.moves);
  assert.deepEqual(model.spans, [{ first: 0, count: 3 }, { first: 3, count: 1 }, { first: 4, count: 1 }]);
  const cases = [
    { what: 'the skin at rest', m: 0, frame: 0, points: [0, 0, 0, 1, 0, 0, 0, 1, 0] },
    { what: 'the skin, half of each vertex on the moved bone', m: 0, frame: 1, points: [0, 1, 0, 1, 1, 0, 0, 2, 0] },
    { what: 'a still rigid mesh, where its constant matrix puts it', m: 1, frame: 0, points: [5, 0, 0, 6, 0, 0, 5, 1, 0] },
    { what: 'the still rigid mesh, frame 1', m: 1, frame: 1, points: [5, 0, 0, 6, 0, 0, 5, 1, 0] },
    { what: 'a moving rigid mesh at rest', m: 2, frame: 0, points: [0, 0, 0, 1, 0, 0, 0, 1, 0] },
    { what: 'the moving rigid mesh, moved', m: 2, frame: 1, points: [0, 0, 3, 1, 0, 3, 0, 1, 3] },
  ];
  for (const { what, m, frame, points } of cases) assert.deepEqual(deformed(model, m, frame), points, what);

  const names = [[0, 'Hero', ['Hip', 'Spine', 'bone 2']], [1, 'Door', ['Door']], [2, 'Fan', ['Fan']], [3, 'mesh 3', []]];
  for (const [m, label, bones] of names) {
    assert.equal(meshLabel(model.manifest, m), label);
    assert.deepEqual(bones.map((_, b) => boneLabel(model.manifest, m, b)), bones);
  }
  assert.equal(meshLabel(null, 1), 'mesh 1');
  assert.deepEqual(manifestTake(model.manifest, 'set.oaf'), { name: 'Take 001', rate: 24, frames: 2, file: 'set.oaf' });
  assert.equal(manifestTake(model.manifest, 'set@Other.oaf'), undefined);
});

test('a manifest that cannot be read or does not fit the files is set aside, naming it', () => {
  const cases = [
    { what: 'bad JSON', text: '{"format": ', message: /^set\.json: not a manifest, its JSON does not read/ },
    { what: 'not an object', text: '[1]', message: /^set\.json: not an object/ },
    { what: 'another format', text: manifestText({ edit: (m) => ({ ...m, format: 'other' }) }), message: /^set\.json: not an fbxbake manifest \(format "other"\)/ },
    { what: 'a later version', text: manifestText({ edit: (m) => ({ ...m, formatVersion: 2 }) }), message: /^set\.json: manifest version 2; this viewer reads version 1/ },
    { what: 'a mesh out of its place', text: manifestText({ edit: (m) => ({ ...m, meshes: [m.meshes[1], m.meshes[0], m.meshes[2]] }) }), message: /^set\.json: meshes\[0\]\.index: 1 where 0 was due/ },
    { what: 'a node name that is a number', text: manifestText({ edit: (m) => { m.meshes[1].node = 7; return m; } }), message: /^set\.json: meshes\[1\]\.node: not a name or null/ },
    { what: 'a bone list that is none', text: manifestText({ edit: (m) => { delete m.meshes[0].bones; return m; } }), message: /^set\.json: meshes\[0\]\.bones: not a list/ },
    { what: 'matrices past a frame', text: manifestText({ layout: [[0, 3], [3, 1], [5, 1]] }), message: /^set\.json: meshes\[2\]\.matrices: 5 \+ 1 is past the 5 matrices of a frame/ },
    { what: 'a count that is not whole', text: manifestText({ meshes: [3, 2.5, 3] }), message: /^set\.json: meshes\[1\]\.vertices: not a count \(2\.5\)/ },
    { what: 'a rate of 0', text: manifestText({ rate: 0 }), message: /^set\.json: takes\[0\]\.rate: 0 frames per second/ },
    { what: 'other meshes', text: manifestText({ edit: (m) => ({ ...m, meshes: m.meshes.slice(0, 2) }) }), message: /^set\.json: describes 2 meshes, but set\.amo has 3; the manifest is set aside/ },
    { what: 'another vertex count', text: manifestText({ meshes: [3, 4, 3] }), message: /^set\.json: mesh 1 has 4 vertices and 1 triangles, but in set\.amo 3 and 1/ },
    { what: 'fewer matrices than the bone indices address', text: manifestText({ layout: [[0, 1], [1, 1], [2, 1]], perFrame: 5 }), message: /^set\.json: mesh 0 has 1 matrix, but its bone indices in set\.amo address 2/ },
    { what: 'another frame count', text: manifestText({ frames: 3 }), message: /^set\.json: set\.oaf has 3 frames, but line 1 of the file says 2/ },
    { what: 'another frame size', text: manifestText({ perFrame: 6, layout: [[0, 3], [3, 1], [5, 1]] }), message: /^set\.json: a frame holds 6 matrices, but one of set\.oaf holds 5/ },
  ];
  for (const { what, text, message } of cases) {
    const model = readSet(text);
    assert.equal(model.manifest, null, what);
    // Set aside, the files are shown as without it: these cannot be split by their bone indices.
    assert.equal(model.messages.length, 2, `${what}: ${model.messages.join(' | ')}`);
    assert.match(model.messages[0], message, what);
    assert.match(model.messages[1], /^set\.oaf, line 3: cannot tell which/, what);
    assert.equal(model.meshes.length, 3, what);
  }
});

test('a manifest is read as bytes: UTF-8 names kept, other bytes and a size past the limit refused', () => {
  const read = (bytes, total = bytes.length) => {
    const reader = readerFor('manifest', 'set.json', total);
    try {
      reader.push(bytes);
      return reader.finish();
    } catch (error) {
      return error.message;
    }
  };
  const named = manifestText({ edit: (m) => { m.meshes[0].node = 'キャラクター'; return m; } });
  assert.equal(meshLabel(read(new TextEncoder().encode(named)), 0), 'キャラクター');
  assert.equal(read(Uint8Array.from([0x7b, 0xff, 0x7d])), 'set.json: not a manifest, it is not UTF-8 text');
  assert.match(read(new Uint8Array(0), 65 * 1024 * 1024), /^set\.json: 68157440 bytes is more than a manifest holds/);
});
