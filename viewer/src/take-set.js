// Frame files of one set: the converter writes BASE.oaf for one take and BASE@TAKE.oaf for each
// take of a file, beside a single BASE.smo and BASE.amo. A base may itself hold '@' (and so may a
// take's name), so a name alone does not say where the base ends: the set's other files do.

const FRAME_FILE = /\.oaf$/i;

/**
 * The bases `name` (a .oaf file name) may belong to, longest first: the whole name without its
 * extension (BASE.oaf itself), then the name before each '@' from the last to the first.
 */
export function possibleBases(name) {
  const stem = name.replace(FRAME_FILE, '');
  const bases = [stem];
  for (let at = stem.lastIndexOf('@'); at > 0; at = stem.lastIndexOf('@', at - 1)) bases.push(stem.slice(0, at));
  return bases;
}

/** The bases every one of `names` may belong to, longest first. */
export function sharedBases(names) {
  if (names.length === 0) return [];
  return possibleBases(names[0]).filter((base) => names.every((name) => possibleBases(name).includes(base)));
}

const collator = new Intl.Collator('en', { numeric: true });

// BASE.oaf first, then the takes by name, numbers by value (Take 2 before Take 10).
function byLabel(a, b) {
  if (a.plain !== b.plain) return a.plain ? -1 : 1;
  return collator.compare(a.label, b.label) || (a.label < b.label ? -1 : a.label > b.label ? 1 : 0);
}

/**
 * Groups the frame files `names` into one set. `meshBase` (the base of the .smo or .amo shown
 * with them, or null) settles where the base ends when it can; otherwise the longest base all
 * of them share does. Returns { base, takes, leftOut }:
 * - takes: { name, label, plain } per file of the set, BASE.oaf first (label: its file name),
 *   then BASE@TAKE.oaf by TAKE (label: TAKE);
 * - leftOut: the names of files of another set (the set is the one most of them share).
 */
export function groupTakes(names, meshBase = null) {
  if (names.length === 0) return { base: meshBase, takes: [], leftOut: [] };
  const shared = sharedBases(names);
  let base;
  if (meshBase !== null && shared.includes(meshBase)) base = meshBase;
  else if (shared.length > 0) base = shared[0];
  else base = commonestBase(names);
  const takes = [];
  const leftOut = [];
  for (const name of names) {
    const stem = name.replace(FRAME_FILE, '');
    if (stem === base) takes.push({ name, label: name, plain: true });
    else if (stem.startsWith(`${base}@`)) takes.push({ name, label: stem.slice(base.length + 1), plain: false });
    else leftOut.push(name);
  }
  takes.sort(byLabel);
  return { base, takes, leftOut };
}

// Of the first file's bases, the one most files share; the longest of those tied.
function commonestBase(names) {
  let best = null, most = 0;
  for (const base of possibleBases(names[0])) {
    const count = names.filter((name) => possibleBases(name).includes(base)).length;
    if (count > most) {
      best = base;
      most = count;
    }
  }
  return best;
}
