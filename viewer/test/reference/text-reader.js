// The reader the viewer used before it read bytes as they arrive: the whole text split into lines,
// each line into tokens. Slow and memory-hungry, but plainly right, so the tests hold the
// streaming readers against it, values and messages alike.

import { COUNT_SPELLING, FormatError, SIGNED_SPELLING, parseFloatToken, shown } from '../../src/text-format.js';

function named(what) {
  return typeof what === 'function' ? what() : what;
}

/**
 * Splits a file's text into its lines, checking the line ends: each line, the last one included,
 * must end in CR LF. An empty text is refused: even a file without meshes has its count line.
 */
export function splitLines(text, file) {
  if (text.length === 0) throw new FormatError(file, 1, 'the file is empty');
  const lines = [];
  let start = 0;
  while (start < text.length) {
    const feed = text.indexOf('\n', start);
    const line = lines.length + 1;
    if (feed < 0) {
      throw new FormatError(file, line, 'the last line has no line end (is the file cut short?)');
    }
    if (feed === start || text.charCodeAt(feed - 1) !== 13) {
      throw new FormatError(file, line, 'the line ends in LF alone; fbxbake ends every line in CR LF');
    }
    lines.push(text.slice(start, feed - 1));
    start = feed + 1;
  }
  return lines;
}

/**
 * Reads the lines of one file in order, with the checks every reader needs. Each read names what
 * it expects, for the message if the line is wrong: a text, or a function giving it, so that
 * reading a million vertices does not build a million texts.
 */
export class LineReader {
  constructor(text, file) {
    this.file = file;
    this.lines = splitLines(text, file);
    this.next = 0; // index of the next line to read; its line number is next + 1
  }

  get remaining() {
    return this.lines.length - this.next;
  }

  /** Fails at the line about to be read (or the last line), with the given reason. */
  fail(reason, line = Math.min(this.next + 1, this.lines.length)) {
    throw new FormatError(this.file, line, reason);
  }

  take(what) {
    if (this.next >= this.lines.length) {
      this.fail(`the file ends where ${named(what)} was expected`, this.lines.length);
    }
    return this.lines[this.next++];
  }

  /** The space-separated values of the next line; `trailingSpace` says whether it must end in one. */
  tokens(what, count, trailingSpace) {
    let text = this.take(what);
    if (trailingSpace) {
      if (!text.endsWith(' ') && !(count === 0 && text === '')) {
        this.fail(`${named(what)}: the line should end with a space`, this.next);
      }
      text = text.slice(0, -1);
    } else if (text.endsWith(' ')) {
      this.fail(`${named(what)}: the line should not end with a space`, this.next);
    }
    const tokens = text === '' ? [] : text.split(' ');
    if (tokens.includes('')) this.fail(`${named(what)}: values must be separated by exactly one space`, this.next);
    if (tokens.length !== count) {
      this.fail(`${named(what)}: expected ${count} value${count === 1 ? '' : 's'}, found ${tokens.length} in ${shown(text)}`, this.next);
    }
    return tokens;
  }

  /** A line holding one unsigned decimal integer. */
  count(what) {
    const [token] = this.tokens(what, 1, false);
    if (!COUNT_SPELLING.test(token)) this.fail(`${named(what)}: ${shown(token)} is not a count`, this.next);
    return Number(token);
  }

  /** A line holding one signed decimal integer. */
  signed(what) {
    const [token] = this.tokens(what, 1, false);
    if (!SIGNED_SPELLING.test(token) || token === '-0') {
      this.fail(`${named(what)}: ${shown(token)} is not an integer`, this.next);
    }
    const value = Number(token);
    if (!Number.isSafeInteger(value)) this.fail(`${named(what)}: ${token} is too large`, this.next);
    return value;
  }

  /** A line of `count` floats, stored into `out` from `offset` on. */
  floats(what, count, out, offset) {
    const tokens = this.tokens(what, count, false);
    for (let i = 0; i < count; ++i) {
      const value = parseFloatToken(tokens[i]);
      if (value === undefined) {
        this.fail(`${named(what)}: ${shown(tokens[i])} is not a number as fbxbake writes them`, this.next);
      }
      out[offset + i] = value;
    }
  }

  /**
   * A line of `count` integers each followed by a space, each below `limit`, stored into `out`
   * from `offset` on; without `out`, into a new array made once the line is known to hold them.
   */
  indices(what, count, limit, out, offset = 0) {
    const tokens = this.tokens(what, count, true);
    out ??= new Uint32Array(count);
    for (let i = 0; i < count; ++i) {
      const token = tokens[i];
      if (!COUNT_SPELLING.test(token)) this.fail(`${named(what)}: ${shown(token)} is not an index`, this.next);
      const value = Number(token);
      if (value >= limit) this.fail(`${named(what)}: ${token} is out of range (must be below ${limit})`, this.next);
      out[offset + i] = value;
    }
    return out;
  }

  /** Fails unless every line has been read. */
  end(what) {
    if (this.next < this.lines.length) {
      this.fail(`unexpected line after ${named(what)}: ${shown(this.lines[this.next])}`);
    }
  }
}
