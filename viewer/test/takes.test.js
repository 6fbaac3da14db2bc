// Sets of frame files: which take each file is, the time line at a rate the files do not carry,
// and a take whose matrices do not fit the meshes.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { animationOf, buildMeshes } from '../src/model.js';
import { groupTakes } from '../src/take-set.js';
import { framesIn, frameText, parseRate, secondsOf } from '../src/timeline.js';
import { FRAME_LINES, SKINNED_LINES, crlf, readFiles } from './files.js';

test('frame files are grouped into the takes of one base, BASE.oaf first, then by take', () => {
  const cases = [
    { what: 'a lone BASE.oaf', names: ['a.oaf'], base: 'a', takes: [['a.oaf', 'a.oaf']] },
    { what: 'a lone take', names: ['a@Walk.oaf'], meshBase: 'a', base: 'a', takes: [['a@Walk.oaf', 'Walk']] },
    { what: 'a lone take, no mesh file: its whole name', names: ['a@Walk.oaf'], base: 'a@Walk', takes: [['a@Walk.oaf', 'a@Walk.oaf']] },
    {
      what: 'BASE.oaf beside takes, a duplicate made distinct', names: ['a@x~2.oaf', 'a@x.oaf', 'a.oaf', 'a@Walk.oaf'],
      base: 'a', takes: [['a.oaf', 'a.oaf'], ['a@Walk.oaf', 'Walk'], ['a@x.oaf', 'x'], ['a@x~2.oaf', 'x~2']],
    },
    { what: 'numbers by value', names: ['a@Take 10.oaf', 'a@Take 2.oaf'], base: 'a', takes: [['a@Take 2.oaf', 'Take 2'], ['a@Take 10.oaf', 'Take 10']] },
    { what: 'a base holding @, told by the takes', names: ['me@home@Walk.oaf', 'me@home@Run.oaf'], base: 'me@home', takes: [['me@home@Run.oaf', 'Run'], ['me@home@Walk.oaf', 'Walk']] },
    { what: 'a base holding @, told by the .amo', names: ['me@home.oaf', 'me@home@Run.oaf'], meshBase: 'me@home', base: 'me@home', takes: [['me@home.oaf', 'me@home.oaf'], ['me@home@Run.oaf', 'Run']] },
    { what: 'a take holding @, told by the .amo', names: ['a@x@1.oaf', 'a@x@2.oaf'], meshBase: 'a', base: 'a', takes: [['a@x@1.oaf', 'x@1'], ['a@x@2.oaf', 'x@2']] },
    { what: 'an .amo of another name leaves the takes their own base', names: ['b@Run.oaf', 'b@Walk.oaf'], meshBase: 'a', base: 'b', takes: [['b@Run.oaf', 'Run'], ['b@Walk.oaf', 'Walk']] },
    { what: 'the extension in capitals', names: ['a@Walk.OAF', 'a.Oaf'], base: 'a', takes: [['a.Oaf', 'a.Oaf'], ['a@Walk.OAF', 'Walk']] },
    { what: 'a leading @ is not a base', names: ['@x.oaf'], base: '@x', takes: [['@x.oaf', '@x.oaf']] },
    {
      what: 'files of another base are left out', names: ['a@Walk.oaf', 'b@Run.oaf', 'a@Run.oaf'],
      base: 'a', takes: [['a@Run.oaf', 'Run'], ['a@Walk.oaf', 'Walk']], leftOut: ['b@Run.oaf'],
    },
    { what: 'two plain files of other names', names: ['a.oaf', 'b.oaf'], base: 'a', takes: [['a.oaf', 'a.oaf']], leftOut: ['b.oaf'] },
  ];
  for (const { what, names, meshBase = null, base, takes, leftOut = [] } of cases) {
    const set = groupTakes(names, meshBase);
    assert.equal(set.base, base, what);
    assert.deepEqual(set.takes.map((take) => [take.name, take.label]), takes, what);
    assert.deepEqual(set.leftOut, leftOut, what);
  }
});

test('the time line counts frames at the rate given', () => {
  const rates = [
    ['60', 60], ['1', 1], ['1000', 1000], [' 30 ', 30],
    ['0', null], ['1001', null], ['29.97', null], ['-5', null], ['', null], ['6e1', null], ['abc', null], ['0x3c', null],
  ];
  for (const [text, rate] of rates) assert.equal(parseRate(text), rate, JSON.stringify(text));

  const times = [
    { frame: 30, rate: 60, seconds: 0.5, text: 'frame 30 / 89 · 0.500 s' },
    { frame: 30, rate: 30, seconds: 1, text: 'frame 30 / 89 · 1.000 s' },
    { frame: 89, rate: 24, seconds: 89 / 24, text: 'frame 89 / 89 · 3.708 s' },
    { frame: 1, rate: 1000, seconds: 0.001, text: 'frame 1 / 89 · 0.001 s' },
    { frame: 0, rate: 1, seconds: 0, text: 'frame 0 / 89 · 0.000 s' },
  ];
  for (const { frame, rate, seconds, text } of times) {
    assert.equal(secondsOf(frame, rate), seconds, `${frame} at ${rate}`);
    assert.equal(frameText(frame, 90, rate), text);
  }
  assert.equal(frameText(0, 0, 60), 'frame –');

  // Played: the frames whole seconds and their parts hold at the rate and speed.
  const played = [
    { ms: 1000, rate: 60, speed: 1, frames: 60 }, { ms: 1000, rate: 60, speed: 0.1, frames: 6 },
    { ms: 1000, rate: 30, speed: 2, frames: 60 }, { ms: 999, rate: 1, speed: 1, frames: 0 },
    { ms: 500, rate: 24, speed: 0.25, frames: 3 }, { ms: 16, rate: 1000, speed: 1, frames: 16 },
    { ms: -5, rate: 60, speed: 1, frames: 0 },
  ];
  for (const { ms, rate, speed, frames } of played) assert.equal(framesIn(ms, rate, speed), frames, `${ms} ms at ${rate} fps, ${speed}x`);
});

test('a take whose matrices do not fit the meshes is refused, naming its file; the others still animate', () => {
  const { amo } = readFiles({ amo: { name: 'a.amo', text: crlf(SKINNED_LINES) } });
  const take = (name, lines) => readFiles({ oaf: { name, text: crlf(lines) } }).oaf;
  const fits = take('a@Walk.oaf', FRAME_LINES);
  const cut = take('a@Run.oaf', ['1', '1', FRAME_LINES[2]]);
  const damaged = take('a@Idle.oaf', FRAME_LINES.slice(0, 7));
  const meshes = buildMeshes({ amo });
  const cases = [
    { take: fits, fits: true, animates: true, messages: [] },
    { take: cut, fits: false, animates: false, messages: ["a@Run.oaf, line 3: a frame holds 1 matrix, but the meshes' bone indices need at least 3 (3)"] },
    { take: damaged, fits: false, animates: false, messages: ['a@Idle.oaf, line 1: 5 matrix lines do not divide into 2 frames'] },
    { take: undefined, fits: true, animates: false, messages: [] },
  ];
  for (const { take, ...expected } of cases) {
    const animation = animationOf(meshes, take);
    assert.deepEqual({ fits: animation.fits, animates: animation.animates, messages: animation.messages }, expected, take?.name ?? 'no take');
    // Refused or not, every mesh has its span, so that it is drawn.
    assert.equal(animation.spans.length, 1);
  }
});
