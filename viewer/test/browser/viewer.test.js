// The built page in Chromium on the converted sample: the deformation it reports against one
// computed here from the files, the picture, loading from disk, and damaged files.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import {
  counts as countsOf, deformExpected, largestDifference, outputDir, pagePath, pictureContent, readFrames,
  readSkinnedMeshes, shownMessages, stageShot as stageShotOf, startSession,
} from './harness.js';

describe('the viewer page in Chromium', () => {
  let session, workDir, origin, page;

  before(async () => {
    session = await startSession();
    ({ workDir, origin, page } = session);
  });

  after(async () => {
    await session?.close();
  });

  const counts = () => countsOf(page);
  const messages = () => shownMessages(page);
  const stageShot = () => stageShotOf(page);
  const launchChromium = (profile, args) => session.launch(profile, args);

  async function openQuery() {
    const q = ['smo', 'amo', 'oaf'].map((kind) => `${kind}=character.${kind}`).join('&');
    await page.goto(`${origin}/fbxbake-viewer.html?${q}&frame=0`);
    return page.evaluate(() => window.fbxbakeViewer.ready);
  }

  it('reports, and its shader computes, the deformation computed from the files', async (t) => {
    const result = await openQuery();
    assert.deepEqual(result.messages, []);
    const meshes = readSkinnedMeshes(path.join(workDir, 'character.amo'));
    const frames = readFrames(path.join(workDir, 'character.oaf'));
    assert.equal(meshes.length, 1, 'the sample has one mesh');
    assert.deepEqual(await counts(), {
      meshes: '1', vertices: String(meshes[0].vertices.length), triangles: String(meshes[0].triangles),
      bones: String(frames.perFrame), frames: String(frames.frameCount),
    });

    const extent = Math.max(...meshes[0].vertices.flatMap((v) => v.position.map(Math.abs)));
    let worst = 0, worstGpu = 0;
    let largestMotion = 0;
    const atFrameZero = deformExpected(meshes[0], frames, 0);
    for (const frame of [0, 1, 17, 45, frames.frameCount - 1]) {
      assert.equal(await page.evaluate((k) => window.fbxbakeViewer.setFrame(k), frame), frame);
      const [shown, fromGpu] = await page.evaluate(() => [window.fbxbakeViewer.deformedPositions(0), window.fbxbakeViewer.gpuDeformedPositions(0)].map((p) => Array.from(p)));
      const expected = deformExpected(meshes[0], frames, frame);
      worst = Math.max(worst, largestDifference(shown, expected));
      worstGpu = Math.max(worstGpu, largestDifference(fromGpu, expected));
      largestMotion = Math.max(largestMotion, largestDifference(expected, atFrameZero));
    }
    t.diagnostic(`largest deviation from the files' deformation: ${worst.toExponential(2)} in the page, ` +
      `${worstGpu.toExponential(2)} on the GPU (mesh extent ${extent})`);
    assert.ok(worst <= 1e-5 * extent, `deviation ${worst}`);
    assert.ok(worstGpu <= 1e-5 * extent, `deviation on the GPU ${worstGpu}`);
    // Otherwise matching positions would say little about the matrices.
    assert.ok(largestMotion > 0.1 * extent, `the sample barely moves: ${largestMotion}`);
  });

  it('draws the character in each colouring, each picture its own', async () => {
    await openQuery();
    await page.evaluate(() => window.fbxbakeViewer.setFrame(30));
    mkdirSync(outputDir, { recursive: true });
    await page.screenshot({ path: path.join(outputDir, 'viewer.png') });
    const pictures = new Map();
    for (const mode of ['normals', 'checker', 'influence']) {
      await page.select('#mode', mode);
      if (mode === 'influence') await page.select('#bone', '0 1');
      await page.evaluate(() => window.fbxbakeViewer.setFrame(30));
      const shot = await stageShot();
      writeFileSync(path.join(outputDir, `character-${mode}.png`), shot);
      const { drawn, colours } = pictureContent(shot);
      assert.ok(drawn > 0.02, `${mode}: only ${(drawn * 100).toFixed(2)}% of the picture is drawn`);
      assert.ok(colours > 20, `${mode}: only ${colours} colours`);
      pictures.set(mode, shot.toString('base64'));
    }
    assert.equal(new Set(pictures.values()).size, 3, 'two colourings gave the same picture');
  });

  it('opens from disk, takes picked and dropped files, and asks the network for nothing', async () => {
    await page.goto(pathToFileURL(pagePath).href);
    await (await page.$('#picker')).uploadFile(path.join(workDir, 'character.smo'));
    let result = await page.evaluate(() => window.fbxbakeViewer.ready);
    assert.deepEqual(result.messages, []);
    assert.equal((await counts()).frames, '–', 'a .smo alone has no frames');
    assert.ok(pictureContent(await stageShot()).drawn > 0.02, 'the .smo is not drawn');

    // Dropped next, the .amo and .oaf join the .smo of the same name.
    const dropped = ['amo', 'oaf'].map((kind) => ({ name: `character.${kind}`, text: readFileSync(path.join(workDir, `character.${kind}`), 'latin1') }));
    await page.evaluate((files) => {
      const transfer = new DataTransfer();
      for (const { name, text } of files) transfer.items.add(new File([text], name));
      document.querySelector('main').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, dropped);
    result = await page.evaluate(() => window.fbxbakeViewer.ready);
    assert.deepEqual(result.messages, []);
    assert.equal((await counts()).frames, String(readFrames(path.join(workDir, 'character.oaf')).frameCount));
    assert.equal(await page.$eval('#names', (node) => node.textContent), 'character.smo  ·  character.amo  ·  character.oaf');
    assert.deepEqual(session.strayRequests, []);
  });

  it('names the file and the line of a damaged file, and still shows what it can', async () => {
    const original = readFileSync(path.join(workDir, 'character.amo'), 'latin1').split('\r\n');
    const damaged = [...original];
    damaged[6] = damaged[6].trimEnd(); // a bone-index line loses its trailing space
    const all = ['character.smo', 'character.amo', 'character.oaf'];
    const cases = [
      {
        what: 'damaged .amo', pick: all, replace: { 'character.amo': damaged.join('\r\n') }, drawn: true,
        message: /^character\.amo, line 7: mesh 0, vertex 0: the bone indices: the line should end with a space$/,
      },
      {
        what: 'cut .oaf', pick: all, drawn: true,
        replace: { 'character.oaf': readFileSync(path.join(workDir, 'character.oaf'), 'latin1').slice(0, 5000) },
        message: /^character\.oaf, line \d+: the last line has no line end/,
      },
      { what: 'not an output file', pick: ['character.fbx'], replace: {}, drawn: false, message: /^character\.fbx: not a \.smo, \.amo, \.oaf, \.json or \.obj file/ },
      { what: 'a query naming a missing file', query: 'smo=character.smo&amo=gone.amo', drawn: true, message: /^gone\.amo: could not be loaded from gone\.amo \(HTTP 404\)$/ },
    ];
    for (const { what, pick = [], replace = {}, query, message, drawn } of cases) {
      await page.goto(query ? `${origin}/fbxbake-viewer.html?${query}` : pathToFileURL(pagePath).href);
      const damagedDir = mkdtempSync(path.join(workDir, 'damaged-'));
      const paths = pick.map((name) => {
        const target = path.join(damagedDir, name);
        if (name in replace) writeFileSync(target, replace[name], 'latin1');
        else copyFileSync(path.join(workDir, name), target);
        return target;
      });
      if (paths.length) await (await page.$('#picker')).uploadFile(...paths);
      const result = await page.evaluate(() => window.fbxbakeViewer.ready);
      const shown = await messages();
      assert.ok(shown.some((line) => message.test(line)), `${what}: ${JSON.stringify(shown)}`);
      assert.deepEqual(result.messages, shown, what);
      assert.equal(pictureContent(await stageShot()).drawn > 0.02, drawn, `${what}: drawn`);
    }
    assert.deepEqual(session.pageErrors, []);
  });

  it('without WebGL says so, and still checks the files', async () => {
    const bare = await launchChromium('profile-without-webgl', ['--disable-3d-apis']);
    try {
      const barePage = await bare.newPage();
      await barePage.goto(`${origin}/fbxbake-viewer.html?amo=character.amo&oaf=gone.oaf`);
      const result = await barePage.evaluate(() => window.fbxbakeViewer.ready);
      assert.equal(result.messages.length, 2, JSON.stringify(result.messages));
      assert.match(result.messages[0], /^Cannot draw in this browser: .*The files can still be checked/);
      assert.match(result.messages[1], /^gone\.oaf: could not be loaded/);
      assert.deepEqual(await barePage.$$eval('#messages li', (items) => items.map((item) => item.textContent)), result.messages);
      const [mesh] = readSkinnedMeshes(path.join(workDir, 'character.amo'));
      assert.equal(await barePage.$eval('#count-vertices', (cell) => cell.textContent), String(mesh.vertices.length));
    } finally {
      await bare.close();
    }
  });
});
