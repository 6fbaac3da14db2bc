// How fast the viewer reads large files, against the least any reader must do (split the text on
// white space and convert every value), measured side by side in one run: the ratio is the figure
// to watch, the times depend on the machine.
import { parseFrameFile } from '../src/frame-file.js';
import { parseMeshFile } from '../src/mesh-file.js';

const rounds = Number(process.argv[2] ?? 5);

function frameText(frames, bones) {
  const lines = [String(frames), String(bones)];
  for (let f = 0; f < frames; ++f) {
    for (let b = 0; b < bones; ++b) {
      const t = (f * 0.01 + b).toPrecision(5).replace(/\.?0+$/, '');
      lines.push(`0.70711 -0.70711 0 0 0.70711 0.70711 0 0 0 0 1 0 ${t} 1.2346e+005 -1e-005 1`);
    }
  }
  return lines.map((l) => `${l}\r\n`).join('');
}

function meshText(vertices) {
  const lines = ['1', String(vertices)];
  for (let v = 0; v < vertices; ++v) {
    lines.push(`${(v * 0.001).toPrecision(5).replace(/\.?0+$/, '')} 0.5 -0.25`, '0 0.70711 0.70711', '0.125 0.875', '0.5 0.25 0.25 0', `${v % 200} 1 2 0 `);
  }
  const indices = Array.from({ length: vertices - (vertices % 3) }, (_, i) => i);
  lines.push(String(indices.length), indices.map((i) => `${i} `).join(''));
  return lines.map((l) => `${l}\r\n`).join('');
}

function baseline(text) {
  let sum = 0;
  for (const token of text.split(/\s+/)) sum += Number(token) || 0;
  return sum;
}

function median(read, text) {
  const times = [];
  for (let r = 0; r < rounds; ++r) {
    const start = process.hrtime.bigint();
    read(text);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return times.sort((a, b) => a - b)[Math.floor(times.length / 2)];
}

const cases = [
  ['.oaf, 3000 frames x 60 bones', frameText(3000, 60), (t) => parseFrameFile(t, 'bench.oaf')],
  ['.amo, 200000 vertices', meshText(200000), (t) => parseMeshFile(t, 'bench.amo', true)],
];
for (const [what, text, read] of cases) {
  const ours = median(read, text);
  const least = median(baseline, text);
  const mb = text.length / 1e6;
  console.log(`${what}: ${mb.toFixed(1)} MB, viewer ${ours.toFixed(0)} ms (${(mb / ours * 1000).toFixed(0)} MB/s), ` +
    `split-and-convert ${least.toFixed(0)} ms, ratio ${(ours / least).toFixed(2)}`);
}
