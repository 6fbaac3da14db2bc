// Every file of the shared corpus that the converter accepts gives outputs that the viewer reads
// without a message, value for value as the whole-text reader reads them (in 64 KiB chunks, as a
// browser streams a file, and in chunks of a few bytes), and whose frame matrices it can give to
// their meshes. Written with --rigid and --manifest, every set is read with its manifest, which
// fits it, and at each authoring tool's frame every mesh, rigid ones included, lies on the OBJ
// group of its name. Skips, saying so, without ../shared/corpus or the built converter (or, for
// the sets with a manifest, a converter that writes one).

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildModel } from '../../src/model.js';
import { compareShown, matchGroups, objOf } from '../../src/compare.js';
import { readObjParts } from '../../src/obj-file.js';
import { boneDataLength, deformPositions, fillBoneData } from '../../src/skinning.js';
import { outcome, readBytes, readWhole } from '../files.js';

const projectDir = fileURLToPath(new URL('../../..', import.meta.url));
const corpus = path.resolve(projectDir, '..', 'shared', 'corpus', 'fbx');
const converter = process.env.FBXBAKE ?? path.join(projectDir, 'build', 'src', 'driver', 'fbxbake');

const missing = [[corpus, 'the shared corpus'], [converter, 'the built converter']].find(([file]) => !existsSync(file));

test('the viewer reads every conversion of the corpus as the whole-text reader does', { skip: missing && `${missing[1]} is absent (${missing[0]})` }, (t) => {
  const work = mkdtempSync(path.join(os.tmpdir(), 'fbxbake-viewer-corpus-'));
  t.after(() => rmSync(work, { recursive: true, force: true }));
  let converted = 0, animated = 0, files = 0;
  const problems = [];
  for (const name of readdirSync(corpus).filter((n) => n.endsWith('.fbx')).sort()) {
    // A link keeps the corpus untouched: the outputs land beside the link.
    const input = path.join(work, name);
    symlinkSync(path.join(corpus, name), input);
    const run = spawnSync(converter, [input], { stdio: 'ignore', timeout: 120_000 });
    if (run.status !== 0 && run.status !== 2) continue; // refused by the converter
    const base = input.slice(0, -4);
    const read = {};
    for (const kind of ['smo', 'amo', 'oaf']) {
      if (!existsSync(`${base}.${kind}`)) continue;
      const file = `${name.slice(0, -4)}.${kind}`;
      const bytes = readFileSync(`${base}.${kind}`);
      const expected = outcome(() => readWhole(kind, bytes, file));
      for (const chunk of [64 * 1024, 3 + (files % 11)]) {
        assert.equal(outcome(() => readBytes(kind, bytes, file, chunk)), expected, `${file} in chunks of ${chunk} bytes`);
      }
      ++files;
      try {
        read[kind] = { name: file, data: readBytes(kind, bytes, file, 64 * 1024) };
      } catch (error) {
        read[kind] = { name: file, message: error.message };
      }
    }
    const model = buildModel(read);
    problems.push(...model.messages);
    converted++;
    if (model.animates && model.frames.matricesPerFrame > 0) animated++;
  }
  t.diagnostic(`${converted} conversions (${files} files) read, ${animated} of them animated by matrices`);
  assert.deepEqual(problems, []);
  assert.ok(converted > 0, 'the converter accepted no file of the corpus');
});

const laidOut = !missing && /--rigid/.test(spawnSync(converter, ['--help'], { encoding: 'utf8' }).stdout ?? '');
const laidOutSkip = missing ? `${missing[1]} is absent (${missing[0]})` : !laidOut && `the converter ${converter} writes no manifest (no --rigid)`;

// Converts `name` of the corpus into `work` with `options`; returns the viewer's model of the
// outputs read with their manifest, or null when the converter refuses the file.
function convertWithManifest(work, name, options) {
  const input = path.join(work, name);
  if (!existsSync(input)) symlinkSync(path.join(corpus, name), input);
  const run = spawnSync(converter, ['-q', ...options, input], { stdio: 'ignore', timeout: 120_000 });
  if (run.status !== 0 && run.status !== 2) return null;
  const base = input.slice(0, -4);
  const read = {};
  for (const [kind, extension] of [['amo', 'amo'], ['oaf', 'oaf'], ['manifest', 'json']]) {
    const file = `${name.slice(0, -4)}.${extension}`;
    try {
      read[kind] = { name: file, data: readBytes(kind, readFileSync(`${base}.${extension}`), file, 64 * 1024) };
    } catch (error) {
      read[kind] = { name: file, message: error.message };
    }
  }
  return buildModel(read);
}

test('every set of the corpus written with --rigid and --manifest is read with its manifest', { skip: laidOutSkip }, (t) => {
  const work = mkdtempSync(path.join(os.tmpdir(), 'fbxbake-viewer-manifests-'));
  t.after(() => rmSync(work, { recursive: true, force: true }));
  const problems = [];
  let read = 0, rigid = 0;
  for (const name of readdirSync(corpus).filter((n) => n.endsWith('.fbx')).sort()) {
    const model = convertWithManifest(work, name, ['--rigid', '--manifest']);
    if (!model) continue;
    ++read;
    problems.push(...model.messages);
    if (!model.manifest) problems.push(`${name}: read without its manifest`);
    rigid += model.manifest?.meshes.filter((mesh) => mesh.skin === 'rigid').length ?? 0;
  }
  t.diagnostic(`${read} sets read with their manifests, ${rigid} rigid meshes among them`);
  assert.deepEqual(problems, []);
  assert.ok(read > 0 && rigid > 0);
});

// Deformed by other deformers than skins, which the converter does not bake.
const EXCUSED = new Set(['maya_axes_anim_7700_ascii.fbx X', 'maya_axes_anim_7700_ascii.fbx Y']);
const TOLERANCE = 2e-3; // of the mesh's size

test("at the authoring tool's frames every mesh written with --rigid lies on the OBJ group of its name", { skip: laidOutSkip }, (t) => {
  const work = mkdtempSync(path.join(os.tmpdir(), 'fbxbake-viewer-frames-'));
  t.after(() => rmSync(work, { recursive: true, force: true }));
  const rows = readFileSync(path.join(corpus, '..', 'FRAMES.tsv'), 'utf8').trim().split('\n').slice(1).map((line) => line.split('\t'));
  const failures = [];
  let held = 0;
  for (const [fbx, objName, , , frameText] of rows) {
    if (!/^\d+$/.test(frameText)) continue; // between two frames: the files hold no matrices for it
    const model = convertWithManifest(work, fbx, ['--rigid', '--manifest']);
    if (!model || !model.animates) continue; // a file without a take bakes no frame
    const frame = Number(frameText);
    const obj = objOf(readObjParts(readFileSync(path.join(corpus, '..', 'frames', objName), 'utf8'), objName));
    const groups = matchGroups(model.manifest.meshes, obj.groups);
    const parts = [];
    const shown = [];
    let at = 0;
    model.meshes.forEach((mesh, m) => {
      const bones = new Float32Array(boneDataLength(model.spans[m]));
      fillBoneData(bones, model.frames, model.spans[m], frame);
      shown.push(deformPositions(mesh.positions, mesh.boneIndices, mesh.weights, bones));
      parts.push({ at, count: mesh.positions.length / 3, group: groups[m] });
      at += mesh.positions.length / 3;
    });
    const points = new Float32Array(at * 3);
    shown.forEach((part, i) => points.set(part, parts[i].at * 3));
    const result = compareShown(points, obj, parts);
    model.meshes.forEach((_, m) => {
      const node = model.manifest.meshes[m].node;
      const where = `${fbx} frame ${frame}, mesh ${m} ${node}`;
      if (groups[m] < 0) failures.push(`${where}: no group of its name in ${objName}`);
      else if (EXCUSED.has(`${fbx} ${node}`)) return;
      else if (!(result.parts[m].maxDistance <= TOLERANCE * result.parts[m].meshSize)) {
        failures.push(`${where}: ${result.parts[m].maxDistance} from its group, ${(result.parts[m].maxDistance / result.parts[m].meshSize * 100).toPrecision(2)} % of its size`);
      } else ++held;
    });
  }
  t.diagnostic(`${held} meshes within ${TOLERANCE} of their size of the OBJ group of their name`);
  assert.deepEqual(failures, []);
  assert.ok(held > 0);
});
