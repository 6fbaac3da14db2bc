// The page's tools in Chromium: the progress of a load and its cancel, the comparison with an OBJ
// (the files' own pose, a shifted pose, the authoring tool's export of a corpus frame), wireframe,
// the mesh list, the framing, the timeline, a set with its manifest and the help. Saves the README's pictures in
// test-output/ (heatmap.png, meshes.png).

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  corpusDir, counts, deformExpected, largestDifference, outputDir, pagePath, pictureContent, readFrames,
  readSkinnedMeshes, shownMessages, stageShot, startSession,
} from './harness.js';

// A float spelt as the converter spells it (%g, five digits, a three-digit exponent).
function spell(value) {
  if (value === 0) return '0';
  const digits = Number(value.toPrecision(5));
  const exponent = Math.floor(Math.log10(Math.abs(digits)));
  if (exponent < -4 || exponent >= 5) {
    const [mantissa, power] = digits.toExponential(4).split('e');
    return `${mantissa.replace(/\.?0+$/, '')}e${power[0]}${power.slice(1).padStart(3, '0')}`;
  }
  return digits.toPrecision(5).replace(/(\.\d*?)0+$/, '$1').replace(/\.$/, '');
}

/** A .smo of `meshes` ({ positions, indices }, normals (0, 0, 1) and texture coordinates (0, 0)). */
function staticMeshText(meshes) {
  const lines = [String(meshes.length)];
  for (const { positions, indices } of meshes) {
    lines.push(String(positions.length));
    for (const p of positions) lines.push(p.map(spell).join(' '), '0 0 1', '0 0');
    lines.push(String(indices.length), indices.map((i) => `${i} `).join(''));
  }
  return lines.map((line) => `${line}\r\n`).join('');
}

const objOf = (points) => points.map(([x, y, z]) => `v ${x} ${y} ${z}`).join('\n');
const triples = (flat) => Array.from({ length: flat.length / 3 }, (_, i) => flat.slice(i * 3, i * 3 + 3));

describe('the viewer\'s tools in Chromium', () => {
  let session, page, origin, workDir;
  const sample = {};

  before(async () => {
    session = await startSession();
    ({ page, origin, workDir } = session);
    sample.meshes = readSkinnedMeshes(path.join(workDir, 'character.amo'));
    sample.frames = readFrames(path.join(workDir, 'character.oaf'));
  });

  after(async () => {
    await session?.close();
  });

  const viewer = (call, ...args) => page.evaluate(call, ...args);
  const ready = () => viewer(() => window.fbxbakeViewer.ready);

  async function open(query) {
    await page.goto(`${origin}/fbxbake-viewer.html?${query}`);
    return ready();
  }

  async function pick(...files) {
    await page.goto(pathToFileURL(pagePath).href);
    await (await page.$('#picker')).uploadFile(...files);
    return ready();
  }

  const openSample = (frame = '&frame=0') => open(`smo=character.smo&amo=character.amo&oaf=character.oaf${frame}`);

  async function waitFor(condition, what, timeout = 20_000) {
    const start = Date.now();
    for (;;) {
      const value = await condition();
      if (value) return value;
      assert.ok(Date.now() - start < timeout, `waited ${timeout} ms for ${what}`);
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }

  it('shows the files and bytes read while reading, and cancels', async () => {
    // About 2 MB, sent 64 KiB every 100 ms.
    const count = 40_000;
    const positions = Array.from({ length: count }, (_, i) => [(i % 200) * 0.01, Math.floor(i / 200) * 0.01, 0]);
    writeFileSync(path.join(workDir, 'big.smo'), staticMeshText([{ positions, indices: [0, 1, 200] }]));
    const size = statSync(path.join(workDir, 'big.smo')).size;

    await page.goto(`${origin}/fbxbake-viewer.html?smo=slow/big.smo`);
    const first = await waitFor(() => viewer(() => window.fbxbakeViewer.loading?.bytesTotal && window.fbxbakeViewer.loading), 'the size');
    assert.equal(first.bytesTotal, size);
    assert.ok(first.bytesRead < size, JSON.stringify(first));
    const later = await waitFor(() => viewer((before) => {
      const now = window.fbxbakeViewer.loading;
      return now.bytesRead > before && now;
    }, first.bytesRead), 'more bytes');
    assert.ok(later.bytesRead <= size);
    const panel = await page.$eval('#progress', (node) => ({ hidden: node.hidden, text: node.textContent }));
    assert.equal(panel.hidden, false);
    assert.match(panel.text, /big\.smo\s*[\d.]+ \/ [\d.]+ MB/);
    assert.equal(await page.$eval('#hint', (node) => node.hidden), true, 'the drop hint is hidden while reading');

    await page.keyboard.press('Escape');
    assert.equal(await viewer(() => window.fbxbakeViewer.loading), null);
    assert.deepEqual((await ready()).messages, ['Reading big.smo was cancelled']);
    assert.equal(await page.$eval('#progress', (node) => node.hidden), true);

    // Read to its end, it is shown.
    const { messages } = await open('smo=slow/big.smo');
    assert.deepEqual(messages, []);
    assert.equal((await counts(page)).vertices, String(count));
    assert.equal(await viewer(() => window.fbxbakeViewer.loading), null);

    // A drop cancelled at once leaves what was shown.
    const names = await page.$eval('#names', (node) => node.textContent);
    const during = await viewer(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(['1\r\n0\r\n0\r\n\r\n'], 'other.smo'));
      document.querySelector('main').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
      const loading = window.fbxbakeViewer.loading;
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
      return loading;
    });
    assert.deepEqual(during, { bytesRead: 0, bytesTotal: 11 });
    assert.deepEqual((await ready()).messages, ['Reading other.smo was cancelled']);
    assert.equal(await page.$eval('#names', (node) => node.textContent), names);
    assert.equal((await counts(page)).vertices, String(count));
  });

  it('compares the frame shown with an OBJ: its own pose gives 0, a shifted one the shift', async () => {
    await openSample();
    await viewer(() => window.fbxbakeViewer.setFrame(30));
    const pose = triples(deformExpected(sample.meshes[0], sample.frames, 30));
    const extent = Math.max(...pose.flat().map(Math.abs));
    const same = await viewer((text) => window.fbxbakeViewer.compareWithObj(text), objOf(pose));
    assert.ok(same.maxDistance <= 1e-6 * extent, JSON.stringify(same));
    assert.equal(same.frame, 30);
    assert.equal(same.shownVertices, pose.length);

    // Moved by a quarter of the least distance between two vertices, every vertex's nearest
    // is its own: each direction gives the length of the move.
    const distinct = [...new Map(pose.map((p) => [p.join(' '), p])).values()];
    let spacing = Infinity;
    for (let i = 0; i < distinct.length; ++i) {
      for (let j = i + 1; j < distinct.length; ++j) spacing = Math.min(spacing, Math.hypot(...distinct[i].map((c, a) => c - distinct[j][a])));
    }
    const shift = [0.6, -0.48, 0.64].map((c) => c * spacing * 0.25);
    const length = Math.hypot(...shift);
    const moved = await viewer((text) => window.fbxbakeViewer.compareWithObj(text, 'moved.obj'), objOf(pose.map((p) => p.map((c, a) => c + shift[a]))));
    for (const value of [moved.maxDistance, moved.meanDistance]) {
      assert.ok(Math.abs(value - length) <= 1e-6 * extent, `${value} for a move of ${length}`);
    }
    // The heat map and its numbers are shown.
    assert.equal(await page.$eval('#mode', (node) => node.value), 'distance');
    const panel = await page.$eval('#compare', (node) => ({ hidden: node.hidden, title: node.querySelector('h2').textContent, largest: node.querySelector('#compare-max').textContent }));
    assert.equal(panel.hidden, false);
    assert.match(panel.title, /^moved\.obj, frame 30/);
    assert.match(panel.largest, /^\d/);

    // The README's picture: the head of the OBJ moved forward, the more the higher.
    const top = Math.max(...pose.map((p) => p[1])), bottom = Math.min(...pose.map((p) => p[1]));
    const neck = bottom + 0.75 * (top - bottom);
    const nodding = pose.map(([x, y, z]) => [x, y, z + (y > neck ? ((y - neck) / (top - neck)) * 0.1 * (top - bottom) : 0)]);
    await viewer((text) => window.fbxbakeViewer.compareWithObj(text, 'head moved.obj'), objOf(nodding));
    mkdirSync(outputDir, { recursive: true });
    await page.screenshot({ path: path.join(outputDir, 'heatmap.png') });
    const heat = pictureContent(await stageShot(page));
    assert.ok(heat.drawn > 0.02 && heat.colours > 20, JSON.stringify(heat));

    // An OBJ that cannot be read is named with its line.
    const refused = await viewer(() => window.fbxbakeViewer.compareWithObj('v 0 0 0\nv 1 2\n', 'bad.obj').then(() => 'accepted', (error) => error.message));
    assert.match(refused, /^bad\.obj, line 2: a vertex is three numbers/);
    assert.ok((await shownMessages(page)).includes(refused));
  });

  it('compares a corpus conversion with the authoring tool\'s export of the frame: about 0', async (t) => {
    const frames = path.join(corpusDir, 'FRAMES.tsv');
    if (!existsSync(frames)) {
      t.skip(`the shared corpus is absent (${corpusDir})`);
      return;
    }
    // 3ds Max's skinned box, every mesh of it skinned, so that the files place it in the world.
    const rows = readFileSync(frames, 'utf8').trim().split('\n').slice(1).map((line) => line.split('\t'))
      .filter(([fbx, , , , frame]) => /^max_transformed_skin_(7500_binary|6100_ascii)\.fbx$/.test(fbx) && frame !== '-');
    assert.ok(rows.length >= 4, `${rows.length} frames`);
    for (const [fbx, obj, , seconds, frame] of rows) {
      const base = session.convert(path.join(corpusDir, 'fbx', fbx));
      assert.deepEqual((await pick(...['smo', 'amo', 'oaf'].map((kind) => `${base}.${kind}`))).messages, [], fbx);
      await viewer((k) => window.fbxbakeViewer.setFrame(k), Number(frame));
      const result = await viewer((text) => window.fbxbakeViewer.compareWithObj(text), readFileSync(path.join(corpusDir, 'frames', obj), 'utf8'));
      t.diagnostic(`${fbx} at ${seconds} s against ${obj}: largest ${result.maxDistance.toExponential(2)}, mean ${result.meanDistance.toExponential(2)}, size ${result.meshSize.toFixed(1)}`);
      // The OBJ has six decimals, and the authoring tool blends every influence where the files keep four.
      assert.ok(result.maxDistance <= 2e-3 * result.meshSize, `${fbx}, frame ${frame}: ${JSON.stringify(result)}`);
    }
  });

  it('draws as wireframe, and solid again', async () => {
    await openSample();
    await viewer(() => window.fbxbakeViewer.setFrame(30));
    const solid = await stageShot(page);
    await viewer(() => window.fbxbakeViewer.setWireframe(true));
    const wire = await stageShot(page);
    assert.equal(await page.$eval('#wireframe', (box) => box.checked), true);
    const [solidContent, wireContent] = [solid, wire].map(pictureContent);
    assert.ok(wireContent.drawn > 0.005 && wireContent.drawn < 0.7 * solidContent.drawn, `${wireContent.drawn} of ${solidContent.drawn}`);
    await page.keyboard.press('w');
    assert.equal(await page.$eval('#wireframe', (box) => box.checked), false);
    await viewer(() => window.fbxbakeViewer.setFrame(30));
    assert.ok((await stageShot(page)).equals(solid), 'solid again is the first picture');
  });

  it('lists the meshes with their counts, hides, shows and isolates them; comparisons take the visible ones', async () => {
    // The sample's mesh twice, the second beside the first.
    const [mesh] = sample.meshes;
    const positions = mesh.vertices.map((v) => v.position);
    const width = Math.max(...positions.map((p) => p[0])) - Math.min(...positions.map((p) => p[0]));
    const { indices } = mesh;
    const second = positions.map(([x, y, z]) => [x + 2 * width, y, z]);
    writeFileSync(path.join(workDir, 'pair.smo'), staticMeshText([{ positions, indices }, { positions: second, indices: indices.slice(0, 30) }]));
    assert.deepEqual((await pick(path.join(workDir, 'pair.smo'))).messages, []);
    const rows = await page.$$eval('#mesh-list li', (items) => items.map((item) => [item.querySelector('.mesh-name').firstChild.textContent, item.querySelector('.mesh-counts').textContent]));
    assert.deepEqual(rows, [['mesh 0', `${positions.length} vertices · ${mesh.triangles} triangles`], ['mesh 1', `${positions.length} vertices · 10 triangles`]]);

    await page.keyboard.press('g'); // the grid and axes off: only the meshes are drawn
    const both = pictureContent(await stageShot(page));
    await viewer(() => window.fbxbakeViewer.setMeshVisible(1, false));
    const first = pictureContent(await stageShot(page));
    assert.ok(first.drawn > 0.01 && first.drawn < both.drawn, `${first.drawn} of ${both.drawn}`);
    assert.equal(await page.$eval('#show-all', (button) => button.hidden), false);
    await viewer(() => window.fbxbakeViewer.setMeshVisible(0, false));
    assert.equal(pictureContent(await stageShot(page)).drawn, 0);

    // "only" on the second row shows it alone; "show all" brings both back.
    await page.click('#mesh-list li:nth-child(2) button');
    assert.deepEqual(await page.$$eval('#mesh-list input', (boxes) => boxes.map((box) => box.checked)), [false, true]);
    await page.click('#show-all');
    assert.deepEqual(await page.$$eval('#mesh-list input', (boxes) => boxes.map((box) => box.checked)), [true, true]);
    await viewer(() => window.fbxbakeViewer.setFrame(0));
    assert.equal(pictureContent(await stageShot(page)).drawn, both.drawn);

    // An OBJ of the first mesh alone: far from the second while it is shown, the same once hidden.
    const withBoth = await viewer((text) => window.fbxbakeViewer.compareWithObj(text), objOf(positions));
    assert.ok(withBoth.maxDistance > width, JSON.stringify(withBoth));
    await viewer(() => window.fbxbakeViewer.setMeshVisible(1, false));
    const alone = await viewer((text) => window.fbxbakeViewer.compareWithObj(text), objOf(positions));
    assert.ok(alone.maxDistance < 1e-3 * width, JSON.stringify(alone));
    assert.equal(alone.shownVertices, positions.length);
    await assert.rejects(viewer(() => window.fbxbakeViewer.setMeshVisible(2, true)), /no mesh 2 is shown/);
  });

  it('keeps every mesh in view at every frame', async () => {
    await openSample();
    await page.keyboard.press('g');
    for (const frame of [0, 17, 30, 45, 60, sample.frames.frameCount - 1]) {
      await viewer((k) => window.fbxbakeViewer.setFrame(k), frame);
      const picture = pictureContent(await stageShot(page));
      assert.ok(picture.drawn > 0.02, `frame ${frame}: drawn`);
      assert.equal(picture.border, false, `frame ${frame}: the mesh touches the edge of the view`);
    }
  });

  it('plays only what moves, at the speed and loop chosen, with the time in seconds', async () => {
    const playing = () => page.$eval('#play', (button) => button.textContent === 'Pause');
    await openSample('');
    assert.equal(await playing(), true, 'an animation plays by itself');

    // The sample's first frame over and over: nothing moves, nothing plays.
    const oaf = readFileSync(path.join(workDir, 'character.oaf'), 'latin1').split('\r\n');
    const frame0 = oaf.slice(2, 2 + sample.frames.perFrame);
    writeFileSync(path.join(workDir, 'still.oaf'), ['10', oaf[1], ...Array(10).fill(frame0).flat(), ''].join('\r\n'));
    writeFileSync(path.join(workDir, 'still.amo'), readFileSync(path.join(workDir, 'character.amo')));
    assert.deepEqual((await open('amo=still.amo&oaf=still.oaf')).messages, []);
    assert.equal(await playing(), false, 'frames in which nothing moves are not played');
    assert.equal((await counts(page)).frames, '10');

    await openSample();
    await viewer(() => window.fbxbakeViewer.setFrame(30));
    assert.match(await page.$eval('#frame', (node) => node.textContent), /^frame 30 \/ 89 · 0\.500 s$/);

    // Without a loop, playing stops at the last frame.
    await page.keyboard.press('l');
    assert.equal(await page.$eval('#loop', (box) => box.checked), false);
    await page.keyboard.press('End');
    for (let i = 0; i < 5; ++i) await page.keyboard.press('ArrowLeft');
    await page.keyboard.press(' ');
    await waitFor(async () => !(await playing()), 'the end of the animation');
    assert.match(await page.$eval('#frame', (node) => node.textContent), /^frame 89 \/ 89 /);

    // At a tenth of the speed, six frames a second.
    await page.select('#speed', '0.1');
    await page.evaluate(() => document.activeElement?.blur());
    await page.keyboard.press('Home');
    const started = Date.now();
    await page.keyboard.press(' ');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    await page.keyboard.press(' ');
    const seconds = (Date.now() - started) / 1000;
    const reached = Number((await page.$eval('#frame', (node) => node.textContent)).match(/^frame (\d+)/)[1]);
    assert.ok(reached >= 1 && reached <= Math.ceil(seconds * 6) + 1, `frame ${reached} after ${seconds} s`);
  });

  it('plays each take of a set, at the rate given to each, and refuses a take that does not fit', async () => {
    // From the sample: its frames as one take, the first 45 of them backwards as another, and
    // frames of one matrix, too few for the .amo's bones.
    const oaf = readFileSync(path.join(workDir, 'character.oaf'), 'latin1').split('\r\n');
    const perFrame = sample.frames.perFrame, last = sample.frames.frameCount - 1;
    const frameLines = (k) => oaf.slice(2 + k * perFrame, 2 + (k + 1) * perFrame);
    const backwards = Array.from({ length: 45 }, (_, k) => frameLines(last - k)).flat();
    const files = {
      'set.amo': readFileSync(path.join(workDir, 'character.amo'), 'latin1'),
      'set@Walk.oaf': oaf.join('\r\n'),
      'set@Walk~2.oaf': ['45', oaf[1], ...backwards, ''].join('\r\n'),
      'set@Bad.oaf': ['2', '1', oaf[2], oaf[2], ''].join('\r\n'),
    };
    for (const [name, text] of Object.entries(files)) writeFileSync(path.join(workDir, name), text, 'latin1');
    const result = await pick(...Object.keys(files).map((name) => path.join(workDir, name)));
    assert.deepEqual(result.messages, ["set@Bad.oaf, line 3: a frame holds 1 matrix, but the meshes' bone indices need at least 5 (5)"]);
    const options = await page.$$eval('#take option', (items) => items.map((o) => ({ text: o.textContent, disabled: o.disabled, value: o.value })));
    assert.deepEqual(options.map(({ text, disabled }) => [text, disabled]), [['Bad (refused)', true], ['Walk', false], ['Walk~2', false]]);
    assert.equal(await page.$eval('#take', (select) => select.selectedOptions[0].textContent), 'Walk', 'the first take that fits is shown');

    const frameShown = () => page.$eval('#frame', (node) => node.textContent);
    const deformedAt = (frame) => deformExpected(sample.meshes[0], sample.frames, frame);
    const shownPositions = () => viewer(() => Array.from(window.fbxbakeViewer.deformedPositions(0)));
    const extent = Math.max(...sample.meshes[0].vertices.flatMap((v) => v.position.map(Math.abs)));
    const choose = async (label) => {
      await page.select('#take', options.find((o) => o.text === label).value);
      return viewer(() => window.fbxbakeViewer.setFrame(Number(document.querySelector('#slider').value)));
    };
    const setRate = async (rate) => {
      await page.$eval('#rate', (field, value) => { field.value = value; field.dispatchEvent(new Event('change')); }, rate);
    };

    await viewer(() => window.fbxbakeViewer.setFrame(60));
    await setRate('30');
    assert.equal(await frameShown(), 'frame 60 / 89 · 2.000 s');
    assert.ok(largestDifference(await shownPositions(), deformedAt(60)) <= 1e-5 * extent);

    // Another take keeps the meshes and the frame where it has it; its rate is its own.
    assert.equal(await choose('Walk~2'), 44);
    assert.equal(await frameShown(), 'frame 44 / 44 · 0.733 s');
    assert.equal((await counts(page)).frames, '45');
    await viewer(() => window.fbxbakeViewer.setFrame(10));
    assert.ok(largestDifference(await shownPositions(), deformedAt(last - 10)) <= 1e-5 * extent, 'the second take is not shown');
    await setRate('1000');
    assert.equal(await frameShown(), 'frame 10 / 44 · 0.010 s');
    await setRate('0');
    assert.equal(await page.$eval('#rate', (field) => field.value), '1000');
    assert.ok((await shownMessages(page)).includes('0: the rate is a whole number of frames per second from 1 to 1000; keeping 1000'));

    assert.equal(await choose('Walk'), 10);
    assert.equal(await frameShown(), 'frame 10 / 89 · 0.333 s', 'the first take\'s rate is remembered');
    assert.ok(largestDifference(await shownPositions(), deformedAt(10)) <= 1e-5 * extent);
    assert.equal(await choose('Walk~2'), 10);
    assert.equal(await page.$eval('#rate', (field) => field.value), '1000');

    // One frame file alone offers no choice.
    await pick(path.join(workDir, 'set.amo'), path.join(workDir, 'set@Walk.oaf'));
    assert.equal(await page.$eval('#take-choice', (node) => node.hidden), true);
    assert.equal((await counts(page)).frames, String(sample.frames.frameCount));
    assert.deepEqual(session.pageErrors, []);
  });

  it('names the meshes, bones and take of a set by its manifest, moves its rigid meshes and compares mesh by mesh', async (t) => {
    const fbx = path.join(corpusDir, 'fbx', 'maya_axes_anim_7700_ascii.fbx');
    if (!existsSync(fbx)) return t.skip(`the shared corpus is absent (${corpusDir})`);
    if (!session.writesManifests) return t.skip('the converter writes no manifest (no --rigid)');
    const base = session.convert(fbx, ['--rigid', '--manifest']);
    const files = ['smo', 'amo', 'oaf', 'json'].map((extension) => `${base}.${extension}`);
    assert.deepEqual((await pick(...files)).messages, []);
    const names = await page.$$eval('#mesh-list .mesh-name', (items) => items.map((item) => item.firstChild.textContent));
    assert.deepEqual(names, ['X', 'Y', 'Z', 'ArrowZ', 'ArrowY', 'ArrowX']);
    const bones = await page.$$eval('#bone option', (items) => items.map((item) => item.textContent));
    assert.deepEqual(bones.slice(0, 3), ['X: X', 'Y: Y', 'Z: joint1']);
    assert.equal(await page.$eval('#take option', (option) => option.textContent), 'Take 001');

    // The arrows have no skin: their one bone, their node, moves them.
    const arrowAt = async (frame) => {
      await viewer((k) => window.fbxbakeViewer.setFrame(k), frame);
      return viewer(() => Array.from(window.fbxbakeViewer.deformedPositions(5)));
    };
    assert.ok(largestDifference(await arrowAt(0), await arrowAt(20)) > 0.5, 'ArrowX stands still');
    // Frame 20 against Maya's export of it, each mesh against the group of its name.
    const obj = readFileSync(path.join(corpusDir, 'frames', 'maya_axes_anim_8.obj'), 'utf8');
    const result = await viewer((text) => window.fbxbakeViewer.compareWithObj(text, 'maya_axes_anim_8.obj'), obj);
    assert.deepEqual(result.meshes.map((mesh) => [mesh.name, mesh.group]),
      [['X', 'X'], ['Y', 'Y'], ['Z', 'Z'], ['ArrowZ', 'ArrowZ'], ['ArrowY', 'ArrowZ ArrowY'], ['ArrowX', 'ArrowZ ArrowY ArrowX']]);
    assert.deepEqual(result.unmatchedGroups, []);
    // X and Y are shaped by a blend shape and a point cache, which are not baked.
    for (const mesh of result.meshes.slice(2)) assert.ok(mesh.maxDistance <= 2e-3 * mesh.meshSize, JSON.stringify(mesh));
    assert.equal((await page.$$('#compare-meshes tr')).length, 7);

    // Named in the query, as the other files are.
    const stem = encodeURIComponent(path.basename(base));
    assert.deepEqual((await open(`amo=${stem}.amo&oaf=${stem}.oaf&manifest=${stem}.json`)).messages, []);
    assert.equal(await page.$eval('#mesh-list .mesh-name', (item) => item.firstChild.textContent), 'X');

    // A manifest of other files, or that does not read, is said and the files are shown without it.
    writeFileSync(path.join(workDir, 'other.json'), readFileSync(`${base}.json`));
    const bad = path.join(workDir, `${path.basename(base)}.json`);
    const cases = [
      { files: [...files.slice(0, 3), path.join(workDir, 'other.json')], message: `other.json: not the manifest of ${path.basename(base)} (${path.basename(base)}.json); left out` },
      { write: '{"format": "fbxbake-manifest"', files, message: new RegExp(`^${path.basename(base)}\\.json: not a manifest, its JSON does not read`) },
      { write: readFileSync(`${base}.json`, 'utf8').replace('"vertices": 96', '"vertices": 97'), files, message: /mesh 0 has 97 vertices .* the manifest is set aside/ },
    ];
    for (const { write, files: picked, message } of cases) {
      if (write) writeFileSync(bad, write);
      const { messages } = await pick(...picked);
      assert.equal(messages.length, 1, JSON.stringify(messages));
      if (typeof message === 'string') assert.equal(messages[0], message);
      else assert.match(messages[0], message);
      assert.deepEqual(await page.$$eval('#mesh-list .mesh-name', (items) => items.map((item) => item.firstChild.textContent)),
        ['mesh 0', 'mesh 1', 'mesh 2', 'mesh 3', 'mesh 4', 'mesh 5']);
    }
    assert.deepEqual(session.pageErrors, []);
  });

  it('lists the mouse and keys on ?, and closes the list on Escape', async () => {
    await openSample();
    assert.equal(await page.$eval('#help', (node) => node.hidden), true);
    await page.keyboard.press('?');
    const help = await page.$eval('#help', (node) => ({ hidden: node.hidden, text: node.textContent }));
    assert.equal(help.hidden, false);
    for (const word of ['orbit', 'pan', 'zoom', 'play or pause', 'wireframe', 'grid and axes', 'loop', 'compare']) {
      assert.ok(help.text.includes(word), word);
    }
    await page.keyboard.press('Escape');
    assert.equal(await page.$eval('#help', (node) => node.hidden), true);
  });

  it('saves the mesh list of a scene of six meshes for the README', async (t) => {
    const fbx = path.join(corpusDir, 'fbx', 'maya_axes_anim_7700_ascii.fbx');
    if (!existsSync(fbx)) {
      t.skip(`the shared corpus is absent (${corpusDir})`);
      return;
    }
    const base = session.convert(fbx);
    assert.deepEqual((await pick(...['smo', 'amo', 'oaf'].map((kind) => `${base}.${kind}`))).messages, []);
    await page.click('#mesh-list li:nth-child(2) input'); // mesh 1 hidden
    await viewer(() => window.fbxbakeViewer.setFrame(20));
    assert.equal((await page.$$('#mesh-list li')).length, 6);
    await page.screenshot({ path: path.join(outputDir, 'meshes.png') });
    assert.deepEqual(session.pageErrors, []);
    assert.deepEqual(session.strayRequests, []);
  });
});
