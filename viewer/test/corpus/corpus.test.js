// Every file of the shared corpus that the converter accepts gives outputs that the viewer reads
// without a message, value for value as the whole-text reader reads them (in 64 KiB chunks, as a
// browser streams a file, and in chunks of a few bytes), and whose frame matrices it can give to
// their meshes. Skips, saying so, without ../shared/corpus or the built converter.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, symlinkSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { buildModel } from '../../src/model.js';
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
