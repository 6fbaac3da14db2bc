// Small files in fbxbake's formats for the tests.

/** The text of a file made of `lines`, each ended in CR LF. */
export function crlf(lines) {
  return lines.map((line) => `${line}\r\n`).join('');
}

// One mesh of three vertices; in the .amo each vertex has five lines.
export const SKINNED_LINES = [
  '1',
  '3',
  '0 0 0', '0 0 1', '0 1', '1 0 0 0', '0 0 0 0 ',
  '1.5 0 0', '0 0 1', '1 1', '0.7 0.3 0 0', '0 1 0 0 ',
  '0.33333 1.2346e+005 -1e-005', '0 0 1', '0 0.5', '0.5 0.25 0.25 0', '1 0 2 0 ',
  '3',
  '0 1 2 ',
];

/** The .smo lines of the same mesh: the .amo without weights and bone indices. */
export const STATIC_LINES = SKINNED_LINES.filter((_, i) => i < 2 || i > 16 || (i - 2) % 5 < 3);

/** `lines` with line `number` (counted from 1) replaced by `text`, or removed when undefined. */
export function withLine(lines, number, text) {
  const copy = [...lines];
  if (text === undefined) copy.splice(number - 1, 1);
  else copy[number - 1] = text;
  return copy;
}

// Two frames of three matrices each.
export const FRAME_LINES = [
  '2',
  '1',
  '1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1',
  '1 0 0 0 0 1 0 0 0 0 1 0 0 2.5 0 1',
  '1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1',
  '6.1232e-017 1 0 0 -1 6.1232e-017 0 0 0 0 1 0 0 0 0 1',
  '1 0 0 0 0 1 0 0 0 0 1 0 0 2.5 0.12346 1',
  '2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1',
];
