// Every file of the shared corpus that the converter accepts gives outputs that the viewer reads
// without a message, and whose frame matrices it can give to their meshes. Skips, saying so,
// without ../shared/corpus or the built converter.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildModel } from '../../src/model.js';

const projectDir = fileURLToPath(new URL('../../..', import.meta.url));
const corpus = path.resolve(projectDir, '..', 'shared', 'corpus', 'fbx');
const converter = process.env.FBXBAKE ?? path.join(projectDir, 'build', 'src', 'driver', 'fbxbake');

const missing = [[corpus, 'the shared corpus'], [converter, 'the built converter']].find(([file]) => !existsSync(file));

test('the viewer reads every conversion of the corpus', { skip: missing && `${missing[1]} is absent (${missing[0]})` }, (t) => {
  const work = mkdtempSync(path.join(os.tmpdir(), 'fbxbake-viewer-corpus-'));
  t.after(() => rmSync(work, { recursive: true, force: true }));
  let converted = 0, animated = 0;
  const problems = [];
  for (const name of readdirSync(corpus).filter((n) => n.endsWith('.fbx')).sort()) {
    // A link keeps the corpus untouched: the outputs land beside the link.
    const input = path.join(work, name);
    symlinkSync(path.join(corpus, name), input);
    const run = spawnSync(converter, [input], { stdio: 'ignore', timeout: 120_000 });
    if (run.status !== 0 && run.status !== 2) continue; // refused by the converter
    const base = input.slice(0, -4);
    const sources = {};
    for (const kind of ['smo', 'amo', 'oaf']) {
      if (existsSync(`${base}.${kind}`)) sources[kind] = { name: `${name.slice(0, -4)}.${kind}`, text: readFileSync(`${base}.${kind}`, 'latin1') };
    }
    const model = buildModel(sources);
    problems.push(...model.messages);
    converted++;
    if (model.animates && model.frames.matricesPerFrame > 0) animated++;
  }
  t.diagnostic(`${converted} conversions read, ${animated} of them animated by matrices`);
  assert.deepEqual(problems, []);
  assert.ok(converted > 0, 'the converter accepted no file of the corpus');
});
