// The text conventions that fbxbake's three output files share, read strictly: every line ends in
// CR LF, values are separated by one space, integers are plain decimal and floats are spelled the
// way C's %g spells them with a three-digit exponent. The viewer doubles as a check of a
// conversion, so anything the converter would not have written is reported, never guessed at.

/** A problem in one input file, located at a line (counted from 1). */
export class FormatError extends Error {
  constructor(file, line, reason) {
    super(`${file}, line ${line}: ${reason}`);
    this.name = 'FormatError';
    this.file = file;
    this.line = line;
    this.reason = reason;
  }
}

// Fixed notation without trailing zeros, or one digit, an optional fraction and a signed
// three-digit exponent; nan is never signed by the writer, infinities are.
const FLOAT_SPELLING = /^-?(?:(?:0|[1-9]\d*)(?:\.\d*[1-9])?|[1-9](?:\.\d*[1-9])?e[+-]\d{3}|inf)$|^nan$/;
export const COUNT_SPELLING = /^(?:0|[1-9]\d*)$/;
export const SIGNED_SPELLING = /^-?(?:0|[1-9]\d*)$/;

/** The value of one float as the files spell it, or undefined when the spelling is not theirs. */
export function parseFloatToken(token) {
  if (!FLOAT_SPELLING.test(token)) return undefined;
  if (token === 'nan') return NaN;
  if (token === 'inf') return Infinity;
  if (token === '-inf') return -Infinity;
  return Number(token);
}

/** A text quoted for a message, cut after 40 characters. */
export function shown(text) {
  const cut = text.length > 40 ? `${text.slice(0, 40)}…` : text;
  return JSON.stringify(cut);
}
