// What the browser tests share: the sample converted into a folder of its own, a server for the
// page and that folder (files under slow/ sent a little at a time, to watch a load), Chromium,
// the files read here without the viewer's code, and the pictures.
// Needs the converter built (../build/src/driver/fbxbake, or FBXBAKE=path), Chromium
// (/usr/bin/chromium, or CHROMIUM=path) and `npm run build`.

import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { PNG } from 'pngjs';

export const viewerDir = fileURLToPath(new URL('../..', import.meta.url));
export const projectDir = path.resolve(viewerDir, '..');
export const pagePath = path.join(viewerDir, 'dist', 'fbxbake-viewer.html');
export const outputDir = path.join(viewerDir, 'test-output');
export const corpusDir = path.resolve(projectDir, '..', 'shared', 'corpus');
const converter = process.env.FBXBAKE ?? path.join(projectDir, 'build', 'src', 'driver', 'fbxbake');
const chromium = process.env.CHROMIUM ?? '/usr/bin/chromium';
const BACKGROUND = [0x1d, 0x20, 0x26];
const SLOW_CHUNK = 64 * 1024;

/**
 * Converts the sample into a new folder, serves it with the page and opens Chromium on a page of
 * 960 x 640. Returns { workDir, origin, browser, page, pageErrors, strayRequests, convert(fbx,
 * options) (converts another file into the folder; returns the outputs' path without extension),
 * writesManifests (whether the converter takes --rigid and --manifest),
 * launch(profile, args) (another browser), close() }.
 */
export async function startSession() {
  for (const [what, file] of [['the page (npm run build)', pagePath], ['the converter', converter], ['Chromium', chromium]]) {
    assert.ok(existsSync(file), `${what} is missing: ${file}`);
  }
  const workDir = mkdtempSync(path.join(os.tmpdir(), 'fbxbake-viewer-'));
  const convert = (fbx, options = []) => {
    const copy = path.join(workDir, path.basename(fbx));
    copyFileSync(fbx, copy);
    execFileSync(converter, [...options, copy], { stdio: ['ignore', 'ignore', 'pipe'] });
    return copy.slice(0, -4);
  };
  convert(path.join(projectDir, 'samples', 'character.fbx'));

  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname.slice(1));
    const slow = name.startsWith('slow/');
    const file = name === 'fbxbake-viewer.html' ? pagePath : path.join(workDir, path.basename(name));
    if (!existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    const body = readFileSync(file);
    response.writeHead(200, { 'content-type': file.endsWith('.html') ? 'text/html' : 'text/plain', 'content-length': body.length });
    if (!slow) {
      response.end(body);
      return;
    }
    let at = 0;
    const send = () => {
      if (response.destroyed) return;
      if (at >= body.length) {
        response.end();
        return;
      }
      response.write(body.subarray(at, at + SLOW_CHUNK));
      at += SLOW_CHUNK;
      setTimeout(send, 100);
    };
    send();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const origin = `http://127.0.0.1:${server.address().port}`;

  const launch = (profile, extraArguments) => puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', `--user-data-dir=${path.join(workDir, profile)}`, ...extraArguments,
    ],
  });
  const browser = await launch('profile', ['--use-angle=swiftshader', '--enable-unsafe-swiftshader']);
  const page = await browser.newPage();
  await page.setViewport({ width: 960, height: 640 });
  const pageErrors = [];
  const strayRequests = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
  // The page may ask for nothing but itself and the files it is given. Watched, not
  // intercepted: intercepting (through puppeteer) stalls now and then on requests made by workers.
  page.on('request', (request) => {
    const url = request.url();
    if (!url.startsWith(`${origin}/`) && !url.startsWith('file://') && !url.startsWith('blob:')) strayRequests.push(url);
  });
  return {
    workDir, origin, browser, page, pageErrors, strayRequests, convert, launch,
    writesManifests: /--rigid/.test(spawnSync(converter, ['--help'], { encoding: 'utf8' }).stdout ?? ''),
    async close() {
      await browser.close();
      server.close();
      server.closeAllConnections();
      rmSync(workDir, { recursive: true, force: true });
    },
  };
}

// --- the files, read here without the viewer's code: split on CR LF and spaces, nothing checked.

function rows(file) {
  return readFileSync(file, 'latin1').split('\r\n').map((line) => line.trim().split(' ').filter(Boolean).map(Number));
}

/** The meshes of a .amo: per mesh { vertices: [{ position, weights, bones }], triangles, indices }. */
export function readSkinnedMeshes(file) {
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
    const indices = lines[at++];
    meshes.push({ vertices, triangles: indexCount / 3, indices });
  }
  return meshes;
}

/** A .oaf: { frameCount, perFrame, matrices (each sixteen numbers) }. */
export function readFrames(file) {
  const lines = rows(file);
  const frameCount = lines[0][0];
  const matrices = lines.slice(2).filter((row) => row.length === 16);
  return { frameCount, perFrame: frameCount > 0 ? matrices.length / frameCount : 0, matrices };
}

/** A mesh's vertices at `frame`: v' = sum_k weight_k * ((x, y, z, 1) x M[bone_k]), M row by row. */
export function deformExpected(mesh, frames, frame, firstBone = 0) {
  const out = [];
  for (const { position: [x, y, z], weights, bones } of mesh.vertices) {
    const p = [0, 0, 0];
    weights.forEach((w, k) => {
      const M = frames.matrices[frame * frames.perFrame + firstBone + bones[k]];
      for (let c = 0; c < 3; ++c) p[c] += w * (x * M[c] + y * M[4 + c] + z * M[8 + c] + M[12 + c]);
    });
    out.push(...p);
  }
  return out;
}

export function largestDifference(a, b) {
  assert.equal(a.length, b.length);
  return a.reduce((worst, value, i) => Math.max(worst, Math.abs(value - b[i])), 0);
}

// --- the page

export const counts = (page) => page.$$eval('#panel table td', (cells) => Object.fromEntries(cells.map((c) => [c.id.replace('count-', ''), c.textContent])));
export const shownMessages = (page) => page.$$eval('#messages li', (items) => items.map((item) => item.textContent));

/** The canvas alone: what is drawn over it is hidden for the picture. */
export async function stageShot(page) {
  const overlays = (visibility) => page.$$eval('#panel, #messages, #hint, #compare, #progress', (nodes, v) => nodes.forEach((n) => { n.style.visibility = v; }), visibility);
  await overlays('hidden');
  const shot = await page.screenshot({ clip: await (await page.$('#stage')).boundingBox() });
  await overlays('');
  return shot;
}

/** Share of pixels that are not the background, the number of distinct colours, and whether the border is background only. */
export function pictureContent(png) {
  const { data, width, height } = PNG.sync.read(png);
  let drawn = 0;
  let border = false;
  const colours = new Set();
  for (let i = 0; i < data.length; i += 4) {
    const offBackground = Math.abs(data[i] - BACKGROUND[0]) + Math.abs(data[i + 1] - BACKGROUND[1]) + Math.abs(data[i + 2] - BACKGROUND[2]);
    if (offBackground > 24) {
      drawn++;
      colours.add((data[i] >> 3) << 10 | (data[i + 1] >> 3) << 5 | data[i + 2] >> 3);
      const x = (i / 4) % width, y = Math.floor(i / 4 / width);
      if (x === 0 || y === 0 || x === width - 1 || y === height - 1) border = true;
    }
  }
  return { drawn: drawn / (data.length / 4), colours: colours.size, border };
}
