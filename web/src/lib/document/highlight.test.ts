import { describe, expect, it } from 'vitest';
import { codeHighlightCss, fenceLanguage, highlightCode, scopeStyle } from './highlight';

describe('fenceLanguage', () => {
  it.each([
    ['Python', 'python'],
    ['  ts  linenos=1', 'ts'],
    ['MERMAID graph', 'mermaid'],
    ['', ''],
    [null, ''],
    [undefined, ''],
  ])('reads %j as %j', (info, language) => {
    expect(fenceLanguage(info)).toBe(language);
  });
});

describe('highlightCode', () => {
  it('highlights a known language and its aliases', () => {
    expect(highlightCode('def f(): pass', 'python')).toContain('<span class="hljs-keyword">def</span>');
    expect(highlightCode('x = 1', 'py')).not.toBeNull();
  });

  it.each(['dart', 'dockerfile', 'fortran', 'haskell', 'julia', 'latex', 'matlab', 'powershell', 'scala'])(
    'knows the added language %s',
    (language) => {
      expect(highlightCode('x', language)).not.toBeNull();
    },
  );

  it('answers null for an empty or unknown language', () => {
    expect(highlightCode('x', '')).toBeNull();
    expect(highlightCode('x', 'no-such-language')).toBeNull();
  });

  it('ignores illegal input instead of throwing', () => {
    expect(() => highlightCode('}}}{{{ <<<', 'json')).not.toThrow();
  });
});

describe('code styles', () => {
  it('looks a scope up by ever shorter prefixes', () => {
    expect(scopeStyle('title.class.inherited')).toEqual({ colour: 'title' });
    expect(scopeStyle('comment')).toEqual({ colour: 'comment', italic: true });
    expect(scopeStyle('unknown')).toBeNull();
  });

  it('writes dark rules unprefixed first and light rules under body.light', () => {
    const lines = codeHighlightCss.split('\n');
    expect(lines[0]).toBe('.preview-body pre code.hljs { color: #C9D1D9; }');
    expect(lines).toContain('.preview-body pre code.hljs .hljs-title.class_ { color: #D2A8FF; }');
    expect(lines).toContain('body.light .preview-body pre code.hljs .hljs-section { color: #005CC5; font-weight: 600; }');
    expect(lines).toContain('body.light .preview-body pre code.hljs .hljs-strong { font-weight: 600; }');
    expect(lines.findIndex((l) => l.startsWith('body.light'))).toBe(lines.length / 2);
  });
});
