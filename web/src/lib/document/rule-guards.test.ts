import { describe, expect, it } from 'vitest';
import { Lexer, Marked } from 'marked';
import { inlineTextLength, markedRuleGuards, setextHeadingReach } from './rule-guards';
import { referenceDocument } from '../../../../bench/page/reference-document';

const stock = new Marked({ gfm: true, breaks: false });
const guarded = new Marked({ gfm: true, breaks: false });
guarded.use({ tokenizer: markedRuleGuards });

// Tokens as plain data, links map included, so any difference in shape or text shows.
const tokensOf = (parser: Marked, text: string) => JSON.parse(JSON.stringify({ tokens: parser.lexer(text) }));

const CASES: [string, string][] = [
  ['a setext heading of each level', 'Title\n=====\n\nSub\n---\n'],
  ['a setext heading over several lines', 'one\ntwo\nthree\n  ===  \n\n\nafter'],
  ['an underline with trailing text', 'para\n--- x\nmore\n'],
  ['an underline indented four spaces', 'para\n    ---\n'],
  ['an underline of two characters', 'para\n--\n==\n'],
  ['an underline at the very end', 'para\n==='],
  ['a break after a blank line', 'para\n\n---\n\n***\n___\n* * *\n - - -\n'],
  ['a break that is a list', '- - item\n-- not\n'],
  ['a break without a final line break', '***'],
  ['an underline after a blank line', 'para\n\n===\n'],
  ['a whitespace line then an underline', 'para\n   \n---\n'],
  ['an underline after a definition', '[a]: https://e.org\n===\n\n[b]: /x\nline\n---\n'],
  ['an underline under a block quote', '> quote\n---\n\n> lazy\ncontinued\n===\n'],
  ['an underline under a list', '- item\n---\n\n1. one\n===\n'],
  ['an underline under a fence', '```\ncode\n```\n---\n'],
  ['an underline under a table', '| a | b |\n|---|---|\n| 1 | 2 |\n---\n'],
  ['an underline under an HTML block', '<div>\nx\n</div>\n---\n'],
  ['setext inside a list item', '- item\n  text\n  ---\n- next\n'],
  ['setext inside a quote', '> title\n> ===\n'],
  ['block quotes', '> a\n> b\n\n   > indented\n    > code\n'],
  ['HTML blocks of every kind', '<div>\n*a*\n</div>\n\n<!-- note\n-->\n\n<script>\nx\n</script>\n\n   <p>x</p>\n\n<?php ?>\n\n<!DOCTYPE html>\n\n<![CDATA[x]]>\n\n<custom-tag>\n\n<span>inline</span> text\n'],
  ['HTML that cannot interrupt a paragraph', 'para\n<span>x</span>\n'],
  ['an unclosed comment', '<!-- open\n\nrest\n'],
  ['an unclosed script', 'x\n\n<script>\nrest\n'],
  ['Windows line breaks', 'Title\r\n===\r\n\r\n> q\r\n\r\n---\r\n'],
  ['line separators', 'a\u2028b\n===\n'],
  ['a heading under hash lines', '# h\ntext\n---\n'],
  ['emphasis that looks like a break', '*a*\n**b**\n'],
  ['bare addresses', 'see www.e.org, http://e.org/x_(y). and HTTPS://E.ORG or ftp://f.org\nwrite a.b+c@d.org or mailto:x@y.org, xmpp:u@h.org/r\n'],
  ['addresses glued to words', 'awww.e.org xhttp://e.org (www.e.org) *www.e.org* ~www.e.org~ _www.e.org_\n'],
  ['emphasis delimiters', 'a *b* __c__ ***d*** _e_f_ snake_case_word *a **b** c* ~~del~~ ~one~\n'],
  ['escapes and entities', 'a \\* b \\_ c &amp; &#42; &#x2A; &copy; & plain\n'],
  ['code spans', 'a `code` b ``co`de`` c ` d ``` e\n'],
  ['hard breaks', 'line one  \nline two\\\nline three   \n'],
  ['raw HTML and autolinks', 'a <span>b</span> <http://e.org> <x@y.org> c\n'],
  ['images and links', 'see ![alt](a.png "t") and [text](http://e.org) and [ref][r] and ! bang\n\n[r]: /x\n'],
  ['CJK and other scripts', '漢字の文章 *強調* と www.例え.jp、メール x@例え.jp。 Ελληνικά_λέξη\n'],
  ['no-break spaces', 'a\u00a0www.e.org and\u3000http://e.org\n'],
];

describe('the rule guards', () => {
  it.each(CASES)('give marked’s own tokens for %s', (_what, text) => {
    expect(tokensOf(guarded, text)).toEqual(tokensOf(stock, text));
    expect(guarded.parse(text)).toBe(stock.parse(text));
  });

  it('give marked’s own tokens for the reference document', () => {
    const text = referenceDocument();
    expect(tokensOf(guarded, text)).toEqual(tokensOf(stock, text));
  });
});

describe('inlineTextLength', () => {
  // marked's own text rule, which the stand-in must agree with everywhere.
  const rule = Lexer.rules.inline.gfm.text;
  const PIECES = [
    'a', 'Z', '1', ' ', '  \n', '\n', '.', '@', '_', '*', '~', '`', '\\', '<', '!', '[', '(', ')',
    'www.', 'http://', 'HTTPS://', 'ftp://', 'mailto:', 'xmpp:', '-', '+', '#', '&', 'é', '漢',
    '\u00a0', 'w', 'h', '/', ':', '=', '{',
  ];

  it('ends where marked’s text rule ends, on many texts made of tricky pieces', () => {
    let seed = 12345;
    const next = (k: number) => {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return seed % k;
    };
    const differ: [string, number, number][] = [];
    for (let i = 0; i < 20000; i++) {
      let text = '';
      for (let j = 1 + next(14); j > 0; j--) text += PIECES[next(PIECES.length)];
      const expected = rule.exec(text)![0].length;
      const length = inlineTextLength(text);
      if (length !== expected) differ.push([text, expected, length]);
    }
    expect(differ).toEqual([]);
  });
});

describe('setextHeadingReach', () => {
  it.each([
    ['a\n===\nnext', 6],
    ['a\nb\n--\n\n\nnext', 9],
    ['a\n\n===\n', -1],
    ['a\n  \t\n===\n', -1],
    ['a\nb', -1],
    ['a', -1],
    ['a\n===', 5],
  ])('of %j is %i', (text, reach) => {
    expect(setextHeadingReach(text)).toBe(reach);
  });
});
