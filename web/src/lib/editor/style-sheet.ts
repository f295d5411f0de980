// A document's style sheet, as the preview keeps it: read with the tokenizer and the parser of
// CSS Syntax Level 3, and written out again from what was parsed, inside one `@scope { … }`
// that keeps every rule to the element holding the sheet. (The document as a whole is kept off
// the window by the shadow tree it is shown in, document-box.ts; this keeps a picture's sheet to
// the picture and the page's global rules out of the document.)
//
// The sheet's own text never reaches the page. Whatever it holds (a `}` that closes the scope
// early, a comment or an escape that splits a token, an unclosed string or block, `</style>`),
// the rules written out are balanced by construction and every token is written in a form that
// reads back as the same token, so nothing a document writes can stand outside the scope.
// Rules whose effect is global to the window are dropped: font faces, keyframes, registered
// properties, counter styles, imports, layers' order and the like, and nested `@scope` rules.

type Punctuation = '(' | ')' | '[' | ']' | '{' | '}' | ',' | ':' | ';';

type Token =
  | { kind: 'ident' | 'function' | 'at-keyword' | 'string' | 'url' | 'delim'; value: string }
  | { kind: 'hash'; value: string }
  | { kind: 'number' | 'percentage'; repr: string }
  | { kind: 'dimension'; repr: string; unit: string }
  | { kind: 'whitespace' | 'bad-string' | 'bad-url' | 'cdo' | 'cdc' }
  | { kind: Punctuation };

type Value = Token | { kind: 'function-block'; name: string; values: Value[] } | { kind: 'block'; open: '(' | '[' | '{'; values: Value[] };

interface StyleRule {
  kind: 'style';
  prelude: Value[];
  block: Value[];
}
interface AtRule {
  kind: 'at';
  name: string;
  prelude: Value[];
  block: Value[] | null;
}
type Rule = StyleRule | AtRule;

// Deeper nesting than this is no style sheet anyone writes; a rule that holds it is dropped, and
// the parser never recurses further.
const MAX_DEPTH = 32;

// ---- tokenizer --------------------------------------------------------------------------------

const isDigit = (c: string) => c >= '0' && c <= '9';
const isHex = (c: string) => isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
const isLetter = (c: string) => (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
const isNameStart = (c: string) => isLetter(c) || c === '_' || (c !== '' && c.charCodeAt(0) >= 0x80);
const isName = (c: string) => isNameStart(c) || isDigit(c) || c === '-';
const isWhitespace = (c: string) => c === ' ' || c === '\t' || c === '\n';
const isNonPrintable = (c: string) => {
  const code = c === '' ? -1 : c.charCodeAt(0);
  return (code >= 0 && code <= 8) || code === 0x0b || (code >= 0x0e && code <= 0x1f) || code === 0x7f;
};
const isValidEscape = (a: string, b: string) => a === '\\' && b !== '\n';
const startsIdent = (a: string, b: string, c: string) =>
  a === '-' ? isNameStart(b) || b === '-' || isValidEscape(b, c) : isNameStart(a) || isValidEscape(a, b);
const startsNumber = (a: string, b: string, c: string) =>
  a === '+' || a === '-' ? isDigit(b) || (b === '.' && isDigit(c)) : a === '.' ? isDigit(b) : isDigit(a);

// Newlines made one, NUL and lone surrogates replaced, as the standard's preprocessing does.
function preprocess(css: string): string {
  return css
    .replace(/\r\n?|\f/g, '\n')
    .replace(/\0|[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g, '\uFFFD');
}

class Tokenizer {
  private at = 0;
  constructor(private readonly text: string) {}

  private peek(offset = 0): string {
    return this.text.charAt(this.at + offset);
  }

  private skipComments(): void {
    while (this.text.startsWith('/*', this.at)) {
      const end = this.text.indexOf('*/', this.at + 2);
      this.at = end < 0 ? this.text.length : end + 2;
    }
  }

  private escape(): string {
    // The backslash is consumed already.
    const first = this.peek();
    if (first === '') return '\uFFFD';
    if (!isHex(first)) {
      this.at += 1;
      return first;
    }
    let hex = '';
    while (hex.length < 6 && isHex(this.peek())) hex += this.text[this.at++];
    if (isWhitespace(this.peek())) this.at += 1;
    const code = Number.parseInt(hex, 16);
    return code === 0 || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff ? '\uFFFD' : String.fromCodePoint(code);
  }

  private name(): string {
    let out = '';
    for (;;) {
      const c = this.peek();
      if (isName(c)) {
        out += c;
        this.at += 1;
      } else if (isValidEscape(c, this.peek(1))) {
        this.at += 1;
        out += this.escape();
      } else {
        return out;
      }
    }
  }

  private numberRepr(): string {
    const start = this.at;
    if (this.peek() === '+' || this.peek() === '-') this.at += 1;
    while (isDigit(this.peek())) this.at += 1;
    if (this.peek() === '.' && isDigit(this.peek(1))) {
      this.at += 1;
      while (isDigit(this.peek())) this.at += 1;
    }
    const e = this.peek();
    if (e === 'e' || e === 'E') {
      const sign = this.peek(1) === '+' || this.peek(1) === '-' ? 1 : 0;
      if (isDigit(this.peek(1 + sign))) {
        this.at += 1 + sign;
        while (isDigit(this.peek())) this.at += 1;
      }
    }
    return this.text.slice(start, this.at);
  }

  private numeric(): Token {
    const repr = this.numberRepr();
    if (startsIdent(this.peek(), this.peek(1), this.peek(2))) return { kind: 'dimension', repr, unit: this.name() };
    if (this.peek() === '%') {
      this.at += 1;
      return { kind: 'percentage', repr };
    }
    return { kind: 'number', repr };
  }

  private string(ending: string): Token {
    let value = '';
    for (;;) {
      const c = this.peek();
      if (c === '') return { kind: 'string', value };
      this.at += 1;
      if (c === ending) return { kind: 'string', value };
      if (c === '\n') {
        this.at -= 1;
        return { kind: 'bad-string' };
      }
      if (c === '\\') {
        const next = this.peek();
        if (next === '') continue;
        if (next === '\n') this.at += 1;
        else value += this.escape();
        continue;
      }
      value += c;
    }
  }

  private badUrlRemnants(): Token {
    for (;;) {
      const c = this.peek();
      if (c === '') return { kind: 'bad-url' };
      this.at += 1;
      if (c === ')') return { kind: 'bad-url' };
      if (isValidEscape(c, this.peek())) this.escape();
    }
  }

  private url(): Token {
    let value = '';
    while (isWhitespace(this.peek())) this.at += 1;
    for (;;) {
      const c = this.peek();
      if (c === '') return { kind: 'url', value };
      this.at += 1;
      if (c === ')') return { kind: 'url', value };
      if (isWhitespace(c)) {
        while (isWhitespace(this.peek())) this.at += 1;
        if (this.peek() === ')' || this.peek() === '') {
          if (this.peek() === ')') this.at += 1;
          return { kind: 'url', value };
        }
        return this.badUrlRemnants();
      }
      if (c === '"' || c === "'" || c === '(' || isNonPrintable(c)) return this.badUrlRemnants();
      if (c === '\\') {
        if (isValidEscape(c, this.peek())) value += this.escape();
        else return this.badUrlRemnants();
        continue;
      }
      value += c;
    }
  }

  private identLike(): Token {
    const value = this.name();
    if (value.toLowerCase() === 'url' && this.peek() === '(') {
      this.at += 1;
      while (isWhitespace(this.peek()) && isWhitespace(this.peek(1))) this.at += 1;
      const next = isWhitespace(this.peek()) ? this.peek(1) : this.peek();
      if (next === '"' || next === "'") return { kind: 'function', value };
      return this.url();
    }
    if (this.peek() === '(') {
      this.at += 1;
      return { kind: 'function', value };
    }
    return { kind: 'ident', value };
  }

  /** The next token, or null at the end. */
  next(): Token | null {
    this.skipComments();
    const c = this.peek();
    if (c === '') return null;
    if (isWhitespace(c)) {
      while (isWhitespace(this.peek())) this.at += 1;
      return { kind: 'whitespace' };
    }
    if (c === '"' || c === "'") {
      this.at += 1;
      return this.string(c);
    }
    if (c === '#' && (isName(this.peek(1)) || isValidEscape(this.peek(1), this.peek(2)))) {
      this.at += 1;
      return { kind: 'hash', value: this.name() };
    }
    if ((c === '+' || c === '-' || c === '.') && startsNumber(c, this.peek(1), this.peek(2))) return this.numeric();
    if (c === '-' && this.peek(1) === '-' && this.peek(2) === '>') {
      this.at += 3;
      return { kind: 'cdc' };
    }
    if (c === '-' && startsIdent(c, this.peek(1), this.peek(2))) return this.identLike();
    if (c === '<' && this.text.startsWith('!--', this.at + 1)) {
      this.at += 4;
      return { kind: 'cdo' };
    }
    if (c === '@' && startsIdent(this.peek(1), this.peek(2), this.peek(3))) {
      this.at += 1;
      return { kind: 'at-keyword', value: this.name() };
    }
    if (c === '\\' && isValidEscape(c, this.peek(1))) return this.identLike();
    if (isDigit(c)) return this.numeric();
    if (isNameStart(c)) return this.identLike();
    this.at += 1;
    if ('()[]{},:;'.includes(c)) return { kind: c as Punctuation };
    return { kind: 'delim', value: c };
  }
}

function tokenize(css: string): Token[] {
  const tokenizer = new Tokenizer(preprocess(css));
  const tokens: Token[] = [];
  for (let token = tokenizer.next(); token; token = tokenizer.next()) tokens.push(token);
  return tokens;
}

// ---- parser -----------------------------------------------------------------------------------

const CLOSING = { '(': ')', '[': ']', '{': '}' } as const;

class Parser {
  private at = 0;
  constructor(private readonly tokens: Token[]) {}

  private peek(): Token | undefined {
    return this.tokens[this.at];
  }

  // A block or function whose content lies too deep is read past without being kept; what
  // holds it is marked, so that it is dropped.
  private skipBalanced(close: string): void {
    const closers: string[] = [close];
    while (closers.length > 0) {
      const token = this.tokens[this.at++];
      if (!token) return;
      if (token.kind === closers[closers.length - 1]) closers.pop();
      else if (token.kind === '(' || token.kind === '[' || token.kind === '{') closers.push(CLOSING[token.kind]);
      else if (token.kind === 'function') closers.push(')');
    }
  }

  private valuesUntil(close: string, depth: number): Value[] {
    const values: Value[] = [];
    for (;;) {
      const token = this.peek();
      if (!token) return values;
      if (token.kind === close) {
        this.at += 1;
        return values;
      }
      values.push(this.value(depth));
    }
  }

  /** One component value: a token, or a block or function with all it holds. */
  value(depth: number): Value {
    const token = this.tokens[this.at++];
    if (token.kind === '(' || token.kind === '[' || token.kind === '{') {
      if (depth >= MAX_DEPTH) {
        this.skipBalanced(CLOSING[token.kind]);
        return { kind: 'bad-url' };
      }
      return { kind: 'block', open: token.kind, values: this.valuesUntil(CLOSING[token.kind], depth + 1) };
    }
    if (token.kind === 'function') {
      if (depth >= MAX_DEPTH) {
        this.skipBalanced(')');
        return { kind: 'bad-url' };
      }
      return { kind: 'function-block', name: token.value, values: this.valuesUntil(')', depth + 1) };
    }
    return token;
  }

  /** The rules of a sheet, or of a block of rules such as `@media`'s. */
  rules(topLevel: boolean): Rule[] {
    const rules: Rule[] = [];
    for (;;) {
      const token = this.peek();
      if (!token) return rules;
      if (token.kind === 'whitespace' || (topLevel && (token.kind === 'cdo' || token.kind === 'cdc'))) {
        this.at += 1;
      } else if (token.kind === 'at-keyword') {
        this.at += 1;
        rules.push(this.atRule(token.value));
      } else {
        const rule = this.styleRule();
        if (rule) rules.push(rule);
      }
    }
  }

  private atRule(name: string): AtRule {
    const prelude: Value[] = [];
    for (;;) {
      const token = this.peek();
      if (!token || token.kind === ';') {
        this.at += 1;
        return { kind: 'at', name, prelude, block: null };
      }
      if (token.kind === '{') {
        const block = this.value(0);
        return { kind: 'at', name, prelude, block: block.kind === 'block' ? block.values : null };
      }
      prelude.push(this.value(0));
    }
  }

  private styleRule(): StyleRule | null {
    const prelude: Value[] = [];
    for (;;) {
      const token = this.peek();
      if (!token) return null;
      if (token.kind === '{') {
        const block = this.value(0);
        return block.kind === 'block' ? { kind: 'style', prelude, block: block.values } : null;
      }
      prelude.push(this.value(0));
    }
  }
}

/** Parses the content of a block of rules (which is already component values) as rules. */
function rulesOf(values: Value[]): Rule[] {
  return new Parser(flatten(values)).rules(false);
}

// Component values back to tokens, to be parsed again as rules; blocks are closed again.
function flatten(values: Value[], out: Token[] = []): Token[] {
  for (const value of values) {
    if (value.kind === 'block') {
      out.push({ kind: value.open });
      flatten(value.values, out);
      out.push({ kind: CLOSING[value.open] });
    } else if (value.kind === 'function-block') {
      out.push({ kind: 'function', value: value.name });
      flatten(value.values, out);
      out.push({ kind: ')' });
    } else {
      out.push(value);
    }
  }
  return out;
}

// ---- what is kept -----------------------------------------------------------------------------

// Tokens that make what holds them invalid, or that stand unbalanced: a rule or declaration
// holding one is dropped whole, never written out.
function isClean(values: Value[], allowSemicolon = true): boolean {
  return values.every((value) => {
    switch (value.kind) {
      case 'bad-string':
      case 'bad-url':
      case 'cdo':
      case 'cdc':
      case ')':
      case ']':
      case '}':
        return false;
      case ';':
        return allowSemicolon;
      case 'delim':
        return value.value !== '\\';
      case 'block':
      case 'function-block':
        return isClean(value.values);
      default:
        return true;
    }
  });
}

function trimWhitespace(values: Value[]): Value[] {
  let start = 0;
  let end = values.length;
  while (start < end && values[start].kind === 'whitespace') start += 1;
  while (end > start && values[end - 1].kind === 'whitespace') end -= 1;
  return values.slice(start, end);
}

interface Declaration {
  name: string;
  value: Value[];
  important: boolean;
}

// The value's trailing `!important`, taken off.
function withoutImportant(value: Value[]): { value: Value[]; important: boolean } {
  const trimmed = trimWhitespace(value);
  const last = trimmed[trimmed.length - 1];
  if (last?.kind !== 'ident' || last.value.toLowerCase() !== 'important') return { value: trimmed, important: false };
  let bang = trimmed.length - 2;
  while (bang >= 0 && trimmed[bang].kind === 'whitespace') bang -= 1;
  const mark = trimmed[bang];
  if (mark?.kind !== 'delim' || mark.value !== '!') return { value: trimmed, important: false };
  return { value: trimWhitespace(trimmed.slice(0, bang)), important: true };
}

/**
 * The declarations of a style rule's block. Rules nested in it and at-rules are read past and
 * dropped: a nested selector may name what lies around the rule (`& ~ *`).
 */
function declarationsOf(values: Value[]): Declaration[] {
  const declarations: Declaration[] = [];
  let at = 0;
  const skipPastRuleOrSemicolon = () => {
    while (at < values.length) {
      const value = values[at++];
      if (value.kind === ';' || (value.kind === 'block' && value.open === '{')) return;
    }
  };
  while (at < values.length) {
    const first = values[at];
    if (first.kind === 'whitespace' || first.kind === ';') {
      at += 1;
      continue;
    }
    if (first.kind !== 'ident') {
      skipPastRuleOrSemicolon();
      continue;
    }
    let colon = at + 1;
    while (colon < values.length && values[colon].kind === 'whitespace') colon += 1;
    if (values[colon]?.kind !== ':') {
      skipPastRuleOrSemicolon();
      continue;
    }
    const custom = first.value.startsWith('--');
    const value: Value[] = [];
    let nestedRule = false;
    at = colon + 1;
    while (at < values.length && values[at].kind !== ';') {
      const part = values[at++];
      // Outside a custom property, a `{}` block ends a nested rule that began like a declaration.
      if (!custom && part.kind === 'block' && part.open === '{') {
        nestedRule = true;
        break;
      }
      value.push(part);
    }
    if (nestedRule) continue;
    at += 1;
    const parts = withoutImportant(value);
    if (!isClean(parts.value) || (!custom && parts.value.length === 0)) continue;
    declarations.push({ name: first.value, value: parts.value, important: parts.important });
  }
  return declarations;
}

// At-rules whose rules apply only when a condition holds: their rules stay scoped like the rest.
const CONDITIONAL_RULES = new Set(['media', 'supports', 'container']);

// ---- writing ----------------------------------------------------------------------------------

const escapeCodePoint = (c: string) => `\\${c.codePointAt(0)!.toString(16)} `;

// A name as written in an identifier: name characters stay, anything else is escaped.
function writeName(name: string): string {
  let out = '';
  for (const c of name) out += isName(c) ? c : escapeCodePoint(c);
  return out;
}

function writeIdent(name: string): string {
  if (name === '-') return '\\-';
  const first = name.charAt(0);
  const second = name.charAt(1);
  if (isDigit(first)) return escapeCodePoint(first) + writeName(name.slice(1));
  if (first === '-' && isDigit(second)) return '-' + escapeCodePoint(second) + writeName(name.slice(2));
  return writeName(name);
}

// Inside a string a quote, a backslash, a brace, a semicolon, an angle bracket, a star and the
// control characters are escaped, so that no reader can see a string end, a block, a comment
// or markup where there is none.
const STRING_ESCAPED = /["\\{};<>*\u0000-\u001f\u007f]/;

function writeString(value: string): string {
  let out = '"';
  for (const c of value) out += STRING_ESCAPED.test(c) ? escapeCodePoint(c) : c;
  return `${out}"`;
}

function writeToken(token: Token): string {
  switch (token.kind) {
    case 'ident':
      return writeIdent(token.value);
    case 'function':
      return `${writeIdent(token.value)}(`;
    case 'at-keyword':
      return `@${writeIdent(token.value)}`;
    case 'hash':
      return `#${writeName(token.value)}`;
    case 'string':
      return writeString(token.value);
    case 'url':
      return `url(${writeString(token.value)})`;
    case 'delim':
      return token.value;
    case 'number':
      return token.repr;
    case 'percentage':
      return `${token.repr}%`;
    case 'dimension': {
      // A unit such as "e3" would read as the number's exponent.
      const unit = writeIdent(token.unit);
      return token.repr + (/^[eE]-?[0-9]/.test(unit) ? escapeCodePoint(unit[0]) + unit.slice(1) : unit);
    }
    case 'whitespace':
      return ' ';
    case 'bad-string':
    case 'bad-url':
    case 'cdo':
    case 'cdc':
      return '';
    default:
      return token.kind;
  }
}

// Pairs of tokens that would run together into other tokens when written side by side, as
// CSS Syntax Level 3's serialization lists them (with "<" and "\" never written before
// anything but "=").
function needsSeparator(before: Token, after: Token): boolean {
  const a = before.kind === 'delim' ? before.value : before.kind;
  const b = after.kind === 'delim' ? after.value : after.kind;
  const identLike = ['ident', 'function', 'url', '-', 'number', 'percentage', 'dimension'];
  switch (a) {
    case 'ident':
      return [...identLike, 'cdc', '('].includes(b);
    case 'at-keyword':
    case 'hash':
    case 'dimension':
      return [...identLike, 'cdc'].includes(b);
    case '#':
    case '-':
      return identLike.includes(b);
    case 'number':
      return ['ident', 'function', 'url', 'number', 'percentage', 'dimension', '%', '-'].includes(b);
    case '@':
      return ['ident', 'function', 'url', '-'].includes(b);
    case '.':
    case '+':
      return ['number', 'percentage', 'dimension'].includes(b);
    case '/':
      return b === '*';
    case '<':
      return b !== '=';
    default:
      return false;
  }
}

function writeValues(values: Value[]): string {
  const tokens = flatten(values).filter((token) => writeToken(token) !== '' || token.kind === 'whitespace');
  let out = '';
  tokens.forEach((token, i) => {
    const before = tokens[i - 1];
    if (before) {
      if (before.kind === 'delim' && before.value === '<' && !(token.kind === 'delim' && token.value === '=')) out += ' ';
      else if (needsSeparator(before, token)) out += '/**/';
    }
    // A ">" is written after a space: "-->" and "]>" never appear in the sheet.
    if (token.kind === 'delim' && token.value === '>' && before && before.kind !== 'whitespace') out += ' ';
    out += writeToken(token);
  });
  return out;
}

function writeDeclarations(declarations: Declaration[]): string {
  return declarations
    .map((d) => `${writeIdent(d.name)}: ${writeValues(d.value)}${d.important ? ' !important' : ''}`)
    .join('; ');
}

function writeRules(rules: Rule[], depth: number): string[] {
  const out: string[] = [];
  for (const rule of rules) {
    if (rule.kind === 'style') {
      const selector = trimWhitespace(rule.prelude);
      if (selector.length === 0 || !isClean(selector, false)) continue;
      const declarations = declarationsOf(rule.block);
      if (declarations.length > 0) out.push(`${writeValues(selector)} { ${writeDeclarations(declarations)} }`);
      continue;
    }
    if (!rule.block || depth >= MAX_DEPTH) continue;
    const name = rule.name.toLowerCase();
    if (name === 'layer') {
      // A layer's rules are kept in the document's order; the layer itself would be ordered
      // among the window's own.
      out.push(...writeRules(rulesOf(rule.block), depth + 1));
      continue;
    }
    if (!CONDITIONAL_RULES.has(name)) continue;
    const condition = trimWhitespace(rule.prelude);
    if (!isClean(condition, false)) continue;
    const inner = writeRules(rulesOf(rule.block), depth + 1);
    if (inner.length > 0) out.push(`@${name} ${writeValues(condition)} {\n${inner.join('\n')}\n}`);
  }
  return out;
}

/**
 * A document's style sheet confined to the element that holds its `style` element: its rules,
 * parsed and written anew inside `@scope { … }`; nothing of its text is kept as written.
 */
export function scopedStyleSheet(css: string): string {
  const rules = writeRules(new Parser(tokenize(css)).rules(true), 0);
  return rules.length === 0 ? '' : `@scope {\n${rules.join('\n')}\n}`;
}
