// The built page in Chromium on the converted sample: the deformation it reports against one
// computed here from the files, the picture, loading from disk, and damaged files.
// Needs the converter built (../build/src/driver/fbxbake, or FBXBAKE=path), Chromium
// (/usr/bin/chromium, or CHROMIUM=path) and `npm run build`.

import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { PNG } from 'pngjs';

const viewerDir = fileURLToPath(new URL('../..', import.meta.url));
const projectDir = path.resolve(viewerDir, '..');
const pagePath = path.join(viewerDir, 'dist', 'fbxbake-viewer.html');
const converter = process.env.FBXBAKE ?? path.join(projectDir, 'build', 'src', 'driver', 'fbxbake');
const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';
const outputDir = path.join(viewerDir, 'test-output');
const BACKGROUND = [0x1d, 0x20, 0x26];

// --- the files, read here without the viewer's code: split on CR LF and spaces, nothing checked.

function rows(file) {
  return readFileSync(file, 'latin1').split('\r\n').map((line) => line.trim().split(' ').filter(Boolean).map(Number));
}

function readSkinnedMeshes(file) {
  const lines = rows(file);
  let at = 0;
  const meshes = [];
  for (let m = lines[at++][0]; m > 0; --m) {
    const vertices = [];
    for (let v = lines[at++][0]; v > 0; --v) {
      vertices.push({ position: lines[at], weights: lines[at + 3], bones: lines[at + 4] });
      at += 5;
    }
    const indexCount = lines[at++][0];
    at++;
    meshes.push({ vertices, triangles: indexCount / 3 });
  }
  return meshes;
}

function readFrames(file) {
  const lines = rows(file);
  const frameCount = lines[0][0];
  const matrices = lines.slice(2).filter((row) => row.length === 16);
  return { frameCount, perFrame: frameCount > 0 ? matrices.length / frameCount : 0, matrices };
}

// v' = sum_k weight_k * ((x, y, z, 1) x M[bone_k]), M as written: row r, column c at 4r + c.
function deformExpected(mesh, frames, frame) {
  const out = [];
  for (const { position: [x, y, z], weights, bones } of mesh.vertices) {
    const p = [0, 0, 0];
    weights.forEach((w, k) => {
      const M = frames.matrices[frame * frames.perFrame + bones[k]];
      for (let c = 0; c < 3; ++c) p[c] += w * (x * M[c] + y * M[4 + c] + z * M[8 + c] + M[12 + c]);
    });
    out.push(...p);
  }
  return out;
}

function largestDifference(a, b) {
  assert.equal(a.length, b.length);
  return a.reduce((worst, value, i) => Math.max(worst, Math.abs(value - b[i])), 0);
}

// --- the picture

/** Share of pixels that are not the background, and the number of distinct colours. */
function pictureContent(png) {
  const { data } = PNG.sync.read(png);
  let drawn = 0;
  const colours = new Set();
  for (let i = 0; i < data.length; i += 4) {
    const offBackground = Math.abs(data[i] - BACKGROUND[0]) + Math.abs(data[i + 1] - BACKGROUND[1]) + Math.abs(data[i + 2] - BACKGROUND[2]);
    if (offBackground > 24) {
      drawn++;
      colours.add((data[i] >> 3) << 10 | (data[i + 1] >> 3) << 5 | data[i + 2] >> 3);
    }
  }
  return { drawn: drawn / (data.length / 4), colours: colours.size };
}

// --- the run

describe('the viewer page in Chromium', () => {
  let workDir, server, origin, browser, page;
  const pageErrors = [];
  const strayRequests = [];

  before(async () => {
    for (const [what, file] of [['the page (npm run build)', pagePath], ['the converter', converter], ['Chromium', chromium]]) {
      assert.ok(existsSync(file), `${what} is missing: ${file}`);
    }
    workDir = mkdtempSync(path.join(os.tmpdir(), 'fbxbake-viewer-'));
    copyFileSync(path.join(projectDir, 'samples', 'character.fbx'), path.join(workDir, 'character.fbx'));
    execFileSync(converter, [path.join(workDir, 'character.fbx')], { stdio: ['ignore', 'ignore', 'pipe'] });

    server = http.createServer((request, response) => {
      const name = decodeURIComponent(new URL(request.url, 'http://x').pathname.slice(1));
      const file = name === 'fbxbake-viewer.html' ? pagePath : path.join(workDir, path.basename(name));
      if (!existsSync(file)) {
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'content-type': file.endsWith('.html') ? 'text/html' : 'text/plain' });
      response.end(readFileSync(file));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    origin = `http://127.0.0.1:${server.address().port}`;

    browser = await launchChromium('profile', ['--use-angle=swiftshader', '--enable-unsafe-swiftshader']);
    page = await browser.newPage();
    await page.setViewport({ width: 960, height: 640 });
    page.on('pageerror', (error) => pageErrors.push(error.message));
    // The page may ask for nothing but itself and the files it is given. Watched, not
    // intercepted: intercepting (through puppeteer) stalls now and then on requests made by workers.
    page.on('request', (request) => {
      const url = request.url();
      if (!url.startsWith(`${origin}/`) && !url.startsWith('file://') && !url.startsWith('blob:')) strayRequests.push(url);
    });
  });

  function launchChromium(profile, extraArguments) {
    return puppeteer.launch({
      executablePath: chromium,
      headless: true,
      args: [
        '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', `--user-data-dir=${path.join(workDir, profile)}`, ...extraArguments,
      ],
    });
  }

  after(async () => {
    await browser?.close();
    server?.close();
    if (workDir) rmSync(workDir, { recursive: true, force: true });
  });

  const counts = () => page.$$eval('#panel td', (cells) => Object.fromEntries(cells.map((c) => [c.id.replace('count-', ''), c.textContent])));
  const messages = () => page.$$eval('#messages li', (items) => items.map((item) => item.textContent));
  // The canvas alone: the panels drawn over it are hidden for the picture.
  async function stageShot() {
    const overlays = (visibility) => page.$$eval('#panel, #messages, #hint', (nodes, v) => nodes.forEach((n) => { n.style.visibility = v; }), visibility);
    await overlays('hidden');
    const shot = await page.screenshot({ clip: await (await page.$('#stage')).boundingBox() });
    await overlays('');
    return shot;
  }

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
    assert.deepEqual(strayRequests, []);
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
      { what: 'not an output file', pick: ['character.fbx'], replace: {}, drawn: false, message: /^character\.fbx: not a \.smo, \.amo, \.oaf or \.obj file/ },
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
    assert.deepEqual(pageErrors, []);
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
