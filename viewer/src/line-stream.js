// Reads the files' lines from bytes as they arrive, chunk by chunk, straight into typed arrays:
// no text of the whole file, no string per line or per value. A client (the mesh or the frame
// file reader) says what each line must hold; the stream checks the line and stores its values.
//
// The checks and the messages are those of reading the whole text first: split into CR LF lines,
// then each line into values. Three of that reading's rules look ahead, and a stream cannot:
// a bad line end anywhere wins over any other fault; a count is checked against the lines that
// are left before the lines it counts are read; and a matrix is named by its frame, which needs
// the line count. So after the first fault the stream only counts lines and checks their ends,
// and `finish` decides, from the whole file, which fault the file is reported with.
//
// Two paths read a line. The fast one parses the common, valid spellings in place and stores
// them; at anything else (an unusual spelling, a fault, a value cut by the chunk's end) it hands
// over to the slow one, which takes the line apart value by value with the spelling rules of
// text-format.js, and gives the line back once it is past the difficulty.

import { COUNT_SPELLING, FormatError, SIGNED_SPELLING, parseFloatToken, shown } from './text-format.js';

/** What a line holds: floats, indices (each followed by a space), one count or one signed integer. */
export const FLOATS = 0;
export const INDICES = 1;
export const COUNT = 2;
export const SIGNED = 3;
/** A line after the file's end: any line there is a fault. */
export const EXTRA = 4;

const FAST = 0;
const SLOW = 1;
const SCAN = 2; // after a fault: only lines are counted and their ends checked
const DONE = 3; // a bad line end decided the result

// The first bytes of a line are kept for messages, which show at most 40 characters of it.
const PREFIX = 256;
// Below 2^53 a decimal mantissa is exact, and so are the powers of ten up to 1e22: one division
// or multiplication of the two is then rounded once, giving exactly what Number() gives.
const MAX_DIGITS = 15;
const POW10 = Array.from({ length: 23 }, (_, k) => Number(`1e${k}`));
const decoder = new TextDecoder();

export class LineStream {
  /**
   * `file` names the file in messages; `totalBytes` is its exact size. The client has
   * `lineDone()` (called at the end of each good line; it sets the next line's expectation with
   * `expect`), `what()` (the expected line, for messages: a text, or a function of the file's
   * line count giving it) and `complete` (true once the file may end).
   */
  constructor(file, totalBytes, client) {
    this.file = file;
    this.total = totalBytes;
    this.client = client;
    this.mode = FAST;
    this.consumed = 0; // bytes of the chunks before the current one
    this.lastByte = -1; // the previous chunk's last byte
    this.line = 1; // number of the line being read
    this.lineStart = 0; // its first byte, counted from the start of the file
    // The expectation for the line being read.
    this.kind = EXTRA;
    this.count = 0;
    this.trailing = false;
    this.out = null;
    this.offset = 0;
    this.limit = 0;
    this.value = 0; // the value of the last count line read
    this.resume = 0; // where the slow path takes over from the fast one
    // The line being read: its space-ended parts, how many were empty, its first bad value.
    this.parts = 0;
    this.emptyParts = 0;
    this.badValue = null;
    this.pendingCR = false;
    this.part = new Uint8Array(64);
    this.partLength = 0;
    this.prefix = new Uint8Array(PREFIX);
    this.prefixLength = 0;
    // Faults: the first bad line end decides; else the first failing deferred check; else the
    // first fault in a line.
    this.lineEndError = null;
    this.deferred = [];
    this.fault = null;
  }

  /** Sets what the next line must hold: `count` values of `kind` into `out` from `offset`. */
  expect(kind, count = 1, trailing = false, out = null, offset = 0, limit = 0) {
    this.kind = kind;
    this.count = count;
    this.trailing = trailing;
    this.out = out;
    this.offset = offset;
    this.limit = limit;
  }

  /** Bytes from the start of the next line to the end of the file. */
  remainingBytes() {
    return this.total - this.lineStart;
  }

  /**
   * A check that needs the file's line count: `check(lineCount)` returns null or
   * { line, reason }. `certain` says the caller already knows it fails (from the bytes left),
   * so reading the values on is of no use.
   */
  defer(check, certain = false) {
    this.deferred.push(check);
    if (certain) this.mode = SCAN;
  }

  /** A fault found by the client at `line`; `message` is a text or a function of the line count. */
  fail(line, message) {
    if (!this.fault) this.fault = { line, message };
    this.mode = SCAN;
  }

  /** Reads one chunk of bytes (a Uint8Array). */
  push(bytes) {
    const n = bytes.length;
    let i = 0;
    while (i < n && this.mode !== DONE) {
      if (this.mode === FAST) i = this.readFast(bytes, i, n);
      else if (this.mode === SLOW) i = this.readSlow(bytes, i, n);
      else i = this.scan(bytes, i, n);
    }
    if (this.mode === FAST || this.mode === SLOW) this.keepPrefix(bytes, n);
    if (n > 0) this.lastByte = bytes[n - 1];
    this.consumed += n;
  }

  /** After the last chunk: throws the file's fault as a FormatError. */
  finish() {
    if (this.consumed === 0) throw new FormatError(this.file, 1, 'the file is empty');
    if (this.lineEndError) throw this.lineEndError;
    if (this.consumed > this.lineStart) {
      throw new FormatError(this.file, this.line, 'the last line has no line end (is the file cut short?)');
    }
    const lineCount = this.line - 1;
    for (const check of this.deferred) {
      const failure = check(lineCount);
      if (failure) throw new FormatError(this.file, failure.line, failure.reason);
    }
    if (this.fault) {
      const { line, message } = this.fault;
      throw new FormatError(this.file, line, typeof message === 'function' ? message(lineCount) : message);
    }
    if (!this.client.complete) {
      throw new FormatError(this.file, lineCount, `the file ends where ${this.what(lineCount)} was expected`);
    }
  }

  what(lineCount) {
    const what = this.client.what();
    return typeof what === 'function' ? what(lineCount) : what;
  }

  // --- the fast path: valid floats and indices in place, from a value's start within a line

  readFast(bytes, i, n) {
    for (;;) {
      // Floats end their line without a space, indices each with one (as the files have them).
      const kind = this.kind, trailing = this.trailing;
      let end = -1;
      if (this.count > 0 && kind === FLOATS && !trailing) end = this.floatLine(bytes, i, n);
      else if (this.count > 0 && kind === INDICES && trailing) end = this.indexLine(bytes, i, n);
      else this.resume = i;
      if (end < 0) {
        this.mode = SLOW;
        return this.resume;
      }
      i = end;
      this.nextLine(i);
      if (this.mode !== FAST || i >= n) return i;
    }
  }

  /**
   * The rest of a line of floats from `i` (the start of value `this.parts`), stored as read:
   * returns the start of the next line, or -1 for the slow path to go on from `this.resume`
   * (with `this.parts` values read) at anything but the converter's spellings of values that
   * convert exactly, or where the chunk ends.
   */
  floatLine(bytes, i, n) {
    const count = this.count, out = this.out, offset = this.offset;
    for (let k = this.parts; k < count; ++k) {
      const start = i;
      let negative = false;
      let c = bytes[i];
      if (c === 45) {
        negative = true;
        if (++i >= n) return this.bail(k, start);
        c = bytes[i];
      }
      let mantissa = c - 48;
      let digits = 1;
      if (mantissa === 0) {
        digits = 0;
        ++i;
      } else if (mantissa > 0 && mantissa <= 9) {
        for (++i; i < n; ++i) {
          const d = bytes[i] - 48;
          if (d < 0 || d > 9) break;
          if (++digits > MAX_DIGITS) return this.bail(k, start);
          mantissa = mantissa * 10 + d;
        }
      } else {
        return this.bail(k, start);
      }
      if (i >= n) return this.bail(k, start);
      // Only a single non-zero digit may carry an exponent.
      const single = digits === 1;
      let scale = 0;
      c = bytes[i];
      if (c === 46) {
        let last = -1;
        for (++i; i < n; ++i) {
          const d = bytes[i] - 48;
          if (d < 0 || d > 9) break;
          if ((mantissa !== 0 || d !== 0) && ++digits > MAX_DIGITS) return this.bail(k, start);
          mantissa = mantissa * 10 + d;
          --scale;
          last = d;
        }
        if (last <= 0 || i >= n) return this.bail(k, start); // no digit, or a trailing zero
        c = bytes[i];
      }
      if (c === 101) {
        if (!single || i + 5 >= n) return this.bail(k, start);
        const sign = bytes[i + 1];
        const a = bytes[i + 2] - 48, b = bytes[i + 3] - 48, e = bytes[i + 4] - 48;
        if ((sign !== 43 && sign !== 45) || a < 0 || a > 9 || b < 0 || b > 9 || e < 0 || e > 9) return this.bail(k, start);
        const exponent = a * 100 + b * 10 + e;
        scale += sign === 45 ? -exponent : exponent;
        i += 5;
        c = bytes[i];
      }
      let value;
      if (scale === 0) value = mantissa;
      else if (scale > 0) {
        if (scale > 22) return this.bail(k, start);
        value = mantissa * POW10[scale];
      } else {
        if (scale < -22) return this.bail(k, start);
        value = mantissa / POW10[-scale];
      }
      // A space between values; CR LF after the last.
      if (k + 1 < count) {
        if (c !== 32) return this.bail(k, start);
        ++i;
      } else {
        if (c !== 13 || i + 1 >= n || bytes[i + 1] !== 10) return this.bail(k, start);
        i += 2;
      }
      out[offset + k] = negative ? -value : value;
    }
    return i;
  }

  /** The rest of a line of indices, as floatLine; each index is followed by a space. */
  indexLine(bytes, i, n) {
    const count = this.count, out = this.out, offset = this.offset, limit = this.limit;
    for (let k = this.parts; k < count; ++k) {
      const start = i;
      let value = bytes[i] - 48;
      if (value < 0 || value > 9) return this.bail(k, start);
      ++i;
      if (value !== 0) {
        let digits = 1;
        for (; i < n; ++i) {
          const d = bytes[i] - 48;
          if (d < 0 || d > 9) break;
          if (++digits > MAX_DIGITS) return this.bail(k, start);
          value = value * 10 + d;
        }
      }
      if (i >= n || value >= limit || bytes[i] !== 32) return this.bail(k, start);
      ++i;
      out[offset + k] = value;
    }
    if (i + 1 >= n || bytes[i] !== 13 || bytes[i + 1] !== 10) return this.bail(count, i);
    return i + 2;
  }

  /** Hands the line over to the slow path at `start`, the start of value `parts`. */
  bail(parts, start) {
    this.parts = parts;
    this.resume = start;
    return -1;
  }

  // --- the slow path: value by value, with the spelling rules of text-format.js

  readSlow(bytes, i, n) {
    for (; i < n; ++i) {
      const c = bytes[i];
      if (this.pendingCR) {
        this.pendingCR = false;
        if (c === 10) {
          this.endLine(bytes, i);
          if (this.mode === SLOW) this.mode = FAST;
          return i + 1;
        }
        this.append(13); // a CR inside a line belongs to its value
      }
      if (c === 13) {
        this.pendingCR = true;
      } else if (c === 10) {
        this.lineEndError = new FormatError(this.file, this.line, 'the line ends in LF alone; fbxbake ends every line in CR LF');
        this.mode = DONE;
        return n;
      } else if (c === 32) {
        this.endPart(true);
        // Past the difficulty within a long line of indices: back to the fast path.
        if (this.kind === INDICES && this.emptyParts === 0 && this.badValue === null && this.parts <= this.count) {
          this.mode = FAST;
          return i + 1;
        }
      } else {
        this.append(c);
      }
    }
    return n;
  }

  append(c) {
    if (this.partLength === this.part.length) {
      const grown = new Uint8Array(this.part.length * 2);
      grown.set(this.part);
      this.part = grown;
    }
    this.part[this.partLength++] = c;
  }

  /** Ends the part being read: at a space (`spaced`) or at the line end. */
  endPart(spaced) {
    const text = decoder.decode(this.part.subarray(0, this.partLength));
    this.partLength = 0;
    const index = this.parts;
    if (spaced) {
      this.parts++;
      if (text === '') this.emptyParts++;
    }
    if (text === '' || this.badValue !== null || this.kind === EXTRA || (!spaced && this.trailing)) return;
    const reason = this.check(text, index);
    if (reason !== null) this.badValue = reason;
  }

  /** Checks and stores one value; returns the reason it is refused, or null. */
  check(text, index) {
    switch (this.kind) {
      case FLOATS: {
        const value = parseFloatToken(text);
        if (value === undefined) return `${shown(text)} is not a number as fbxbake writes them`;
        if (index < this.count) this.out[this.offset + index] = value;
        return null;
      }
      case INDICES: {
        if (!COUNT_SPELLING.test(text)) return `${shown(text)} is not an index`;
        const value = Number(text);
        if (value >= this.limit) return `${text} is out of range (must be below ${this.limit})`;
        if (index < this.count) this.out[this.offset + index] = value;
        return null;
      }
      case COUNT:
        if (!COUNT_SPELLING.test(text)) return `${shown(text)} is not a count`;
        this.value = Number(text);
        return null;
      default: {
        if (!SIGNED_SPELLING.test(text) || text === '-0') return `${shown(text)} is not an integer`;
        const value = Number(text);
        if (!Number.isSafeInteger(value)) return `${text} is too large`;
        this.value = value;
        return null;
      }
    }
  }

  /** The CR LF ending the line has been read, the LF at `i`: checks the line as a whole. */
  endLine(bytes, i) {
    // The final part is empty when the line ends in a space, or is empty.
    const finalEmpty = this.partLength === 0;
    this.endPart(false);
    const length = this.consumed + i - 1 - this.lineStart;
    const { parts, count } = this;
    let reason = null;
    let values = 0;
    if (this.kind === EXTRA) {
      this.failLine(i, `unexpected line after ${this.what(0)}: ${shown(this.lineText(bytes, i, length, false))}`);
      return;
    }
    if (this.trailing) {
      if (!(parts >= 1 && finalEmpty) && !(count === 0 && length === 0)) reason = 'the line should end with a space';
      else if (length > 1) values = parts;
    } else if (parts >= 1 && finalEmpty) {
      reason = 'the line should not end with a space';
    } else if (length > 0) {
      values = parts + 1;
    }
    if (reason === null && values > 0 && this.emptyParts > 0) reason = 'values must be separated by exactly one space';
    if (reason === null && values !== count) {
      reason = `expected ${count} value${count === 1 ? '' : 's'}, found ${values} in ${shown(this.lineText(bytes, i, length, this.trailing))}`;
    }
    if (reason === null) reason = this.badValue;
    if (reason !== null) {
      const what = this.client.what();
      this.failLine(i, typeof what === 'function' ? (lines) => `${what(lines)}: ${reason}` : `${what}: ${reason}`);
      return;
    }
    this.nextLine(i + 1);
  }

  /** A fault in the line whose LF is at `i`: recorded, and the count goes on after it. */
  failLine(i, message) {
    this.fail(this.line, message);
    this.line++;
    this.lineStart = this.consumed + i + 1;
  }

  /** The text of the line being read, for messages; without its final space if `trailing`. */
  lineText(bytes, i, length, trailing) {
    this.keepPrefix(bytes, i);
    const whole = length <= PREFIX;
    let text = decoder.decode(this.prefix.subarray(0, Math.min(length, PREFIX)));
    if (whole && trailing && text.endsWith(' ')) text = text.slice(0, -1);
    return text;
  }

  /** Keeps the first bytes of the line being read, up to the chunk's index `upto`. */
  keepPrefix(bytes, upto) {
    const want = Math.min(PREFIX, this.consumed + upto - this.lineStart);
    for (let b = this.prefixLength; b < want; ++b) this.prefix[b] = bytes[this.lineStart + b - this.consumed];
    if (want > this.prefixLength) this.prefixLength = want;
  }

  /** A good line ended; the next starts at the chunk's index `i`. */
  nextLine(i) {
    this.line++;
    this.lineStart = this.consumed + i;
    this.parts = 0;
    this.emptyParts = 0;
    this.badValue = null;
    this.prefixLength = 0;
    this.client.lineDone();
  }

  // --- after a fault: count the lines, check their ends

  scan(bytes, i, n) {
    for (;;) {
      const feed = bytes.indexOf(10, i);
      if (feed < 0) return n;
      const before = feed > 0 ? bytes[feed - 1] : this.lastByte;
      if (this.consumed + feed === this.lineStart || before !== 13) {
        this.lineEndError = new FormatError(this.file, this.line, 'the line ends in LF alone; fbxbake ends every line in CR LF');
        this.mode = DONE;
        return n;
      }
      this.line++;
      this.lineStart = this.consumed + feed + 1;
      i = feed + 1;
    }
  }
}
